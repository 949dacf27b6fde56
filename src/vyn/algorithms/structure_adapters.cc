#include "vyn/algorithms/structure_adapters.h"

#include <stdexcept>

#include "vyn/algorithms/coloring.h"
#include "vyn/algorithms/community.h"
#include "vyn/algorithms/components.h"
#include "vyn/algorithms/dag.h"
#include "vyn/algorithms/matching.h"
#include "vyn/algorithms/spanning_tree.h"

namespace vyn::algorithms::digraph {

namespace {

// The store without its weight key, for the algorithms that never read a
// weight: the copy then skips every relationship's property lookup.
SlotStoreView unweighted(SlotStoreView store) {
  store.weight_key.reset();
  return store;
}

std::vector<IdTreeEdge> tree_edges_to_ids(const std::vector<TreeEdge>& edges, std::span<const NodeId> index_to_id) {
  std::vector<IdTreeEdge> out;
  out.reserve(edges.size());
  for (const TreeEdge& e : edges) out.push_back({index_to_id[e.source], index_to_id[e.target], e.weight});
  return out;
}

std::vector<IdPair> pairs_to_ids(const std::vector<IndexPair>& pairs, std::span<const NodeId> index_to_id) {
  std::vector<IdPair> out;
  out.reserve(pairs.size());
  for (const auto& [a, b] : pairs) out.emplace_back(index_to_id[a], index_to_id[b]);
  return out;
}

void lists_to_ids(std::vector<std::vector<NodeIndex>>& lists, std::span<const NodeId> index_to_id) {
  for (auto& list : lists) path_to_ids(list, index_to_id);
}

IdCommunityResult community_result_to_ids(CommunityResult&& result, std::span<const NodeId> index_to_id) {
  IdCommunityResult out;
  out.node_to_community = values_by_id(std::move(result.node_to_community), index_to_id);
  lists_to_ids(result.communities, index_to_id);
  out.communities = std::move(result.communities);
  out.modularity = result.modularity;
  return out;
}

// Components and node colouring of a slot store skip the adjacency copy:
// they need neither weights nor edge ids, and the copy is most of
// their time. They work on node slot numbers instead of the copy's indices
// (the live slots in ascending order, so the same order), which gives the
// copy's results. The helpers below walk the relationships and group.
//
// The live node slots, one byte each: the walk over the relationships checks
// both ends here, and the algorithms take it as their test of a node,
// instead of reaching into the large node slots at random.
class LiveSlots {
 public:
  explicit LiveSlots(const SlotGraph& slots) : live_(slots.node_bound(), 0) {
    for (SlotIndex s = 0; s < slots.node_bound(); ++s) live_[s] = slots.contains_node(s) ? 1 : 0;
  }
  bool operator()(NodeIndex s) const { return live_[s] != 0; }

 private:
  std::vector<std::uint8_t> live_;
};

// f(source slot, target slot) for every relationship in slot order.
template <class F>
void for_each_slot_edge(const SlotGraph& slots, const LiveSlots& live, F&& f) {
  for (SlotIndex e = 0; e < slots.edge_bound(); ++e) {
    if (!slots.contains_edge(e)) continue;
    const SlotIndex u = slots.source(e);
    const SlotIndex v = slots.target(e);
    if (!live(u) || !live(v)) throw std::logic_error("relationship joins a vacant node slot");
    f(u, v);
  }
}

using SlotEnds = std::pair<SlotIndex, SlotIndex>;

// (source slot, target slot) of every relationship in slot order: one walk
// over the slots, after which building lists reads only these.
std::vector<SlotEnds> slot_edge_ends(const SlotGraph& slots, const LiveSlots& live) {
  std::vector<SlotEnds> ends;
  ends.reserve(slots.edge_count());
  for_each_slot_edge(slots, live, [&](SlotIndex u, SlotIndex v) { ends.emplace_back(u, v); });
  return ends;
}

// One list of node ids per component, in component-number order, each in
// ascending slot order.
std::vector<std::vector<NodeId>> slot_groups(const SlotGraph& slots, const ComponentLabels& labels) {
  std::vector<std::vector<NodeId>> groups(labels.component_count);
  for (std::uint64_t c = 0; c < labels.component_count; ++c) groups[c].reserve(labels.component_sizes[c]);
  for (SlotIndex s = 0; s < slots.node_bound(); ++s) {
    if (const NodeRecord* node = slots.node(s)) groups[labels.component_of[s]].push_back(node->id);
  }
  return groups;
}

std::vector<std::vector<NodeId>> grouped(const AlgorithmGraph& c, const ComponentLabels& labels) {
  auto groups = group_components(labels, c.graph);
  lists_to_ids(groups, c.index_to_id);
  return groups;
}

}  // namespace

Outcome<std::vector<IdTreeEdge>> minimum_spanning_tree(SlotStoreView store) {
  const AlgorithmGraph c(store);
  return finished(tree_edges_to_ids(spanning_tree(c.graph, false), c.index_to_id));
}

Outcome<std::vector<IdTreeEdge>> maximum_spanning_tree(SlotStoreView store) {
  const AlgorithmGraph c(store);
  return finished(tree_edges_to_ids(spanning_tree(c.graph, true), c.index_to_id));
}

Outcome<std::expected<std::vector<NodeId>, std::vector<NodeId>>> topological_sort(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  TopologicalOrder order = algorithms::topological_sort(c.graph);
  path_to_ids(order ? *order : order.error(), c.index_to_id);
  return finished(std::move(order));
}

Outcome<bool> is_dag(SlotStoreView store) {
  return finished(algorithms::topological_sort(AlgorithmGraph(unweighted(store)).graph).has_value());
}

Outcome<std::expected<std::vector<std::vector<NodeId>>, CycleLimitExceeded>> find_cycles(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  auto cycles = algorithms::find_cycles(c.graph, kMaxCycleEntries);
  if (cycles) lists_to_ids(*cycles, c.index_to_id);
  return finished(std::move(cycles));
}

Outcome<std::optional<LengthPath>> dag_longest_path(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  auto found = algorithms::dag_longest_path(c.graph);
  if (!found) return finished(std::optional<LengthPath>());
  path_to_ids(found->second, c.index_to_id);
  return finished(std::optional<LengthPath>(LengthPath{found->first, std::move(found->second)}));
}

Outcome<std::optional<CostPath>> dag_longest_path_weighted(SlotStoreView store) {
  const AlgorithmGraph c(store);
  auto found = algorithms::dag_longest_path_weighted(c.graph);
  if (!found) return finished(std::optional<CostPath>());
  path_to_ids(found->second, c.index_to_id);
  return finished(std::optional<CostPath>(CostPath{found->first, std::move(found->second)}));
}

Outcome<std::optional<std::vector<IdPair>>> transitive_closure(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  const auto pairs = algorithms::transitive_closure(c.graph, kMaxClosurePairs);
  if (!pairs) return finished(std::optional<std::vector<IdPair>>());
  return finished(std::optional<std::vector<IdPair>>(pairs_to_ids(*pairs, c.index_to_id)));
}

Outcome<IdMap<std::uint64_t>> node_coloring(SlotStoreView store) {
  if (store.own) {
    const AlgorithmGraph c(store);
    return finished(values_by_id(algorithms::node_coloring(c.graph), c.index_to_id));
  }
  // Only the set of neighbours counts: both ends of every relationship
  // straight from the slots, compact, without the adjacency copy; colours
  // in ascending slot order, the copy's index order.
  const SlotGraph& slots = *store.slots;
  const LiveSlots live(slots);
  const std::vector<SlotEnds> ends = slot_edge_ends(slots, live);
  const auto both_ways = [&](auto&& f) {
    for (const auto& [u, v] : ends) {
      f(u, v);
      f(v, u);
    }
  };
  auto colors = fits_32_bits(slots.node_bound(), 2 * ends.size())
                    ? algorithms::node_coloring(CompactLists<std::uint32_t>::from_edges(slots.node_bound(), both_ways), live)
                    : algorithms::node_coloring(CompactLists<std::uint64_t>::from_edges(slots.node_bound(), both_ways), live);
  IdMap<std::uint64_t> out;
  out.reserve(colors.size());
  for (const auto& [s, color] : colors) out.emplace_back(slots.node(static_cast<SlotIndex>(s))->id, color);
  return finished(std::move(out));
}

Outcome<std::vector<std::pair<IdPair, std::uint64_t>>> edge_coloring(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  return finished(pair_keys_to_ids(algorithms::edge_coloring(c.graph), c.index_to_id));
}

Outcome<std::uint64_t> chromatic_number(SlotStoreView store) {
  return finished(algorithms::chromatic_number(AlgorithmGraph(unweighted(store)).graph));
}

Outcome<std::vector<IdPair>> max_weight_matching(SlotStoreView store) {
  const AlgorithmGraph c(store);
  return finished(pairs_to_ids(algorithms::max_weight_matching(c.graph, false), c.index_to_id));
}

Outcome<std::vector<IdPair>> max_cardinality_matching(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  return finished(pairs_to_ids(algorithms::max_cardinality_matching(c.graph), c.index_to_id));
}

Outcome<IdCommunityResult> louvain_communities(SlotStoreView store, std::optional<double> resolution) {
  const AlgorithmGraph c(store);
  return finished(community_result_to_ids(algorithms::louvain_communities(c.graph, resolution, 100), c.index_to_id));
}

Outcome<IdCommunityResult> label_propagation_communities(SlotStoreView store) {
  const AlgorithmGraph c(unweighted(store));
  return finished(community_result_to_ids(algorithms::label_propagation_communities(c.graph, 50), c.index_to_id));
}

Outcome<IdCommunityResult> girvan_newman_communities(SlotStoreView store, std::uint64_t k) {
  const AlgorithmGraph c(unweighted(store));
  return finished(community_result_to_ids(algorithms::girvan_newman_communities(c.graph, k), c.index_to_id));
}

Outcome<std::vector<std::vector<NodeId>>> connected_components(SlotStoreView store) {
  if (store.own) {
    const AlgorithmGraph c(store);
    return finished(grouped(c, algorithms::connected_components(c.graph)));
  }
  // No adjacency lists needed: union-find straight over the relationship
  // slots.
  const SlotGraph& slots = *store.slots;
  const LiveSlots live(slots);
  WeakComponents sets(slots.node_bound());
  for_each_slot_edge(slots, live, [&](NodeIndex u, NodeIndex v) { sets.join(u, v); });
  return finished(slot_groups(slots, sets.labels(live)));
}

Outcome<std::vector<std::vector<NodeId>>> strongly_connected_components(SlotStoreView store) {
  if (store.own) {
    const AlgorithmGraph c(store);
    return finished(grouped(c, algorithms::strongly_connected_components(c.graph)));
  }
  // The out-lists straight from the relationship slots, bare and compact:
  // the search needs neither weights, nor edge ids, nor in-lists. The
  // slots are walked once; counting and filling the lists read the ends.
  const SlotGraph& slots = *store.slots;
  const LiveSlots live(slots);
  const std::vector<SlotEnds> ends = slot_edge_ends(slots, live);
  const auto edges = [&](auto&& f) {
    for (const auto& [u, v] : ends) f(u, v);
  };
  if (fits_32_bits(slots.node_bound(), slots.edge_count())) {
    return finished(slot_groups(slots, algorithms::strongly_connected_components(
                                  CompactLists<std::uint32_t>::from_edges(slots.node_bound(), edges), live)));
  }
  return finished(slot_groups(slots, algorithms::strongly_connected_components(
                                CompactLists<std::uint64_t>::from_edges(slots.node_bound(), edges), live)));
}

}  // namespace vyn::algorithms::digraph
