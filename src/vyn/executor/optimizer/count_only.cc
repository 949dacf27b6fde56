// CountOnly: a final RETURN of count(*) alone counts its rows instead of
// reading them, and the MATCH right before it counts its matches instead of
// building them (where it has no WHERE, or one that reads its new start
// alone: the starts it keeps are counted).
#include <algorithm>

#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void count_only(ClausePlan& plan) {
  PlanStep& end = plan.steps.back();
  if (end.kind != PlanStep::Kind::Return) return;
  const ast::Projection& p = end.clause->return_().projection;
  const bool counts_alone = !p.items.star && !p.items.items.empty() &&
                            std::ranges::all_of(p.items.items, [](const ast::ProjectionItem& item) {
                              return ast::unparenthesized(item.expression).kind() ==
                                     ast::Expression::Kind::CountAll;
                            });
  if (!counts_alone) return;
  end.may_count = true;
  end.rules.push_back(PlanRule::CountOnly);
  if (PlanStep* match = counted_match(plan)) {
    match->counted = true;
    match->rules.push_back(PlanRule::CountOnly);
  }
}

}  // namespace vyn::passes
