/*
 * Runs graph algorithms for a store whose callers know only node ids. An adapter builds an
 * AlgorithmGraph, which picks the store's own adjacency graph or a converted copy, then calls the
 * index-based algorithm and maps its result back to ids. A stop request is checked after the
 * algorithm has run, so a result cut short becomes Interrupted instead of looking complete.
 */
#include "vyn/algorithms/digraph_algorithms.h"

#include "vyn/algorithms/distances.h"
#include "vyn/algorithms/flow.h"

namespace vyn::algorithms {

namespace {

// Null means the store's own graph is read in place. Otherwise the shared pointer keeps the copy
// alive for the caller, whether it came from the cache or was just built.
std::shared_ptr<const ConvertedGraph> converted_graph(const SlotStoreView& store) {
  if (store.own) return nullptr;
  if (store.cache != nullptr) return store.cache->get(*store.slots, store.weight_key);
  return std::make_shared<const ConvertedGraph>(build_adjacency_graph(*store.slots, store.weight_key));
}

}  // namespace

// The initializers rely on the declaration order in the class: converted_ and own_ are set before
// the two members that read them. own_ points into `store`, so the view must outlive this object;
// the adapters hold theirs as a by-value parameter for the whole call.
AlgorithmGraph::AlgorithmGraph(const SlotStoreView& store)
    : converted_(converted_graph(store)),
      own_(store.own ? &*store.own : nullptr),
      graph(own_ ? own_->graph : converted_->graph),
      index_to_id(own_ ? own_->index_to_id : std::span<const NodeId>(converted_->index_to_id)) {}

std::optional<NodeIndex> AlgorithmGraph::index_of(NodeId id) const {
  return own_ ? own_->index_of(id) : converted_->index_of(id);
}

}  // namespace vyn::algorithms

namespace vyn::algorithms::digraph {

namespace {

ScoreMap scores(const AlgorithmGraph& c, const std::vector<double>& values) {
  return scores_by_id(values, c.graph, c.index_to_id);
}

}  // namespace

Outcome<ScoreMap> degree_centrality(SlotStoreView store) {
  const AlgorithmGraph c(store);
  // The qualified name is needed: inside this namespace the adapter of the same name hides the
  // algorithm.
  return finished(scores(c, algorithms::degree_centrality(c.graph, false)));
}

Outcome<ScoreMap> betweenness_centrality(SlotStoreView store, bool normalized) {
  const AlgorithmGraph c(store);
  return finished(scores(c, algorithms::betweenness_centrality(c.graph, normalized)));
}

Outcome<ScoreMap> closeness_centrality(SlotStoreView store, bool normalized) {
  const AlgorithmGraph c(store);
  return finished(scores(c, algorithms::closeness_centrality(c.graph, ClosenessOptions{normalized, false})));
}

Outcome<ScoreMap> pagerank(SlotStoreView store, double damping, std::uint64_t max_iter) {
  const AlgorithmGraph c(store);
  const PageRankOptions options{damping, 1e-9, max_iter};
  // The in-lists stay with the graph (a cached copy, or a store's own)
  // while it is unchanged, for the calls after this one.
  const PageRankLists& lists = c.graph.kept<PageRankLists>([&] { return PageRankLists(c.graph); });
  return finished(scores(c, algorithms::pagerank(c.graph, lists, options)));
}

Outcome<std::optional<std::vector<NodeId>>> bfs_path(SlotStoreView store, NodeId source, NodeId target) {
  const AlgorithmGraph c(store);
  const auto ends = c.indices_of(source, target);
  // An unknown id gives an absent value, not Interrupted, and no search is run.
  if (!ends) return std::nullopt;
  const auto [s, t] = *ends;
  auto path = algorithms::bfs_path(c.graph, s, t);
  if (path) path_to_ids(*path, c.index_to_id);
  return finished(std::move(path));
}

Outcome<std::optional<CostPath>> dijkstra_path(SlotStoreView store, NodeId source, NodeId target) {
  const AlgorithmGraph c(store);
  const auto ends = c.indices_of(source, target);
  if (!ends) return std::nullopt;
  auto found = algorithms::dijkstra_path(c.graph, ends->first, ends->second);
  // The empty answer goes through finished() too, so that a stopped search is not reported as a
  // missing path.
  if (!found) return finished(std::optional<CostPath>());
  path_to_ids(found->second, c.index_to_id);
  return finished(std::optional<CostPath>(CostPath{found->first, std::move(found->second)}));
}

Outcome<std::optional<ScoreMap>> bellman_ford_distances(SlotStoreView store, NodeId source) {
  const AlgorithmGraph c(store);
  const auto s = c.index_of(source);
  if (!s) return std::nullopt;
  auto table = algorithms::bellman_ford_distances(c.graph, *s);
  // None comes back for a negative cycle, but also when a stop left the distances unsettled;
  // finished() tells the second case apart.
  if (!table) return finished(std::optional<ScoreMap>());
  return finished(std::optional<ScoreMap>(values_by_id(std::move(*table), c.index_to_id)));
}

Outcome<std::vector<std::pair<IdPair, double>>> floyd_warshall_distances(SlotStoreView store) {
  const AlgorithmGraph c(store);
  // A stopped run gives an empty table, which finished() turns into Interrupted.
  return finished(pair_keys_to_ids(algorithms::floyd_warshall_distances(c.graph), c.index_to_id));
}

Outcome<std::vector<std::pair<NodeId, ScoreMap>>> all_pairs_distances(SlotStoreView store) {
  const AlgorithmGraph c(store);
  auto tables = algorithms::all_pairs_distances(c.graph);
  // Checked before the re-keying, so a partial set of tables is dropped without being rebuilt; the
  // loop below runs no algorithm and needs no second check.
  if (runtime::stop_requested()) return std::unexpected(Interrupted{});
  std::vector<std::pair<NodeId, ScoreMap>> out;
  out.reserve(tables.size());
  for (auto& [source, table] : tables) {
    out.emplace_back(c.index_to_id[source], values_by_id(std::move(table), c.index_to_id));
  }
  return out;
}

Outcome<std::optional<IdFlowResult>> max_flow(SlotStoreView store, NodeId source, NodeId sink) {
  const AlgorithmGraph c(store);
  const auto ends = c.indices_of(source, sink);
  if (!ends) return std::nullopt;
  const auto [s, t] = *ends;
  FlowResult flow = algorithms::max_flow(c.graph, s, t);
  return finished(
      std::optional<IdFlowResult>(IdFlowResult{flow.max_flow, pair_keys_to_ids(std::move(flow.edge_flows), c.index_to_id)}));
}

Outcome<std::optional<double>> min_cut_capacity(SlotStoreView store, NodeId source, NodeId sink) {
  const AlgorithmGraph c(store);
  const auto ends = c.indices_of(source, sink);
  if (!ends) return std::nullopt;
  const auto [s, t] = *ends;
  // Only the capacity is passed on, a plain number, so nothing has to be re-keyed.
  return finished(std::optional<double>(min_cut(c.graph, s, t).capacity));
}

}  // namespace vyn::algorithms::digraph
