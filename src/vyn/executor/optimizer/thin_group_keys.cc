// ThinGroupKeys: the grouping columns of a streaming grouping WITH that
// hold a variable as it is and that nothing after the grouping reads: only
// WITHs and a RETURN follow, none with "*" or a pattern or subquery, the
// WITH is not DISTINCT, and no expression of them (nor the WITH's own
// WHERE, ORDER BY, SKIP and LIMIT) names the column. A thin node keyed by
// id need not be built for such a column.
#include <algorithm>

#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

std::vector<std::string> unread_columns(std::span<const ast::Clause> clauses, std::size_t at) {
  const ast::WithClause& with = clauses[at].with();
  const ast::Projection& own = with.projection;
  if (own.distinct || own.items.star || !is_aggregating_projection(own)) return {};
  std::vector<std::string> named;
  bool opaque = false;
  auto name = [&](const ast::Expression& e) {
    opaque = opaque || reads_bindings_by_name(e);
    for (std::string& n : collect_variables(e)) named.push_back(std::move(n));
  };
  auto tail = [&](const ast::Projection& p) {
    if (p.order_by) {
      for (const ast::OrderItem& o : *p.order_by) name(o.expression);
    }
    if (p.skip) name(*p.skip);
    if (p.limit) name(*p.limit);
  };
  tail(own);
  if (with.where_clause) name(*with.where_clause);
  for (std::size_t next = at + 1; next < clauses.size(); ++next) {
    const ast::Clause& c = clauses[next];
    if (c.kind() != ast::Clause::Kind::With && c.kind() != ast::Clause::Kind::Return) return {};
    const ast::Projection& p = c.kind() == ast::Clause::Kind::With ? c.with().projection : c.return_().projection;
    if (p.items.star || p.items.items.empty()) return {};
    for (const ast::ProjectionItem& item : p.items.items) name(item.expression);
    tail(p);
    if (c.kind() == ast::Clause::Kind::With && c.with().where_clause) name(*c.with().where_clause);
  }
  if (opaque) return {};
  std::vector<std::string> out;
  for (const ast::ProjectionItem& item : own.items.items) {
    if (item.expression.get_if<ast::Variable>() == nullptr) continue;
    std::string column = projection_column_name(item);
    if (std::ranges::find(named, column) == named.end()) out.push_back(std::move(column));
  }
  return out;
}

}  // namespace

void thin_group_keys(ClausePlan& plan) {
  for (std::size_t at = 0; at < plan.steps.size(); ++at) {
    PlanStep& step = plan.steps[at];
    if (step.kind != PlanStep::Kind::With) continue;
    step.unbuilt = unread_columns(plan.clauses, at);
    if (!step.unbuilt.empty()) step.rules.push_back(PlanRule::ThinGroupKeys);
  }
}

}  // namespace vyn::passes
