// execute_single_query: one single query (a whole query or one part of a
// UNION): a pipeline with one operator per clause (operators.h), fed one
// empty row, whose final RETURN projects in a scope that holds only the
// parameters. Answers with the columns, the rows and the change record.
//
// Under the plain plan (plan_rules.h) every operator is a barrier: each
// clause runs over the whole list of rows the clause before it left, the
// order in which the clauses were once run one after the other. Otherwise
// the read clauses stream (operators.h), a MATCH right before a RETURN or
// a WITH may leave the variables that are read only by property in the
// store (entity_row.h), and RETURN count(*) right after a MATCH counts the
// matches without building them. Before the operators are made, WITH
// clauses that only pass or rename entity reads are folded into their
// neighbours (with_rewrite.h), and a LIMIT that may end the input early is
// found (clause_facts.h).
//
// Updating clauses record their changes in the query's MutationLog whether
// they succeed or fail, so that on failure `failed_changes` receives
// everything this part changed in the store before the error (nothing is
// undone here).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators.h"
#include "vyn/executor/plan_rules.h"
#include "vyn/executor/with_rewrite.h"
#include "vyn/graph/stores.h"

namespace vyn {

namespace clause_loop_detail {

// A query of more clauses than this runs as the plain plan, whose calls
// never nest deeper than one operator.
inline constexpr std::size_t kMaxStreamedClauses = 64;

// The clauses after a MATCH at `at` that may read its thin variables
// (operators.h ThinChain): WITHs that only pass variables on, then a
// RETURN, or a WITH that does not gather its input; none otherwise.
// `window_counts`: whether a WITH's SKIP and LIMIT give usable counts (a
// WITH passing a window of rows on needs them); none: no window passes.
using WindowCounts = std::function<bool(const ast::Projection&)>;
inline std::optional<ops::ThinChain> thin_target(std::span<const ast::Clause> clauses, std::size_t at,
                                                 const WindowCounts* window_counts = nullptr) {
  ops::ThinChain chain;
  for (std::size_t next = at + 1; next < clauses.size(); ++next) {
    const ast::Clause& c = clauses[next];
    if (c.kind() == ast::Clause::Kind::Return) {
      chain.target = &c.return_().projection;
      return chain;
    }
    if (c.kind() != ast::Clause::Kind::With) return std::nullopt;
    const ast::WithClause& with = c.with();
    if (ops::ThinChain::passes_on(with) && rule_enabled(PlanRule::ThinThroughWith)) {
      chain.passes.push_back(&with);
      continue;
    }
    // WITH a LIMIT n that stops the operators before it passes a window
    // of its rows on as they are (the WithOp counts them).
    if (window_counts != nullptr && ops::ThinChain::passes_window(with) && rule_enabled(PlanRule::ThinWindows) &&
        rule_enabled(PlanRule::LimitStops) && limit_stops_early(clauses, next) && (*window_counts)(with.projection)) {
      chain.passes.push_back(&with);
      continue;
    }
    // A WITH with a WHERE, only where it does not gather its input (the
    // gathered rows keep no records) and its WHERE reads nothing of the
    // input rows but what it projects.
    if (with.where_clause && (!rule_enabled(PlanRule::ThinThroughWith) || ops::with_gathers(with) ||
                              ops::with_where_reads_input(with))) {
      return std::nullopt;
    }
    chain.target = &with.projection;
    chain.target_where = with.where_clause ? &*with.where_clause : nullptr;
    return chain;
  }
  return std::nullopt;
}

// The clauses after the MATCH or OPTIONAL MATCH at `at` that take thin
// variables of the query's first clause, a MATCH, on to the projection
// (rule ThinStarts): the MATCH and OPTIONAL MATCH clauses up to the first
// other clause, then a projection as thin_target finds it with no WITH
// passing variables on (the last of the matches may only be counted by
// the RETURN). None where that clause is no projection.
inline std::optional<ops::ThinChain> thin_starts_target(std::span<const ast::Clause> clauses, std::size_t at) {
  using K = ast::Clause::Kind;
  ops::ThinChain chain;
  std::size_t last = at;
  while (last + 1 < clauses.size() &&
         (clauses[last + 1].kind() == K::Match || clauses[last + 1].kind() == K::OptionalMatch)) {
    chain.matches.push_back(&clauses[++last].match());
  }
  auto rest = thin_target(clauses, last);
  if (!rest || !rest->passes.empty()) return std::nullopt;
  chain.target = rest->target;
  chain.target_where = rest->target_where;
  return chain;
}

// Whether `e` holds a pattern or a subquery, which read the row's bindings
// by name without naming them as variables of the expression.
inline bool reads_bindings_by_name(const ast::Expression& root) {
  std::vector<const ast::Expression*> stack{&root};
  while (!stack.empty()) {
    const ast::Expression& e = *stack.back();
    stack.pop_back();
    using K = ast::Expression::Kind;
    if (e.kind() == K::PatternComprehension || e.kind() == K::PatternPredicate || e.kind() == K::ExistsSubquery) {
      return true;
    }
    ast::for_each_child(e.node, [&](const ast::Expression& child) { stack.push_back(&child); });
  }
  return false;
}

// The grouping columns of the grouping WITH at `at` that hold a variable as
// it is and that nothing after the grouping reads: only WITHs and a RETURN
// follow, none with "*" or a pattern or subquery, the WITH is not DISTINCT,
// and no expression of them (nor the WITH's own WHERE, ORDER BY, SKIP and
// LIMIT) names the column. A thin node keyed by id need not be built for
// such a column (rule ThinGroupKeys).
inline std::vector<std::string> unread_columns(std::span<const ast::Clause> clauses, std::size_t at) {
  const ast::WithClause& with = clauses[at].with();
  const ast::Projection& own = with.projection;
  if (own.distinct || own.items.star || !is_aggregating_projection(own)) return {};
  std::vector<std::string> named;
  bool opaque = false;
  auto name = [&](const ast::Expression& e) {
    opaque = opaque || reads_bindings_by_name(e);
    for (std::string& n : collect_variables(e)) named.push_back(std::move(n));
  };
  auto tail = [&](const ast::Projection& p) {
    if (p.order_by) {
      for (const ast::OrderItem& o : *p.order_by) name(o.expression);
    }
    if (p.skip) name(*p.skip);
    if (p.limit) name(*p.limit);
  };
  tail(own);
  if (with.where_clause) name(*with.where_clause);
  for (std::size_t next = at + 1; next < clauses.size(); ++next) {
    const ast::Clause& c = clauses[next];
    if (c.kind() != ast::Clause::Kind::With && c.kind() != ast::Clause::Kind::Return) return {};
    const ast::Projection& p = c.kind() == ast::Clause::Kind::With ? c.with().projection : c.return_().projection;
    if (p.items.star || p.items.items.empty()) return {};
    for (const ast::ProjectionItem& item : p.items.items) name(item.expression);
    tail(p);
    if (c.kind() == ast::Clause::Kind::With && c.with().where_clause) name(*c.with().where_clause);
  }
  if (opaque) return {};
  std::vector<std::string> out;
  for (const ast::ProjectionItem& item : own.items.items) {
    if (item.expression.get_if<ast::Variable>() == nullptr) continue;
    std::string column = projection_column_name(item);
    if (std::ranges::find(named, column) == named.end()) out.push_back(std::move(column));
  }
  return out;
}

}  // namespace clause_loop_detail

namespace clause_loop_detail {

template <GraphBackend G>
QueryResultOr<QueryResult> run_clauses(ExecutionContext<G>& ctx, std::span<const ast::Clause> clauses,
                                       MutationLog* failed_changes) {
  using K = ast::Clause::Kind;
  MutationLog changes;
  auto fail = [&](QueryError e) -> QueryResultOr<QueryResult> {
    if (failed_changes) *failed_changes = std::move(changes);
    return std::unexpected(std::move(e));
  };

  const Scope fresh = ctx.new_scope();
  const Scope return_scope = ctx.new_scope();
  const bool stream = rule_enabled(PlanRule::StreamRows) && clauses.size() <= clause_loop_detail::kMaxStreamedClauses;
  const ast::ReturnClause* final_return =
      !clauses.empty() && clauses.back().kind() == K::Return ? &clauses.back().return_() : nullptr;
  const std::size_t body = final_return != nullptr ? clauses.size() - 1 : clauses.size();

  // The operators in clause order, the end of the pipeline last.
  std::vector<std::unique_ptr<ops::Operator<G>>> chain;
  chain.reserve(body + 1);
  Records lone_call_rows;
  std::unique_ptr<ops::Operator<G>> end;
  ops::ReturnOp<G>* returned = nullptr;
  const bool limits_stop = stream && rule_enabled(PlanRule::LimitStops);
  if (final_return != nullptr) {
    auto op = std::make_unique<ops::ReturnOp<G>>(ctx, fresh, nullptr, final_return->projection, return_scope);
    if (limits_stop && limit_stops_early(clauses, clauses.size() - 1)) op->stop_at_limit();
    returned = op.get();
    end = std::move(op);
  } else {
    const bool lone_call = clauses.size() == 1 && clauses[0].kind() == K::Call;
    end = std::make_unique<ops::DropOp<G>>(ctx, fresh, nullptr, lone_call ? &lone_call_rows : nullptr);
  }
  // RETURN count(*) (or count(v) of a variable it binds) right after the
  // MATCH at `at`: the matches are counted, never built.
  auto counts_only = [&](std::size_t at) {
    const ast::Clause& clause = clauses[at];
    if (at + 1 != body || returned == nullptr || clause.kind() != K::Match || clause.match().where_clause ||
        !rule_enabled(PlanRule::CountOnly)) {
      return false;
    }
    return returned->projector().reads_no_rows() ||
           (rule_enabled(PlanRule::CountPatternVariables) &&
            returned->projector().counts_rows_of(pattern_variables(clause.match().pattern)));
  };
  // SKIP and LIMIT counts as the WithOp will find them (see thin_target).
  const clause_loop_detail::WindowCounts window_counts = [&](const ast::Projection& p) {
    for (const std::optional<ast::Expression>* e : {&p.skip, &p.limit}) {
      if (!*e) continue;
      auto v = evaluate_expression(ctx.env(), **e, fresh);
      if (!v) return false;
      auto n = projection_detail::row_count(*v, "LIMIT");
      if (!n || !*n) return false;
    }
    return true;
  };
  // The first clause, a MATCH, may hand its variables on thin through the
  // MATCH clauses after it (rule ThinStarts); `carrying`: how many follow.
  std::optional<ops::ThinChain> starts;
  if (stream && body > 1 && clauses[0].kind() == K::Match && rule_enabled(PlanRule::ThinStarts)) {
    starts = clause_loop_detail::thin_starts_target(clauses, 0);
    if (starts && starts->matches.empty()) starts.reset();
  }
  const std::size_t carrying = starts ? starts->matches.size() : 0;
  for (std::size_t at = 0; at < body; ++at) {
    const ast::Clause& clause = clauses[at];
    const ops::Operator<G>* upstream = chain.empty() ? nullptr : chain.back().get();
    std::unique_ptr<ops::Operator<G>> op;
    if (stream && (clause.kind() == K::Match || clause.kind() == K::OptionalMatch)) {
      ops::ReturnOp<G>* counted = counts_only(at) ? returned : nullptr;
      auto thin_for =
          counted != nullptr ? std::nullopt : clause_loop_detail::thin_target(clauses, at, &window_counts);
      if (at == 0 && starts) thin_for = starts;
      // MATCH ... DELETE v ending the query: the rows feed nothing else.
      const ast::DeleteClause* deleting = nullptr;
      if (!thin_for && counted == nullptr && final_return == nullptr && at + 2 == clauses.size() &&
          clauses[at + 1].kind() == K::Delete) {
        deleting = &clauses[at + 1].delete_();
      }
      auto match = std::make_unique<ops::MatchOp<G>>(ctx, fresh, upstream, clause, thin_for, counted, deleting);
      // After a first clause MATCH every row binds that pattern's names.
      if (at == 1 && clauses[0].kind() == K::Match) match->input_binds_alike();
      if (at >= 1 && at <= carrying) {
        match->carries(*clause_loop_detail::thin_starts_target(clauses, at));
      }
      op = std::move(match);
    } else if (stream && clause.kind() == K::Unwind) {
      op = std::make_unique<ops::UnwindOp<G>>(ctx, fresh, upstream, clause.unwind());
    } else if (stream && clause.kind() == K::With) {
      auto with = std::make_unique<ops::WithOp<G>>(ctx, fresh, upstream, clause.with());
      if (rule_enabled(PlanRule::ThinGroupKeys)) with->leave_unbuilt(clause_loop_detail::unread_columns(clauses, at));
      if (limits_stop && limit_stops_early(clauses, at)) with->stop_at_limit();
      op = std::move(with);
    } else {
      op = std::make_unique<ops::EagerOp<G>>(ctx, fresh, upstream, clause, changes);
    }
    if (!chain.empty()) chain.back()->set_next(op.get());
    chain.push_back(std::move(op));
  }
  if (!chain.empty()) chain.back()->set_next(end.get());
  chain.push_back(std::move(end));

  // One empty row in; then each operator's input ends in turn. A LIMIT
  // that has its rows stops the operators before it (rule LimitStops):
  // their input ends there.
  if (auto r = chain.front()->push(Record{}, nullptr); !r && !r.error().is_stopped()) {
    return fail(std::move(r.error()));
  }
  for (auto& op : chain) {
    if (auto r = op->finish(); !r && !r.error().is_stopped()) return fail(std::move(r.error()));
  }

  changes.derive_counters();
  QueryResult result;
  if (final_return != nullptr) {
    const ast::Projection& projection = final_return->projection;
    auto projected = returned->projector().finish(nullptr);
    if (!projected) return fail(std::move(projected.error()));
    if (projection.items.is_all()) {
      if (!projected->empty()) result.columns = projected->front().columns();
    } else if (!projection.items.star) {
      result.columns = projection_column_names(projection.items.items);
    } else {
      // "*, items": the first row's columns when there is one, else the items.
      result.columns = projected->empty() ? projection_column_names(projection.items.items)
                                          : projected->front().columns();
    }
    result.rows = std::move(*projected);
  } else if (!lone_call_rows.empty()) {
    result.columns = lone_call_rows.front().columns();
    result.rows = std::move(lone_call_rows);
  }
  result.changes = std::move(changes);
  return result;
}

}  // namespace clause_loop_detail

template <GraphBackend G>
QueryResultOr<QueryResult> execute_single_query(ExecutionContext<G>& ctx, std::span<const ast::Clause> clauses,
                                                MutationLog* failed_changes = nullptr) {
  // WITH clauses folded into their neighbours first (with_rewrite.h).
  if (clauses.size() > 1 && clauses.size() <= clause_loop_detail::kMaxStreamedClauses &&
      rule_enabled(PlanRule::StreamRows)) {
    if (auto rewritten = rewrite_with_clauses(clauses)) {
      return clause_loop_detail::run_clauses(ctx, std::span<const ast::Clause>(*rewritten), failed_changes);
    }
  }
  return clause_loop_detail::run_clauses(ctx, clauses, failed_changes);
}

// Compiled once per store (graph/stores.h).
#define VYN_CLAUSE_LOOP_INSTANCES(KW, G)                                                                               \
  KW template QueryResultOr<QueryResult> execute_single_query<G>(ExecutionContext<G>&, std::span<const ast::Clause>,   \
                                                                 MutationLog*);
VYN_FOR_EACH_STORE(VYN_CLAUSE_LOOP_INSTANCES, extern)

}  // namespace vyn
