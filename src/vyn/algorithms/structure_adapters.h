// The structure algorithms of the four stores (spanning trees, DAG
// analysis, cycles, colourings, matchings, communities, components), each
// running one algorithm on the store's graph (a converted copy of a slot
// store, or NetworKitBackend's own) and re-keying its result by node id,
// like the adapters in digraph_algorithms.h.
//
// Who: the Python method bodies of the four graph classes, under a shared
// borrow of the store.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "vyn/algorithms/cycles.h"
#include "vyn/algorithms/digraph_algorithms.h"

namespace vyn::algorithms {

struct IdTreeEdge {
  NodeId source;
  NodeId target;
  double weight;
};

struct LengthPath {
  std::uint64_t length = 0;
  std::vector<NodeId> path;
};

struct IdCommunityResult {
  IdMap<std::uint64_t> node_to_community;
  std::vector<std::vector<NodeId>> communities;
  double modularity = 0.0;
};

// Results whose size grows faster than the graph stop at these bounds rather
// than exhaust memory: cycle enumeration is exponential in the worst case,
// and the closure can hold n * (n - 1) pairs. Each node id in a cycle list
// costs tens of bytes once it is a Python object.
inline constexpr std::uint64_t kMaxCycleEntries = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kMaxClosurePairs = std::uint64_t{1} << 23;

namespace digraph {

Outcome<std::vector<IdTreeEdge>> minimum_spanning_tree(SlotStoreView store);
Outcome<std::vector<IdTreeEdge>> maximum_spanning_tree(SlotStoreView store);

// Failure: the ids of the nodes left out of the order.
Outcome<std::expected<std::vector<NodeId>, std::vector<NodeId>>> topological_sort(SlotStoreView store);
Outcome<bool> is_dag(SlotStoreView store);
Outcome<std::expected<std::vector<std::vector<NodeId>>, CycleLimitExceeded>> find_cycles(SlotStoreView store);
Outcome<std::optional<LengthPath>> dag_longest_path(SlotStoreView store);
Outcome<std::optional<CostPath>> dag_longest_path_weighted(SlotStoreView store);
// None when the closure holds more than kMaxClosurePairs pairs.
Outcome<std::optional<std::vector<IdPair>>> transitive_closure(SlotStoreView store);

Outcome<IdMap<std::uint64_t>> node_coloring(SlotStoreView store);
Outcome<std::vector<std::pair<IdPair, std::uint64_t>>> edge_coloring(SlotStoreView store);
Outcome<std::uint64_t> chromatic_number(SlotStoreView store);

Outcome<std::vector<IdPair>> max_weight_matching(SlotStoreView store);
Outcome<std::vector<IdPair>> max_cardinality_matching(SlotStoreView store);

Outcome<IdCommunityResult> louvain_communities(SlotStoreView store, std::optional<double> resolution);
Outcome<IdCommunityResult> label_propagation_communities(SlotStoreView store);
Outcome<IdCommunityResult> girvan_newman_communities(SlotStoreView store, std::uint64_t k);

Outcome<std::vector<std::vector<NodeId>>> connected_components(SlotStoreView store);
Outcome<std::vector<std::vector<NodeId>>> strongly_connected_components(SlotStoreView store);

}  // namespace digraph

}  // namespace vyn::algorithms
