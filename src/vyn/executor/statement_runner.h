// execute_statement: runs one statement of a script: a schema command on the
// store, or a query (one single query, or several joined by UNION / UNION
// ALL) through the clause loop.
//
// Schema commands go to the store (GraphSchema in graph/backend.h): indexes
// are created and dropped on a store that keeps them and are harmless no-ops
// on the others. Only unique constraints on a node label's property exist;
// every other constraint form (IS NOT NULL, relationship constraints) fails
// here, and a store that enforces no constraints refuses the rest, both with
// InvalidArgument "Constraint not supported: ...".
//
// A query statement first resets the calling thread's statement clock, so
// all parts of a UNION share one "now". UNION takes the first part's
// columns, appends every part's rows, merges the change records, and
// removes duplicate rows (by debug text, across and within parts) unless it
// is UNION ALL.
//
// Each part runs the plan made for it (plan/clause_planner.h): the one
// kept with the statement, or one made here.
//
// On failure `failed_changes` receives what the statement changed in the
// store before it failed (earlier parts included); nothing is undone here.
#pragma once

#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_loop.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/functions/temporal/statement_clock.h"
#include "vyn/executor/plan/clause_planner.h"
#include "vyn/graph/stores.h"

namespace vyn {

// `plans`: the statement's plans (plan_script), one per part of its query;
// null: planned here.
template <GraphBackend G>
QueryResultOr<QueryResult> execute_statement(ExecutionContext<G>& ctx, const ast::Statement& statement,
                                             MutationLog* failed_changes = nullptr,
                                             const std::vector<ClausePlan>* plans = nullptr) {
  using K = ast::Statement::Kind;
  switch (statement.kind()) {
    case K::CreateIndex: {
      const auto& s = std::get<ast::CreateIndex>(statement.node);
      ctx.graph.create_index(s.label, s.property);
      return QueryResult{};
    }
    case K::DropIndex: {
      const auto& s = std::get<ast::DropIndex>(statement.node);
      ctx.graph.drop_index(s.label, s.property);
      return QueryResult{};
    }
    case K::CreateConstraint:
    case K::DropConstraint: {
      const bool create = statement.kind() == K::CreateConstraint;
      const ast::ConstraintSpec& s = create ? static_cast<const ast::ConstraintSpec&>(
                                                  std::get<ast::CreateConstraint>(statement.node))
                                            : std::get<ast::DropConstraint>(statement.node);
      if (s.kind == ast::ConstraintKind::NotNull) {
        return std::unexpected(QueryError::invalid_argument(
            "Constraint not supported: property existence (IS NOT NULL) constraints are not enforced"));
      }
      if (s.relationship) {
        return std::unexpected(QueryError::invalid_argument(
            "Constraint not supported: constraints on relationships are not enforced"));
      }
      auto ok = create ? ctx.graph.create_unique_constraint(s.label, s.property)
                       : ctx.graph.drop_unique_constraint(s.label, s.property);
      if (!ok) return std::unexpected(std::move(ok.error()));
      return QueryResult{};
    }
    case K::Query: break;
  }

  const ast::Query& query = std::get<ast::Query>(statement.node);
  std::vector<ClausePlan> made;
  if (plans == nullptr || plans->size() != query.parts.size()) {
    for (const ast::SingleQuery& part : query.parts) made.push_back(plan_clauses(part.clauses));
    plans = &made;
  }
  reset_statement_clock();
  if (query.parts.size() == 1) return execute_single_query(ctx, plans->front(), failed_changes);

  QueryResult accumulated;
  for (std::size_t i = 0; i < query.parts.size(); ++i) {
    MutationLog part_changes;
    auto part = execute_single_query(ctx, (*plans)[i], &part_changes);
    if (!part) {
      if (failed_changes) {
        accumulated.changes.merge(std::move(part_changes));
        *failed_changes = std::move(accumulated.changes);
      }
      return std::unexpected(std::move(part.error()));
    }
    if (i == 0) accumulated.columns = part->columns;
    accumulated.rows.reserve(accumulated.rows.size() + part->rows.size());
    for (Record& r : part->rows) accumulated.rows.push_back(std::move(r));
    accumulated.changes.merge(std::move(part->changes));
  }
  if (!query.union_all) retain_distinct_records(accumulated.rows);
  accumulated.changes.derive_counters();
  return accumulated;
}

// Compiled once per store (graph/stores.h).
#define VYN_STATEMENT_INSTANCES(KW, G)                                                                                 \
  KW template QueryResultOr<QueryResult> execute_statement<G>(ExecutionContext<G>&, const ast::Statement&,             \
                                                              MutationLog*, const std::vector<ClausePlan>*);
VYN_FOR_EACH_STORE(VYN_STATEMENT_INSTANCES, extern)

}  // namespace vyn
