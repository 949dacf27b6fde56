// ConstantCalls: Calls of pure built-in functions whose arguments are literals,
// parameters and such calls are made once per statement, where a row first
// reaches them; a call that fails fails the same way for every row that reaches
// it (and never without one). Chosen for the whole statement
// (EngineChoices::constant_calls).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void constant_calls(ClausePlan& plan) {
  choose(plan, &EngineChoices::constant_calls, PlanRule::ConstantCalls);
}

}  // namespace vyn::passes
