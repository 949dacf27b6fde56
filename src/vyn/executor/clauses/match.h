// MATCH and OPTIONAL MATCH: every input row extended by every match of the
// clause's pattern (matched with the row's variables taken as bound), kept
// when the WHERE is truthy; OPTIONAL MATCH passes a row without surviving
// match on with Null bound to each pattern variable it lacks.
//
// match_row hands the rows of one input row to a sink as they are found
// (the pipeline's MatchOp streams them on this way); execute_match_with
// gathers them for a list of rows (the plain plan's barrier). Both work
// over any MatchEnv. The matcher's hidden bindings
// ("__last_node__" ...) are merged into the rows like any other binding.
// USING hints are never consulted; equalities of the WHERE may serve as
// property index lookups of start nodes (where_pins.h).
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/pattern_matcher/pattern_matcher.h"
#include "vyn/executor/pattern_matcher/where_pins.h"

namespace vyn {

// The start filter of a MATCH's WHERE kept from row to row: planned once
// with the operands of the row evaluated anew for each (RowOperands::EachRow,
// StartFilter::refresh), and planned again where what it assumed of the
// rows no longer holds (ScopeAssumptions: the names it took as bound or
// unbound, the name table's size). A row takes a filter planned for it
// alone (RowOperands::Now, the row's values as constants) where an operand
// fails on it (the WHERE then reports the failure, if any match reaches
// it), where the kept one is in use (a match of the clause inside its own
// walk), and on every row where the first row's own plan had more filters
// (a row's variable inside arithmetic or as an IN list is a filter only
// that way).
template <MatchEnv E>
class KeptStartFilter {
 public:
  // The filter for the row `row_scope` holds (`known`: the names the rows
  // bind, PlanStep::bound_before, or null: the row's scope tells), nullptr
  // where the WHERE leads with none; one planned for this row alone goes to
  // `own`. The kept one is in use until release() is given it.
  StartFilter* for_row(const E& env, const ast::MatchClause& clause, const Scope& row_scope,
                       const std::vector<std::string>* known, std::optional<StartFilter>& own) {
    const BoundNames bound(row_scope, known);
    const Symbols& names = env.graph().symbols();
    auto plan_own = [&]() -> StartFilter* {
      own = StartFilter::plan(names, env.choices(), clause, bound, RowOperands::Now);
      return own ? &*own : nullptr;
    };
    if (busy_) return plan_own();
    if (!assumed_ || !assumed_->hold(row_scope, names.size())) {
      assumed_.emplace(names.size());
      const ast::PatternPart* part = clause.pattern.parts.size() == 1 ? &clause.pattern.parts[0] : nullptr;
      if (part != nullptr && part->element.kind() == ast::PatternElement::Kind::Chain) {
        note_part_names(*assumed_, bound, *part, {clause.where_clause ? &*clause.where_clause : nullptr});
      }
      kept_ = StartFilter::plan(names, env.choices(), clause, bound, RowOperands::EachRow);
      StartFilter* first = plan_own();
      auto filters = [](StartFilter* f) -> std::size_t { return f != nullptr ? f->row().plan->filters.size() : 0; };
      per_row_ = filters(first) > filters(kept_ ? &*kept_ : nullptr);
      if (per_row_ || !kept_) return first;
    }
    if (per_row_) return plan_own();
    if (!kept_) return nullptr;
    if (!kept_->refresh([&](const ast::Expression& e, std::size_t) { return env.evaluate(e, row_scope); })) {
      return plan_own();
    }
    busy_ = true;
    return &*kept_;
  }
  void release(const StartFilter* used) {
    if (kept_ && used == &*kept_) busy_ = false;
  }
  // Releases the filter for_row gave when it goes out of scope.
  struct Release {
    KeptStartFilter& kept;
    const StartFilter* used;
    ~Release() { kept.release(used); }
  };

 private:
  std::optional<ScopeAssumptions> assumed_;  // none: nothing planned yet
  std::optional<StartFilter> kept_;
  bool per_row_ = false;
  bool busy_ = false;
};

// The output rows of one input row `row`, handed to `sink`
// (QueryResultOr<void>(Record)) as they are found. `variables`: the
// pattern's variables when `optional` (pattern_variables), for the Null
// filling of a row without matches. `thin`: the entity row of
// plan_entity_reads for this clause; the matcher fills its slots before
// each row reaches the WHERE and `sink`, and the rows lack the thin
// variables (an OPTIONAL MATCH's row without a match binds them to Null and
// leaves their slots empty). `where_scope`: the scope the WHERE sees each
// match in, made over `scope` at the first use and kept by the caller for
// every row in `state`, with the clause's bound walk (ChainCache::plan_bound).
template <MatchEnv E>
struct MatchRowState {
  std::optional<RowScope> where_scope;
  std::optional<RowScope> row_scope;  // the rows the bound walk takes
  bool planned = false;               // walk below was planned
  std::unique_ptr<match_detail::ChainCache<E>> walk;
  match_detail::ChainCache<E> chains;  // the matcher's, kept from row to row
  std::vector<LayoutStep> fill_steps;  // per pattern variable, for the Null filling
  // The next operator, where it takes thin rows directly (ThinRowSink); a
  // lone node scan asks it once, after its first row, whether it does.
  ThinRowSink* thin_sink = nullptr;
  // The pattern's variables a row may bind to Null (PlanStep::null_checked);
  // null: every one.
  const std::vector<std::string>* null_checked = nullptr;
  // The names the rows bind before the clause (PlanStep::bound_before), and
  // the equality join the plan decided with them where it did; null: the
  // row scope tells.
  const std::vector<std::string>* bound_before = nullptr;
  const EqualityJoinPlan* equality = nullptr;
  bool equality_planned = false;
  std::optional<std::vector<RowName>> null_names;  // row_binds_null's, set at its first row
  KeptStartFilter<E> start_filter;  // of rows the matcher reads by name
  // The WHERE compiled over a match with the row under it (rule
  // CompiledExpressions), set at the first match it is asked of.
  std::optional<LayoutCompiled<std::remove_cvref_t<decltype(std::declval<const E&>().graph())>>> where;
};

// Whether `row` over the loop `scope` binds a node or relationship variable
// of `pattern` to Null (binds_null), asking only the variables
// `state.null_checked` holds (the planner's list of those the clauses before
// may bind) where there is a list. A variable `thin` holds is no Null.
template <MatchEnv E>
bool row_binds_null(const ast::Pattern& pattern, MatchRowState<E>& state, const Scope& scope, const Record& row,
                    const EntityRow* thin) {
  if (!state.null_names) {
    state.null_names.emplace();
    auto add = [&](const std::string& name) { state.null_names->emplace_back(name); };
    if (state.null_checked != nullptr) {
      std::ranges::for_each(*state.null_checked, add);
    } else {
      any_pattern_variable(pattern, [&](const std::string& name) {
        add(name);
        return false;
      });
    }
  }
  const EntityReadPlan* plan = thin != nullptr ? thin->plan : nullptr;
  return std::ranges::any_of(*state.null_names, [&](RowName& name) {
    const Value* v = name.in(row, scope, plan);
    return v != nullptr && v->is_null();
  });
}

// The number of matches of `row` for a MATCH (not OPTIONAL) without a WHERE
// whose rows carry thin starts, where the clause's walk planned once takes
// the row: counted without building any match. None otherwise: the caller
// matches the row itself. `state` must serve no other use.
template <MatchEnv E>
std::optional<QueryResultOr<std::uint64_t>> count_carried_matches(const E& env, const ast::MatchClause& clause,
                                                                   const Scope& scope, const Record& row,
                                                                   MatchRowState<E>& state, EntityRow& thin) {
  if (clause.where_clause || thin.plan->carried == 0 || !env.choices().bound_chain_walk) return std::nullopt;
  if (row_binds_null(clause.pattern, state, scope, row, &thin)) return QueryResultOr<std::uint64_t>(0);
  if (!state.row_scope) state.row_scope.emplace(scope);
  if (!state.planned) {
    state.planned = true;
    state.walk = match_detail::ChainCache<E>::plan_bound(env, clause, scope, state.row_scope->bind(row), &thin);
    if (state.walk) state.walk->only_counts();
  }
  if (!state.walk || !state.walk->fits(row, *state.row_scope, env)) return std::nullopt;
  return state.walk->count(row);
}

// count_from_each_start for the one chain of `clause` from the new start
// its WHERE reads alone (the planner checked the WHERE), over the row
// `row_scope`: the starts come through the WHERE's pins and the start
// filter kept in `state`.
template <MatchEnv E, class Each>
QueryResultOr<bool> count_under_start_where(const E& env, const ast::MatchClause& clause,
                                            const ast::PatternChain& chain, const Scope& row_scope,
                                            MatchRowState<E>& state, Each&& each) {
  const EngineChoices& choices = env.choices();
  const auto pins = choices.index_seek ? where_pins(env.graph(), *clause.where_clause, clause.pattern, row_scope,
                                                    choices, state.bound_before)
                                       : std::vector<StartNodePin>{};
  std::optional<StartFilter> own_filter;
  StartFilter* filter = choices.start_filters ? state.start_filter.for_row(env, clause, row_scope, state.bound_before,
                                                                           own_filter)
                                              : nullptr;
  const typename KeptStartFilter<E>::Release release{state.start_filter, filter};
  const StartWhere where{pins, filter, &*clause.where_clause};
  return count_from_each_start(env, chain, /*lone=*/false, row_scope, &state.chains, each, &where);
}

// The number of matches of `row` for a MATCH (not OPTIONAL) of one chain
// from a new start whose WHERE reads that start alone (the planner's
// CountOnly checks the WHERE): the walker counts the matches of each start
// the WHERE keeps, none of them built. None where the row binds the start
// or the walker does not take the chain: the caller matches the row itself.
template <MatchEnv E>
std::optional<QueryResultOr<std::uint64_t>> count_start_filtered_matches(const E& env, const ast::MatchClause& clause,
                                                                         const Scope& scope, const Record& row,
                                                                         MatchRowState<E>& state) {
  const ast::Pattern& pattern = clause.pattern;
  if (!clause.where_clause || pattern.parts.size() != 1 || pattern.parts[0].variable ||
      pattern.parts[0].element.kind() != ast::PatternElement::Kind::Chain) {
    return std::nullopt;
  }
  const auto& chain = std::get<ast::PatternChain>(pattern.parts[0].element.node);
  const Scope row_scope = scope.for_row(row);
  if (!chain.start.variable || row_scope.lookup(*chain.start.variable) != nullptr) return std::nullopt;
  if (row_binds_null(pattern, state, scope, row, nullptr)) return QueryResultOr<std::uint64_t>(0);
  std::uint64_t n = 0;
  auto add = [&n](const NodeRecord*, std::uint64_t k) -> QueryResultOr<void> {
    n += k;
    return {};
  };
  auto counted = count_under_start_where(env, clause, chain, row_scope, state, add);
  if (!counted) return std::unexpected(std::move(counted.error()));
  if (!*counted) return std::nullopt;
  return n;
}

// The slot of the start variable when a MATCH (not OPTIONAL) of an empty
// row is one lone node without a property map or a path name whose
// variable is new (`bound`: the names bound before the clause) and thin,
// not carried (rule LoneNodeScan); -1 otherwise.
inline int lone_thin_start(const ast::MatchClause& clause, bool optional, const Record& row, const BoundNames& bound,
                           const EntityRow* thin, const EngineChoices& choices) {
  if (thin == nullptr || optional || !row.empty() || clause.pattern.parts.size() != 1 || !choices.lone_node_scan) {
    return -1;
  }
  const ast::PatternPart& part = clause.pattern.parts[0];
  if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return -1;
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  const ast::NodePattern& start = chain.start;
  if (!chain.chain.empty() || start.properties || !start.variable || bound.has(*start.variable)) {
    return -1;
  }
  // A variable carried from an earlier MATCH (rule ThinStarts) is bound.
  const int slot = thin->plan->slot_of(*start.variable);
  return slot >= static_cast<int>(thin->plan->carried) ? slot : -1;
}

// Binds whole in `row` the first `count` thin variables of `entities`
// that it lacks: variables of an earlier clause carried as records (rule
// ThinStarts) where a match must read them by name.
template <GraphReads G>
void bind_carried(const G& g, const EntityRow& entities, std::size_t count, Record& row) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = entities.plan->variables[i];
    if (entities.slots[i] == nullptr || row.get(name) != nullptr) continue;
    if (auto v = stored_entity_value(g, entities.id(i), entities.plan->relationship[i] != 0)) {
      row.insert(name, std::move(*v));
    }
  }
}

template <MatchEnv E, class Sink>
QueryResultOr<void> match_row(const E& env, const ast::MatchClause& clause, const Scope& scope, bool optional,
                              std::span<const std::string> variables, Record row, Sink& sink,
                              MatchRowState<E>& state, EntityRow* thin = nullptr) {
  std::optional<RowScope>& where_scope = state.where_scope;
  bool kept = false;
  // Keeps a match of the row that survives the WHERE (`accepted`: the
  // filters showed it true).
  auto take = [&](Record&& match, bool accepted) -> QueryResultOr<void> {
    if (match.empty() && thin == nullptr) return {};
    const bool ask_where =
        clause.where_clause && !accepted && !(thin != nullptr && (thin->passed || thin->accepts()));
    std::optional<QueryResultOr<bool>> holds;
    // Where the WHERE compiles, it is tested over the match's slots with
    // the row's under them: no merged row and no scope for a match it drops.
    if constexpr (EngineMatchEnv<E>) {
      if (ask_where) {
        if (!state.where) state.where.emplace(&*clause.where_clause);
        holds = state.where->test_over(env.eval_env(), scope, row, match, thin);
      }
    }
    if (holds) {
      if (!*holds) return std::unexpected(std::move(holds->error()));
      if (!**holds) return {};
    }
    Record& merged = match;  // the common first MATCH: nothing to merge into
    if (!row.empty()) {
      Record with_row = row;
      with_row.merge(std::move(match));
      merged = std::move(with_row);
    }
    if (ask_where && !holds) {
      if (!where_scope) where_scope.emplace(scope);
      auto keep = env.evaluate(*clause.where_clause, where_scope->bind(merged, thin));
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!is_truthy(*keep)) return {};
    }
    kept = true;
    return sink(std::move(merged));
  };
  // Thin variables carried from an earlier clause (rule ThinStarts).
  const std::size_t carried = thin != nullptr ? thin->plan->carried : 0;
  auto unmatched = [&]() -> QueryResultOr<void> {
    if (!optional || kept) return {};
    // The clause's own thin variables are new: Null (bound below), no record.
    if (thin != nullptr) std::fill(thin->slots.begin() + static_cast<std::ptrdiff_t>(carried), thin->slots.end(), nullptr);
    state.fill_steps.resize(variables.size());
    for (std::size_t i = 0; i < variables.size(); ++i) {
      const int slot = carried != 0 ? thin->plan->slot_of(variables[i]) : -1;
      if (slot >= 0 && static_cast<std::size_t>(slot) < carried) continue;  // bound as a record
      if (row.get(variables[i]) == nullptr) row.insert(variables[i], Value(), state.fill_steps[i]);
    }
    return sink(std::move(row));
  };
  // A variable of the pattern the row binds to Null matches nothing: the
  // row has no match.
  if (row_binds_null(clause.pattern, state, scope, row, thin)) {
    return unmatched();
  }
  // With an entity row only an OPTIONAL MATCH's walk from a bound start
  // (its thin variables are the new ones), or a walk from a carried start,
  // is planned once.
  const EngineChoices& choices = env.choices();
  if ((thin == nullptr || (optional && choices.optional_thin) || carried != 0) && choices.bound_chain_walk) {
    if (!state.row_scope) state.row_scope.emplace(scope);
    if (!state.planned) {
      state.planned = true;
      state.walk = match_detail::ChainCache<E>::plan_bound(env, clause, scope, state.row_scope->bind(row), thin);
    }
    if (state.walk && state.walk->fits(row, *state.row_scope, env)) {
      if (auto r = state.walk->run(row, take); !r) return r;
      return unmatched();
    }
  }
  // The matcher reads the row's bindings by name.
  if (carried != 0) bind_carried(env.graph(), *thin, carried, row);
  Scope row_scope = scope.for_row(row);
  const auto pins = clause.where_clause && choices.index_seek
                        ? where_pins(env.graph(), *clause.where_clause, clause.pattern, row_scope, choices,
                                     state.bound_before)
                        : std::vector<StartNodePin>{};
  // Starts the WHERE's leading comparisons reject make no match (not with
  // an entity row: its own filters do that). They may compare with the
  // values of the row's variables.
  std::optional<StartFilter> own_filter;
  StartFilter* start_filter = nullptr;
  if (thin == nullptr && clause.where_clause && choices.start_filters) {
    start_filter = state.start_filter.for_row(env, clause, row_scope, state.bound_before, own_filter);
  }
  const typename KeptStartFilter<E>::Release release{state.start_filter, start_filter};
  // Parts the WHERE's first equality pairs (equality_join.h).
  const auto equality = clause.where_clause && !optional && !state.equality_planned
                            ? plan_equality_join(*clause.where_clause, clause.pattern,
                                                 BoundNames(row_scope, state.bound_before), choices)
                            : std::nullopt;
  // After the pins: their values are evaluated before any match is made.
  row_scope.set_entity_row(thin);
  if (const int slot = lone_thin_start(clause, optional, row, BoundNames(row_scope, state.bound_before), thin, choices);
      slot >= 0) {
    // A lone new node that goes thin: each passing store node fills its
    // slot and goes to the WHERE and the sink, the filters asked once.
    const auto at = static_cast<std::size_t>(slot);
    const ast::NodePattern& start = std::get<ast::PatternChain>(clause.pattern.parts[0].element.node).start;
    const bool prefetch = thin->plan->reads_slot(static_cast<std::uint32_t>(slot));
    // With a thin sink: once the first row went the usual way, a sink that
    // takes thin rows gets the rest without a row built or handed on.
    ThinRowSink* direct = nullptr;
    bool asked = state.thin_sink == nullptr;
    auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
      thin->bind_node(at, node);
      const std::optional<bool> verdict = thin->verdict();
      if (verdict && !*verdict) return {};
      if (direct != nullptr && (!clause.where_clause || verdict.value_or(false))) return direct->take_thin_row(*thin);
      auto r = take(Record{}, verdict.value_or(false));
      if (r && kept && !asked) {
        asked = true;
        if (state.thin_sink->takes_thin_rows(*thin)) direct = state.thin_sink;
      }
      return r;
    };
    return for_each_start_node(env, start, row_scope, pins, nullptr, on_node, prefetch);
  }
  // The WHERE sees each match in a scope of its own (the loop scope with the
  // match, which holds the row, on top): the matcher keeps reading
  // `row_scope` for the row's bound variables while later matches of the
  // same row are still being found, so a match's bindings must never land
  // there.
  // A match is an empty record only where its variables all went thin.
  // A lone node the start filters showed passing needs no WHERE.
  const bool lone_start = start_filter != nullptr && choices.start_verdicts && clause.pattern.parts.size() == 1 &&
                          clause.pattern.parts[0].element.kind() == ast::PatternElement::Kind::Chain &&
                          std::get<ast::PatternChain>(clause.pattern.parts[0].element.node).chain.empty();
  // The matcher may tell that a match meets the WHERE (hand_on).
  auto take_plain = [&](Record&& match, bool meets_where = false) {
    return take(std::move(match), meets_where || (lone_start && start_filter->accepted()));
  };
  // Conjuncts of one part checked on its matches before the join.
  const auto part_filters = clause.where_clause && !optional && thin == nullptr
                                ? plan_part_filters(*clause.where_clause, clause.pattern, row_scope, choices,
                                                    state.bound_before)
                                : std::nullopt;
  // A match binds every part: a part without matches leaves the pattern
  // without one, and unmatched() alone tells the row without matches (with
  // an entity row a match may be an empty record).
  auto matched = match_pattern_each(env, clause.pattern, row_scope, take_plain, pins, thin,
                                    start_filter, equality ? &*equality : state.equality,
                                    part_filters ? &*part_filters : nullptr,
                                    clause.where_clause ? &*clause.where_clause : nullptr, &state.chains);
  if (!matched) return matched;
  return unmatched();
}

// MATCH (optional false) or OPTIONAL MATCH (optional true) over `records`:
// every output row, in order.
template <MatchEnv E>
QueryResultOr<Records> execute_match_with(const E& env, const ast::MatchClause& clause, const Scope& scope,
                                          bool optional, Records records) {
  const std::vector<std::string> variables = optional ? pattern_variables(clause.pattern) : std::vector<std::string>{};
  MatchRowState<E> state;
  Records out;
  auto sink = [&](Record row) -> QueryResultOr<void> {
    out.push_back(std::move(row));
    return {};
  };
  for (Record& row : records) {
    if (auto r = match_row(env, clause, scope, optional, variables, std::move(row), sink, state); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  return out;
}

}  // namespace vyn
