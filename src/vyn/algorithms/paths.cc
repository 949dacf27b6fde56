#include "vyn/algorithms/paths.h"

#include <algorithm>

#include "vyn/algorithms/distances.h"
#include "vyn/graph/storage/adjacency_graph_paths.h"

namespace vyn::algorithms {

namespace {

ShortestPathTree empty_tree(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target, bool record) {
  ShortestPathTree tree;
  tree.target = target;
  tree.source = source;
  tree.distances.assign(g.index_bound(), std::nullopt);
  if (record) tree.predecessors.assign(g.index_bound(), kNoIndex);
  return tree;
}

}  // namespace

ShortestPathTree bfs(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target,
                     bool record_predecessors) {
  ShortestPathTree tree = empty_tree(g, source, target, record_predecessors);
  // Every node enters the queue at most once: a vector with a read cursor.
  std::vector<NodeIndex> queue;
  queue.reserve(64);
  queue.push_back(source);
  tree.distances[source] = 0.0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const NodeIndex u = queue[head];
    if (target && u == *target) {
      tree.complete = true;
      return tree;
    }
    const double next = *tree.distances[u] + 1.0;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (tree.distances[v]) continue;
      tree.distances[v] = next;
      if (record_predecessors) tree.predecessors[v] = u;
      queue.push_back(v);
    }
  }
  tree.complete = !target.has_value();
  return tree;
}

std::optional<std::vector<NodeIndex>> bfs_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target) {
  return first_found_hop_path(g, source, target);
}

std::optional<CostPathIndex> dijkstra_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target) {
  const std::uint64_t n = g.index_bound();
  if (target >= n) return std::nullopt;
  if (source == target) return CostPathIndex{0.0, {source}};
  if (g.never_weighted() && fits_two_way_search(g)) {
    auto path = largest_first_hop_path(g, source, target);
    if (!path) return std::nullopt;
    return CostPathIndex{static_cast<double>(path->size() - 1), std::move(*path)};
  }
  const ShortestPathTree tree = dijkstra(g, source, target, true);
  if (!tree.distances[target]) return std::nullopt;
  // The cost is the distance the search recorded, not a sum taken again.
  const double cost = *tree.distances[target];
  auto path = rebuild_path(tree, target);
  if (!path) return std::nullopt;
  return CostPathIndex{cost, std::move(*path)};
}

namespace detail {

namespace {

// Whether the predecessor chain from `node` ends at the source within
// `limit` steps (it cannot be longer without repeating a node).
bool reaches_source(const ShortestPathTree& tree, NodeIndex node, std::uint64_t limit) {
  for (std::uint64_t step = 0; step <= limit; ++step) {
    if (node == tree.source) return true;
    node = tree.predecessors[node];
    if (node == kNoIndex) return false;
  }
  return false;
}

bool has_negative_edge(const AdjacencyGraph& g) {
  for (NodeIndex u = 0; u < g.index_bound(); ++u)
    for (const AdjacencyEntry& e : g.out_edges(u))
      if (e.cost() < 0.0 && crossable(e)) return true;
  return false;
}

}  // namespace

DijkstraRun dijkstra_search(const AdjacencyGraph& g, NodeIndex source, const DijkstraOptions& options,
                            const std::vector<std::uint8_t>& blocked) {
  struct Entry {
    NodeIndex node;
    double cost;
  };
  const bool table = options.table;
  // Smaller cost first; the tree form lets the larger index go first among
  // equal (or NaN, so unordered) costs.
  auto before = [table](const Entry& a, const Entry& b) {
    if (a.cost < b.cost) return true;
    if (table || a.cost > b.cost) return false;
    return a.node > b.node;
  };
  DijkstraRun run{empty_tree(g, source, options.target, options.record_predecessors), false};
  ShortestPathTree& tree = run.tree;
  // Edges on the walk that gave each node its distance. A walk with as many
  // edges as the graph has nodes repeats a node, and since every recorded
  // step was a strict improvement, the repeated stretch is a negative cycle.
  const bool watch = options.watch_cycles;
  std::vector<std::uint64_t> hops(watch ? g.index_bound() : 0, 0);
  const std::uint64_t limit = g.node_count();
  BinaryHeap<Entry, decltype(before)> heap(before);
  tree.distances[source] = 0.0;
  heap.push(Entry{source, 0.0});
  while (!heap.empty()) {
    if (!runtime::keep_going()) return run;  // incomplete
    const Entry top = heap.pop();
    const NodeIndex u = top.node;
    const double c = top.cost;
    if (tree.distances[u] && c > *tree.distances[u]) continue;
    if (options.target && u == *options.target) {
      tree.complete = true;
      // A negative cycle closed before the hop bound noticed it can leave
      // a loop in the predecessors: that is the same finding.
      run.negative_cycle = watch && options.record_predecessors && !reaches_source(tree, u, limit);
      return run;
    }
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if ((!blocked.empty() && blocked[v]) || !crossable(e)) continue;
      const double cost = e.cost() + c;
      std::optional<double>& dv = tree.distances[v];
      const bool better = dv ? *dv > cost : (!table || cost < std::numeric_limits<double>::infinity());
      if (!better) continue;
      if (watch) {
        hops[v] = hops[u] + 1;
        if (hops[v] >= limit) {
          run.negative_cycle = true;
          return run;
        }
      }
      dv = cost;
      if (options.record_predecessors) tree.predecessors[v] = u;
      heap.push(Entry{v, cost});
    }
  }
  tree.complete = !options.target.has_value();
  return run;
}

std::vector<std::uint8_t> unbounded_nodes(const AdjacencyGraph& g, NodeIndex source) {
  const std::vector<double> dist = bellman_ford_passes(g, source);
  std::vector<std::uint8_t> out(g.index_bound(), 0);
  std::vector<NodeIndex> stack;
  for (NodeIndex u = 0; u < g.index_bound(); ++u) {
    if (!g.has_node(u) || !(dist[u] < std::numeric_limits<double>::infinity())) continue;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      if (crossable(e) && dist[e.neighbour] > e.cost() + dist[u] && !out[e.neighbour]) {
        out[e.neighbour] = 1;
        stack.push_back(e.neighbour);
      }
    }
  }
  while (!stack.empty()) {
    const NodeIndex u = stack.back();
    stack.pop_back();
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      if (out[e.neighbour] || !crossable(e)) continue;
      out[e.neighbour] = 1;
      stack.push_back(e.neighbour);
    }
  }
  return out;
}

ShortestPathTree dijkstra_bounded(const AdjacencyGraph& g, NodeIndex source, const DijkstraOptions& options) {
  // With a negative edge somewhere, find first what a negative cycle leads
  // to, so that a search stopping early at its target answers as the full
  // tables do. Without one, the plain search is exact.
  std::vector<std::uint8_t> blocked;
  DijkstraOptions first = options;
  first.watch_cycles = has_negative_edge(g);
  if (first.watch_cycles) blocked = unbounded_nodes(g, source);
  DijkstraRun run = dijkstra_search(g, source, first, blocked);
  if (!run.negative_cycle) return std::move(run.tree);
  blocked = unbounded_nodes(g, source);
  run = dijkstra_search(g, source, options, blocked);
  if (!run.negative_cycle) return std::move(run.tree);
  // Rounding made the second run meet a cycle the first did not flag:
  // report nothing reached rather than a distance that is not a minimum.
  ShortestPathTree tree = empty_tree(g, source, options.target, options.record_predecessors);
  tree.distances[source] = 0.0;
  tree.complete = false;
  return tree;
}

}  // namespace detail

ShortestPathTree dijkstra(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target,
                          bool record_predecessors) {
  return detail::dijkstra_bounded(g, source, detail::DijkstraOptions{target, record_predecessors, false});
}

std::optional<std::vector<NodeIndex>> rebuild_path(const ShortestPathTree& tree, NodeIndex t) {
  if (!tree.complete || t >= tree.distances.size() || !tree.distances[t]) return std::nullopt;
  std::vector<NodeIndex> path{t};
  // Predecessors form a tree rooted at the source; the bound only guards
  // against a malformed one.
  for (NodeIndex at = t; at < tree.predecessors.size() && tree.predecessors[at] != kNoIndex &&
                         path.size() <= tree.predecessors.size();) {
    at = tree.predecessors[at];
    path.push_back(at);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace vyn::algorithms
