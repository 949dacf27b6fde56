// MatchHashJoin: There, an equality between the rows and the new variables
// pairs them through a hash table. A choice for the whole statement
// (EngineChoices::match_hash_join), which the matcher and the evaluator
// read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void match_hash_join(ClausePlan& plan) {
  choose(plan, &EngineChoices::match_hash_join, PlanRule::MatchHashJoin);
}

}  // namespace vyn::passes
