// ThinThroughWith: a streaming WITH that only passes variables on hands
// the store records it is given on as they are. (Its switch also lets
// EntityReads carry records through such WITHs.)
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_through_with(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    if (step.kind == PlanStep::Kind::With && ops::ThinChain::passes_on(step.clause->with())) {
      step.passes_records = true;
      step.rules.push_back(PlanRule::ThinThroughWith);
    }
  }
}

}  // namespace vyn::passes
