// ThinWindows: a WITH passing variables on under SKIP and LIMIT alone,
// stopping its input at the limit (LimitStops), passes its window of store
// records on as they are. (Its switch also lets EntityReads carry records
// through such WITHs.)
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_windows(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    if (step.kind == PlanStep::Kind::With && step.stop_at_limit && ops::ThinChain::passes_window(step.clause->with())) {
      step.window_records = true;
      step.rules.push_back(PlanRule::ThinWindows);
    }
  }
}

}  // namespace vyn::passes
