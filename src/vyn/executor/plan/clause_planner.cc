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

ScriptPlans plan_script(std::span<const ast::Statement> statements, std::uint64_t generation) {
  ScriptPlans out;
  out.generation = generation;
  out.statements.resize(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto* query = std::get_if<ast::Query>(&statements[i].node);
    if (query == nullptr) continue;
    out.statements[i].reserve(query->parts.size());
    for (const ast::SingleQuery& part : query->parts) out.statements[i].push_back(plan_clauses(part.clauses));
  }
  return out;
}

}  // namespace vyn
