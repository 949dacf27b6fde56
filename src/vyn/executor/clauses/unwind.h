// UNWIND list AS variable: one output row per list element per input row;
// Null yields nothing; any other value fails with "UNWIND requires a list,
// got {}". Part of the clause loop.
//
// The list of every input row is evaluated before the first output row is
// made, so a failing list fails the clause whether its rows are gathered
// (execute_unwind_clause) or handed on one by one (execute_unwind_each, how
// the clause loop streams an UNWIND into the RETURN after it).
#pragma once

#include <format>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/execution_context.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

// Hands every output row to `sink` (QueryResultOr<void>(Record)) in order;
// the first failure of the sink ends the clause with that failure.
template <GraphBackend G, class Sink>
QueryResultOr<void> execute_unwind_each(ExecutionContext<G>& ctx, const ast::UnwindClause& clause,
                                        const Scope& scope, Records rows, Sink&& sink) {
  const auto env = ctx.env();
  std::vector<Value> lists;
  lists.reserve(rows.size());
  {
    RowScope row_scope(scope);
    for (const Record& row : rows) {
      auto v = evaluate_expression(env, clause.expression, row_scope.bind(row));
      if (!v) return std::unexpected(std::move(v.error()));
      if (!v->is_null() && !v->is_list()) {
        return std::unexpected(QueryError::type(std::format("UNWIND requires a list, got {}", v->type_name())));
      }
      lists.push_back(std::move(*v));
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (lists[r].is_null()) continue;
    const ValueList& items = lists[r].as_list();
    Record& row = rows[r];
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      QueryResultOr<void> taken;
      if (i + 1 == items.size()) {
        // The last element takes the row itself instead of a copy.
        row.insert(clause.variable, items[i]);
        taken = sink(std::move(row));
      } else {
        taken = sink(row.with(clause.variable, items[i]));
      }
      if (!taken) return taken;
    }
  }
  return {};
}

template <GraphBackend G>
QueryResultOr<Records> execute_unwind_clause(ExecutionContext<G>& ctx, const ast::UnwindClause& clause,
                                             const Scope& scope, Records rows) {
  Records out;
  auto done = execute_unwind_each(ctx, clause, scope, std::move(rows), [&](Record row) -> QueryResultOr<void> {
    out.push_back(std::move(row));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace vyn
