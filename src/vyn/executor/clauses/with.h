// WITH: the projection of the rows, and the WHERE that follows it. Three
// ways:
// - aggregating (explicit items, one containing an aggregate): project, then
//   keep the projected rows whose WHERE is truthy (only the projected row is
//   bound on top of the loop scope);
// - plain without WHERE: the projection alone;
// - plain with WHERE: project without DISTINCT, pair every projected row
//   with the input row it was made from (by source index, so ORDER BY, SKIP
//   and LIMIT cannot mismatch them), evaluate WHERE with the input row and
//   then the projected row bound, carry the variables that WHERE names and
//   the projection dropped into each kept row, and apply DISTINCT last;
//   under SKIP or LIMIT, DISTINCT is applied before them instead (each row
//   paired with the first input row of its equals), as they count distinct
//   rows.
// Part of the clause loop.
#pragma once

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/projection/projection.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"

namespace vyn {

inline bool is_aggregating_projection(const ast::Projection& projection) {
  if (projection.items.is_all()) return false;
  for (const auto& item : projection.items.items) {
    if (contains_aggregate(item.expression)) return true;
  }
  return false;
}

// The rows whose `where`, bound over the row on top of `scope`, is truthy.
template <GraphBackend G>
QueryResultOr<Records> rows_where(const EvalEnv<G>& env, const ast::Expression& where, const Scope& scope,
                                  Records rows) {
  Records kept;
  RowScope row_scope(scope);
  for (Record& row : rows) {
    auto v = evaluate_expression(env, where, row_scope.bind(row));
    if (!v) return std::unexpected(std::move(v.error()));
    if (is_truthy(*v)) kept.push_back(std::move(row));
  }
  return kept;
}

template <GraphBackend G>
QueryResultOr<Records> execute_with_clause(const EvalEnv<G>& env, const ast::WithClause& clause,
                                           const Scope& scope, const ProjectionChoices& choices, Records rows) {
  const ast::Projection& projection = clause.projection;
  if (!clause.where_clause) return execute_projection(env, projection, scope, choices, std::move(rows));
  const ast::Expression& where = *clause.where_clause;

  if (is_aggregating_projection(projection)) {
    auto projected = execute_projection(env, projection, scope, choices, std::move(rows));
    if (!projected) return projected;
    return rows_where(env, where, scope, std::move(*projected));
  }

  // DISTINCT goes last, over the kept rows and what they carry, except
  // under SKIP or LIMIT, which count distinct rows: it stays in the
  // projection then, before them.
  const bool distinct_last = projection.distinct && !projection.skip && !projection.limit;
  ast::Projection without_distinct = projection;
  if (distinct_last) without_distinct.distinct = false;
  std::vector<std::size_t> sources;
  // The input rows stay for WHERE: the projection reads them in place.
  projection_detail::Projector<G> projector(env, without_distinct, scope, choices);
  projector.keep_sources();
  for (const Record& row : rows) {
    if (auto added = projector.add_read_only(row); !added) return std::unexpected(std::move(added.error()));
  }
  auto projected = projector.finish(&sources);
  if (!projected) return projected;
  const std::vector<std::string> carried = collect_variables(where);
  Records kept;
  RowScope row_scope(scope);
  for (std::size_t i = 0; i < projected->size(); ++i) {
    Record& p = (*projected)[i];
    const Record& input = rows[sources[i]];
    Scope& s = row_scope.bind(input);
    s.bind_record(p);
    auto v = evaluate_expression(env, where, s);
    if (!v) return std::unexpected(std::move(v.error()));
    if (!is_truthy(*v)) continue;
    for (const auto& name : carried) {
      if (p.get(name) != nullptr) continue;
      if (const Value* from = input.get(name)) p.insert(name, *from);
    }
    kept.push_back(std::move(p));
  }
  if (distinct_last) retain_distinct_records(kept);
  return kept;
}

}  // namespace vyn
