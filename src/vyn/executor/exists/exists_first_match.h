// The EXISTS subqueries answered by a walk that stops at the first match.
//
// The read-only clause loop (exists_clauses.h) matches the whole pattern,
// evaluates the WHERE on every match and only then asks whether a row is
// left. Stopping at the first kept match gives the same answer, and the
// same error, only when nothing after that match could fail; so the walk is
// planned only for a subquery that is
//   - one MATCH (not OPTIONAL) of one chain of single hops without a path
//     variable, every variable but the start new (the chain walker's
//     shape), optionally followed by RETURN * (what EXISTS { P WHERE C }
//     becomes) or a RETURN of literals;
//   - with property maps of literals only, so matching cannot fail;
//   - without WHERE, or with a WHERE that is the AND of comparisons (or
//     STARTS WITH, ENDS WITH, CONTAINS) of the chain's new variables'
//     properties with literals or given parameters (StartFilter covers it):
//     these cannot fail, and the filters decide each match on the store
//     records, without building it.
// Anything else keeps the clause loop.
//
// The plan is made at the first evaluation of the subquery and kept for the
// statement (SubqueryPlans) while the row's scope binds the same names.
// It holds no pointer into the subquery.
#pragma once

#include <optional>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/executor/plan_rules.h"
#include "vyn/executor/subquery_plans.h"

namespace vyn {

struct ExistsWalkPlan {
  bool walk = false;                  // false: the clause loop answers
  std::optional<StartFilter> filter;  // the WHERE, when there is one
  ScopeAssumptions assumed;
};

namespace exists_detail {

inline bool returns_without_failing(const ast::Clause& clause) {
  if (clause.kind() != ast::Clause::Kind::Return) return false;
  for (const ast::ProjectionItem& item : clause.return_().projection.items.items) {
    if (!item.expression.is<ast::Literal>()) return false;
  }
  return true;
}

}  // namespace exists_detail

template <MatchEnv E>
ExistsWalkPlan plan_exists_walk(const Symbols& names, const ast::Query& query, const Scope& scope) {
  ExistsWalkPlan plan{false, std::nullopt, ScopeAssumptions(names.size())};
  if (query.parts.size() != 1) return plan;
  const std::vector<ast::Clause>& clauses = query.parts.front().clauses;
  if (clauses.empty() || clauses.size() > 2 || clauses.front().kind() != ast::Clause::Kind::Match) return plan;
  if (clauses.size() == 2 && !exists_detail::returns_without_failing(clauses.back())) return plan;
  const ast::MatchClause& match = clauses.front().match();
  const ast::Pattern& pattern = match.pattern;
  if (pattern.parts.size() != 1 || pattern.parts.front().variable ||
      pattern.parts.front().element.kind() != ast::PatternElement::Kind::Chain) {
    return plan;
  }
  const auto& chain = std::get<ast::PatternChain>(pattern.parts.front().element.node);
  const ast::Expression* where = match.where_clause ? &*match.where_clause : nullptr;
  note_chain_names(plan.assumed, scope, chain, {where});
  if (!match_detail::ChainWalker<E>::applies(chain, scope) || !match_detail::chain_maps_cannot_fail(chain)) {
    return plan;
  }
  if (where != nullptr) {
    if (!rule_enabled(PlanRule::StartFilters)) return plan;
    plan.filter = StartFilter::plan(names, match, scope);
    if (!plan.filter || !plan.filter->covers_where()) {
      plan.filter.reset();
      return plan;
    }
  }
  plan.walk = true;
  return plan;
}

// The answer of `query`, evaluated on the row `scope` holds.
// REQUIRES: plan.walk, for a plan made for `query`.
template <MatchEnv E>
QueryResultOr<bool> exists_first_match(const E& env, const ast::Query& query, ExistsWalkPlan& plan,
                                       const Scope& scope) {
  const ast::PatternPart& part = query.parts.front().clauses.front().match().pattern.parts.front();
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  StartFilter* filter = plan.filter ? &*plan.filter : nullptr;
  match_detail::ChainWalker<E> walker(env, chain, scope, nullptr, filter);
  walker.only_counts();  // no match is built
  bool found = false;
  auto leaf = [&]() -> QueryResultOr<void> {
    if (filter == nullptr || walker.verdict().value_or(false)) {
      found = true;
      walker.stop();
    }
    return {};
  };
  // The common correlated form: a bound start without labels or properties.
  const ast::NodePattern& start = chain.start;
  if (start.variable && start.labels.empty() && !start.properties) {
    if (const Value* bound = scope.lookup(*start.variable)) {
      if (!bound->is_node()) return false;
      if (auto r = walker.walk(bound->as_node().id, leaf); !r) return std::unexpected(std::move(r.error()));
      return found;
    }
  }
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (found || (filter != nullptr && filter->rejects(node))) return {};
    return walker.walk(node.id, leaf);
  };
  auto on_record = [&](Record first) -> QueryResultOr<void> {
    if (found) return {};
    return walker.walk(first, leaf);
  };
  if (auto r = match_detail::for_each_start(env, chain, scope, {}, on_node, on_record); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return found;
}

}  // namespace vyn
