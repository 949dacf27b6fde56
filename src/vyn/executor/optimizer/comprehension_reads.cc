// EntityReads: The variables a pattern comprehension reads only as v.key stay
// store records. Chosen for the whole statement (EngineChoices::thin_reads).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void comprehension_reads(ClausePlan& plan) {
  choose(plan, &EngineChoices::thin_reads, PlanRule::EntityReads);
}

}  // namespace vyn::passes
