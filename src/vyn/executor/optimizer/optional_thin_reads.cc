// OptionalThin: An OPTIONAL MATCH's new variables may stay store records as a
// MATCH's do. Chosen for the whole statement (EngineChoices::optional_thin).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void optional_thin_reads(ClausePlan& plan) {
  choose(plan, &EngineChoices::optional_thin, PlanRule::OptionalThin);
}

}  // namespace vyn::passes
