// CountBound: count(v) of a variable a streaming MATCH binds counts rows
// without building v. Chosen for the whole statement
// (EngineChoices::count_bound).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void count_bound(ClausePlan& plan) {
  choose(plan, &EngineChoices::count_bound, PlanRule::CountBound);
}

}  // namespace vyn::passes
