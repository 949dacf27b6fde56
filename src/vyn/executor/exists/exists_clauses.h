// The read-only clause loop of EXISTS { ... } subqueries and its clause
// steps, over any MatchEnv.
//
// run_exists_clauses: one query part, from a copy of the caller's scope
// (the subquery sees the row it is evaluated on) and one empty row:
//   MATCH / OPTIONAL MATCH   execute_exists_match: as the main loop matches
//                            (a MATCH after no rows gives none; OPTIONAL
//                            MATCH binds Null where nothing matched)
//   UNWIND                   one row per element, as the main loop's
//   WITH                     project_exists_with, or aggregate_exists_with
//                            when an explicit item aggregates; the loop
//                            scope's innermost map is then reset to the
//                            first output row (when there is one)
//   RETURN                   ends the part; its items are projected row by
//                            row (no grouping)
// An aggregating WITH folds each aggregate call with the projection's
// Accumulator (functions/aggregate/accumulator.h).
//   CREATE, MERGE, DELETE,   Internal "Mutating clause in read-only EXISTS
//   SET, REMOVE              subquery"
//   FOREACH, CALL            passed over
// A part without RETURN yields its current rows, as if it ended in RETURN *.
// DISTINCT, ORDER BY, SKIP and LIMIT of the subquery's WITH and RETURN
// never drop or reorder rows (only whether a row exists matters).
//
// exists_clause_rows: every part runs, each handing its number of rows to
// the Apply of the EXISTS; the first error of any part is the answer.
//
#pragma once

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "vyn/executor/functions/aggregate/accumulator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/clauses/unwind_rows.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/result/value_key.h"

namespace vyn {

// ---- MATCH inside EXISTS ----------------------------------------------------------

template <MatchEnv E>
QueryResultOr<Records> execute_exists_match(const E& env, const ast::MatchClause& clause, const Scope& scope,
                                            bool optional, Records records) {
  Records out;
  auto keep = [&](Record row) -> QueryResultOr<void> {
    out.push_back(std::move(row));
    return {};
  };
  if (auto r = execute_match_each(env, clause, scope, optional, std::move(records), keep); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return out;
}

// ---- UNWIND inside EXISTS ------------------------------------------------------------

template <MatchEnv E>
QueryResultOr<Records> execute_exists_unwind(const E& env, const ast::UnwindClause& clause, const Scope& scope,
                                             Records records) {
  Records out;
  auto keep = [&](Record row) -> QueryResultOr<void> {
    out.push_back(std::move(row));
    return {};
  };
  for (Record& row : records) {
    auto list = unwind_detail::checked_list(env.evaluate(clause.expression, scope.for_row(row)));
    if (!list) return std::unexpected(std::move(list.error()));
    if (auto r = unwind_detail::emit(clause, *list, std::move(row), keep); !r) return std::unexpected(std::move(r.error()));
  }
  return out;
}

// ---- WITH and RETURN inside EXISTS -------------------------------------------------

inline const ast::Expression* where_of(const ast::WithClause& with) {
  return with.where_clause ? &*with.where_clause : nullptr;
}

// Each row projected ("*" keeps the row whole; explicit items are evaluated
// in the loop scope with the row bound; "*, items": the row, then the
// items), then kept where `where` (may be null), evaluated with only the
// projected row bound over the loop scope, is truthy.
template <MatchEnv E>
QueryResultOr<Records> project_exists_rows(const E& env, const Scope& scope, const ast::ProjectionItems& items,
                                           const ast::Expression* where, Records rows) {
  Records out;
  out.reserve(rows.size());
  for (Record& row : rows) {
    Record projected;
    if (items.star) projected = row;
    if (!items.is_all()) {
      const Scope row_scope = scope.for_row(row);
      for (const ast::ProjectionItem& item : items.items) {
        auto v = env.evaluate(item.expression, row_scope);
        if (!v) return std::unexpected(std::move(v.error()));
        projected.insert(item.column_name(), std::move(*v));
      }
    }
    if (where != nullptr) {
      auto keep = env.evaluate(*where, scope.for_row(projected));
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!is_truthy(*keep)) continue;
    }
    out.push_back(std::move(projected));
  }
  return out;
}

// ---- aggregating WITH inside EXISTS ------------------------------------------------

// Whether a WITH item aggregates: count(*), an aggregate call (by its
// dotted name), or one inside an operator, a list or a call's arguments.
// Parentheses, maps, CASE and the like are not looked into.
inline bool subquery_contains_aggregate(const ast::Expression& expression) {
  std::vector<const ast::Expression*> work{&expression};
  while (!work.empty()) {
    const ast::Expression* e = work.back();
    work.pop_back();
    switch (e->kind()) {
      case ast::Expression::Kind::CountAll: return true;
      case ast::Expression::Kind::FunctionCall: {
        const auto& call = e->as<ast::FunctionCall>();
        if (is_aggregate_function(call.qualified_name())) return true;
        for (const ast::Expression& a : call.arguments) work.push_back(&a);
        break;
      }
      case ast::Expression::Kind::BinaryOp: {
        const auto& b = e->as<ast::BinaryOp>();
        work.push_back(b.left.get());
        work.push_back(b.right.get());
        break;
      }
      case ast::Expression::Kind::UnaryOp: work.push_back(e->as<ast::UnaryOp>().operand.get()); break;
      case ast::Expression::Kind::List:
        for (const ast::Expression& a : e->as<ast::List>().elements) work.push_back(&a);
        break;
      default: break;
    }
  }
  return false;
}

// The value of the aggregate `e` (count(*) or an aggregate call) over
// `group`: the call's arguments after the first evaluated once in the loop
// scope, the first for each row (Integer 1 without arguments).
template <MatchEnv E>
QueryResultOr<Value> fold_exists_aggregate(const E& env, const Scope& scope, const ast::Expression& e,
                                           const Records& group) {
  if (e.is<ast::CountAll>()) return Value::integer(static_cast<std::int64_t>(group.size()));
  const auto& call = e.as<ast::FunctionCall>();
  std::vector<Value> extra;
  for (std::size_t i = 1; i < call.arguments.size(); ++i) {
    auto v = env.evaluate(call.arguments[i], scope);
    if (!v) return std::unexpected(std::move(v.error()));
    extra.push_back(std::move(*v));
  }
  auto acc = Accumulator::make(call.qualified_name(), call.distinct, extra);
  if (!acc) return std::unexpected(std::move(acc.error()));
  for (const Record& row : group) {
    Value input = Value::integer(1);
    if (!call.arguments.empty()) {
      auto v = env.evaluate(call.arguments.front(), scope.for_row(row));
      if (!v) return std::unexpected(std::move(v.error()));
      input = std::move(*v);
    }
    if (auto u = acc->update(std::move(input)); !u) return std::unexpected(std::move(u.error()));
  }
  return std::move(*acc).finish();
}

// An aggregating WITH: the rows grouped by the values of its other items
// (groups in first-seen order, keys compared as value texts), one row per
// group; only aggregates over no rows give one row. Each aggregate call is
// folded by the projection's Accumulator; an aggregate inside a larger
// expression is not folded: the plain evaluator reports it on the group's
// first row (Null over no rows).
template <MatchEnv E>
QueryResultOr<Records> aggregate_exists_with(const E& env, const Scope& scope, const ast::WithClause& with,
                                             Records rows) {
  std::vector<const ast::ProjectionItem*> grouping, aggregates;
  for (const ast::ProjectionItem& item : with.projection.items.items) {
    (subquery_contains_aggregate(item.expression) ? aggregates : grouping).push_back(&item);
  }
  std::vector<Records> groups;
  std::unordered_map<ValueList, std::size_t, KeyListHash, KeyListEq> index;
  for (Record& row : rows) {
    ValueList key;
    const Scope row_scope = scope.for_row(row);
    for (const ast::ProjectionItem* item : grouping) {
      auto v = env.evaluate(item->expression, row_scope);
      if (!v) return std::unexpected(std::move(v.error()));
      key.push_back(std::move(*v));
    }
    auto [it, fresh] = index.try_emplace(std::move(key), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(std::move(row));
  }
  if (groups.empty() && grouping.empty()) groups.emplace_back();

  Records out;
  for (const Records& group : groups) {
    Record result;
    auto put = [&](const ast::ProjectionItem& item, const Record& row) -> QueryResultOr<void> {
      auto v = env.evaluate(item.expression, scope.for_row(row));
      if (!v) return std::unexpected(std::move(v.error()));
      result.insert(item.column_name(), std::move(*v));
      return {};
    };
    if (!group.empty()) {
      for (const ast::ProjectionItem* item : grouping) {
        if (auto r = put(*item, group.front()); !r) return std::unexpected(std::move(r.error()));
      }
    }
    for (const ast::ProjectionItem* item : aggregates) {
      const ast::Expression& e = item->expression;
      const auto* call = e.get_if<ast::FunctionCall>();
      if (e.is<ast::CountAll>() || (call != nullptr && is_aggregate_function(call->name))) {
        auto folded = fold_exists_aggregate(env, scope, e, group);
        if (!folded) return std::unexpected(std::move(folded.error()));
        result.insert(item->column_name(), std::move(*folded));
      } else if (group.empty()) {
        result.insert(item->column_name(), Value());
      } else if (auto r = put(*item, group.front()); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
    out.push_back(std::move(result));
  }
  return project_exists_rows(env, scope, ast::ProjectionItems{}, where_of(with), std::move(out));
}

// ---- the loop ------------------------------------------------------------------------

template <MatchEnv E>
QueryResultOr<Records> run_exists_clauses(const E& env, const std::vector<ast::Clause>& clauses, const Scope& scope) {
  Scope loop = scope;
  Records rows = single_empty_record();
  for (const ast::Clause& clause : clauses) {
    using K = ast::Clause::Kind;
    QueryResultOr<Records> next;
    switch (clause.kind()) {
      case K::Match:
      case K::OptionalMatch:
        next = execute_exists_match(env, clause.match(), loop, clause.kind() == K::OptionalMatch, std::move(rows));
        break;
      case K::Create:
      case K::Merge:
      case K::Delete:
      case K::Set:
      case K::Remove: return std::unexpected(QueryError::internal("Mutating clause in read-only EXISTS subquery"));
      case K::With: {
        const ast::WithClause& with = clause.with();
        const auto& items = with.projection.items;
        const bool aggregating = !items.star && std::ranges::any_of(items.items, [](const ast::ProjectionItem& i) {
          return subquery_contains_aggregate(i.expression);
        });
        next = aggregating ? aggregate_exists_with(env, loop, with, std::move(rows))
                           : project_exists_rows(env, loop, items, where_of(with), std::move(rows));
        if (next && !next->empty()) loop.reset_top(next->front());
        break;
      }
      case K::Return:
        return project_exists_rows(env, loop, clause.return_().projection.items, nullptr, std::move(rows));
      case K::Unwind: next = execute_exists_unwind(env, clause.unwind(), loop, std::move(rows)); break;
      case K::Foreach:
      case K::Call: next = std::move(rows); break;
    }
    if (!next) return std::unexpected(std::move(next.error()));
    rows = std::move(*next);
  }
  // No RETURN: the part yields its rows as RETURN * would.
  return rows;
}

// The inner plan of an Apply (operators/apply.h) that runs every part of
// `query` by the clause loop and hands it the number of each part's rows.
// Every part runs: the first error of any part is the answer.
template <MatchEnv E, class Rows>
QueryResultOr<void> exists_clause_rows(const E& env, const ast::Query& query, const Scope& scope, Rows& out) {
  for (const ast::SingleQuery& part : query.parts) {
    auto rows = run_exists_clauses(env, part.clauses, scope);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (auto more = out.rows(rows->size()); !more) return std::unexpected(std::move(more.error()));
  }
  return {};
}

}  // namespace vyn
