/*
 * Computes distance tables from one source by Bellman-Ford or Dijkstra, from every live node by
 * repeated Dijkstra, and for all pairs by Floyd-Warshall. The Bellman-Ford passes and the check
 * for a negative cycle share one relaxation step. Loops that poll for a stop request end early
 * with a partial or empty result, so the caller has to check for the stop before using it.
 */
#include "vyn/algorithms/distances.h"

#include <limits>

#include "vyn/algorithms/paths.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One Bellman-Ford relaxation of every edge in index and list order; later
// edges of the pass see earlier changes. True when a distance changed.
bool relax_all(const AdjacencyGraph& g, std::vector<double>& dist) {
  bool changed = false;
  for (NodeIndex u = 0; u < g.index_bound(); ++u) {
    if (!g.has_node(u)) continue;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      // dist[u] is read again for each edge, because a self-loop may just have lowered it. The
      // negated test skips unreached nodes, and NaN as well.
      if (!(dist[u] < kInf) || !crossable(e)) continue;
      const double candidate = e.cost() + dist[u];
      if (dist[e.neighbour] > candidate) {
        dist[e.neighbour] = candidate;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

std::vector<double> bellman_ford_passes(const AdjacencyGraph& g, NodeIndex source) {
  std::vector<double> dist(g.index_bound(), kInf);
  dist[source] = 0.0;
  const std::uint64_t n = g.node_count();
  // Without a negative cycle a shortest path has at most n - 1 edges, so n - 1 passes are enough:
  // 3 for 4 nodes. A pass that changes nothing ends the loop early.
  for (std::uint64_t pass = 1; pass < n; ++pass) {
    if (!runtime::keep_going_long() || !relax_all(g, dist)) break;
  }
  return dist;
}

std::optional<DistanceTable> bellman_ford_distances(const AdjacencyGraph& g, NodeIndex source) {
  std::vector<double> dist = bellman_ford_passes(g, source);
  // One more look at every edge: any that still shortens a distance lies on
  // or after a negative cycle.
  if (relax_all(g, dist)) return std::nullopt;
  DistanceTable out;
  out.reserve(g.node_count());
  // Unreached nodes are listed with infinity, whereas dijkstra_distances leaves out nodes without
  // a distance.
  for (NodeIndex i = 0; i < g.index_bound(); ++i)
    if (g.has_node(i)) out.emplace_back(i, dist[i]);
  return out;
}

DistanceTable dijkstra_distances(const AdjacencyGraph& g, NodeIndex source) {
  const ShortestPathTree tree = detail::dijkstra_bounded(g, source, detail::DijkstraOptions{std::nullopt, false, true});
  DistanceTable out;
  for (NodeIndex i = 0; i < tree.distances.size(); ++i)
    if (tree.distances[i]) out.emplace_back(i, *tree.distances[i]);
  return out;
}

std::vector<std::pair<NodeIndex, DistanceTable>> all_pairs_distances(const AdjacencyGraph& g) {
  std::vector<std::pair<NodeIndex, DistanceTable>> out;
  out.reserve(g.node_count());
  for (NodeIndex i = 0; i < g.index_bound(); ++i) {
    if (!g.has_node(i)) continue;
    if (!runtime::keep_going_long()) break;
    out.emplace_back(i, dijkstra_distances(g, i));
  }
  return out;
}

PairDistanceTable floyd_warshall_distances(const AdjacencyGraph& g) {
  const std::vector<NodeIndex> nodes = g.nodes();
  const std::size_t n = nodes.size();
  // Node indices can have gaps, so the matrix uses compact rows. If `nodes` is {0, 2, 5}, node 5
  // has row 2, and its distance to node 2 is in cell 2 * 3 + 1 = 7.
  std::vector<std::size_t> row_of(g.index_bound(), 0);
  for (std::size_t r = 0; r < n; ++r) row_of[nodes[r]] = r;
  std::vector<double> d(n * n, kInf);
  for (std::size_t r = 0; r < n; ++r) d[r * n + r] = 0.0;
  for (std::size_t r = 0; r < n; ++r) {
    for (const AdjacencyEntry& e : g.out_edges(nodes[r])) {
      if (!crossable(e)) continue;
      double& cell = d[r * n + row_of[e.neighbour]];
      // The cheapest of parallel edges wins, and a self-loop counts only if it costs less than the
      // 0.0 on the diagonal.
      if (cell > e.cost()) cell = e.cost();
    }
  }
  // k must be the outermost loop: its round builds on cells that already cover paths through the
  // rows before k, and adds row k as a possible inner node.
  for (std::size_t k = 0; k < n; ++k) {
    if (!runtime::keep_going_long()) return {};
    const double* row_k = &d[k * n];
    for (std::size_t i = 0; i < n; ++i) {
      double* row_i = &d[i * n];
      const double via = row_i[k];
      if (via == kInf) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const double sum = via + row_k[j];
        if (row_i[j] > sum) row_i[j] = sum;
      }
    }
  }
  PairDistanceTable out;
  out.reserve(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) out.push_back({{nodes[i], nodes[j]}, d[i * n + j]});
  return out;
}

}  // namespace vyn::algorithms
