// The algorithm adapters of the slot stores (Graph's PropertyGraph, later
// the stable-digraph stores): each converts the whole store into a
// ConvertedGraph, translates the node id arguments into indices (an id that
// is not a node gives the absent result at once, never an error), runs one
// algorithm with its fixed options and re-keys the result by node id.
// Nothing is cached between calls.
//
// Who: the Python method bodies of the slot-store classes. The store is only
// read, under the caller's shared borrow.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/algorithms/centrality.h"
#include "vyn/algorithms/converted_graph.h"
#include "vyn/algorithms/paths.h"

namespace vyn::algorithms {

// What the adapters read of a store: its slot container and the symbol of
// the property key "weight" (none when the store never saw that name).
struct SlotStoreView {
  const SlotGraph& slots;
  std::optional<SymbolId> weight_key;
};

struct CostPath {
  double cost = 0.0;
  std::vector<NodeId> path;
};

struct IdFlowResult {
  double max_flow = 0.0;
  std::vector<std::pair<IdPair, double>> edge_flows;
};

using ScoreMap = IdMap<double>;

namespace digraph {

ScoreMap degree_centrality(SlotStoreView store);
ScoreMap betweenness_centrality(SlotStoreView store, bool normalized);
ScoreMap closeness_centrality(SlotStoreView store, bool normalized);
ScoreMap pagerank(SlotStoreView store, double damping, std::uint64_t max_iter);

std::optional<std::vector<NodeId>> bfs_path(SlotStoreView store, NodeId source, NodeId target);
std::optional<CostPath> dijkstra_path(SlotStoreView store, NodeId source, NodeId target);

// `heuristic(node_id)` estimates the remaining cost; it sees the store's node
// ids, never indices.
template <class Heuristic>
std::optional<CostPath> astar_path(SlotStoreView store, NodeId source, NodeId target, Heuristic&& heuristic) {
  ConvertedGraph converted = build_adjacency_graph(store.slots, store.weight_key);
  const auto ends = converted.indices_of(source, target);
  if (!ends) return std::nullopt;
  auto found = algorithms::astar_path(converted.graph, ends->first, ends->second,
                                      [&](NodeIndex i) -> double { return heuristic(converted.index_to_id[i]); });
  if (!found) return std::nullopt;
  path_to_ids(found->second, converted.index_to_id);
  return CostPath{found->first, std::move(found->second)};
}

std::optional<ScoreMap> bellman_ford_distances(SlotStoreView store, NodeId source);
std::vector<std::pair<IdPair, double>> floyd_warshall_distances(SlotStoreView store);
std::vector<std::pair<NodeId, ScoreMap>> all_pairs_distances(SlotStoreView store);

std::optional<IdFlowResult> max_flow(SlotStoreView store, NodeId source, NodeId sink);
std::optional<double> min_cut_capacity(SlotStoreView store, NodeId source, NodeId sink);

}  // namespace digraph

}  // namespace vyn::algorithms
