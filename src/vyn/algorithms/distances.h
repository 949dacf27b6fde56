// Distance tables on an AdjacencyGraph, keyed by node index: single-source
// Bellman-Ford and Dijkstra distances, all-pairs distances (one Dijkstra run
// per node) and Floyd-Warshall. An edge without weight costs 1.0; edges count
// in their direction only. Tables list their entries in index order.
//
// Negative cycles: Bellman-Ford reports one reachable from the source as no
// table. The Dijkstra tables leave out every node reachable from such a
// cycle (its distance is unbounded below), as dijkstra() does. Floyd-Warshall
// does no detection: the affected cells simply come out negative.
//
// The loops per pass, per source and per intermediate node check
// runtime::keep_going_long() and stop short when it answers false; the
// caller then drops the table.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

using DistanceTable = std::vector<std::pair<NodeIndex, double>>;
using PairDistanceTable = std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, double>>;

// Every live node, +inf where the source does not reach; none when a cycle of
// negative weight is reachable from the source. REQUIRES: source is live.
std::optional<DistanceTable> bellman_ford_distances(const AdjacencyGraph& g, NodeIndex source);

// The reached nodes only, the source with 0.0; a node reached only at +inf
// or NaN cost is not recorded.
DistanceTable dijkstra_distances(const AdjacencyGraph& g, NodeIndex source);

// One entry per live node: its dijkstra_distances table.
std::vector<std::pair<NodeIndex, DistanceTable>> all_pairs_distances(const AdjacencyGraph& g);

// Every ordered pair of live nodes (each with itself included), +inf where
// there is no path. Holds an n x n matrix: for small graphs.
PairDistanceTable floyd_warshall_distances(const AdjacencyGraph& g);

// The distances after at most node_count - 1 relaxation passes (index
// bound long, +inf for unreached and non-live indices); stops early after a
// pass without change.
std::vector<double> bellman_ford_passes(const AdjacencyGraph& g, NodeIndex source);

}  // namespace vyn::algorithms
