// LimitStops: a streaming WITH or the final RETURN under a LIMIT, where
// nothing before it can fail on the rows after SKIP + LIMIT
// (limit_stops_early), stops the operators before it once it has them.
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void limit_stops(ClausePlan& plan) {
  if (!plan.stream) return;
  for (std::size_t at = 0; at < plan.steps.size(); ++at) {
    PlanStep& step = plan.steps[at];
    if (step.kind != PlanStep::Kind::With && step.kind != PlanStep::Kind::Return) continue;
    if (limit_stops_early(plan.clauses, at)) {
      step.stop_at_limit = true;
      step.rules.push_back(PlanRule::LimitStops);
    }
  }
}

}  // namespace vyn::passes
