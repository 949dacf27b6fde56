// BoundChainWalk: A chain from a start node each row binds plans its walk once
// for the clause. Chosen for the whole statement
// (EngineChoices::bound_chain_walk).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void bound_chain_walk(ClausePlan& plan) {
  choose(plan, &EngineChoices::bound_chain_walk, PlanRule::BoundChainWalk);
}

}  // namespace vyn::passes
