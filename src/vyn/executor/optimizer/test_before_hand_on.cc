// TestBeforeHandOn: a streaming UNWIND may test the next WITH's WHERE on
// its row itself before handing the row on (the UnwindOp finds out when
// rows come whether the WITH offers its test).
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void test_before_hand_on(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    if (step.kind != PlanStep::Kind::Unwind) continue;
    step.may_test = true;
    step.rules.push_back(PlanRule::TestBeforeHandOn);
  }
}

}  // namespace vyn::passes
