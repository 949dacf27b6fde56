// EntityReads: the variables of a streaming MATCH that the operators after
// it read only as records stay store records (thin) on their way to the
// projection that reads them: the chain of thin_target. The records are
// walked on store slots, so ChainWalk's switch goes with this one; the
// chain passes WITHs as ThinThroughWith, ThinComputingWith and ThinWindows
// allow. An OPTIONAL MATCH's new variables go thin only where no WITH
// passes them on (OptionalThin): its rows without a match bind them to
// Null, which a WITH passing records on would drop. A MATCH whose matches
// are counted builds none.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void entity_reads(ClausePlan& plan) {
  if (!rule_enabled(PlanRule::ChainWalk)) return;
  const bool optional_thin = rule_enabled(PlanRule::OptionalThin);
  for (std::size_t at = 0; at < plan.steps.size(); ++at) {
    PlanStep& step = plan.steps[at];
    if (step.kind != PlanStep::Kind::Match || step.counted) continue;
    const bool optional = step.clause->kind() == ast::Clause::Kind::OptionalMatch;
    auto chain = thin_target(plan.clauses, at);
    // An OPTIONAL MATCH's chain ends at a WITH that computes items.
    if (chain && optional) chain = chain->through_no_computing();
    if (!chain || (optional && !(optional_thin && chain->passes.empty()))) continue;
    add_thin_rules(*chain, step.rules);
    if (optional) step.rules.push_back(PlanRule::OptionalThin);
    step.thin_for = std::move(chain);
  }
}

}  // namespace vyn::passes
