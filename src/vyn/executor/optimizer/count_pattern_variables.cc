// CountPatternVariables: a final RETURN whose items are count(*) and
// count(v) of variables the MATCH right before it binds (never Null there)
// has that MATCH count its matches, as CountOnly does for count(*) alone;
// it counts only where CountOnly is on.
#include <algorithm>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"

namespace vyn::passes {

void count_pattern_variables(ClausePlan& plan) {
  if (!rule_enabled(PlanRule::CountOnly)) return;
  PlanStep* match = counted_match(plan);
  if (match == nullptr || match->counted) return;
  const std::vector<std::string> bound = pattern_variables(match->clause->match().pattern);
  const ast::Projection& p = plan.steps.back().clause->return_().projection;
  const bool counts_bound = std::ranges::all_of(p.items.items, [&](const ast::ProjectionItem& item) {
    const ast::Expression& e = ast::unparenthesized(item.expression);
    if (e.kind() == ast::Expression::Kind::CountAll) return true;
    const auto* call = e.get_if<ast::FunctionCall>();
    const ast::Variable* v = call != nullptr ? counted_variable(*call, /*distinct=*/false) : nullptr;
    return v != nullptr && std::ranges::find(bound, v->name) != bound.end();
  });
  if (counts_bound) {
    match->counted = true;
    match->rules.push_back(PlanRule::CountPatternVariables);
  }
}

}  // namespace vyn::passes
