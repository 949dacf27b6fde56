// evaluate_exists_subquery: the answer of an EXISTS { ... } expression, as
// the expression evaluator asks for it (its EvalEnv, the subquery and the
// scope of the row being evaluated). The read-only clause loop is in
// exists_clauses.h; this header adapts the evaluator's EvalEnv to it.
#pragma once

#include "vyn/executor/exists/exists_clauses.h"
#include "vyn/executor/pattern_matcher/pattern_matcher.h"

namespace vyn {

template <MatchableGraph G>
QueryResultOr<bool> evaluate_exists_subquery(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope) {
  return evaluate_exists_with(match_env_of(env), query, scope);
}

}  // namespace vyn
