// The algorithm adapters of the four stores: each takes the graph of a
// store (a ConvertedGraph copied from a slot store, PropertyGraph or
// DigraphStore, or NetworKitBackend's own AdjacencyGraph read in place),
// translates the node id arguments into indices (an id that is not a node
// gives the absent result at once, never an error), runs one algorithm with
// its fixed options and re-keys the result by node id. A slot store's copy
// is kept between calls in the store owner's ConvertedGraphCache, when the
// view names one.
//
// Every adapter answers an Outcome: its result, or Interrupted when the
// thread's interrupt watch (runtime/interrupt.h) stopped the algorithm; the
// result it cut short is dropped.
//
// Who: the Python method bodies of the four graph classes. The store is only
// read, under the caller's shared borrow, which keeps every change away.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "vyn/algorithms/centrality.h"
#include "vyn/algorithms/converted_graph.h"
#include "vyn/algorithms/paths.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

// An algorithm stopped short because the caller asked it to (Ctrl-C).
struct Interrupted {};

template <class T>
using Outcome = std::expected<T, Interrupted>;

// `value` when the algorithm that made it ran to its end, else Interrupted.
template <class T>
Outcome<std::remove_cvref_t<T>> finished(T&& value) {
  if (runtime::stop_requested()) return std::unexpected(Interrupted{});
  return std::forward<T>(value);
}

// The adjacency graph a store keeps itself (NetworKitGraph's): the graph,
// its index -> id table (0 at a free index) and the id -> index lookup.
struct OwnAdjacency {
  const AdjacencyGraph& graph;
  std::span<const NodeId> index_to_id;
  std::function<std::optional<NodeIndex>(NodeId)> index_of;
};

// What the adapters read of a store: either its slot container and the
// symbol of the property key "weight" (none when the store never saw that
// name), converted through `cache` (afresh for every call without one); or
// its own adjacency graph, read in place (its edges carry no weights).
struct SlotStoreView {
  SlotStoreView(const SlotGraph& slots, std::optional<SymbolId> weight_key, ConvertedGraphCache* cache = nullptr)
      : slots(&slots), weight_key(weight_key), cache(cache) {}
  explicit SlotStoreView(OwnAdjacency own) : own(std::move(own)) {}

  std::uint64_t node_count() const { return own ? own->graph.node_count() : slots->node_count(); }

  const SlotGraph* slots = nullptr;
  std::optional<SymbolId> weight_key;
  ConvertedGraphCache* cache = nullptr;
  std::optional<OwnAdjacency> own;
};

// The graph an adapter runs on: the converted copy of a slot store (kept
// alive for the call even when another call replaces the cached one), or
// the store's own adjacency graph. Lives for one adapter call.
class AlgorithmGraph {
 public:
  explicit AlgorithmGraph(const SlotStoreView& store);
  AlgorithmGraph(const AlgorithmGraph&) = delete;
  AlgorithmGraph& operator=(const AlgorithmGraph&) = delete;

 private:
  std::shared_ptr<const ConvertedGraph> converted_;
  const OwnAdjacency* own_;

 public:
  const AdjacencyGraph& graph;
  const std::span<const NodeId> index_to_id;

  // The index of a node id, or none when the id is not a node.
  std::optional<NodeIndex> index_of(NodeId id) const;
  // Both indices, or none when either id is not a node.
  std::optional<std::pair<NodeIndex, NodeIndex>> indices_of(NodeId a, NodeId b) const {
    const auto x = index_of(a);
    const auto y = index_of(b);
    if (!x || !y) return std::nullopt;
    return std::pair{*x, *y};
  }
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

Outcome<ScoreMap> degree_centrality(SlotStoreView store);
Outcome<ScoreMap> betweenness_centrality(SlotStoreView store, bool normalized);
Outcome<ScoreMap> closeness_centrality(SlotStoreView store, bool normalized);
Outcome<ScoreMap> pagerank(SlotStoreView store, double damping, std::uint64_t max_iter);

Outcome<std::optional<std::vector<NodeId>>> bfs_path(SlotStoreView store, NodeId source, NodeId target);
Outcome<std::optional<CostPath>> dijkstra_path(SlotStoreView store, NodeId source, NodeId target);

// `heuristic(node_id)` estimates the remaining cost; it sees the store's node
// ids, never indices.
template <class Heuristic>
Outcome<std::optional<CostPath>> astar_path(SlotStoreView store, NodeId source, NodeId target,
                                            Heuristic&& heuristic) {
  const AlgorithmGraph converted(store);
  const auto ends = converted.indices_of(source, target);
  if (!ends) return std::nullopt;
  auto found = algorithms::astar_path(converted.graph, ends->first, ends->second,
                                      [&](NodeIndex i) -> double { return heuristic(converted.index_to_id[i]); });
  if (!found) return finished(std::optional<CostPath>());
  path_to_ids(found->second, converted.index_to_id);
  return finished(std::optional<CostPath>(CostPath{found->first, std::move(found->second)}));
}

Outcome<std::optional<ScoreMap>> bellman_ford_distances(SlotStoreView store, NodeId source);
Outcome<std::vector<std::pair<IdPair, double>>> floyd_warshall_distances(SlotStoreView store);
Outcome<std::vector<std::pair<NodeId, ScoreMap>>> all_pairs_distances(SlotStoreView store);

Outcome<std::optional<IdFlowResult>> max_flow(SlotStoreView store, NodeId source, NodeId sink);
Outcome<std::optional<double>> min_cut_capacity(SlotStoreView store, NodeId source, NodeId sink);

}  // namespace digraph

}  // namespace vyn::algorithms
