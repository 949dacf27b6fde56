// HashJoin: Pattern parts that share entity variables join through a hash
// table. A choice for the whole statement (EngineChoices::hash_join), which
// the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void hash_join(ClausePlan& plan) {
  choose(plan, &EngineChoices::hash_join, PlanRule::HashJoin);
}

}  // namespace vyn::passes
