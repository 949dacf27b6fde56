// The pattern matcher as the query engine calls it: match_pattern over the
// evaluator's EvalEnv (the store and the function registry). The matching
// itself lives in match_pattern.h, written against MatchEnv; this header
// adapts EvalEnv to it, so property maps inside patterns are evaluated by
// the expression evaluator.
//
// Callers: MATCH and OPTIONAL MATCH (clauses/match.h), EXISTS subqueries,
// MERGE, pattern predicates and pattern comprehensions (the evaluator
// includes this header).
#pragma once

#include "vyn/executor/pattern_matcher/match_pattern.h"

#include "vyn/executor/evaluator/evaluator.h"

namespace vyn {

// EvalEnv seen as a MatchEnv; a copy (two references) outlives the EvalEnv
// it was made from (ChainCache keeps one).
template <MatchableGraph G>
struct EvaluatorMatchEnv {
  EvalEnv<G> env;
  const StartOrder* order = nullptr;  // the one start asked to come in order, if any
  const G& graph() const { return env.graph; }
  const EvalEnv<G>& eval_env() const { return env; }
  QueryResultOr<Value> evaluate(const ast::Expression& e, const Scope& scope) const {
    return evaluate_expression(env, e, scope);
  }
  bool may_name_hidden() const { return env.functions.may_name_hidden(); }
  const EngineChoices& choices() const { return env.functions.choices(); }
};

template <MatchableGraph G>
EvaluatorMatchEnv<G> match_env_of(const EvalEnv<G>& env) {
  return EvaluatorMatchEnv<G>{env};
}

template <MatchableGraph G>
QueryResultOr<Records> match_pattern(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope) {
  return match_pattern_with(EvaluatorMatchEnv<G>{env}, pattern, scope);
}

template <MatchableGraph G>
QueryResultOr<std::uint64_t> count_pattern(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope) {
  return count_pattern_matches(EvaluatorMatchEnv<G>{env}, pattern, scope);
}

}  // namespace vyn
