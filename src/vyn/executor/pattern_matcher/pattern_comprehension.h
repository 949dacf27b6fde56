// evaluate_pattern_comprehension: [chain WHERE w | projection] by the chain
// walker, where that gives the plain evaluation's list and errors; both
// hand their matches to a collecting Apply (operators/apply.h), which
// evaluates the WHERE and the projection on each and makes the list.
//
// The plain evaluation matches the whole pattern into records, then
// evaluates the WHERE and the projection on each in order. The walk visits
// the same matches in the same order on store slots and
//   - drops a partial or complete match as soon as the WHERE's leading
//     comparisons on the chain's new variables are false on the store
//     records (StartFilter / the entity row's filters);
//   - builds only the variables the WHERE and the projection read whole:
//     one read only as `v.key` stays a store record in an entity row
//     (plan_comprehension_reads), and its reads are answered from it.
// It is taken only where the order of errors cannot change: the pattern is
// one chain of single hops without a path variable (but for a size() that
// only counts), its variables but the start new, its property maps literals
// (matching, which the plain evaluation finishes before any WHERE is
// evaluated, cannot fail). A start the rows hold as a store record
// (ThinComprehensionStarts) is walked from its id.
//
// The plan is made at the first evaluation and kept for the statement
// (SubqueryPlans) while the row's scope binds the same names and the node
// is the one it was made for (its stamp), with the
// walker of its first walk and that walker's entity row (ChainCacheSlot).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/operators/apply.h"
#include "vyn/executor/pattern_matcher/pattern_matcher.h"
#include "vyn/executor/subquery_plans.h"

namespace vyn {

struct ComprehensionWalkPlan {
  bool walk = false;                    // false: the plain evaluation
  std::optional<EntityReadPlan> reads;  // the variables that stay store records
  std::optional<StartFilter> filter;    // the WHERE's filters when none does
  ScopeAssumptions assumed;
  // The stamp of the node the plan was made for: `reads` names the node's
  // property reads by address, which a copy at the same address does not share.
  std::uint64_t node = 0;
  std::optional<EntityRow> entities;  // over `reads`, for the kept walker
  match_detail::ChainCacheSlot kept;  // the walker, made at the first walk
  // A plan of size(): whether it counts the matches (comprehension_counts)
  // rather than weighing each item.
  bool counts = false;
  // Read on each row by their places in the scope: the variables whose
  // Null binding leaves no match, and the chain's start.
  NullBoundNames nulls = {};
  std::optional<ScopeName> start = {};
};

// Whether size() of `c` may count its matches instead of listing them (rule
// ComprehensionCount): every item of the list would be one entity of the
// chain, its path (ComprehensionSizes) or one literal that is not a string,
// each weighing one unit of the list's cap, and none of them can fail.
inline bool comprehension_counts(const ast::PatternComprehension& c, const EngineChoices& choices) {
  const ast::Expression& projection = ast::unparenthesized(*c.projection);
  if (const auto* literal = projection.get_if<ast::Literal>()) return literal->kind() != ast::Literal::Kind::String;
  const auto* variable = projection.get_if<ast::Variable>();
  if (variable == nullptr || c.pattern.parts.size() != 1) return false;
  if (c.variable && *c.variable == variable->name) return choices.comprehension_sizes;
  const ast::PatternChain& chain = c.pattern.parts.front().element.innermost_chain();
  auto names = [&](const std::optional<std::string>& v) { return v && *v == variable->name; };
  if (names(chain.start.variable)) return true;
  return std::ranges::any_of(chain.chain, [&](const ast::PatternStep& step) {
    return names(step.relationship.variable) || names(step.node.variable);
  });
}

// `counting`: the plan of size() of the comprehension, which reads only the
// WHERE (the projection is not evaluated). A path variable is taken only
// there, without WHERE: nothing reads the path.
template <MatchEnv E>
ComprehensionWalkPlan plan_comprehension_walk(const Symbols& names, const EngineChoices& choices,
                                              const ast::PatternComprehension& c, const BoundNames& bound,
                                              bool counting = false) {
  ComprehensionWalkPlan plan{false, std::nullopt, std::nullopt, ScopeAssumptions(names.size()), c.stamp.id(),
                             std::nullopt, {}};
  const ast::Pattern& pattern = c.pattern;
  if ((c.variable && (!counting || c.filter)) || pattern.parts.size() != 1 || pattern.parts.front().variable ||
      pattern.parts.front().element.kind() != ast::PatternElement::Kind::Chain) {
    return plan;
  }
  const auto& chain = std::get<ast::PatternChain>(pattern.parts.front().element.node);
  const ast::Expression* where = c.filter ? c.filter.get() : nullptr;
  note_part_names(plan.assumed, bound, pattern.parts.front(), {where, c.projection.get()});
  if (c.variable) plan.assumed.note(bound, *c.variable);
  if (!match_detail::ChainWalker<E>::applies(choices, chain, bound) || !match_detail::chain_maps_cannot_fail(chain) ||
      (c.variable && bound.has(*c.variable))) {
    return plan;
  }
  plan.nulls = NullBoundNames(pattern);
  if (chain.start.variable) plan.start.emplace(*chain.start.variable);
  if (counting && where == nullptr) {
    plan.walk = true;  // only counts: no variable is built
    return plan;
  }
  if (choices.thin_reads) {
    plan.reads = plan_comprehension_reads(names, choices, chain, where, counting ? *where : *c.projection, bound);
  }
  if (!plan.reads && where != nullptr && choices.start_filters) {
    plan.filter = StartFilter::plan(names, choices, pattern, where, bound);
  }
  plan.walk = true;
  return plan;
}

namespace match_detail {

// The weight fn::size_units gives the value a stored property reads as
// (nullptr: a missing key, read as Null).
inline std::size_t stored_size_units(const PropertyValue* v) {
  if (v == nullptr) return 1;
  switch (v->kind()) {
    case PropertyKind::String: return 1 + v->as_string().size() / (fn::kMaxTextResult / fn::kMaxListResult);
    case PropertyKind::List: return 1 + v->as_list().size();
    case PropertyKind::Map: return 1 + v->as_map().size();
    default: return 1;
  }
}

// A match of the walk as an inner row of the Apply: its record made at
// once (which fills the entity row's slots the verdicts read), bound over
// the outer row's scope only when read.
template <class Walker>
class WalkedRow {
 public:
  WalkedRow(Walker& walker, const Record& start, std::optional<RowScope>& row_scope, const Scope& outer,
            EntityRow* thin, const EntityRead* weighed)
      : walker_(walker), row_scope_(row_scope), outer_(outer), thin_(thin), weighed_(weighed),
        match_(walker.record(start)) {}
  const Scope& scope() {
    if (inner_ == nullptr) {
      if (!row_scope_) row_scope_.emplace(outer_);
      inner_ = thin_ != nullptr ? &row_scope_->bind(match_, thin_) : &row_scope_->bind(match_);
    }
    return *inner_;
  }
  // The filters tell false or true where they can.
  std::optional<bool> verdict() { return thin_ != nullptr ? thin_->verdict() : walker_.verdict(); }
  std::optional<std::size_t> weight() const {
    if (weighed_ == nullptr) return std::nullopt;
    const RecordProperties* props = thin_->slots[weighed_->slot];
    if (props == nullptr) return std::nullopt;
    return stored_size_units(weighed_->key ? props->find(*weighed_->key) : nullptr);
  }

 private:
  Walker& walker_;
  std::optional<RowScope>& row_scope_;
  const Scope& outer_;
  EntityRow* thin_;
  const EntityRead* weighed_;
  Record match_;
  const Scope* inner_ = nullptr;
};

// The comprehension's list (`sized` false) or its size(), or none when the
// plain evaluation must give it. A variable of the pattern bound to Null
// matches nothing: an empty list, a size of 0.
template <MatchableGraph G>
std::optional<QueryResultOr<Value>> walk_comprehension(const EvalEnv<G>& env, const ast::PatternComprehension& c,
                                                       const Scope& scope, bool sized) {
  const EngineChoices& choices = env.functions.choices();
  if (!choices.comprehension_walk) return std::nullopt;
  // Named through match_env_of: this header may be read before the adapter's.
  const auto match_env = match_env_of(env);
  using E = std::remove_cvref_t<decltype(match_env)>;
  const G& g = env.graph;
  const Symbols& names = g.symbols();
  std::optional<ComprehensionWalkPlan> local;
  // The plan of size() is kept by the projection's node: one plan type per node.
  const void* key = sized ? static_cast<const void*>(c.projection.get()) : static_cast<const void*>(&c);
  ComprehensionWalkPlan& plan = SubqueryPlans::get<ComprehensionWalkPlan>(
      env.functions.subquery_plans(), local, key,
      [&](const ComprehensionWalkPlan& kept) {
        return kept.node == c.stamp.id() && kept.assumed.hold(scope, names.size());
      },
      [&] {
        const bool counts = sized && comprehension_counts(c, choices);
        if (sized && !counts && !choices.comprehension_sizes) {
          ComprehensionWalkPlan plain;  // the list is made
          plain.assumed = ScopeAssumptions(names.size());
          plain.node = c.stamp.id();
          return plain;
        }
        ComprehensionWalkPlan made = plan_comprehension_walk<E>(names, choices, c, scope, counts);
        made.counts = counts;
        return made;
      });
  if (!plan.walk) return std::nullopt;
  const ops::Collecting mode = !sized ? ops::Collecting::List
                               : plan.counts ? ops::Collecting::Count
                                             : ops::Collecting::Size;
  const bool counting = plan.counts;
  if (plan.nulls.any(scope)) return mode == ops::Collecting::List ? Value::list(ValueList{}) : Value::integer(0);
  const auto& chain = std::get<ast::PatternChain>(c.pattern.parts.front().element.node);

  // The kept walker and the plan's entity row, or a walker and row of this
  // walk's own while the kept one walks.
  if (plan.reads && !plan.entities) plan.entities.emplace(&*plan.reads);
  EntityRow* thin = plan.entities ? &*plan.entities : nullptr;
  std::optional<EntityRow> own_entities;
  std::unique_ptr<ChainCache<E>> own;
  ChainCache<E>& cache = plan.kept.get<E>().free_or(own);
  if (own && plan.reads) thin = &own_entities.emplace(&*plan.reads);
  StartFilter* filter = thin == nullptr && plan.filter ? &*plan.filter : nullptr;
  ChainWalker<E>& walker = cache.walker(match_env, chain, nullptr, thin, filter, false, [&](ChainWalker<E>& made) {
    if (!keeps_working_bindings(match_env, c.pattern.parts.front())) made.drop_working_bindings();
    if (counting && !c.filter) made.only_counts();
    // Over a store the statement does not change, and filters that take
    // nothing of the outer row: what the walker learns of a node (whether
    // it passes the filters of its step) holds for every row the
    // comprehension is asked on.
    if (env.functions.store_fixed() && thin != nullptr && thin->plan->row_operands.empty()) made.keep_node_sets();
  });
  if (thin != nullptr) std::ranges::fill(thin->slots, nullptr);
  typename ChainCache<E>::Walking walking(cache);
  // The projection's read weighed on the stored value (Size), if any.
  const EntityRead* weighed = nullptr;
  if (mode == ops::Collecting::Size && thin != nullptr) {
    const auto* access = ast::unparenthesized(*c.projection).get_if<ast::PropertyAccess>();
    for (const EntityRead& r : thin->plan->reads) {
      if (access != nullptr && r.access == access && r.direct) weighed = &r;
    }
  }
  auto apply = ops::Apply<G>::collect(env, c.filter.get(), *c.projection, mode, "pattern comprehension");
  // Made at the first match that is evaluated: a walk that only counts needs none.
  std::optional<RowScope> row_scope;
  Record start;
  auto leaf = [&]() -> QueryResultOr<void> {
    // Each item weighs one unit (comprehension_counts).
    if (counting && !c.filter) return apply.rows(1).transform([](bool) {});
    WalkedRow<match_detail::ChainWalker<E>> row(walker, start, row_scope, scope, thin, weighed);
    return apply.row(row).transform([](bool) {});
  };
  auto done = [&](QueryResultOr<void> r) -> QueryResultOr<Value> {
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(apply).collected();
  };
  // From a start node known by id: the adjacency entries counted where
  // that gives the matches (HopCounts), else the walk.
  auto from = [&](NodeId id) -> QueryResultOr<Value> {
    if (counting && !c.filter) {
      if (const auto n = walker.count_hops(id)) return done(apply.rows(*n).transform([](bool) {}));
    }
    return done(walker.walk(id, leaf));
  };
  // The common correlated form: a bound start without labels or properties
  // (the scope holds its binding; the records need not repeat it).
  const ast::NodePattern& first = chain.start;
  if (first.variable && first.labels.empty() && !first.properties) {
    if (const Value* bound = scope.lookup(*plan.start)) {
      if (!bound->is_node()) return done({});
      return from(bound->as_node().id);
    }
    // A node the rows hold thin (ThinComprehensionStarts) is walked from its id.
    if (const std::optional<NodeId> id = thin_start(scope, thin_subquery(scope, &c))) return from(*id);
  }
  return done(walk_starts(match_env, chain, scope, {}, walker, start, leaf, thin, filter, /*reject_starts=*/true));
}

}  // namespace match_detail

// The comprehension's list on the row `scope` holds: walked where the walk
// gives it, else its pattern matched (with a start the row holds thin
// built first) and the matches collected.
template <MatchableGraph G>
QueryResultOr<Value> evaluate_pattern_comprehension(const EvalEnv<G>& env, const ast::PatternComprehension& c,
                                                    const Scope& scope) {
  if (auto walked = match_detail::walk_comprehension(env, c, scope, /*sized=*/false)) return std::move(*walked);
  // A variable bound to Null matches nothing.
  if (binds_null(c.pattern, scope)) return Value::list(ValueList{});
  // The matcher finds the start by name: one the row holds thin is built
  // from its record.
  Record built;
  if (const auto* thin = match_detail::thin_subquery(scope, &c)) {
    if (auto r = match_detail::build_held(env.graph, *scope.entity_row(), thin->start, built); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  std::optional<Scope> with_start;
  const Scope& over = built.empty() ? scope : with_start.emplace(scope.for_row(built));
  QueryResultOr<Records> matches;
  if (c.variable && !c.pattern.parts.empty()) {
    ast::Pattern with_path = c.pattern;
    with_path.parts.front().variable = c.variable;
    matches = match_pattern(env, with_path, over);
  } else {
    matches = match_pattern(env, c.pattern, over);
  }
  if (!matches) return std::unexpected(std::move(matches.error()));
  auto apply = ops::Apply<G>::collect(env, c.filter.get(), *c.projection, ops::Collecting::List,
                                      "pattern comprehension");
  if (auto r = apply.records(*matches, over); !r) return std::unexpected(std::move(r.error()));
  return std::move(apply).collected();
}

// size() of the comprehension, counted by the walk without building its
// list (rules ComprehensionCount, ComprehensionSizes), or none when the
// list must be made.
template <MatchableGraph G>
std::optional<QueryResultOr<Value>> count_pattern_comprehension(const EvalEnv<G>& env,
                                                                const ast::PatternComprehension& c,
                                                                const Scope& scope) {
  if (!env.functions.choices().comprehension_count) return std::nullopt;
  if (auto walked = match_detail::walk_comprehension(env, c, scope, /*sized=*/true)) return walked;
  // A variable bound to Null matches nothing (the walk tells it itself).
  if (binds_null(c.pattern, scope)) return QueryResultOr<Value>(Value::integer(0));
  return std::nullopt;
}

}  // namespace vyn
