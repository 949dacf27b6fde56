// execute_foreach_clause: FOREACH (x IN list | nested updating clauses),
// run for every element of the list, for every row that reaches it.
//
// Who: the clause loop, and FOREACH itself for a nested FOREACH. Written
// once against GraphBackend; the nested clauses are the ordinary CREATE,
// MERGE, SET, DELETE, REMOVE and FOREACH executors of the same store.
//
// A for-each Apply (operators/apply.h) over the rows: every row's list is
// evaluated before any nested clause runs (an error here changes nothing; a
// value that is not a list runs nothing), then for each row and each
// element, in order, the loop variable is bound in a scope holding the row,
// and each nested clause runs once on one empty row in that scope. What a
// nested clause binds reaches neither the next nested clause nor the output
// rows. The input rows come back unchanged. Nested deeper than
// kMaxForeachNesting, FOREACH fails (InvalidArgument).
//
// `changes` is FOREACH's own change record (the caller hands in a fresh one
// and merges it): a nested DELETE writes into it directly, so it recognises
// only the creations of earlier nested clauses of this FOREACH; every other
// nested clause's record is merged into it, also when that clause fails, so
// that on failure `changes` holds exactly what the nested clauses left in
// the store.
#pragma once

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
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/operators/apply.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/stores.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_foreach_clause(G& graph, const FunctionRegistry& functions,
                                              const ast::ForeachClause& clause, const Scope& scope, Records rows,
                                              MutationLog& changes);

// Runs one updating clause (CREATE, MERGE, SET, REMOVE, DELETE or FOREACH)
// over `rows`, for the clause loop and for FOREACH's nested clauses. A
// DELETE writes into `changes` directly; every other clause's own record is
// merged into it whether the clause succeeds or fails. `unread`: nobody
// reads the rows it hands on, which need not be brought up to date.
// `depth`: how many FOREACH clauses it runs in.
template <GraphBackend G, class C>
QueryResultOr<Records> execute_update_clause(G& graph, const FunctionRegistry& functions, const C& clause,
                                             const Scope& scope, Records rows, MutationLog& changes,
                                             bool unread = false, int depth = 0);

// ---- implementation -----------------------------------------------------------

namespace foreach_detail {

template <GraphBackend G>
QueryResultOr<void> run_foreach(G& graph, const FunctionRegistry& functions, const ast::ForeachClause& clause,
                                const Scope& scope, const Records& rows, MutationLog& changes, int depth) {
  const EvalEnv<G> env{graph, functions};
  auto apply = ops::Apply<G>::for_each(env, depth);
  return apply.each(clause.expression, clause.variable, scope, rows, [&](const Scope& loop_scope) -> QueryResultOr<void> {
    for (const ast::UpdateClause& nested : clause.clauses) {
      // Each nested clause runs once on one empty row.
      auto r = std::visit(
          [&](const auto& c) {
            return execute_update_clause(graph, functions, c, loop_scope, single_empty_record(), changes, false,
                                         depth + 1);
          },
          nested.node);
      if (!r) return std::unexpected(std::move(r.error()));
    }
    return {};
  });
}

}  // namespace foreach_detail

template <GraphBackend G, class C>
QueryResultOr<Records> execute_update_clause(G& graph, const FunctionRegistry& functions, const C& clause,
                                             const Scope& scope, Records rows, MutationLog& changes, bool unread,
                                             int depth) {
  if constexpr (std::is_same_v<C, ast::DeleteClause>) {
    return execute_delete_clause(graph, functions, clause, scope, std::move(rows), changes);
  } else {
    MutationLog own;
    QueryResultOr<Records> out;
    if constexpr (std::is_same_v<C, ast::CreateClause>) {
      out = execute_create_clause(graph, functions, clause.pattern, scope, std::move(rows), own);
    } else if constexpr (std::is_same_v<C, ast::MergeClause>) {
      out = execute_merge_clause(graph, functions, clause, scope, std::move(rows), own, unread);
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

template <GraphBackend G>
QueryResultOr<Records> execute_foreach_clause(G& graph, const FunctionRegistry& functions,
                                              const ast::ForeachClause& clause, const Scope& scope, Records rows,
                                              MutationLog& changes) {
  auto out = execute_update_clause(graph, functions, clause, scope, std::move(rows), changes);
  if (out) changes.derive_counters();
  return out;
}

// Compiled once per store (graph/stores.h).
#define VYN_FOREACH_INSTANCES(KW, G)                                                                                   \
  KW template QueryResultOr<Records> execute_foreach_clause<G>(G&, const FunctionRegistry&,                            \
                                                               const ast::ForeachClause&, const Scope&, Records,       \
                                                               MutationLog&);
VYN_FOR_EACH_STORE(VYN_FOREACH_INSTANCES, extern)

}  // namespace vyn
