// MergeProjections: a streaming WITH followed by a WITH that only passes
// some of its columns on under their own names (`WITH a, b, b.age - a.age AS
// gap WITH a, gap WHERE gap > 10`) becomes one WITH of the items kept, in
// the later WITH's order, with its WHERE (`WITH a, b.age - a.age AS gap
// WHERE gap > 10`): the rows are made once, not once per clause. It applies
// where the first WITH has no WHERE, DISTINCT, ORDER BY, SKIP, LIMIT or
// aggregate, the second none but a WHERE reading its own columns, the
// items dropped cannot fail, and the items that may fail keep their order:
// every row then meets the same items and the same failure first. Only
// where nothing before may change the graph (an entity read of a deleted
// node fails).
#include <algorithm>

#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;

bool streams_plainly(const ast::Projection& p) {
  if (p.items.star || p.items.items.empty() || p.distinct || p.order_by || p.skip || p.limit) return false;
  return std::ranges::none_of(p.items.items,
                              [](const ast::ProjectionItem& item) { return contains_aggregate(item.expression); });
}

// The WITH at `at` merged with the WITH after it, or none.
std::optional<Clause> merged(std::span<const Clause> clauses, std::size_t at, const Names& entities) {
  if (at + 1 >= clauses.size() || clauses[at].kind() != Clause::Kind::With ||
      clauses[at + 1].kind() != Clause::Kind::With) {
    return std::nullopt;
  }
  const ast::WithClause& first = clauses[at].with();
  const ast::WithClause& second = clauses[at + 1].with();
  if (first.where_clause || !streams_plainly(first.projection) || !streams_plainly(second.projection)) {
    return std::nullopt;
  }
  const auto& made = first.projection.items.items;
  Names columns;
  for (const ast::ProjectionItem& item : made) columns.push_back(projection_column_name(item));

  // By item of the second WITH: the first's item it passes on.
  std::vector<std::size_t> kept;
  for (const ast::ProjectionItem& item : second.projection.items.items) {
    const auto* v = item.expression.get_if<ast::Variable>();
    if (v == nullptr || projection_column_name(item) != v->name) return std::nullopt;
    const auto it = std::ranges::find(columns, v->name);
    if (it == columns.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - columns.begin());
    if (std::ranges::find(kept, i) != kept.end()) return std::nullopt;
    kept.push_back(i);
  }
  if (second.where_clause) {
    if (!plain_parts(*second.where_clause)) return std::nullopt;
    for (const std::string& n : collect_variables(*second.where_clause)) {
      if (std::ranges::none_of(kept, [&](std::size_t i) { return columns[i] == n; })) return std::nullopt;
    }
  }
  auto may_fail = [&](std::size_t i) { return !cannot_fail(made[i].expression, entities, entities); };
  // Items dropped cannot fail; those kept that may fail stay in order.
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (std::ranges::find(kept, i) == kept.end() && may_fail(i)) return std::nullopt;
  }
  std::size_t last = 0;
  bool any = false;
  for (const std::size_t i : kept) {
    if (!may_fail(i)) continue;
    if (any && i < last) return std::nullopt;
    last = i;
    any = true;
  }

  ast::WithClause out;
  out.projection.items.star = false;
  for (const std::size_t i : kept) out.projection.items.items.push_back(made[i]);
  out.where_clause = second.where_clause;
  return Clause::with(std::move(out));
}

}  // namespace

bool merge_projections(ClauseEdit& edit) {
  if (!edit.read_only()) return false;
  std::optional<Clause> one = merged(edit.clauses(), edit.at(), edit.entities());
  if (!one) return false;
  std::vector<Clause>& mine = edit.change();
  mine[edit.at()] = std::move(*one);
  mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(edit.at()) + 1);
  return true;
}

}  // namespace vyn::passes
