// evaluate_exists_subquery and evaluate_pattern_predicate: the answer of an
// EXISTS { ... } expression or a pattern predicate, as the expression
// evaluator asks for it (its EvalEnv, the subquery or pattern and the scope
// of the row being evaluated), given by a semi-join Apply
// (operators/apply.h; anti: NOT EXISTS) over one inner plan: the clause
// operators of a query over the subquery's plans (subquery_clause_rows,
// subquery_run.h), the walk that stops at the first match or the probe of
// a hop between bound nodes (exists_first_match.h), or for a predicate the
// matches counted. This header picks the inner plan per subquery and row
// and adapts the evaluator's EvalEnv to it.
#pragma once

#include "vyn/executor/exists/exists_first_match.h"
#include "vyn/executor/operators/apply.h"
#include "vyn/executor/pattern_matcher/pattern_matcher.h"

namespace vyn {

// The parts of `query` run by the clause operators on the row `scope`
// holds, each handing `apply` whether it yielded a row (subquery_run.h,
// compiled with the clause loop).
template <GraphBackend G>
QueryResultOr<void> subquery_clause_rows(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                         ops::Apply<G>& apply);
// Compiled once per store (graph/stores.h), with the clause loop.
#define VYN_SUBQUERY_RUN_INSTANCES(KW, G)                                                                              \
  KW template QueryResultOr<void> subquery_clause_rows<G>(const EvalEnv<G>&, const ast::Query&, const Scope&,          \
                                                          ops::Apply<G>&);
VYN_FOR_EACH_STORE(VYN_SUBQUERY_RUN_INSTANCES, extern)

namespace exists_detail {

// The clause operators' answer (subquery_clause_rows) where the store can
// run clauses, which every store of the engine can (graph/stores.h).
template <MatchableGraph G>
QueryResultOr<void> clause_rows(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                ops::Apply<G>& apply) {
  if constexpr (GraphBackend<G>) {
    return subquery_clause_rows(env, query, scope, apply);
  } else {
    return std::unexpected(QueryError::internal("EXISTS subquery over a store that cannot run clauses"));
  }
}

// exists_first_match with the walker `plan` keeps (or one of its own while
// that one walks).
template <MatchableGraph G>
QueryResultOr<void> walk_first_match(const EvalEnv<G>& env, const ast::PatternChain& chain, ExistsWalkPlan& plan,
                                     const Scope& scope, ops::Apply<G>& apply,
                                     std::optional<NodeId> thin_start = std::nullopt) {
  using E = decltype(match_env_of(env));
  std::unique_ptr<match_detail::ChainCache<E>> own;
  match_detail::ChainCache<E>& cache = plan.kept.get<E>().free_or(own);
  auto& walker = exists_walker(match_env_of(env), chain, plan, cache);
  typename match_detail::ChainCache<E>::Walking walking(cache);
  return exists_first_match(cache.env(), chain, plan, walker, scope, apply, thin_start);
}

// The answer of a hop probe (probe_bound_hop) handed to `apply`.
template <MatchableGraph G>
QueryResultOr<void> probed(QueryResultOr<bool>&& found, ops::Apply<G>& apply) {
  if (!found) return std::unexpected(std::move(found.error()));
  return apply.rows(*found ? 1 : 0).transform([](bool) {});
}

// Takes the operands of the row `scope` holds into the filters of `plan`
// (StartFilter::refresh): a read `v.key` of a variable v the row holds thin
// (ThinExistsStarts) from v's record, as the evaluator would read it from
// v's value (ExistsWalkPlan::row_reads), any other evaluated. False where
// one fails on this row, which the clause operators then answer.
template <MatchableGraph G>
bool take_row_operands(const EvalEnv<G>& env, ExistsWalkPlan& plan, const Scope& scope) {
  if (!plan.filter || !plan.filter->reads_rows()) return true;
  const EntityRow* row = scope.entity_row();
  const EntityReadPlan* thin = row != nullptr ? row->plan : nullptr;
  if (thin != plan.read_plan) {
    plan.read_plan = thin;
    for (ExistsWalkPlan::RowRead& read : plan.row_reads) {
      read.slot = thin != nullptr && !read.variable.empty() ? thin->slot_of(read.variable) : -1;
    }
  }
  return plan.filter->refresh([&](const ast::Expression& e, std::size_t i) -> QueryResultOr<Value> {
    const ExistsWalkPlan::RowRead& read = plan.row_reads[i];
    if (const RecordProperties* props = read.slot >= 0 ? row->slots[static_cast<std::size_t>(read.slot)] : nullptr) {
      const PropertyValue* stored = read.key ? props->find(*read.key) : nullptr;
      return stored != nullptr ? stored->to_value() : Value();
    }
    return evaluate_expression(env, e, scope);
  });
}

// clause_rows over the row `scope` holds with the variables of the
// subquery that the row holds as records (`thin`, its plan's entry: its
// start, and those its WHERE reads as `v.key`) built: the clause operators
// find them by name.
template <MatchableGraph G>
QueryResultOr<void> built_clause_rows(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                      ops::Apply<G>& apply, const EntityReadPlan::ThinSubquery* thin) {
  if (thin == nullptr) return clause_rows(env, query, scope, apply);
  const EntityRow& row = *scope.entity_row();
  Record built;
  if (auto r = match_detail::build_held(env.graph, row, thin->start, built); !r) return r;
  for (const std::uint32_t slot : thin->reads) {
    if (auto r = match_detail::build_held(env.graph, row, static_cast<int>(slot), built); !r) return r;
  }
  if (built.empty()) return clause_rows(env, query, scope, apply);
  return clause_rows(env, query, scope.for_row(built), apply);
}

// The statement's first-match walk plan of the EXISTS subquery or pattern
// predicate `node` (kept while its assumptions hold), or one made for this
// row in `local`.
template <MatchableGraph G, class Node>
ExistsWalkPlan& walk_plan(const EvalEnv<G>& env, const Node& node, const Scope& scope,
                          std::optional<ExistsWalkPlan>& local) {
  // Named through match_env_of: this header may be read before the adapter's.
  using E = std::remove_cvref_t<decltype(match_env_of(env))>;
  const Symbols& names = env.graph.symbols();
  return SubqueryPlans::get<ExistsWalkPlan>(
      env.functions.subquery_plans(), local, &node,
      [&](const ExistsWalkPlan& kept) { return kept.assumed.hold(scope, names.size()); },
      [&] {
        if constexpr (std::is_same_v<Node, ast::Query>) {
          return plan_exists_walk<E>(names, env.functions.choices(), node, scope);
        } else {
          ExistsWalkPlan made = plan_chain_walk<E>(names, env.functions.choices(), node.parts.front(), nullptr, scope);
          made.read_names(node);
          return made;
        }
      });
}

// The rows of the subquery on the row `scope` holds, handed to `apply` by
// the inner plan that fits.
template <MatchableGraph G>
QueryResultOr<void> exists_rows(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                ops::Apply<G>& apply) {
  std::optional<ExistsWalkPlan> local;
  ExistsWalkPlan& plan = walk_plan(env, query, scope, local);
  // A first MATCH with a variable bound to Null has no rows.
  if (plan.binds_null(scope)) return apply.rows(0).transform([](bool) {});
  const EngineChoices& choices = env.functions.choices();
  const EntityReadPlan::ThinSubquery* thin = match_detail::thin_subquery(scope, &query);
  // A start the row holds as a record is walked from its id, or built for
  // the clause operators.
  const std::optional<NodeId> start = match_detail::thin_start(scope, thin);
  if (choices.exists_first_match) {
    if (plan.probe && !start) {
      if (auto found = probe_bound_hop(match_env_of(env), exists_walk_chain(query), plan, scope)) {
        return probed(std::move(*found), apply);
      }
    }
    if (plan.walk && take_row_operands(env, plan, scope)) {
      return walk_first_match(env, exists_walk_chain(query), plan, scope, apply, start);
    }
  }
  return built_clause_rows(env, query, scope, apply, thin);
}

template <MatchableGraph G>
QueryResultOr<void> pattern_rows(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope,
                                 ops::Apply<G>& apply, const EntityReadPlan::ThinSubquery* thin);

// pattern_rows over the row `scope` holds with the pattern's start built
// from the record the row's entity row holds for it in `slot`.
template <MatchableGraph G>
QueryResultOr<void> built_start_rows(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope,
                                     ops::Apply<G>& apply, int slot) {
  Record built;
  if (auto r = match_detail::build_held(env.graph, *scope.entity_row(), slot, built); !r) return r;
  return pattern_rows(env, pattern, scope.for_row(built), apply, nullptr);
}

// A pattern predicate of one hop (thin_hop_ends) with an end that the
// row's entity row holds as a node record (rule ThinPredicateEnds; `thin`,
// the plan's entry, names the slots): the ids of both ends probed, or
// where the far end is bound to no node, the predicate over the row with
// the thin start built, handed to `apply`. None when no end is thin.
template <MatchableGraph G>
std::optional<QueryResultOr<void>> thin_hop(const EvalEnv<G>& env, const ast::Pattern& pattern, const EntityRow& row,
                                            const EntityReadPlan::ThinSubquery& thin, ExistsWalkPlan& plan,
                                            const Scope& scope, ops::Apply<G>& apply) {
  const auto& chain = std::get<ast::PatternChain>(pattern.parts.front().element.node);
  const ast::PatternStep& step = chain.chain.front();
  struct End {
    const Value* bound = nullptr;  // the row's binding, or
    int slot = -1;                 // the entity row's slot holding the node
  };
  // An end the row holds as no record is the row's binding.
  auto find = [&](ScopeName& name, int slot) {
    End end{nullptr, match_detail::held(row, slot)};
    if (end.slot < 0) end.bound = scope.lookup(name);
    return end;
  };
  const End from = find(*plan.start, thin.from);
  const End to = find(*plan.far, thin.far);
  if (from.slot < 0 && to.slot < 0) return std::nullopt;
  if ((from.slot < 0 && from.bound == nullptr) || (to.slot < 0 && to.bound == nullptr)) return std::nullopt;
  if (from.slot < 0 && !from.bound->is_node()) return QueryResultOr<void>{};  // a start that is no node: no match
  if (to.slot < 0 && !to.bound->is_node()) {
    // The far end is free in the plain matcher: match over the row with
    // the thin start built.
    return built_start_rows(env, pattern, scope, apply, from.slot);
  }
  auto id = [&](const End& end) {
    return end.slot >= 0 ? static_cast<NodeId>(row.id(static_cast<std::size_t>(end.slot))) : end.bound->as_node().id;
  };
  return probed(probe_hop(match_env_of(env), step, id(from), id(to), plan.types, scope), apply);
}

// The matches of a pattern predicate on the row `scope` holds, handed to
// `apply` by the inner plan that fits.
template <MatchableGraph G>
QueryResultOr<void> pattern_rows(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope,
                                 ops::Apply<G>& apply, const EntityReadPlan::ThinSubquery* thin) {
  std::optional<ExistsWalkPlan> local;
  ExistsWalkPlan& plan = walk_plan(env, pattern, scope, local);
  // A variable bound to Null matches nothing.
  if (plan.binds_null(scope)) return apply.rows(0).transform([](bool) {});
  const EngineChoices& choices = env.functions.choices();
  if (thin != nullptr && (thin->from >= 0 || thin->far >= 0)) {
    if (auto answer = thin_hop(env, pattern, *scope.entity_row(), *thin, plan, scope, apply)) return std::move(*answer);
  }
  // A start the row holds as a record is walked from its id, or built for
  // the matcher.
  const std::optional<NodeId> start = match_detail::thin_start(scope, thin);
  if (choices.exists_first_match && pattern.parts.size() == 1) {
    // Planned as EXISTS { MATCH pattern } is: the first match answers.
    const auto& chain = std::get<ast::PatternChain>(pattern.parts.front().element.node);
    if (plan.probe && !start) {
      if (auto found = probe_bound_hop(match_env_of(env), chain, plan, scope)) return probed(std::move(*found), apply);
    }
    if (plan.walk) return walk_first_match(env, chain, plan, scope, apply, start);
  }
  if (start) return built_start_rows(env, pattern, scope, apply, thin->start);
  auto matches = count_pattern(env, pattern, scope);
  if (!matches) return std::unexpected(std::move(matches.error()));
  return apply.rows(*matches).transform([](bool) {});
}

}  // namespace exists_detail

template <MatchableGraph G>
QueryResultOr<bool> evaluate_exists_subquery(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                             bool anti) {
  auto apply = ops::Apply<G>::semi(env, anti);
  if (auto r = exists_detail::exists_rows(env, query, scope, apply); !r) return std::unexpected(std::move(r.error()));
  return apply.answer();
}

template <MatchableGraph G>
QueryResultOr<bool> evaluate_pattern_predicate(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope,
                                               bool anti) {
  auto apply = ops::Apply<G>::semi(env, anti);
  if (auto r = exists_detail::pattern_rows(env, pattern, scope, apply, match_detail::thin_subquery(scope, &pattern));
      !r) {
    return std::unexpected(std::move(r.error()));
  }
  return apply.answer();
}

}  // namespace vyn
