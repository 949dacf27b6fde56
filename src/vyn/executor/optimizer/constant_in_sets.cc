// ConstantInSets: x IN a constant list (a literal, a parameter or a folded
// call) looks scalars up in a hash set built once, with the three-valued answer
// of the scan; other candidates still scan the list. Chosen for the whole
// statement (EngineChoices::constant_in_sets).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void constant_in_sets(ClausePlan& plan) {
  choose(plan, &EngineChoices::constant_in_sets, PlanRule::ConstantInSets);
}

}  // namespace vyn::passes
