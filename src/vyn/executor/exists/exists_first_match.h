// The EXISTS subqueries and pattern predicates answered by a walk that
// stops at the first match.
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
// statement (SubqueryPlans) while the row's scope binds the same names,
// with the walker of its first walk (KeptWalker). It holds no pointer into
// the subquery.
#pragma once

#include <optional>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/pattern_matcher/kept_walker.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/executor/plan_rules.h"
#include "vyn/executor/subquery_plans.h"

namespace vyn {

struct ExistsWalkPlan {
  bool walk = false;                  // false: the clause loop answers
  std::optional<StartFilter> filter;  // the WHERE, when there is one
  ScopeAssumptions assumed;
  KeptWalkerSlot kept;                // the walker, made at the first walk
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
ExistsWalkPlan plan_chain_walk(const Symbols& names, const ast::PatternPart& part, const ast::MatchClause* match,
                               const Scope& scope);

template <MatchEnv E>
ExistsWalkPlan plan_exists_walk(const Symbols& names, const ast::Query& query, const Scope& scope) {
  if (query.parts.size() != 1) return ExistsWalkPlan{false, std::nullopt, ScopeAssumptions(names.size()), {}};
  const std::vector<ast::Clause>& clauses = query.parts.front().clauses;
  if (clauses.empty() || clauses.size() > 2 || clauses.front().kind() != ast::Clause::Kind::Match ||
      (clauses.size() == 2 && !exists_detail::returns_without_failing(clauses.back())) ||
      clauses.front().match().pattern.parts.size() != 1) {
    return ExistsWalkPlan{false, std::nullopt, ScopeAssumptions(names.size()), {}};
  }
  const ast::MatchClause& match = clauses.front().match();
  return plan_chain_walk<E>(names, match.pattern.parts.front(), &match, scope);
}

// The plan of one pattern part whose first match answers (an EXISTS
// subquery's MATCH, with `match` for its WHERE, or a pattern predicate,
// without): walked where the part is a chain of the walker's shape without
// a path variable whose matching cannot fail.
template <MatchEnv E>
ExistsWalkPlan plan_chain_walk(const Symbols& names, const ast::PatternPart& part, const ast::MatchClause* match,
                               const Scope& scope) {
  ExistsWalkPlan plan{false, std::nullopt, ScopeAssumptions(names.size()), {}};
  if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return plan;
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  const ast::Expression* where = match != nullptr && match->where_clause ? &*match->where_clause : nullptr;
  note_chain_names(plan.assumed, scope, chain, {where});
  if (!match_detail::ChainWalker<E>::applies(chain, scope) || !match_detail::chain_maps_cannot_fail(chain)) {
    return plan;
  }
  if (where != nullptr) {
    if (!rule_enabled(PlanRule::StartFilters)) return plan;
    plan.filter = StartFilter::plan(names, *match, scope);
    if (!plan.filter || !plan.filter->covers_where()) {
      plan.filter.reset();
      return plan;
    }
  }
  plan.walk = true;
  return plan;
}

// The chain of the subquery of a plan that walks.
inline const ast::PatternChain& exists_walk_chain(const ast::Query& query) {
  const ast::PatternPart& part = query.parts.front().clauses.front().match().pattern.parts.front();
  return std::get<ast::PatternChain>(part.element.node);
}

// The walker for a walk of `plan` (made for `query`): the one it keeps, or
// `local` made here while that one walks. No match is built.
template <MatchableGraph G>
KeptWalker<G>& exists_walker(const EvalEnv<G>& env, const ast::PatternChain& chain, ExistsWalkPlan& plan,
                             std::unique_ptr<KeptWalker<G>>& local) {
  auto make = [&] {
    auto made = std::make_unique<KeptWalker<G>>(env, chain, nullptr,
                                                plan.filter ? &*plan.filter : nullptr);
    made->walker().only_counts();
    return made;
  };
  if (KeptWalker<G>* kept = plan.kept.get(env, make)) return *kept;
  local = make();
  return *local;
}

// Whether `chain` matches on the row `scope` holds, by `walker` (made for
// `plan`). REQUIRES: plan.walk, for a plan made for the chain.
template <MatchEnv E>
QueryResultOr<bool> exists_first_match(const E& env, const ast::PatternChain& chain, ExistsWalkPlan& plan,
                                       match_detail::ChainWalker<E>& walker, const Scope& scope) {
  StartFilter* filter = plan.filter ? &*plan.filter : nullptr;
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
