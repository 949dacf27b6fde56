// HashJoin: Pattern parts that share entity variables join through a hash
// table. Chosen for the whole statement (EngineChoices::hash_join).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void hash_join(ClausePlan& plan) {
  choose(plan, &EngineChoices::hash_join, PlanRule::HashJoin);
}

}  // namespace vyn::passes
