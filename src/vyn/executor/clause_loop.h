// execute_single_query: the clause loop of one single query (a whole query
// or one part of a UNION). It starts from one empty row, hands the rows to
// each clause in written order (each clause consumes them and returns the
// next rows), gathers the changes of the updating clauses in one
// MutationLog, applies the last RETURN at the end in a scope that holds
// only the parameters, and answers with the columns, the rows and the
// change record.
//
// A MATCH directly before the final RETURN, or before a WITH without WHERE,
// hands each row to that clause's projection as it is found (no row list
// between them), and so does an UNWIND directly before the final RETURN;
// the results are the same as projecting the gathered rows.
//
// The loop scope holds the parameters and, in its innermost map, the
// bindings of the first current row (reset after every clause that leaves
// rows); executors layer each row over it with Scope::for_row.
//
// Updating clauses receive a fresh MutationLog to write into and the loop
// merges it whether the clause succeeds or fails, so that on failure
// `failed_changes` receives everything this part changed in the store before
// the error (nothing is undone here).
#pragma once

#include <format>
#include <optional>
#include <span>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/call.h"
#include "vyn/executor/clauses/create.h"
#include "vyn/executor/clauses/delete.h"
#include "vyn/executor/clauses/merge.h"
#include "vyn/executor/clauses/remove.h"
#include "vyn/executor/clauses/set.h"
#include "vyn/executor/projection/projection.h"
#include "vyn/executor/clauses/unwind.h"
#include "vyn/executor/clauses/with.h"
#include "vyn/executor/entity_row.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"
#include "vyn/graph/stores.h"

#include "vyn/executor/clauses/foreach.h"
#include "vyn/executor/clauses/match.h"

namespace vyn {

namespace clause_loop_detail {

// The entity row of a MATCH streamed into a projection, when its plan lets
// any variable go thin (entity_row.h).
class ThinRows {
 public:
  template <GraphReads G>
  ThinRows(const G& g, const ast::MatchClause& match, const ast::Projection& projection, const Scope& scope,
           const Records& rows, bool optional) {
    if (optional) return;
    plan_ = plan_entity_reads(g.symbols(), match, projection, scope, rows);
    if (plan_) row_.emplace(&*plan_);
  }
  ThinRows(const ThinRows&) = delete;
  ThinRows& operator=(const ThinRows&) = delete;

  EntityRow* row() { return row_ ? &*row_ : nullptr; }

 private:
  std::optional<EntityReadPlan> plan_;
  std::optional<EntityRow> row_;  // points into plan_
};

// A MATCH followed by a WITH without WHERE: the MATCH's rows stream into the
// WITH's projection. The projection sees the loop scope with the first
// MATCH row on top, as the loop would have left it after the MATCH, and
// `scope` is left in that state too.
template <GraphBackend G>
QueryResultOr<Records> stream_match_into_with(ExecutionContext<G>& ctx, const ast::Clause& match,
                                              const ast::WithClause& with, Scope& scope, Records rows) {
  const EvalEnv<G> env = ctx.env();
  Scope with_scope = scope;
  std::optional<projection_detail::Projector<G>> projector;
  const bool optional = match.kind() == ast::Clause::Kind::OptionalMatch;
  ThinRows thin(ctx.graph, match.match(), with.projection, scope, rows, optional);
  auto r = execute_match_each(match_env_of(env), match.match(), scope, optional, std::move(rows),
                              [&](Record&& row) -> QueryResultOr<void> {
                                if (!projector) {
                                  with_scope.reset_top(row);
                                  projector.emplace(env, with.projection, with_scope);
                                }
                                return projector->add(std::move(row), thin.row());
                              },
                              thin.row());
  if (!r) return std::unexpected(std::move(r.error()));
  if (projector) {
    auto out = projector->finish(nullptr);
    scope = std::move(with_scope);
    return out;
  }
  return projection_detail::Projector<G>(env, with.projection, scope).finish(nullptr);
}

// CREATE, MERGE, SET, REMOVE and FOREACH: each records its changes in a
// record of its own (`changes`, handed in fresh), which the loop merges.
template <GraphBackend G>
QueryResultOr<Records> execute_updating_clause(ExecutionContext<G>& ctx, const ast::Clause& clause,
                                               const Scope& scope, Records rows, MutationLog& changes) {
  using K = ast::Clause::Kind;
  switch (clause.kind()) {
    case K::Create:
      return execute_create_clause(ctx.graph, ctx.functions, clause.create().pattern, scope, std::move(rows), changes);
    case K::Merge: return execute_merge_clause(ctx.graph, ctx.functions, clause.merge(), scope, std::move(rows), changes);
    case K::Set:
      return execute_set_clause(ctx.graph, ctx.functions, clause.set().items, scope, std::move(rows), changes);
    case K::Remove:
      return execute_remove_clause(ctx.graph, ctx.functions, clause.remove().items, scope, std::move(rows), changes);
    case K::Foreach:
      return execute_foreach_clause(ctx.graph, ctx.functions, clause.foreach(), scope, std::move(rows), changes);
    default: return std::unexpected(QueryError::internal("not a clause with a change record of its own"));
  }
}

}  // namespace clause_loop_detail

template <GraphBackend G>
QueryResultOr<QueryResult> execute_single_query(ExecutionContext<G>& ctx, std::span<const ast::Clause> clauses,
                                                MutationLog* failed_changes = nullptr) {
  Scope scope = ctx.new_scope();
  Records rows = single_empty_record();
  MutationLog changes;
  const ast::ReturnClause* pending_return = nullptr;

  auto fail = [&](QueryError e) -> QueryResultOr<QueryResult> {
    if (failed_changes) *failed_changes = std::move(changes);
    return std::unexpected(std::move(e));
  };

  // A MATCH right before the final RETURN streams its rows into the
  // projection, which folds or projects each as it comes.
  const EvalEnv<G> stream_env = ctx.env();
  const Scope return_scope = ctx.new_scope();
  std::optional<projection_detail::Projector<G>> streamed;
  std::optional<clause_loop_detail::ThinRows> thin;  // read by `streamed` until it finishes

  for (std::size_t at = 0; at < clauses.size(); ++at) {
    const ast::Clause& clause = clauses[at];
    using K = ast::Clause::Kind;
    QueryResultOr<Records> next;
    const bool is_match = clause.kind() == K::Match || clause.kind() == K::OptionalMatch;
    if (clause.kind() == K::Unwind && at + 2 == clauses.size() && clauses[at + 1].kind() == K::Return) {
      // An UNWIND right before the final RETURN streams its rows too.
      streamed.emplace(stream_env, clauses[at + 1].return_().projection, return_scope);
      auto r = execute_unwind_each(ctx, clause.unwind(), scope, std::move(rows),
                                   [&](Record row) { return streamed->add(std::move(row)); });
      if (!r) return fail(std::move(r.error()));
      pending_return = &clauses[at + 1].return_();
      break;
    }
    if (is_match && at + 2 == clauses.size() && clauses[at + 1].kind() == K::Return) {
      streamed.emplace(stream_env, clauses[at + 1].return_().projection, return_scope);
      const bool optional = clause.kind() == K::OptionalMatch;
      QueryResultOr<void> r;
      if (streamed->reads_no_rows() && !optional && !clause.match().where_clause) {
        // RETURN count(*): the rows are counted, never built.
        auto n = count_match_rows(match_env_of(stream_env), clause.match(), scope, rows);
        r = n ? streamed->add_unread(*n) : QueryResultOr<void>(std::unexpected(std::move(n.error())));
      } else {
        thin.emplace(ctx.graph, clause.match(), clauses[at + 1].return_().projection, scope, rows, optional);
        r = execute_match_each(
            match_env_of(stream_env), clause.match(), scope, optional, std::move(rows),
            [&](Record&& row) { return streamed->add(std::move(row), thin->row()); }, thin->row());
      }
      if (!r) return fail(std::move(r.error()));
      pending_return = &clauses[at + 1].return_();
      break;
    }
    if (is_match && at + 1 < clauses.size() && clauses[at + 1].kind() == K::With &&
        !clauses[at + 1].with().where_clause) {
      next = clause_loop_detail::stream_match_into_with(ctx, clause, clauses[at + 1].with(), scope, std::move(rows));
      ++at;
      if (!next) return fail(std::move(next.error()));
      rows = std::move(*next);
      if (!rows.empty()) scope.reset_top(rows.front());
      continue;
    }
    switch (clause.kind()) {
      case K::With: next = execute_with_clause(ctx, clause.with(), scope, std::move(rows)); break;
      case K::Return: pending_return = &clause.return_(); next = std::move(rows); break;
      case K::Unwind: next = execute_unwind_clause(ctx, clause.unwind(), scope, std::move(rows)); break;
      case K::Call: next = execute_call_clause(ctx, clause.call(), scope, std::move(rows)); break;
      case K::Create:
      case K::Merge:
      case K::Set:
      case K::Remove:
      case K::Foreach: {
        MutationLog clause_changes;
        next = clause_loop_detail::execute_updating_clause(ctx, clause, scope, std::move(rows), clause_changes);
        changes.merge(std::move(clause_changes));
        break;
      }
      case K::Delete:
        // DELETE writes into the loop's own record.
        next = execute_delete_clause(ctx.graph, ctx.functions, clause.delete_(), scope, std::move(rows), changes);
        break;
      case K::Match:
      case K::OptionalMatch:
        next = execute_match_clause(ctx, clause.match(), scope, clause.kind() == K::OptionalMatch, std::move(rows));
        break;
    }
    if (!next) return fail(std::move(next.error()));
    rows = std::move(*next);
    if (!rows.empty()) scope.reset_top(rows.front());
  }

  changes.derive_counters();
  QueryResult result;
  if (pending_return != nullptr) {
    const ast::Projection& projection = pending_return->projection;
    auto projected = streamed ? streamed->finish(nullptr)
                              : execute_projection(ctx.env(), projection, return_scope, std::move(rows));
    if (!projected) return fail(std::move(projected.error()));
    if (projection.items.is_all()) {
      if (!projected->empty()) result.columns = projected->front().columns;
    } else if (!projection.items.star) {
      result.columns = projection_column_names(projection.items.items);
    } else {
      // "*, items": the first row's columns when there is one, else the items.
      result.columns = projected->empty() ? projection_column_names(projection.items.items)
                                          : projected->front().columns;
    }
    result.rows = std::move(*projected);
  } else if (!rows.empty() && clauses.size() == 1 && clauses[0].kind() == ast::Clause::Kind::Call) {
    result.columns = rows.front().columns;
    result.rows = std::move(rows);
  }
  result.changes = std::move(changes);
  return result;
}

// Compiled once per store, in lib/instances/<store>.cc.
#define VYN_CLAUSE_LOOP_INSTANCES(KW, G)                                                                               \
  KW template QueryResultOr<QueryResult> execute_single_query<G>(ExecutionContext<G>&, std::span<const ast::Clause>,   \
                                                                 MutationLog*);
VYN_FOR_EACH_STORE(VYN_CLAUSE_LOOP_INSTANCES, extern)

}  // namespace vyn
