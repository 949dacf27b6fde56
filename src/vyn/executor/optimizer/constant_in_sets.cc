// ConstantInSets: x IN a constant list looks scalars up in a hash set built
// once. A choice for the whole statement (EngineChoices::constant_in_sets),
// which the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void constant_in_sets(ClausePlan& plan) {
  choose(plan, &EngineChoices::constant_in_sets, PlanRule::ConstantInSets);
}

}  // namespace vyn::passes
