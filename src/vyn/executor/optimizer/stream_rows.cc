// StreamRows: MATCH, UNWIND and WITH hand their rows straight to the
// operator after them instead of gathering them first; every other clause
// stays a barrier.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void stream_rows(ClausePlan& plan) {
  using K = ast::Clause::Kind;
  if (plan.clauses.size() > kMaxStreamedClauses) return;
  plan.stream = true;
  for (PlanStep& step : plan.steps) {
    if (step.kind != PlanStep::Kind::Eager) continue;
    switch (step.clause->kind()) {
      case K::Match:
      case K::OptionalMatch: step.kind = PlanStep::Kind::Match; break;
      case K::Unwind: step.kind = PlanStep::Kind::Unwind; break;
      case K::With: step.kind = PlanStep::Kind::With; break;
      default: continue;
    }
    step.rules.push_back(PlanRule::StreamRows);
  }
}

}  // namespace vyn::passes
