// DistinctBeforeOrder: `RETURN DISTINCT a.city AS c ORDER BY c` becomes
// `WITH DISTINCT a.city AS c RETURN c ORDER BY c` (likewise for a WITH, its
// WHERE going with the ORDER BY), where the ORDER BY, the WHERE, SKIP and
// LIMIT read nothing but the columns: the DISTINCT then drops repeats as
// they come and the sort takes only the rows kept.
#include <algorithm>

#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;
using ast::Expression;

// DistinctBeforeOrder at `at` (a DISTINCT WITH or RETURN with ORDER BY over
// its own columns only): the projection without its ORDER BY, SKIP and
// LIMIT, then the same clause kind passing its columns on in that order.
Rewritten distinct_before_order(std::span<const Clause> clauses, std::size_t at) {
  const Clause& c = clauses[at];
  if (c.kind() != Clause::Kind::With && c.kind() != Clause::Kind::Return) return std::nullopt;
  const ast::Projection& p = c.kind() == Clause::Kind::With ? c.with().projection : c.return_().projection;
  if (!p.distinct || !p.order_by || p.items.star || p.items.items.empty()) return std::nullopt;
  Names columns;
  for (const ast::ProjectionItem& item : p.items.items) {
    // Each column must be readable as a variable of the rows after.
    const auto* v = item.expression.get_if<ast::Variable>();
    std::string column = projection_column_name(item);
    if ((!item.alias && v == nullptr) || has_name(columns, column) || column.find('.') != std::string::npos) {
      return std::nullopt;
    }
    columns.push_back(std::move(column));
  }
  auto reads_only_columns = [&](const Expression& e) {
    return plain_parts(e) &&
           std::ranges::all_of(collect_variables(e), [&](const std::string& n) { return has_name(columns, n); });
  };
  for (const ast::OrderItem& o : *p.order_by) {
    if (!reads_only_columns(o.expression)) return std::nullopt;
  }
  for (const Expression* e : {p.skip ? &*p.skip : nullptr, p.limit ? &*p.limit : nullptr}) {
    if (e != nullptr && !collect_variables(*e).empty()) return std::nullopt;
  }
  const ast::WithClause* with = c.kind() == Clause::Kind::With ? &c.with() : nullptr;
  if (with != nullptr && with->where_clause && !reads_only_columns(*with->where_clause)) return std::nullopt;

  ast::Projection distinct = p;
  distinct.order_by.reset();
  distinct.skip.reset();
  distinct.limit.reset();
  ast::Projection ordered;
  ordered.items.star = false;
  for (const std::string& column : columns) ordered.items.items.push_back(passed_variable(column));
  ordered.order_by = p.order_by;
  ordered.skip = p.skip;
  ordered.limit = p.limit;
  if (with != nullptr) {
    return std::pair(Clause::with(ast::WithClause{std::move(distinct), std::nullopt}),
                     Clause::with(ast::WithClause{std::move(ordered), with->where_clause}));
  }
  return std::pair(Clause::with(ast::WithClause{std::move(distinct), std::nullopt}),
                   Clause::return_(ast::ReturnClause{std::move(ordered)}));
}

}  // namespace

bool distinct_before_order(ClauseEdit& edit) {
  Rewritten split = distinct_before_order(edit.clauses(), edit.at());
  if (!split) return false;
  std::vector<Clause>& mine = edit.change();
  mine[edit.at()] = std::move(split->first);
  mine.insert(mine.begin() + static_cast<std::ptrdiff_t>(edit.at() + 1), std::move(split->second));
  return true;
}

}  // namespace vyn::passes
