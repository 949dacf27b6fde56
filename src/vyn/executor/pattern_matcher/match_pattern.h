// match_pattern_with: every way a Pattern (comma-separated parts) matches the
// store, as records binding the pattern's variables and the hidden bindings.
//
// Each part is matched on its own in the caller's scope (a later part does
// not see an earlier part's bindings) and joined with the records so far
// (join_records, left-major). A later part starting at a node the earlier
// parts bind is matched from each earlier record instead where the
// estimates (estimates.h) find that cheaper; one matched alone makes only
// its matches at the nodes the earlier records bind to the nodes it
// shares with them, and the WHERE's conjuncts on its own variables drop
// its matches while they are made. The rows and their order are the same
// every way. A chain starts from match_start_node (chain_starts.h) and is
// extended step by step: by the chain walker (chain_walker.h) where it
// takes the chain, else by one Expander per step (expand.h, which also
// expands variable-length steps); a path variable is built from the hidden
// bindings. Several parts may be joined on store slots (slot_join.h).
// A match binds every part: a part without matches ends the match with no
// records. The first error ends the match.
//
// pattern_variables: the names a pattern binds (path, node and relationship
// variables in pattern order, repeats kept), for the Null filling of
// OPTIONAL MATCH.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vyn/executor/pattern_matcher/join.h"
#include "vyn/executor/pattern_matcher/shortest_path.h"
#include "vyn/executor/pattern_matcher/slot_join.h"

namespace vyn {

inline std::vector<std::string> pattern_variables(const ast::Pattern& pattern) {
  std::vector<std::string> names;
  ast::for_each_pattern_variable(pattern, [&](const std::string& v) { names.push_back(v); });
  return names;
}

namespace match_detail {

// The path of a chain match, from its hidden bindings.
template <GraphReads G>
std::optional<PathValue> chain_path(const G& g, const ast::PatternChain& chain, const Record& record) {
  PathValue path;
  if (chain.chain.empty()) {
    const Value* node = record.get(kLastNode);
    if (node == nullptr || !node->is_node()) node = chain.start.variable ? record.get(*chain.start.variable) : nullptr;
    if (node == nullptr || !node->is_node()) return std::nullopt;
    path.nodes.push_back(node->as_node());
    return path;
  }
  const Value* first = chain.start.variable ? record.get(*chain.start.variable) : record.get(kPathStartNode);
  if (first == nullptr || !first->is_node()) return std::nullopt;
  path.nodes.push_back(first->as_node());
  NodeId at = first->as_node().id;
  if (const Value* rels = record.get(kPathRelationships); rels != nullptr && rels->is_list()) {
    for (const Value& v : rels->as_list()) {
      if (!v.is_relationship()) continue;
      const RelationshipValue& r = v.as_relationship();
      at = at == r.start_node_id ? r.end_node_id : r.start_node_id;
      if (const NodeRecord* n = g.get_node(at)) {
        path.nodes.push_back(make_node_value(g, *n));
      } else {
        NodeValue missing;
        missing.id = at;
        path.nodes.push_back(std::move(missing));
      }
      path.relationships.push_back(r);
    }
  }
  return path;
}

// The matches of a chain of at least one step through one Expander per
// step, depth first: the partial matches of every step keep their
// parents' order, so extending each one to the end before the next yields
// the order in which matching one step after the other for all partial
// matches would list them. Each expander hands its extensions out one at a
// time (Expander::next), so no more than one partial match per step is
// held, and a variable-length step holds no found path. `each(Record&)`
// gets every match, built only where `building` (else it only counts them).
template <MatchEnv E, class Each>
QueryResultOr<void> expand_depth_first(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                       std::span<const StartNodePin> pins, Each& each, bool building,
                                       StartFilter* filter = nullptr) {
  const std::size_t steps = chain.chain.size();
  // The relationships bound by later steps, per step: a step's expansion
  // leaves them to the step that binds them.
  std::vector<RelationshipIdSet> excluded(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    for (std::size_t j = i + 1; j < steps; ++j) {
      const auto& variable = chain.chain[j].relationship.variable;
      if (!variable) continue;
      if (const Value* v = scope.lookup(*variable); v != nullptr && v->is_relationship()) {
        excluded[i].insert(v->as_relationship().id);
      }
    }
  }
  std::vector<Expander<E>> expanders;
  expanders.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    expanders.emplace_back(env, chain.chain[i].relationship, chain.chain[i].node, scope, excluded[i]);
  }
  auto from_start = [&](Record start) -> QueryResultOr<void> {
    // expanders[depth] extends the partial match it was opened on.
    expanders[0].open(start, building || steps > 1);
    std::size_t depth = 0;
    for (;;) {
      auto made = expanders[depth].next();
      if (!made) return std::unexpected(std::move(made.error()));
      Record* record = *made;
      if (record == nullptr) {
        if (depth == 0) return {};
        --depth;
        continue;
      }
      if (depth + 1 == steps) {
        if (auto r = each(*record); !r) return r;
        continue;
      }
      ++depth;
      expanders[depth].open(*record, building || depth + 1 < steps);
    }
  };
  return for_each_start_record(env, chain, scope, pins, from_start, nullptr, filter);
}

// Streams the matches of a single chain to `sink` one at a time, depth
// first: for each start in match_start_node's order, its extensions in the
// order each step's expander finds them (the walker, or
// expand_depth_first).
template <MatchEnv E, class Sink>
QueryResultOr<void> stream_chain(const E& env, const ast::PatternPart& part, const ast::PatternChain& chain,
                                 const Scope& scope, std::span<const StartNodePin> pins, Sink& sink,
                                 EntityRow* thin = nullptr, StartFilter* filter = nullptr,
                                 ChainCache<E>* cache = nullptr) {
  auto emit = [&](Record& record) -> QueryResultOr<void> {
    if (part.variable) {
      if (auto path = chain_path(env.graph(), chain, record)) record.insert(*part.variable, Value(std::move(*path)));
    }
    return sink(std::move(record));
  };
  const NodeTest<E>* start_test = cache != nullptr ? &cache->start_test(env, chain) : nullptr;
  std::optional<ChainWalker<E>> own;
  auto make_walker = [&](StartFilter* f) -> ChainWalker<E>& {
    if (cache != nullptr && f == nullptr) return cache->walker(env, chain, &scope, thin, nullptr, true, [](auto&) {});
    return own.emplace(env, chain, scope, thin, f);
  };
  // With an entity row the start comes as a store node (the planner took
  // only new variables, and nodes the row binds that a step closes on).
  if (ChainWalker<E>::applies(env.choices(), chain, scope, /*closing=*/true)) {
    ChainWalker<E>& walker = make_walker(thin != nullptr ? nullptr : filter);
    if (thin == nullptr && !keeps_working_bindings(env, part)) walker.drop_working_bindings();
    // The store stays as it is while a pattern is matched.
    walker.keep_node_sets();
    if (auto kept = keep_reaching_starts(walker, env, chain, scope, pins); !kept) return kept;
    Record start;
    auto hand = [&](Record&& done, bool accepted) {
      thin->passed = accepted;
      auto handed = emit(done);
      thin->passed = false;
      return handed;
    };
    // Without an entity row the walk's pruning already dropped what the
    // filters show false.
    auto leaf = [&]() -> QueryResultOr<void> {
      if (thin != nullptr) return walker.hand_match(start, hand);
      Record done = walker.record(start);
      return emit(done);
    };
    return walk_starts(env, chain, scope, pins, walker, start, leaf, thin, filter, env.choices().start_filters,
                       start_test);
  }
  if (!chain.chain.empty()) {
    if (thin != nullptr) return std::unexpected(QueryError::internal("entity row over a chain the walker does not take"));
    return expand_depth_first(env, chain, scope, pins, emit, true, filter);
  }
  auto from_start = [&](Record start) { return emit(start); };
  return for_each_start_record(env, chain, scope, pins, from_start, thin, thin == nullptr ? filter : nullptr,
                               keeps_working_bindings(env, part), start_test);
}

// The filter of part `index` of `pattern` made of its own conjuncts
// (PartFilters), checked on its starts and partial matches while it is
// matched, where no part's matching can fail (a match it drops must not
// take a failure of a later part with it) nor read a relationship list.
template <MatchEnv E>
std::optional<StartFilter> own_filter(const E& env, const ast::Pattern& pattern, std::size_t index,
                                      const Scope& scope, const PartFilters* part_filters) {
  if (part_filters == nullptr || part_filters->by_part[index].empty()) return std::nullopt;
  for (const ast::PatternPart& part : pattern.parts) {
    if (part.element.kind() != ast::PatternElement::Kind::Chain) return std::nullopt;
    const auto& chain = std::get<ast::PatternChain>(part.element.node);
    if (!single_hops(chain) || !chain_maps_cannot_fail(chain)) return std::nullopt;
  }
  return StartFilter::plan(env.graph().symbols(), env.choices(), pattern.parts[index], part_filters->by_part[index],
                           scope);
}

}  // namespace match_detail

// Every match of `pattern`, handed to `sink` (QueryResultOr<void>(Record),
// or (Record&&, bool) to learn which matches meet the caller's `where`:
// see hand_on) one at a time in match_pattern_with's order; a sink failure
// ends the match with that failure. A single chain is matched depth first without
// gathering its matches; other patterns gather every part but the last,
// whose join hands the matches on as it makes them.
//
// `thin`: an entity row planned for this pattern (plan_entity_reads); thin
// variables fill its slots instead of being bound, and the records carry no
// hidden bindings.
template <MatchEnv E, class Sink>
QueryResultOr<void> match_pattern_each(const E& env, const ast::Pattern& pattern, const Scope& scope, Sink&& sink,
                                       std::span<const StartNodePin> pins = {},
                                       EntityRow* thin = nullptr, StartFilter* filter = nullptr,
                                       const EqualityJoinPlan* equality = nullptr,
                                       const PartFilters* part_filters = nullptr,
                                       const ast::Expression* where = nullptr,
                                       match_detail::ChainCache<E>* cache = nullptr) {
  if (pattern.parts.size() == 1 && pattern.parts[0].element.kind() == ast::PatternElement::Kind::Chain) {
    const ast::PatternPart& part = pattern.parts[0];
    return match_detail::stream_chain(env, part, std::get<ast::PatternChain>(part.element.node), scope, pins, sink,
                                      thin, filter, cache);
  }
  if (thin != nullptr) return std::unexpected(QueryError::internal("entity row over a pattern it was not planned for"));
  return match_pattern_into(env, pattern, scope, pins, equality, sink, part_filters, where);
}

// A WHERE that reads the new start of the chain alone, for
// count_from_each_start: the pins it gives the starts, the filters that
// decide it on a start's record where they can (nullptr: none), and the
// WHERE itself.
struct StartWhere {
  std::span<const StartNodePin> pins;
  StartFilter* filter = nullptr;
  const ast::Expression* where = nullptr;
};

// The number of matches from each start of `chain` (a lone node's, `lone`,
// without a path: one), in for_each_start's order, handed to
// `each(start, n)` (QueryResultOr<void>; `start` the start's record, or
// nullptr for a start the scope binds) without making the matches: the
// walker counts them, from the lengths of adjacency lists for one hop.
// False, nothing handed, where the walker does not take the chain.
// `cache`: the operator's ChainCache, kept from row to row, or nullptr.
// With `where` (the start new), a start the WHERE drops counts none: the
// WHERE is asked of a start with matches only, as each of them would ask
// it, so it fails where the first of them would.
template <MatchEnv E, class Each>
QueryResultOr<bool> count_from_each_start(const E& env, const ast::PatternChain& chain, bool lone, const Scope& scope,
                                          match_detail::ChainCache<E>* cache, Each&& each,
                                          const StartWhere* where = nullptr) {
  if (!lone && !match_detail::ChainWalker<E>::applies(env.choices(), chain, scope, /*closing=*/true)) return false;
  const NodeTest<E>* start_test = cache != nullptr ? &cache->start_test(env, chain) : nullptr;
  std::optional<match_detail::ChainWalker<E>> own;
  match_detail::ChainWalker<E>* walker = nullptr;
  if (!lone) {
    walker = cache != nullptr ? &cache->walker(env, chain, &scope, nullptr, nullptr, true, [](auto&) {})
                              : &own.emplace(env, chain, scope);
    walker->only_counts();
  }
  // Nothing changes the store while the starts are counted: whether the
  // adjacency lists give the counts is asked once.
  const bool hops = walker != nullptr && walker->counts_hops();
  auto count = [&](NodeId id) -> QueryResultOr<std::uint64_t> {
    if (walker == nullptr) return 1;
    if (hops) return walker->hops_from(id);
    return walker->count(id);
  };
  StartFilter* filter = where != nullptr ? where->filter : nullptr;
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (filter != nullptr && filter->rejects(node)) return {};
    const bool kept = where == nullptr || (filter != nullptr && filter->accepted());
    auto n = count(node.id);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n != 0 && !kept) {
      // The filters could not tell: the WHERE on the start, as its matches see it.
      Record start;
      start.insert(*chain.start.variable, Value(make_node_value(env.graph(), node)));
      auto holds = env.evaluate(*where->where, scope.for_row(start));
      if (!holds) return std::unexpected(std::move(holds.error()));
      if (!is_truthy(*holds)) return {};
    }
    return each(&node, *n);
  };
  auto on_record = [&](Record start) -> QueryResultOr<void> {
    if (where != nullptr) return std::unexpected(QueryError::internal("start counted under a WHERE bound before"));
    const Value* end = path_end_node(start);
    if (walker == nullptr || end == nullptr) return each(nullptr, walker == nullptr ? 1 : 0);
    auto n = count(end->as_node().id);
    if (!n) return std::unexpected(std::move(n.error()));
    return each(nullptr, *n);
  };
  const std::span<const StartNodePin> pins = where != nullptr ? where->pins : std::span<const StartNodePin>{};
  auto r = match_detail::for_each_start(env, chain, scope, pins, on_node, on_record, false, start_test);
  if (!r) return std::unexpected(std::move(r.error()));
  return true;
}

// The number of matches of `chain`, one hop along given types from an
// unbound node to another, read off the counts a store keeps of each
// type's relationships by the labels at their ends (rule TypeCounts):
// where every label the far node must carry is on that end of every
// relationship of those types, and so is every label of the near node but
// one at most, the matches are the relationships of those types whose
// near end carries that one (all of them without it). None where the
// store keeps no such counts or they cannot tell: a property or variable
// length to test, an undirected step (it counts a self-loop once), a
// variable the scope binds, a node variable named twice, a label without
// a bit.
template <MatchEnv E>
std::optional<std::uint64_t> stored_hop_count(const E& env, const ast::PatternChain& chain, const Scope& scope) {
  const auto& g = env.graph();
  if constexpr (!requires { g.count_end_labelled(SymbolId{}, true, std::uint64_t{}); }) {
    return std::nullopt;
  } else {
    using D = ast::RelationshipDirection;
    if (!env.choices().type_counts || chain.chain.size() != 1) return std::nullopt;
    const ast::NodePattern& near = chain.start;
    const ast::RelationshipPattern& rel = chain.chain[0].relationship;
    const ast::NodePattern& far = chain.chain[0].node;
    if (rel.direction == D::Both || rel.length || rel.properties || rel.types.empty() || near.properties ||
        far.properties) {
      return std::nullopt;
    }
    auto unbound = [&](const std::optional<std::string>& v) { return !v || scope.lookup(*v) == nullptr; };
    auto same = [](const std::optional<std::string>& x, const std::optional<std::string>& y) { return x && y && *x == *y; };
    if (!unbound(near.variable) || !unbound(rel.variable) || !unbound(far.variable) ||
        same(near.variable, far.variable) || same(rel.variable, near.variable) || same(rel.variable, far.variable)) {
      return std::nullopt;
    }
    const auto& names = g.symbols();
    std::vector<SymbolId> types;
    for (const std::string& name : rel.types) {
      const auto id = names.find(name);
      if (id && std::ranges::find(types, *id) == types.end()) types.push_back(*id);
    }
    if (types.empty()) return 0;  // no relationship has one of them
    const bool out = rel.direction == D::Outgoing;
    // The far node's labels must all be implied; of the near node's, the
    // one not implied (at most one) is counted.
    std::uint64_t near_bit = 0;
    for (const auto* node : {&far, &near}) {
      const D toward = node == &far ? rel.direction : (out ? D::Incoming : D::Outgoing);
      for (const std::string& name : node->labels) {
        const auto label = names.find(name);
        if (!label) return 0;  // no node carries it
        if (reached_nodes_have(g, *label, types, false, toward)) continue;
        const std::uint64_t bit = g.label_bit(*label);
        if (node == &far || bit == 0 || near_bit != 0) return std::nullopt;
        near_bit = bit;
      }
    }
    std::uint64_t n = 0;
    for (SymbolId type : types) n += g.count_end_labelled(type, /*at_start=*/out, near_bit);
    return n;
  }
}

// The number of matches match_pattern_each would hand out, found without
// building them for a single chain (count_from_each_start's, or the last
// step's where the walker does not apply).
// `cache`: the operator's ChainCache, kept from row to row, or nullptr.
template <MatchEnv E>
QueryResultOr<std::uint64_t> count_pattern_matches(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                                   match_detail::ChainCache<E>* cache = nullptr) {
  std::uint64_t n = 0;
  if (pattern.parts.size() == 1 && pattern.parts[0].element.kind() == ast::PatternElement::Kind::Chain) {
    const auto& chain = std::get<ast::PatternChain>(pattern.parts[0].element.node);
    const bool lone = chain.chain.empty() && !pattern.parts[0].variable;
    if (const auto stored = stored_hop_count(env, chain, scope)) return *stored;
    auto add = [&n](const NodeRecord*, std::uint64_t k) -> QueryResultOr<void> {
      n += k;
      return {};
    };
    auto counted = count_from_each_start(env, chain, lone, scope, cache, add);
    if (!counted) return std::unexpected(std::move(counted.error()));
    if (*counted) return n;
    if (!chain.chain.empty()) {
      // Through the expanders; the last step counts its extensions
      // without building them.
      auto each = [&](Record&) -> QueryResultOr<void> {
        ++n;
        return {};
      };
      auto r = match_detail::expand_depth_first(env, chain, scope, {}, each, false);
      if (!r) return std::unexpected(std::move(r.error()));
      return n;
    }
  }
  match_detail::MatchCount count;
  auto r = match_pattern_each(env, pattern, scope, count);
  if (!r) return std::unexpected(std::move(r.error()));
  return count.n;
}

// `pins`: equalities of the caller's WHERE on start nodes (start_nodes.h).
// `equality`: the part the caller's WHERE lets join through
// join_on_equality (equality_join.h).
//
// The matches go to `sink` (QueryResultOr<void>(Record&&)) as the last
// part's join makes them: the parts before it are gathered, but their
// product with the last part never is.
template <MatchEnv E, class Sink>
QueryResultOr<void> match_pattern_into(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                       std::span<const StartNodePin> pins, const EqualityJoinPlan* equality,
                                       Sink&& sink, const PartFilters* part_filters = nullptr,
                                       const ast::Expression* where = nullptr) {
  if (auto joined = match_detail::join_parts_on_slots(env, pattern, scope, pins, part_filters, where, sink)) {
    return *joined;
  }
  Records matched = single_empty_record();
  const JoinSink out = [&](Record&& record) -> QueryResultOr<void> { return sink(std::move(record)); };
  for (const ast::PatternPart& part : pattern.parts) {
    const bool last = &part == &pattern.parts.back();
    const std::size_t index = static_cast<std::size_t>(&part - pattern.parts.data());
    QueryResultOr<Records> part_records;
    switch (part.element.kind()) {
      case ast::PatternElement::Kind::Chain: {
        const auto& chain = std::get<ast::PatternChain>(part.element.node);
        auto filter = match_detail::own_filter(env, pattern, index, scope, part_filters);
        // Only the matches its own conjuncts leave are made.
        Records kept;
        auto keep = [&](Record&& r) -> QueryResultOr<void> {
          kept.push_back(std::move(r));
          return {};
        };
        auto done = match_detail::stream_chain(env, part, chain, scope, pins, keep, nullptr, filter ? &*filter : nullptr);
        if (!done) return done;
        part_records = std::move(kept);
        break;
      }
      case ast::PatternElement::Kind::ShortestPath:
        part_records =
            match_shortest_path(env, *std::get<ast::ShortestPath>(part.element.node).element, scope, part, false);
        break;
      case ast::PatternElement::Kind::AllShortestPaths:
        part_records =
            match_shortest_path(env, *std::get<ast::AllShortestPaths>(part.element.node).element, scope, part, true);
        break;
    }
    if (!part_records) return std::unexpected(std::move(part_records.error()));
    if (part_filters != nullptr && !part_filters->by_part[index].empty()) {
      // A match a conjunct of its own shows false pairs with nothing (an
      // answer that is not a Boolean keeps it: the WHERE decides).
      RowScope own(scope);
      std::erase_if(*part_records, [&](const Record& record) {
        const Scope& at = own.bind(record);
        for (const ast::Expression* c : part_filters->by_part[index]) {
          auto v = env.evaluate(*c, at);
          if (v && v->is_bool() && !v->as_bool()) return true;
        }
        return false;
      });
    }
    if (part_records->empty()) return {};
    // The keys of the WHERE's equalities the part joins on.
    std::span<const EntityKeyRead> earlier_keys, own_keys;
    if (equality != nullptr && equality->part == index) {
      earlier_keys = equality->earlier;
      own_keys = equality->later;
    }
    if (last) {
      if (auto done = join_records_each(matched, *part_records, out, env.choices(), earlier_keys, own_keys); !done) {
        return done;
      }
      break;
    }
    matched = join_records(std::move(matched), std::move(*part_records), env.choices(), earlier_keys, own_keys);
    // The join stops early when the query is interrupted.
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
  }
  return {};
}

template <MatchEnv E>
QueryResultOr<Records> match_pattern_with(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                          std::span<const StartNodePin> pins = {},
                                          const EqualityJoinPlan* equality = nullptr) {
  Records matched;
  auto r = match_pattern_each(env, pattern, scope,
                              [&matched](Record&& record) -> QueryResultOr<void> {
                                matched.push_back(std::move(record));
                                return {};
                              },
                              pins, nullptr, nullptr, equality);
  if (!r) return std::unexpected(std::move(r.error()));
  return matched;
}

}  // namespace vyn
