#include "vyn/executor/plan/clause_plan.h"

namespace vyn {

void ClausePlan::plan_plain_steps() {
  using K = ast::Clause::Kind;
  steps.clear();
  const bool returns = !clauses.empty() && clauses.back().kind() == K::Return;
  const std::size_t body = returns ? clauses.size() - 1 : clauses.size();
  steps.reserve(body + 1);
  for (std::size_t at = 0; at < body; ++at) {
    PlanStep& step = steps.emplace_back();
    step.clause = &clauses[at];
  }
  PlanStep& end = steps.emplace_back();
  if (returns) {
    end.kind = PlanStep::Kind::Return;
    end.clause = &clauses.back();
  } else {
    end.kind = PlanStep::Kind::Drop;
    end.lone_call = clauses.size() == 1 && clauses[0].kind() == K::Call;
  }
}

}  // namespace vyn
