// ThinComputingWith: a streaming WITH that passes variables on beside items
// it computes hands the store records it is given on as they are and
// computes the rest into its rows. (Its switch also lets EntityReads carry
// records through such WITHs.)
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_computing_with(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    if (step.kind == PlanStep::Kind::With && ops::ThinChain::computes_on(step.clause->with())) {
      step.passes_records = true;
      step.rules.push_back(PlanRule::ThinComputingWith);
    }
  }
}

}  // namespace vyn::passes
