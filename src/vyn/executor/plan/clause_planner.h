// plan_clauses: the plan of one single query (clause_plan.h), made before
// its first row runs: whether the read clauses stream, the WITH clauses
// folded into their neighbours (with_rewrite.h), and for each operator what
// the rules decide at the level of clauses: which MATCH variables may stay
// store records and through which clauses (entity_row.h, operators.h
// ThinChain), a RETURN count(*) that counts a MATCH's matches, a DELETE
// that takes the ids of a MATCH's records, the grouping columns a WITH need
// not build, and a LIMIT that stops the operators before it
// (clause_facts.h).
//
// Under the plain plan every step is a barrier (Eager) and nothing else is
// decided.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators.h"
#include "vyn/executor/optimizer/optimizer.h"
#include "vyn/executor/plan/clause_plan.h"
#include "vyn/executor/plan_rules.h"
#include "vyn/executor/with_rewrite.h"

namespace vyn {

namespace plan_detail {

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
// `window_counts` as for thin_target: the chain the later MATCH clauses
// hand their own records on through must be this one.
inline std::optional<ops::ThinChain> thin_starts_target(std::span<const ast::Clause> clauses, std::size_t at,
                                                        const WindowCounts* window_counts) {
  using K = ast::Clause::Kind;
  ops::ThinChain chain;
  std::size_t last = at;
  while (last + 1 < clauses.size() &&
         (clauses[last + 1].kind() == K::Match || clauses[last + 1].kind() == K::OptionalMatch)) {
    chain.matches.push_back(&clauses[++last].match());
  }
  auto rest = thin_target(clauses, last, window_counts);
  if (!rest || !rest->passes.empty()) return std::nullopt;
  chain.target = rest->target;
  chain.target_where = rest->target_where;
  return chain;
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
    opaque = opaque || ops::reads_bindings_by_name(e);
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

// Whether every item of `p` is a count call (count(*) or count(...)), the
// only items a RETURN that counts rows instead of reading them has.
inline bool items_are_counts(const ast::Projection& p) {
  if (p.items.star || p.items.items.empty()) return false;
  return std::ranges::all_of(p.items.items, [](const ast::ProjectionItem& item) {
    const ast::Expression& e = ast::unparenthesized(item.expression);
    if (e.kind() == ast::Expression::Kind::CountAll) return true;
    const auto* call = e.get_if<ast::FunctionCall>();
    return call != nullptr && call->name.size() == 5 && lower_case_function_name(call->name) == "count";
  });
}

}  // namespace plan_detail

// The plan of `clauses` (held by the caller, as long as the plan).
template <GraphBackend G>
ClausePlan plan_clauses(ExecutionContext<G>& ctx, std::span<const ast::Clause> clauses) {
  using K = ast::Clause::Kind;
  using Kind = PlanStep::Kind;
  ClausePlan plan;
  plan.clauses = clauses;
  // WITH clauses folded into their neighbours first.
  if (clauses.size() > 1 && clauses.size() <= plan_detail::kMaxStreamedClauses &&
      rule_enabled(PlanRule::StreamRows)) {
    plan.rewritten = rewrite_with_clauses(clauses, &plan.rewrites);
    if (plan.rewritten) plan.clauses = *plan.rewritten;
  }
  clauses = plan.clauses;
  plan.stream = rule_enabled(PlanRule::StreamRows) && clauses.size() <= plan_detail::kMaxStreamedClauses;
  const bool stream = plan.stream;
  const ast::Clause* final_return = !clauses.empty() && clauses.back().kind() == K::Return ? &clauses.back() : nullptr;
  const std::size_t body = final_return != nullptr ? clauses.size() - 1 : clauses.size();
  const bool limits_stop = stream && rule_enabled(PlanRule::LimitStops);
  const Scope fresh = ctx.new_scope();

  // A rule the operator of `step` may apply as it runs: its flag and its
  // name in the step's rules.
  auto may = [](PlanStep& step, bool& flag, PlanRule rule) {
    flag = rule_enabled(rule);
    if (flag) step.rules.push_back(rule);
  };
  PlanStep end;
  if (final_return != nullptr) {
    end.kind = Kind::Return;
    end.clause = final_return;
    if (limits_stop && limit_stops_early(clauses, clauses.size() - 1)) {
      end.stop_at_limit = true;
      end.rules.push_back(PlanRule::LimitStops);
    }
  } else {
    end.kind = Kind::Drop;
    end.lone_call = clauses.size() == 1 && clauses[0].kind() == K::Call;
  }
  // Only a RETURN of counts alone may count rows instead of reading them;
  // its projection is asked only then.
  const bool counts = final_return != nullptr && plan_detail::items_are_counts(final_return->return_().projection);
  // RETURN count(*) (or count(v) of a variable it binds) right after the
  // MATCH at `at`: the matches are counted, never built. The rule that
  // allows it, if any.
  // The RETURN's projection, asked once (it holds references to the two);
  // what it is asked does not depend on its choices.
  const EvalEnv<G> env = ctx.env();
  const Scope return_scope = ctx.new_scope();
  std::optional<projection_detail::Projector<G>> returned;
  auto counts_only = [&](std::size_t at) -> std::optional<PlanRule> {
    const ast::Clause& clause = clauses[at];
    if (at + 1 != body || !counts || clause.kind() != K::Match || clause.match().where_clause ||
        !rule_enabled(PlanRule::CountOnly)) {
      return std::nullopt;
    }
    if (!returned) returned.emplace(env, final_return->return_().projection, return_scope, ProjectionChoices{});
    if (returned->reads_no_rows()) return PlanRule::CountOnly;
    if (rule_enabled(PlanRule::CountPatternVariables) &&
        returned->counts_rows_of(pattern_variables(clause.match().pattern))) {
      return PlanRule::CountPatternVariables;
    }
    return std::nullopt;
  };
  // RETURN count(*) alone: its rows are counted, not read.
  if (counts && rule_enabled(PlanRule::CountOnly)) {
    if (!returned) returned.emplace(env, final_return->return_().projection, return_scope, ProjectionChoices{});
    if (returned->reads_no_rows()) {
      end.may_count = true;
      end.rules.push_back(PlanRule::CountOnly);
    }
  }
  // SKIP and LIMIT counts as the WithOp will find them (see thin_target).
  const plan_detail::WindowCounts window_counts = [&](const ast::Projection& p) {
    for (const std::optional<ast::Expression>* e : {&p.skip, &p.limit}) {
      if (!*e) continue;
      auto v = evaluate_expression(ctx.env(), **e, fresh);
      if (!v) return false;
      auto n = projection_detail::row_count(*v, "LIMIT");
      if (!n || !*n) return false;
    }
    return true;
  };
  // The rules that carry a MATCH's store records through `chain`.
  auto thin_rules = [](const ops::ThinChain& chain, std::vector<PlanRule>& rules) {
    rules.insert(rules.end(), {PlanRule::EntityReads, PlanRule::ChainWalk});
    for (const ast::WithClause* with : chain.passes) {
      rules.push_back(ops::ThinChain::passes_window(*with) ? PlanRule::ThinWindows : PlanRule::ThinThroughWith);
    }
    if (chain.target_where != nullptr) rules.push_back(PlanRule::ThinThroughWith);
  };
  // The first clause, a MATCH, may hand its variables on thin through the
  // MATCH clauses after it (rule ThinStarts); `carrying`: how many follow.
  std::optional<ops::ThinChain> starts;
  if (stream && body > 1 && clauses[0].kind() == K::Match && rule_enabled(PlanRule::ThinStarts)) {
    starts = plan_detail::thin_starts_target(clauses, 0, &window_counts);
    if (starts && starts->matches.empty()) starts.reset();
  }
  const std::size_t carrying = starts ? starts->matches.size() : 0;
  for (std::size_t at = 0; at < body; ++at) {
    const ast::Clause& clause = clauses[at];
    PlanStep step;
    step.clause = &clause;
    if (stream && (clause.kind() == K::Match || clause.kind() == K::OptionalMatch)) {
      const bool optional = clause.kind() == K::OptionalMatch;
      // Store records are walked on store slots (ChainWalk) and read in
      // place (EntityReads); an OPTIONAL MATCH's new variables may stay
      // records only where no WITH passes them on (OptionalThin): its rows
      // without a match bind them to Null, which a WITH passing records on
      // would drop.
      const bool records = rule_enabled(PlanRule::EntityReads) && rule_enabled(PlanRule::ChainWalk);
      step.kind = Kind::Match;
      step.rules.push_back(PlanRule::StreamRows);
      if (auto rule = counts_only(at)) {
        step.counted = true;
        step.rules.push_back(*rule);
      } else {
        step.thin_for = plan_detail::thin_target(clauses, at, &window_counts);
      }
      if (at == 0 && starts) {
        step.thin_for = starts;
        step.rules.push_back(PlanRule::ThinStarts);
      }
      if (step.thin_for && (!records || (optional && !(rule_enabled(PlanRule::OptionalThin) &&
                                                        step.thin_for->passes.empty())))) {
        step.thin_for.reset();
      }
      if (step.thin_for) {
        thin_rules(*step.thin_for, step.rules);
        if (optional) step.rules.push_back(PlanRule::OptionalThin);
      }
      // MATCH ... DELETE v ending the query: the rows feed nothing else.
      if (!step.thin_for && !step.counted && final_return == nullptr && at + 2 == clauses.size() &&
          clauses[at + 1].kind() == K::Delete && !optional && records && rule_enabled(PlanRule::DeleteRecords)) {
        step.deleting = &clauses[at + 1].delete_();
        step.rules.insert(step.rules.end(), {PlanRule::DeleteRecords, PlanRule::EntityReads, PlanRule::ChainWalk});
      }
      // After a first clause MATCH every row binds that pattern's names: an
      // OPTIONAL MATCH's first row plans for all of them.
      if (at == 1 && clauses[0].kind() == K::Match && optional && rule_enabled(PlanRule::OptionalThin)) {
        step.input_binds_alike = true;
        step.rules.push_back(PlanRule::OptionalThin);
      }
      if (at >= 1 && at <= carrying) {
        step.carries = plan_detail::thin_starts_target(clauses, at, &window_counts);
        step.rules.push_back(PlanRule::ThinStarts);
      }
    } else if (stream && clause.kind() == K::Unwind) {
      step.kind = Kind::Unwind;
      step.rules.push_back(PlanRule::StreamRows);
      may(step, step.may_count, PlanRule::UnwindCounts);
      may(step, step.may_test, PlanRule::TestBeforeHandOn);
    } else if (stream && clause.kind() == K::With) {
      step.kind = Kind::With;
      step.rules.push_back(PlanRule::StreamRows);
      if (rule_enabled(PlanRule::ThinGroupKeys)) {
        step.unbuilt = plan_detail::unread_columns(clauses, at);
        if (!step.unbuilt.empty()) step.rules.push_back(PlanRule::ThinGroupKeys);
      }
      if (ops::ThinChain::passes_on(clause.with())) may(step, step.passes_records, PlanRule::ThinThroughWith);
      if (limits_stop && limit_stops_early(clauses, at)) {
        step.stop_at_limit = true;
        step.rules.push_back(PlanRule::LimitStops);
        if (ops::ThinChain::passes_window(clause.with())) may(step, step.window_records, PlanRule::ThinWindows);
      }
    } else {
      step.kind = Kind::Eager;
    }
    plan.steps.push_back(std::move(step));
  }
  plan.steps.push_back(std::move(end));
  optimize(plan);
  for (PlanStep& step : plan.steps) {
    std::ranges::sort(step.rules);
    const auto [first, last] = std::ranges::unique(step.rules);
    step.rules.erase(first, last);
  }
  return plan;
}

}  // namespace vyn
