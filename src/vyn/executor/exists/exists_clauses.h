// The read-only clause loop of EXISTS { ... } subqueries and its clause
// steps, over any MatchEnv.
//
// run_exists_clauses: one query part, from a copy of the caller's scope
// (the subquery sees the row it is evaluated on) and one empty row:
//   MATCH / OPTIONAL MATCH   execute_exists_match
//   WITH                     project_exists_with, or aggregate_exists_with
//                            when an explicit item aggregates; the loop
//                            scope's innermost map is then reset to the
//                            first output row (when there is one)
//   RETURN                   ends the part; its items are projected row by
//                            row (no grouping)
//   CREATE, MERGE, DELETE,   Internal "Mutating clause in read-only EXISTS
//   SET, REMOVE              subquery"
//   UNWIND, FOREACH, CALL    passed over
// A part without RETURN yields its current rows, as if it ended in RETURN *.
// DISTINCT, ORDER BY, SKIP and LIMIT of the subquery's WITH and RETURN
// never drop or reorder rows (only whether a row exists matters).
//
// exists_clause_rows: every part runs, each handing its number of rows to
// the Apply of the EXISTS; the first error of any part is the answer.
//
// The differences from the main clause loop are deliberate: inside EXISTS
// the WHERE of MATCH keeps a row only when it is the Boolean true, OPTIONAL
// MATCH fills no Nulls, and a MATCH that receives no rows matches its
// pattern once in the loop scope.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "vyn/executor/exists/accumulator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/result/value_key.h"

namespace vyn {

// ---- MATCH inside EXISTS ----------------------------------------------------------

template <MatchEnv E>
QueryResultOr<Records> execute_exists_match(const E& env, const ast::MatchClause& clause, const Scope& scope,
                                            bool optional, Records records) {
  Records out;
  auto keep = [&](const Record& r) -> QueryResultOr<bool> {
    if (!clause.where_clause) return true;
    auto v = env.evaluate(*clause.where_clause, scope.for_row(r));
    if (!v) return std::unexpected(std::move(v.error()));
    return v->is_bool() && v->as_bool();
  };
  if (records.empty()) {
    auto matches = match_pattern_with(env, clause.pattern, scope, optional);
    if (!matches) return std::unexpected(std::move(matches.error()));
    for (Record& m : *matches) {
      auto k = keep(m);
      if (!k) return std::unexpected(std::move(k.error()));
      if (*k) out.push_back(std::move(m));
    }
    return out;
  }
  for (Record& row : records) {
    auto matches = match_pattern_with(env, clause.pattern, scope.for_row(row), optional);
    if (!matches) return std::unexpected(std::move(matches.error()));
    if (matches->empty()) {
      if (optional) out.push_back(std::move(row));
      continue;
    }
    for (const Record& m : *matches) {
      Record merged = row;
      for (const std::string& column : m.columns()) {
        if (const Value* v = m.get(column)) merged.insert(column, *v);
      }
      auto k = keep(merged);
      if (!k) return std::unexpected(std::move(k.error()));
      if (*k) out.push_back(std::move(merged));
    }
  }
  return out;
}

// ---- WITH and RETURN inside EXISTS -------------------------------------------------

inline std::string exists_column_name(const ast::ProjectionItem& item) { return item.column_name(); }

// One row projected: "*" keeps the row whole; explicit items are evaluated
// in the loop scope with the row bound ("*, items": the row, then the items).
template <MatchEnv E>
QueryResultOr<Record> project_exists_row(const E& env, const Scope& scope, const ast::ProjectionItems& items,
                                         const Record& row) {
  if (items.is_all()) return row;
  const Scope row_scope = scope.for_row(row);
  Record out;
  if (items.star) out = row;
  for (const ast::ProjectionItem& item : items.items) {
    auto v = env.evaluate(item.expression, row_scope);
    if (!v) return std::unexpected(std::move(v.error()));
    out.insert(exists_column_name(item), std::move(*v));
  }
  return out;
}

// The WHERE of a WITH: evaluated with only the projected row bound over the
// loop scope; truthiness decides.
template <MatchEnv E>
QueryResultOr<bool> exists_with_where(const E& env, const Scope& scope, const ast::Expression& where,
                                      const Record& projected) {
  auto v = env.evaluate(where, scope.for_row(projected));
  if (!v) return std::unexpected(std::move(v.error()));
  return is_truthy(*v);
}

template <MatchEnv E>
QueryResultOr<Records> project_exists_with(const E& env, const Scope& scope, const ast::WithClause& with,
                                           Records rows) {
  Records out;
  for (const Record& row : rows) {
    auto projected = project_exists_row(env, scope, with.projection.items, row);
    if (!projected) return std::unexpected(std::move(projected.error()));
    if (with.where_clause) {
      auto keep = exists_with_where(env, scope, *with.where_clause, *projected);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) continue;
    }
    out.push_back(std::move(*projected));
  }
  return out;
}

struct ExistsReturn {
  std::vector<std::string> columns;
  Records rows;
};

template <MatchEnv E>
QueryResultOr<ExistsReturn> project_exists_return(const E& env, const Scope& scope, const ast::Projection& projection,
                                                  Records rows) {
  ExistsReturn out;
  if (projection.items.is_all()) {
    if (!rows.empty()) out.columns = rows.front().columns();
  } else {
    if (projection.items.star && !rows.empty()) out.columns = rows.front().columns();
    for (const ast::ProjectionItem& item : projection.items.items) out.columns.push_back(exists_column_name(item));
  }
  out.rows.reserve(rows.size());
  for (const Record& row : rows) {
    auto projected = project_exists_row(env, scope, projection.items, row);
    if (!projected) return std::unexpected(std::move(projected.error()));
    out.rows.push_back(std::move(*projected));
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

template <MatchEnv E>
QueryResultOr<Records> aggregate_exists_with(const E& env, const Scope& scope, const ast::WithClause& with,
                                             Records rows) {
  struct Item {
    const ast::Expression* expression;
    std::string name;
  };
  std::vector<Item> grouping, aggregates;
  for (const ast::ProjectionItem& item : with.projection.items.items) {
    (subquery_contains_aggregate(item.expression) ? aggregates : grouping)
        .push_back(Item{&item.expression, exists_column_name(item)});
  }

  // Groups in first-seen order.
  std::vector<Records> groups;
  std::unordered_map<ValueList, std::size_t, KeyListHash, KeyListEq> index;
  ValueList key;
  for (Record& row : rows) {
    key.clear();
    const Scope row_scope = scope.for_row(row);
    for (const Item& item : grouping) {
      auto v = env.evaluate(*item.expression, row_scope);
      if (!v) return std::unexpected(std::move(v.error()));
      key.push_back(std::move(*v));
    }
    auto [it, fresh] = index.try_emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(std::move(row));
  }
  if (groups.empty() && grouping.empty()) groups.emplace_back();

  Records out;
  for (const Records& group : groups) {
    Record result;
    if (!group.empty()) {
      const Scope first = scope.for_row(group.front());
      for (const Item& item : grouping) {
        auto v = env.evaluate(*item.expression, first);
        if (!v) return std::unexpected(std::move(v.error()));
        result.insert(item.name, std::move(*v));
      }
    }
    for (const Item& item : aggregates) {
      const ast::Expression& e = *item.expression;
      if (e.is<ast::CountAll>()) {
        result.insert(item.name, Value::integer(static_cast<std::int64_t>(group.size())));
        continue;
      }
      const auto* call = e.get_if<ast::FunctionCall>();
      if (call != nullptr && is_aggregate_function(call->name)) {
        std::vector<Value> extra;
        for (std::size_t i = 1; i < call->arguments.size(); ++i) {
          auto v = env.evaluate(call->arguments[i], scope);
          if (!v) return std::unexpected(std::move(v.error()));
          extra.push_back(std::move(*v));
        }
        auto acc = ExistsAccumulator::create(call->qualified_name(), call->distinct, extra);
        if (!acc) return std::unexpected(std::move(acc.error()));
        for (const Record& row : group) {
          Value input = Value::integer(1);
          if (!call->arguments.empty()) {
            auto v = env.evaluate(call->arguments.front(), scope.for_row(row));
            if (!v) return std::unexpected(std::move(v.error()));
            input = std::move(*v);
          }
          if (auto u = acc->update(std::move(input)); !u) return std::unexpected(std::move(u.error()));
        }
        result.insert(item.name, std::move(*acc).finish());
        continue;
      }
      // An aggregate inside a larger expression is not folded: the plain
      // evaluator reports it.
      if (group.empty()) {
        result.insert(item.name, Value());
        continue;
      }
      auto v = env.evaluate(e, scope.for_row(group.front()));
      if (!v) return std::unexpected(std::move(v.error()));
      result.insert(item.name, std::move(*v));
    }
    if (with.where_clause) {
      auto keep = exists_with_where(env, scope, *with.where_clause, result);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) continue;
    }
    out.push_back(std::move(result));
  }
  return out;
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
        bool aggregating = false;
        if (!items.star) {
          for (const ast::ProjectionItem& item : items.items) {
            if (subquery_contains_aggregate(item.expression)) {
              aggregating = true;
              break;
            }
          }
        }
        next = aggregating ? aggregate_exists_with(env, loop, with, std::move(rows))
                           : project_exists_with(env, loop, with, std::move(rows));
        if (next && !next->empty()) loop.reset_top(next->front());
        break;
      }
      case K::Return: {
        auto result = project_exists_return(env, loop, clause.return_().projection, std::move(rows));
        if (!result) return std::unexpected(std::move(result.error()));
        return std::move(result->rows);
      }
      case K::Unwind:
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
