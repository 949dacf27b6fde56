// EqualityJoin: Independent parts pair through a table of the keys of the
// WHERE's leading equalities. Chosen for the whole statement
// (EngineChoices::equality_join).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void equality_join(ClausePlan& plan) {
  choose(plan, &EngineChoices::equality_join, PlanRule::EqualityJoin);
}

}  // namespace vyn::passes
