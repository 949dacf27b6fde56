// MatchHashJoin: Where MatchOnce matches a pattern once, an equality of the
// WHERE between the rows and the new variables pairs them through a hash table
// on its key. Chosen for the whole statement (EngineChoices::match_hash_join).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void match_hash_join(ClausePlan& plan) {
  choose(plan, &EngineChoices::match_hash_join, PlanRule::MatchHashJoin);
}

}  // namespace vyn::passes
