// ComprehensionSizes: size() of a comprehension weighs its items without
// building the list. Chosen for the whole statement
// (EngineChoices::comprehension_sizes).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void comprehension_sizes(ClausePlan& plan) {
  choose(plan, &EngineChoices::comprehension_sizes, PlanRule::ComprehensionSizes);
}

}  // namespace vyn::passes
