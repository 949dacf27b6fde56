// ChainWalk: Chains of single hops over new variables are walked on store
// slots. Chosen for the whole statement (EngineChoices::chain_walk).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void chain_walk(ClausePlan& plan) {
  choose(plan, &EngineChoices::chain_walk, PlanRule::ChainWalk);
}

}  // namespace vyn::passes
