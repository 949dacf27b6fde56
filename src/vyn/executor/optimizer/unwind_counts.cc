// UnwindCounts: a streaming UNWIND may hand on only the number of its rows
// where the operator after it reads no more (the UnwindOp finds out when
// rows come).
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void unwind_counts(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    if (step.kind != PlanStep::Kind::Unwind) continue;
    step.may_count = true;
    step.rules.push_back(PlanRule::UnwindCounts);
  }
}

}  // namespace vyn::passes
