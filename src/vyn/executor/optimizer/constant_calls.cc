// ConstantCalls: Calls of pure functions over constants are made once per
// statement. A choice for the whole statement
// (EngineChoices::constant_calls), which the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void constant_calls(ClausePlan& plan) {
  choose(plan, &EngineChoices::constant_calls, PlanRule::ConstantCalls);
}

}  // namespace vyn::passes
