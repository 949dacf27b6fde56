// ThinComprehensionStarts: The start of a pattern comprehension's walk may stay
// a store record. Chosen for the whole statement
// (EngineChoices::thin_comprehension_starts).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_comprehension_starts(ClausePlan& plan) {
  choose(plan, &EngineChoices::thin_comprehension_starts, PlanRule::ThinComprehensionStarts);
}

}  // namespace vyn::passes
