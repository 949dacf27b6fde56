// UNWIND list AS variable: one output row per list element per input row;
// Null yields nothing; any other value fails with "UNWIND requires a list,
// got {}". Part of the clause loop.
//
// execute_unwind_clause evaluates the list of every input row before it
// makes the first output row (the plain plan); unwind_row makes the rows of
// one input row, as the streamed pipeline hands them on.
#pragma once

#include <format>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/execution_context.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace unwind_detail {

// The list of the clause for the row bound in `scope`: a list, or Null.
template <GraphBackend G>
QueryResultOr<Value> list_of(const EvalEnv<G>& env, const ast::UnwindClause& clause, const Scope& scope) {
  auto v = evaluate_expression(env, clause.expression, scope);
  if (v && !v->is_null() && !v->is_list()) {
    return std::unexpected(QueryError::type(std::format("UNWIND requires a list, got {}", v->type_name())));
  }
  return v;
}

// One output row per element of `list` (a list or Null), handed to `sink`.
template <class Sink>
QueryResultOr<void> emit(const ast::UnwindClause& clause, const Value& list, Record row, Sink& sink) {
  if (list.is_null()) return {};
  const ValueList& items = list.as_list();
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
  return {};
}

}  // namespace unwind_detail

// The output rows of one input row, handed to `sink` one by one; the list
// is evaluated in `row_scope` with the row bound.
template <GraphBackend G, class Sink>
QueryResultOr<void> unwind_row(const EvalEnv<G>& env, const ast::UnwindClause& clause, RowScope& row_scope,
                               Record row, Sink& sink) {
  auto list = unwind_detail::list_of(env, clause, row_scope.bind(row));
  if (!list) return std::unexpected(std::move(list.error()));
  return unwind_detail::emit(clause, *list, std::move(row), sink);
}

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
      auto v = unwind_detail::list_of(env, clause, row_scope.bind(row));
      if (!v) return std::unexpected(std::move(v.error()));
      lists.push_back(std::move(*v));
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (auto done = unwind_detail::emit(clause, lists[r], std::move(rows[r]), sink); !done) return done;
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
