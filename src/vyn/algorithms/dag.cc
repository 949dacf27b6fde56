/*
 * Orders and measures directed graphs by node index. The longest-path walk runs over the
 * topological order, so a graph that cannot be ordered has no longest path, and one template
 * serves both the edge-count and the summed-weight form. The transitive closure needs no order and
 * accepts cyclic graphs, as it runs a breadth-first search from each live node.
 */
#include "vyn/algorithms/dag.h"

#include <algorithm>
#include <limits>

#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

TopologicalOrder topological_sort(const AdjacencyGraph& g) {
  const std::uint64_t bound = g.index_bound();
  std::vector<std::uint64_t> in_degree(bound, 0);
  g.for_each_edge([&](const AdjacencyEdge& e) { ++in_degree[e.target]; });

  std::vector<NodeIndex> order;  // doubles as the first-in first-out queue
  order.reserve(g.node_count());
  for (NodeIndex i = 0; i < bound; ++i) {
    if (g.has_node(i) && in_degree[i] == 0) order.push_back(i);
  }
  std::vector<NodeIndex> successors;
  for (std::size_t head = 0; head < order.size(); ++head) {
    successors.clear();
    // Copied out for sorting. A parallel edge appears here once per copy, matching the one count
    // per edge in in_degree, so v is queued only when its last copy is taken off.
    for (const AdjacencyEntry& e : g.out_edges(order[head])) successors.push_back(e.neighbour);
    std::sort(successors.begin(), successors.end());
    for (const NodeIndex v : successors) {
      if (--in_degree[v] == 0) order.push_back(v);
    }
  }
  // A node on a cycle waits for itself and is never queued, so a short order is the sign of a
  // cycle.
  if (order.size() == g.node_count()) return order;

  std::vector<NodeIndex> unordered;
  for (NodeIndex i = 0; i < bound; ++i) {
    if (g.has_node(i) && in_degree[i] != 0) unordered.push_back(i);
  }
  return std::unexpected(std::move(unordered));
}

namespace {

// The longest-path walk shared by both forms: `Distance` is the edge count or
// the summed weight, `step` the length an entry adds.
template <class Distance, class Step>
std::optional<std::pair<Distance, std::vector<NodeIndex>>> longest_path(const AdjacencyGraph& g, Step step) {
  const TopologicalOrder order = topological_sort(g);
  if (!order || order->empty()) return std::nullopt;
  std::vector<Distance> distance(g.index_bound(), Distance{});
  std::vector<NodeIndex> predecessor(g.index_bound(), std::numeric_limits<NodeIndex>::max());
  for (const NodeIndex u : *order) {
    // u comes before its successors in the order, so d is already final. With edges 0->1, 1->2 and
    // 0->2, node 2 first gets 1 from node 0, then 2 from node 1, and the path comes out as [0, 1,
    // 2].
    const Distance d = distance[u];
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const Distance candidate = step(e) + d;
      if (candidate > distance[e.neighbour]) {
        distance[e.neighbour] = candidate;
        predecessor[e.neighbour] = u;
      }
    }
  }
  NodeIndex end = (*order)[0];
  for (const NodeIndex v : *order) {
    if (distance[v] > distance[end] || (distance[v] == distance[end] && v < end)) end = v;
  }
  std::vector<NodeIndex> path;
  // The links run backwards from the end; the maximum index marks a node whose distance no edge
  // raised, where the path starts.
  for (NodeIndex at = end; at != std::numeric_limits<NodeIndex>::max(); at = predecessor[at]) path.push_back(at);
  std::reverse(path.begin(), path.end());
  return std::pair{distance[end], std::move(path)};
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::vector<NodeIndex>>> dag_longest_path(const AdjacencyGraph& g) {
  return longest_path<std::uint64_t>(g, [](const AdjacencyEntry&) { return std::uint64_t{1}; });
}

std::optional<std::pair<double, std::vector<NodeIndex>>> dag_longest_path_weighted(const AdjacencyGraph& g) {
  return longest_path<double>(g, [](const AdjacencyEntry& e) { return e.cost(); });
}

std::optional<std::vector<std::pair<NodeIndex, NodeIndex>>> transitive_closure(const AdjacencyGraph& g,
                                                                                std::uint64_t max_pairs) {
  const std::uint64_t bound = g.index_bound();
  std::vector<std::pair<NodeIndex, NodeIndex>> pairs;
  // visited[v] == s + 1 marks v as seen in the search from s.
  std::vector<std::uint64_t> visited(bound, 0);
  std::vector<NodeIndex> queue;
  for (NodeIndex s = 0; s < bound; ++s) {
    if (!g.has_node(s)) continue;
    if (!runtime::keep_going_long()) break;
    queue.assign(1, s);
    // The stamp differs for each source, so the array needs no clearing between searches; marking
    // s first keeps a cycle from queueing it again.
    visited[s] = s + 1;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const NodeIndex f = queue[head];
      if (f != s) {
        // Tested before adding, so a result of exactly max_pairs pairs still succeeds.
        if (pairs.size() >= max_pairs) return std::nullopt;
        pairs.emplace_back(s, f);
      }
      for (const AdjacencyEntry& e : g.out_edges(f)) {
        if (visited[e.neighbour] == s + 1) continue;
        visited[e.neighbour] = s + 1;
        queue.push_back(e.neighbour);
      }
    }
  }
  return pairs;
}

}  // namespace vyn::algorithms
