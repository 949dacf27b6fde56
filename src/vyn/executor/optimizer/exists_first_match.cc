// ExistsFirstMatch: EXISTS of one chain and pattern predicates walk on store
// slots and stop at the first match, where nothing after it could change the
// answer or raise an error. Chosen for the whole statement
// (EngineChoices::exists_first_match).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void exists_first_match(ClausePlan& plan) {
  choose(plan, &EngineChoices::exists_first_match, PlanRule::ExistsFirstMatch);
}

}  // namespace vyn::passes
