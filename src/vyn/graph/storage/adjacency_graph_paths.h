// Hop-count paths between two nodes of an AdjacencyGraph, over out-lists:
// the shortest path that a breadth-first search finds, and the one that
// Dijkstra finds when every edge costs 1.0. Both the NetworKit store (for a
// query's shortest path) and the path algorithms ask for them, so they live
// here beside the graph.
//
// A directed graph below 2^31 indices is searched from both ends at once,
// whole levels at a time, and the one-way search's path is rebuilt from the
// nodes that lie on some shortest path; otherwise the search is one-way.
// Linear in the graph; no interrupt check.
#pragma once

#include <optional>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn {

// The path source..target that a breadth-first search from `source` gives,
// each node reached from the first node taken from the queue with an edge
// to it; none when target is unreachable or not below index_bound().
// REQUIRES: source below g.index_bound().
std::optional<std::vector<NodeIndex>> first_found_hop_path(const AdjacencyGraph& g, NodeIndex source,
                                                           NodeIndex target);

// Whether largest_first_hop_path may be asked: a directed graph below 2^31
// indices.
bool fits_two_way_search(const AdjacencyGraph& g);

// The path of Dijkstra's search when every edge costs 1.0: its heap takes
// the nodes of one cost larger index first, so each node's predecessor is
// its largest in-neighbour one level nearer the source. None when target is
// unreachable. REQUIRES: fits_two_way_search(g); source and target below
// g.index_bound() and different.
std::optional<std::vector<NodeIndex>> largest_first_hop_path(const AdjacencyGraph& g, NodeIndex source,
                                                             NodeIndex target);

}  // namespace vyn
