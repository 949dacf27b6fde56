// DeleteRecords: a MATCH whose rows feed nothing but the DELETE that ends
// the query hands the deleted variables on as store records, whose ids the
// DELETE takes (the records are walked and read as EntityReads and
// ChainWalk allow, whose switches go with this one).
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void delete_records(ClausePlan& plan) {
  if (!rule_enabled(PlanRule::EntityReads) || !rule_enabled(PlanRule::ChainWalk)) return;
  const std::size_t n = plan.clauses.size();
  if (plan.steps.back().kind != PlanStep::Kind::Drop || n < 2 || plan.clauses[n - 1].kind() != ast::Clause::Kind::Delete) {
    return;
  }
  PlanStep& step = plan.steps[n - 2];
  if (step.kind != PlanStep::Kind::Match || step.clause->kind() != ast::Clause::Kind::Match || step.thin_for ||
      step.counted) {
    return;
  }
  step.updating = &plan.clauses[n - 1];
  step.rules.insert(step.rules.end(), {PlanRule::DeleteRecords, PlanRule::EntityReads, PlanRule::ChainWalk});
}

}  // namespace vyn::passes
