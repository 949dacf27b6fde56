// OptionalThin: An OPTIONAL MATCH's new variables may stay store records as
// a MATCH's do. A choice for the whole statement
// (EngineChoices::optional_thin), which the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void optional_thin_reads(ClausePlan& plan) {
  choose(plan, &EngineChoices::optional_thin, PlanRule::OptionalThin);
}

}  // namespace vyn::passes
