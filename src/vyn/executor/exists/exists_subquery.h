// evaluate_exists_subquery: the answer of an EXISTS { ... } expression, as
// the expression evaluator asks for it (its EvalEnv, the subquery and the
// scope of the row being evaluated). The read-only clause loop is in
// exists_clauses.h, the walk that stops at the first match in
// exists_first_match.h; this header picks one per subquery and adapts the
// evaluator's EvalEnv to them.
#pragma once

#include "vyn/executor/exists/exists_clauses.h"
#include "vyn/executor/exists/exists_first_match.h"
#include "vyn/executor/pattern_matcher/pattern_matcher.h"

namespace vyn {

namespace exists_detail {

// exists_first_match with the walker `plan` keeps (or one of its own while
// that one walks).
template <MatchableGraph G>
QueryResultOr<bool> walk_first_match(const EvalEnv<G>& env, const ast::PatternChain& chain, ExistsWalkPlan& plan,
                                     const Scope& scope) {
  std::unique_ptr<KeptWalker<G>> local_walker;
  KeptWalker<G>& kept = exists_walker(env, chain, plan, local_walker);
  WalkingGuard<G> walking(kept);
  return exists_first_match(kept.env(), chain, plan, kept.walker(), scope);
}

}  // namespace exists_detail

template <MatchableGraph G>
QueryResultOr<bool> evaluate_exists_subquery(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope) {
  // Named through match_env_of: this header may be read before the adapter's.
  const auto match_env = match_env_of(env);
  using E = std::remove_cvref_t<decltype(match_env)>;
  if (rule_enabled(PlanRule::ExistsFirstMatch)) {
    const Symbols& names = env.graph.symbols();
    std::optional<ExistsWalkPlan> local;
    ExistsWalkPlan& plan = SubqueryPlans::get<ExistsWalkPlan>(
        env.functions.subquery_plans(), local, &query,
        [&](const ExistsWalkPlan& kept) { return kept.assumed.hold(scope, names.size()); },
        [&] { return plan_exists_walk<E>(names, query, scope); });
    if (plan.probe) {
      if (auto probed = probe_bound_hop(match_env, exists_walk_chain(query), plan, scope)) return std::move(*probed);
    }
    if (plan.walk) return exists_detail::walk_first_match(env, exists_walk_chain(query), plan, scope);
  }
  return evaluate_exists_with(match_env, query, scope);
}

template <MatchableGraph G>
QueryResultOr<bool> evaluate_pattern_predicate(const EvalEnv<G>& env, const ast::Pattern& pattern,
                                               const Scope& scope) {
  if (rule_enabled(PlanRule::ExistsFirstMatch) && pattern.parts.size() == 1) {
    // Planned as EXISTS { MATCH pattern } is: the first match answers.
    using E = std::remove_cvref_t<decltype(match_env_of(env))>;
    const Symbols& names = env.graph.symbols();
    std::optional<ExistsWalkPlan> local;
    ExistsWalkPlan& plan = SubqueryPlans::get<ExistsWalkPlan>(
        env.functions.subquery_plans(), local, &pattern,
        [&](const ExistsWalkPlan& kept) { return kept.assumed.hold(scope, names.size()); },
        [&] { return plan_chain_walk<E>(names, pattern.parts.front(), nullptr, scope); });
    const ast::PatternPart& part = pattern.parts.front();
    if (plan.probe) {
      const auto& chain = std::get<ast::PatternChain>(part.element.node);
      if (auto probed = probe_bound_hop(match_env_of(env), chain, plan, scope)) return std::move(*probed);
    }
    if (plan.walk) {
      return exists_detail::walk_first_match(env, std::get<ast::PatternChain>(part.element.node), plan, scope);
    }
  }
  auto matches = count_pattern(env, pattern, scope);
  if (!matches) return std::unexpected(std::move(matches.error()));
  return *matches > 0;
}

}  // namespace vyn
