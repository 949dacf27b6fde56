// OptionalThin: after a first clause MATCH every row binds that pattern's
// names, so a streaming OPTIONAL MATCH right after it plans its records
// from its first row for all of them. (Its switch also lets EntityReads
// keep an OPTIONAL MATCH's new variables thin.)
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void optional_thin(ClausePlan& plan) {
  if (plan.steps.size() < 3 || plan.clauses[0].kind() != ast::Clause::Kind::Match) return;
  PlanStep& step = plan.steps[1];
  if (step.kind != PlanStep::Kind::Match || step.clause->kind() != ast::Clause::Kind::OptionalMatch) return;
  step.input_binds_alike = true;
  step.rules.push_back(PlanRule::OptionalThin);
}

}  // namespace vyn::passes
