// The starts of a chain, in match_start_node's order, as store nodes or
// start records, and the walker's walks from each (walk_starts).
#pragma once

#include "vyn/executor/pattern_matcher/chain_walker.h"

namespace vyn::match_detail {

// Whether an equality pin of the caller's WHERE names `variable`: it
// starts from a few nodes.
inline bool pinned_start(std::span<const StartNodePin> pins, const std::optional<std::string>& variable) {
  return variable && std::ranges::any_of(pins, [&](const StartNodePin& pin) {
           return pin.variable == *variable && pin.compare == ast::BinaryOperator::Equal;
         });
}

// Rule BoundEndStarts: where the scope leaves the start of `chain` new and
// binds a later node of it to a node of the store, the starts that may
// reach that node, found by walking back from it against each step's
// direction and types (each once, in no order): a walk from any other
// start makes no match. None where no later node is bound so, a step up to
// it is not a single hop or names a variable the scope binds to other than
// a node (matching from a start passed over could fail there), matching
// the chain may fail, the starts are walked in another order (an index
// walk for ORDER BY), or walking back reads more entries than a quarter of
// the starts the scan would take.
//
// `walker` (nullptr: none), the walker of the chain for this scope: told
// the nodes of each step before the bound node's that reach it (its
// within_reach()) as each level is found, so that a walk takes no other
// (a level found is whole, so it holds even where the walk back then
// stops for its budget).
template <MatchEnv E>
std::optional<std::vector<SlotIndex>> starts_reaching_bound(const E& env, const ast::PatternChain& chain,
                                                            const Scope& scope, std::span<const StartNodePin> pins,
                                                            ChainWalker<E>* walker = nullptr) {
  if (!env.choices().bound_end_starts || !chain_maps_cannot_fail(chain)) return std::nullopt;
  if constexpr (requires { env.order; }) {
    if (env.order != nullptr && env.order->start == &chain.start) return std::nullopt;
  }
  const auto& g = env.graph();
  std::size_t steps = 0;  // the steps up to the bound node
  SlotIndex bound_at = NO_SLOT;
  while (bound_at == NO_SLOT && steps < chain.chain.size()) {
    const ast::PatternStep& step = chain.chain[steps++];
    const auto& r = step.relationship.variable;
    if (step.relationship.length || (r && scope.lookup(*r) != nullptr)) return std::nullopt;
    const Value* bound = step.node.variable ? scope.lookup(*step.node.variable) : nullptr;
    if (bound == nullptr) continue;
    if (!bound->is_node()) return std::nullopt;
    bound_at = g.node_slot(bound->as_node().id);
    if (bound_at == NO_SLOT) return std::nullopt;
  }
  if (bound_at == NO_SLOT) return std::nullopt;
  double budget = estimates::start_rows(g, chain.start, pinned_start(pins, chain.start.variable), 0) / 4;
  std::vector<SlotIndex> frontier{bound_at}, before;
  for (std::size_t j = steps; j-- > 0;) {
    using D = ast::RelationshipDirection;
    const D direction = chain.chain[j].relationship.direction;
    const RelationshipTest<E> types(env, chain.chain[j].relationship);
    auto take = [&](const auto& list) {
      budget -= static_cast<double>(list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (types.type_ok(SymbolId{list[i].tag})) before.push_back(list[i].other);
      }
    };
    before.clear();
    for (const SlotIndex at : frontier) {
      // A step a -> b leaves a on b's in-list; a <- b on its out-list.
      if (direction != D::Incoming) take(g.in_adjacency(at));
      if (direction != D::Outgoing) take(g.out_adjacency(at));
      if (budget < 0) return std::nullopt;
    }
    std::ranges::sort(before);
    before.erase(std::ranges::unique(before).begin(), before.end());
    std::swap(frontier, before);
    // The nodes that reach the bound node through steps j on: step j-1's.
    if (j != 0 && walker != nullptr) walker->within_reach(j - 1, frontier);
  }
  return frontier;
}

// The starts of a chain in match_start_node's order: `on_node` receives the
// passing store nodes when the scope leaves the start variable unbound,
// walked without gathering; `on_record` receives the record of a bound start.
// `start_test`: the start's NodeTest made before (ChainCache), or nullptr.
template <MatchEnv E, class OnNode, class OnRecord>
QueryResultOr<void> for_each_start(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                   std::span<const StartNodePin> pins, OnNode& on_node, OnRecord& on_record,
                                   bool prefetch = false, const NodeTest<E>* start_test = nullptr,
                                   ChainWalker<E>* walker = nullptr) {
  const ast::NodePattern& pattern = chain.start;
  const ast::RelationshipPattern* first = chain.chain.empty() ? nullptr : &chain.chain.front().relationship;
  if (pattern.variable && scope.lookup(*pattern.variable) != nullptr) {
    auto records = match_start_node(env, pattern, scope, pins, first, start_test);
    if (!records) return std::unexpected(std::move(records.error()));
    for (Record& r : *records) {
      if (auto done = on_record(std::move(r)); !done) return done;
    }
    return {};
  }
  auto among = starts_reaching_bound(env, chain, scope, pins, walker);
  return for_each_start_node(env, pattern, scope, pins, first, on_node, prefetch, start_test,
                             among ? &*among : nullptr);
}

// The entry of the EXISTS subquery, pattern predicate or pattern
// comprehension `node` in the plan of the row `scope` holds
// (EntityReadPlan::thin_subqueries), or nullptr.
inline const EntityReadPlan::ThinSubquery* thin_subquery(const Scope& scope, const void* node) {
  const EntityRow* row = scope.entity_row();
  return row != nullptr && row->plan != nullptr ? row->plan->thin_subquery(node) : nullptr;
}

// `slot` where the row holds a record there, else -1 (an OPTIONAL MATCH
// without a match binds its variables to Null by name).
inline int held(const EntityRow& row, int slot) {
  const auto at = static_cast<std::size_t>(slot);
  return slot >= 0 && row.slots[at] != nullptr && row.id_at[at] != nullptr ? slot : -1;
}

// The id of the node the row `scope` holds for the walk's start of `thin`
// (its plan's entry, or nullptr), if it holds one.
inline std::optional<NodeId> thin_start(const Scope& scope, const EntityReadPlan::ThinSubquery* thin) {
  const int slot = thin != nullptr ? held(*scope.entity_row(), thin->start) : -1;
  if (slot < 0) return std::nullopt;
  return static_cast<NodeId>(scope.entity_row()->id(static_cast<std::size_t>(slot)));
}

// Binds in `built` the variable the entity row `row` holds in `slot` to its
// value, built from the record (nothing where it holds none there): for a
// matcher that finds the variable by name.
template <GraphReads G>
QueryResultOr<void> build_held(const G& g, const EntityRow& row, int slot, Record& built) {
  if (held(row, slot) < 0) return {};
  const auto at = static_cast<std::size_t>(slot);
  auto value = stored_entity_value(g, row.id(at), row.plan->relationship[at] != 0);
  if (!value) return std::unexpected(std::move(value.error()));
  built.insert(row.plan->variables[at], std::move(*value));
  return {};
}

// The start record of `node` under an entity row: a thin start variable
// fills its slot, any other is bound whole; no hidden bindings.
template <GraphBackend G>
Record thin_start_record(const G& g, const std::optional<std::string>& variable, int slot, EntityRow& thin,
                         const NodeRecord& node) {
  Record r;
  if (slot >= 0) {
    thin.bind_node(static_cast<std::size_t>(slot), node);
  } else if (variable) {
    r.insert(*variable, Value(make_node_value(g, node)));
  }
  return r;
}

// Whether the filters reject every match from the start just put into
// `slot` of `thin`: with only the start known they tell "false" only where
// they tell it for each of its matches (the filters run in the WHERE's
// order, and one they cannot read yet stops them).
inline bool starts_rejected(EntityRow& thin, int slot) {
  if (thin.plan->filters.empty()) return false;
  for (std::size_t i = 0; i < thin.slots.size(); ++i) {
    if (i != static_cast<std::size_t>(slot)) thin.slots[i] = nullptr;
  }
  return thin.rejects();
}

// The start records of a chain, handed to `fn` one at a time in
// match_start_node's order. With an entity row (`thin`) a thin start
// variable fills its slot instead of a binding, no hidden binding is made
// (nothing after the match reads them), and a start its filters reject
// is skipped.
template <MatchEnv E, class Fn>
QueryResultOr<void> for_each_start_record(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                          std::span<const StartNodePin> pins, Fn& fn, EntityRow* thin = nullptr,
                                          StartFilter* filter = nullptr, bool working = true,
                                          const NodeTest<E>* start_test = nullptr) {
  if (thin != nullptr) {
    const auto& variable = chain.start.variable;
    const int slot = variable ? thin->plan->slot_of(*variable) : -1;
    auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
      // The filters look at the slot only: most starts fail before any record is made.
      if (slot >= 0) thin->bind_node(static_cast<std::size_t>(slot), node);
      if (thin->rejects()) return {};
      return fn(thin_start_record(env.graph(), variable, slot, *thin, node));
    };
    const bool reads = chain.start.properties.has_value() || (slot < 0 && variable.has_value()) ||
                       (slot >= 0 && thin->plan->reads_slot(static_cast<std::uint32_t>(slot)));
    return for_each_start(env, chain, scope, pins, on_node, fn, reads, start_test);
  }
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (filter != nullptr && filter->rejects(node)) return {};
    Value value(make_node_value(env.graph(), node));
    if (working) return fn(start_record(chain.start.variable, std::move(value)));
    Record r;
    if (chain.start.variable) r.insert(*chain.start.variable, std::move(value));
    return fn(std::move(r));
  };
  const bool reads = chain.start.properties.has_value() || chain.start.variable.has_value() || filter != nullptr;
  return for_each_start(env, chain, scope, pins, on_node, fn, reads, start_test);
}

// The walker's starts that may make a match (ChainWalker::
// keep_reaching_starts), looked for before the first start is walked.
template <MatchEnv E>
QueryResultOr<void> keep_reaching_starts(ChainWalker<E>& walker, const E& env, const ast::PatternChain& chain,
                                         const Scope& scope, std::span<const StartNodePin> pins) {
  if (!env.choices().far_end_starts || (chain.start.variable && scope.lookup(*chain.start.variable) != nullptr)) {
    return {};
  }
  return walker.keep_reaching_starts(
      estimates::start_rows(env.graph(), chain.start, pinned_start(pins, chain.start.variable), 0));
}

// Walks `walker` from each start of `chain` in match_start_node's order,
// the start's record in `start` while leaf() runs (see walk()). With an
// entity row (`thin`) a thin start variable fills its slot instead of a
// binding, and where `reject_starts` a start the row's filters reject for
// every match (starts_rejected) is not walked; without one, a start
// `filter` rejects is not. Starts the walker's reaching starts leave out
// are passed over.
template <MatchEnv E, class Leaf>
QueryResultOr<void> walk_starts(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                std::span<const StartNodePin> pins, ChainWalker<E>& walker, Record& start, Leaf& leaf,
                                EntityRow* thin, StartFilter* filter, bool reject_starts,
                                const NodeTest<E>* start_test = nullptr) {
  const auto& variable = chain.start.variable;
  const int slot = thin != nullptr && variable ? thin->plan->slot_of(*variable) : -1;
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!among_starts(env.graph(), walker.reaching_starts(), node.id)) return {};
    if (thin != nullptr) {
      start = thin_start_record(env.graph(), variable, slot, *thin, node);
      if (slot >= 0 && reject_starts && starts_rejected(*thin, slot)) return {};
    } else {
      if (filter != nullptr && filter->rejects(node)) return {};
      start = start_record(variable, Value(make_node_value(env.graph(), node)));
    }
    return walker.walk(node.id, leaf);
  };
  auto on_record = [&](Record bound) -> QueryResultOr<void> {
    start = std::move(bound);
    return walker.walk(start, leaf);
  };
  const bool prefetch = thin != nullptr ? slot >= 0 && thin->plan->reads_slot(static_cast<std::uint32_t>(slot))
                                        : chain.start.properties || variable || filter != nullptr;
  return for_each_start(env, chain, scope, pins, on_node, on_record, prefetch, start_test, &walker);
}

}  // namespace vyn::match_detail
