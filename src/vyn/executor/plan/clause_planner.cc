#include "vyn/executor/plan/clause_planner.h"

#include <algorithm>

#include "vyn/executor/optimizer/optimizer.h"

namespace vyn {

ClausePlan plan_clauses(std::span<const ast::Clause> clauses) {
  ClausePlan plan;
  plan.clauses = clauses;
  plan.plan_plain_steps();
  optimize(plan);
  for (PlanStep& step : plan.steps) {
    std::ranges::sort(step.rules);
    const auto [first, last] = std::ranges::unique(step.rules);
    step.rules.erase(first, last);
  }
  return plan;
}

}  // namespace vyn
