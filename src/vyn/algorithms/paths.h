// Single-pair shortest paths on an AdjacencyGraph: breadth-first search by
// hop count, Dijkstra by edge weight (an edge without weight costs 1.0), A*
// with an optional heuristic, and the path builder over a search tree. All
// work on node indices and follow out-edges only.
//
// Negative weights: Dijkstra keeps no set of finished nodes, so a node whose
// distance improves is expanded again and negative edges are followed. A
// cycle of negative total weight reachable from the source would make that
// run forever. So on a graph with a negative edge, Dijkstra first finds (by
// Bellman-Ford) the nodes that a negative cycle reachable from the source
// leads to, and treats them as unreachable: their distance is unbounded
// below, so they have no shortest path. The other nodes keep their exact
// distances. (A walk recorded with as many edges as the graph has nodes, or
// a loop in the predecessors, also reveals such a cycle and gets the same
// answer, should rounding let one slip past.)
//
// Non-finite weights: a relationship whose weight is NaN, +inf or -inf is
// left out of every weighted shortest path and distance (Dijkstra, A*,
// Bellman-Ford, Floyd-Warshall): it joins nothing. So a path never
// repeats a node, a distance is a finite sum or +inf (unreachable), and a
// table agrees with the paths. Unweighted searches still cross it.
//
// Dijkstra and A* check runtime::keep_going() per node taken from the heap
// and stop short (no path) when it answers false; breadth-first search runs
// in time linear in the graph and does not check.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"
#include "vyn/algorithms/binary_heap.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

inline constexpr NodeIndex kNoIndex = std::numeric_limits<NodeIndex>::max();

// Whether a weighted path may cross the entry: its cost is finite.
inline bool crossable(const AdjacencyEntry& e) { return std::isfinite(e.cost()); }

// The result of bfs() and dijkstra().
struct ShortestPathTree {
  std::optional<NodeIndex> target;
  // One per index below index_bound: hop count (BFS) or summed weight
  // (Dijkstra) of the best path found; none for an unreached node.
  std::vector<std::optional<double>> distances;
  // One per index when recorded (else empty): where the distance came from;
  // kNoIndex for the source and unreached nodes.
  std::vector<NodeIndex> predecessors;
  NodeIndex source = 0;
  // The target was taken from the queue, or no target was given and the
  // queue ran empty.
  bool complete = false;
};

// REQUIRES: source below g.index_bound(). The search stops when the target
// leaves the queue.
ShortestPathTree bfs(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target,
                     bool record_predecessors);
ShortestPathTree dijkstra(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target,
                          bool record_predecessors);

// The path source..t of a complete tree; none when t was not reached.
std::optional<std::vector<NodeIndex>> rebuild_path(const ShortestPathTree& tree, NodeIndex t);

// The path that rebuild_path(bfs(g, source, target, true), target) gives,
// found without the tree: the search stops as soon as it meets the target
// (whose predecessor, and that of every node before it, is fixed by then)
// and keeps one 32-bit predecessor per node. REQUIRES: source below
// g.index_bound().
std::optional<std::vector<NodeIndex>> bfs_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target);

// (cost, path) of a least-cost path; none when s or t is not live or t is
// unreachable.
using CostPathIndex = std::pair<double, std::vector<NodeIndex>>;

// The cost (the distance the search recorded) and path that
// dijkstra(g, source, target, true) and rebuild_path give. On a graph whose
// edges never had a weight it meets from both ends like bfs_path: Dijkstra
// takes the nodes of one cost larger index first, so a node's predecessor
// is its largest in-neighbour one hop nearer. REQUIRES: source below
// g.index_bound().
std::optional<CostPathIndex> dijkstra_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target);

namespace detail {

// The search behind dijkstra() and the Dijkstra distance tables.
struct DijkstraOptions {
  std::optional<NodeIndex> target;
  bool record_predecessors = false;
  // Table form: a neighbour first reached at +inf or NaN is not recorded,
  // and equal costs leave the heap as its shape gives them rather than
  // larger index first.
  bool table = false;
  // Look out for a negative cycle (needless without negative edges).
  bool watch_cycles = true;
};
struct DijkstraRun {
  ShortestPathTree tree;
  bool negative_cycle = false;  // the run was abandoned
};
// `blocked` (index_bound long, or empty): nodes the search never records.
DijkstraRun dijkstra_search(const AdjacencyGraph& g, NodeIndex source, const DijkstraOptions& options,
                            const std::vector<std::uint8_t>& blocked);

// Runs dijkstra_search; when it meets a reachable negative cycle, runs it
// again with every node reachable from such a cycle blocked.
ShortestPathTree dijkstra_bounded(const AdjacencyGraph& g, NodeIndex source, const DijkstraOptions& options);

// Per index: 1 when a cycle of negative weight reachable from `source` leads
// to it (its distance from the source is unbounded below).
std::vector<std::uint8_t> unbounded_nodes(const AdjacencyGraph& g, NodeIndex source);

}  // namespace detail

// A*: `h(index)` estimates the remaining cost; it is called once for the
// source and once after every strict improvement of a node's cost, never
// when s == t. Every node is expanded at most once, so the search ends.
template <class Heuristic>
std::optional<CostPathIndex> astar_path(const AdjacencyGraph& g, NodeIndex s, NodeIndex t, Heuristic&& h) {
  if (!g.has_node(s) || !g.has_node(t)) return std::nullopt;
  if (s == t) return CostPathIndex{0.0, {s}};
  struct Open {
    double f;
    NodeIndex node;
  };
  auto before = [](const Open& a, const Open& b) { return a.f < b.f; };
  const std::uint64_t n = g.index_bound();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> cost(n, kInf);
  std::vector<NodeIndex> came_from(n, kNoIndex);
  std::vector<std::uint8_t> closed(n, 0);
  BinaryHeap<Open, decltype(before)> open(before);
  cost[s] = 0.0;
  open.push(Open{h(s), s});
  while (!open.empty()) {
    if (!runtime::keep_going()) return std::nullopt;
    const NodeIndex u = open.pop().node;
    if (u == t) {
      std::vector<NodeIndex> path{t};
      // came_from only links a node to one closed before it: the walk ends.
      for (NodeIndex at = t; came_from[at] != kNoIndex && path.size() <= n;) {
        at = came_from[at];
        path.push_back(at);
      }
      return CostPathIndex{cost[t], std::vector<NodeIndex>(path.rbegin(), path.rend())};
    }
    if (closed[u]) continue;
    closed[u] = 1;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (closed[v] || !crossable(e)) continue;
      const double tentative = e.cost() + cost[u];
      if (!(tentative < cost[v])) continue;
      came_from[v] = u;
      cost[v] = tentative;
      open.push(Open{tentative + h(v), v});
    }
  }
  return std::nullopt;
}

}  // namespace vyn::algorithms
