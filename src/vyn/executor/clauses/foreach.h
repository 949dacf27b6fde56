// execute_update_clause: the updating clauses (CREATE, MERGE, SET, REMOVE,
// DELETE, FOREACH) over the rows that reach them, for the clause loop's
// barrier (operators/eager_op.h) and FOREACH's nested clauses.
//
// FOREACH (x IN list | nested updating clauses) runs for every element of
// the list, for every row that reaches it: every row's list is evaluated
// before any nested clause runs (an error here changes nothing; a
// value that is not a list runs nothing), then for each row and each
// element, in order, the loop variable is bound in a scope holding the row,
// and each nested clause runs once on one empty row in that scope. What a
// nested clause binds reaches neither the next nested clause nor the output
// rows. The input rows come back unchanged. Nested deeper than
// kMaxForeachNesting, FOREACH fails (InvalidArgument). Ctrl-C is asked for
// each element.
//
// `changes` is FOREACH's own change record (the caller hands in a fresh one
// and merges it): a nested DELETE writes into it directly, so it recognises
// only the creations of earlier nested clauses of this FOREACH; every other
// nested clause's record is merged into it, also when that clause fails, so
// that on failure `changes` holds exactly what the nested clauses left in
// the store.
#pragma once

#include <format>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/create.h"
#include "vyn/executor/clauses/delete.h"
#include "vyn/executor/clauses/merge.h"
#include "vyn/executor/clauses/remove.h"
#include "vyn/executor/clauses/set.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

// FOREACH nested deeper than this fails (InvalidArgument) instead of
// exhausting the stack.
inline constexpr int kMaxForeachNesting = 200;

// Runs one updating clause (CREATE, MERGE, SET, REMOVE, DELETE or FOREACH)
// over `rows`, for the clause loop and for FOREACH's nested clauses. A
// DELETE writes into `changes` directly; every other clause's own record is
// merged into it whether the clause succeeds or fails. `unread`: nobody
// reads the rows it hands on, which need not be brought up to date.
// `depth`: how many FOREACH clauses it runs in. `bound`: the plan's sorted
// names the rows bind before the clause (PlanStep::bound_before), or null
// where the scope tells (a nested clause: the loop variable and the row).
template <GraphBackend G, class C>
QueryResultOr<Records> execute_update_clause(G& graph, const FunctionRegistry& functions, const C& clause,
                                             const Scope& scope, Records rows, MutationLog& changes,
                                             bool unread = false, int depth = 0,
                                             const std::vector<std::string>* bound = nullptr);

// ---- implementation -----------------------------------------------------------

namespace foreach_detail {

template <GraphBackend G>
QueryResultOr<void> run_foreach(G& graph, const FunctionRegistry& functions, const ast::ForeachClause& clause,
                                const Scope& scope, const Records& rows, MutationLog& changes, int depth) {
  if (depth > kMaxForeachNesting) {
    return std::unexpected(QueryError::invalid_argument(
        std::format("FOREACH nested too deeply (more than {} levels)", kMaxForeachNesting)));
  }
  const EvalEnv<G> env{graph, functions};
  std::vector<std::pair<const Record*, Value>> work;
  LayoutCompiled<G> list(&clause.expression);
  RowScope row_scopes(scope);
  for (const Record& row : rows) {
    auto value = list.evaluate(env, row, scope, RowScopeOnce(row_scopes, row));
    if (!value) return std::unexpected(std::move(value.error()));
    if (value->is_list()) work.emplace_back(&row, std::move(*value));
  }
  for (const auto& [row, value] : work) {
    Scope loop_scope = scope.for_row(*row);
    for (const Value& element : value.as_list()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      loop_scope.bind(clause.variable, element);
      for (const ast::UpdateClause& nested : clause.clauses) {
        // Each nested clause runs once on one empty row.
        auto r = std::visit(
            [&](const auto& c) {
              return execute_update_clause(graph, functions, c, std::as_const(loop_scope), single_empty_record(),
                                           changes, false, depth + 1);
            },
            nested.node);
        if (!r) return std::unexpected(std::move(r.error()));
      }
    }
  }
  return {};
}

}  // namespace foreach_detail

template <GraphBackend G, class C>
QueryResultOr<Records> execute_update_clause(G& graph, const FunctionRegistry& functions, const C& clause,
                                             const Scope& scope, Records rows, MutationLog& changes, bool unread,
                                             int depth, const std::vector<std::string>* bound) {
  if constexpr (std::is_same_v<C, ast::DeleteClause>) {
    return execute_delete_clause(graph, functions, clause, scope, std::move(rows), changes);
  } else {
    MutationLog own;
    QueryResultOr<Records> out;
    if constexpr (std::is_same_v<C, ast::CreateClause>) {
      out = execute_create_clause(graph, functions, clause.pattern, scope, std::move(rows), own);
    } else if constexpr (std::is_same_v<C, ast::MergeClause>) {
      out = execute_merge_clause(graph, functions, clause, scope, std::move(rows), own, unread, bound);
    } else if constexpr (std::is_same_v<C, ast::SetClause>) {
      out = execute_set_clause(graph, functions, std::span<const ast::SetItem>(clause.items), scope, std::move(rows),
                               own, unread);
    } else if constexpr (std::is_same_v<C, ast::RemoveClause>) {
      out = execute_remove_clause(graph, functions, std::span<const ast::RemoveItem>(clause.items), scope,
                                  std::move(rows), own, unread);
    } else {
      static_assert(std::is_same_v<C, ast::ForeachClause>);
      auto r = foreach_detail::run_foreach(graph, functions, clause, scope, rows, own, depth);
      out = r ? QueryResultOr<Records>(std::move(rows)) : std::unexpected(std::move(r.error()));
    }
    changes.merge(std::move(own));
    return out;
  }
}

}  // namespace vyn
