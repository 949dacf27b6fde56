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
    if (plan.walk) {
      std::unique_ptr<KeptWalker<G>> local_walker;
      KeptWalker<G>& kept = exists_walker(env, query, plan, local_walker);
      WalkingGuard<G> walking(kept);
      return exists_first_match(kept.env(), query, plan, kept.walker(), scope);
    }
  }
  return evaluate_exists_with(match_env, query, scope);
}

}  // namespace vyn
