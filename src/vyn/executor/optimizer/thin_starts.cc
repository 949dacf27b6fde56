// ThinStarts: where the query's first clause is a MATCH followed by more
// MATCH and OPTIONAL MATCH clauses and then the projection that reads
// them, the first MATCH's variables stay store records through the later
// MATCH clauses (thin_starts_target), which walk from the records. The
// first MATCH hands records on only where EntityReads and ChainWalk are
// on; each later one learns the chain its carried records take.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_starts(ClausePlan& plan) {
  const std::size_t body = plan.steps.size() - 1;  // the steps before the end
  if (body <= 1 || plan.steps[0].kind != PlanStep::Kind::Match ||
      plan.clauses[0].kind() != ast::Clause::Kind::Match) {
    return;
  }
  auto starts = thin_starts_target(plan.clauses, 0);
  if (!starts || starts->matches.empty()) return;
  const std::size_t carrying = starts->matches.size();
  PlanStep& first = plan.steps[0];
  first.rules.push_back(PlanRule::ThinStarts);
  if (rule_enabled(PlanRule::EntityReads) && rule_enabled(PlanRule::ChainWalk)) {
    add_thin_rules(*starts, first.rules);
    first.thin_for = std::move(starts);
  }
  for (std::size_t at = 1; at <= carrying && at < body; ++at) {
    plan.steps[at].carries = thin_starts_target(plan.clauses, at);
    plan.steps[at].rules.push_back(PlanRule::ThinStarts);
  }
}

}  // namespace vyn::passes
