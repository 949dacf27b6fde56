// Walks over every node's adjacency lists in node order jump from list to
// list, and the lists of a graph grown edge by edge (a NetworKitGraph's) lie
// scattered over its pool. Asking for the lists of the node a few steps
// ahead overlaps those cache misses with the work on the current one.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

// How many nodes ahead of the current one to ask for.
inline constexpr std::size_t kListsAhead = 16;

// Asks for the first cache lines of a list.
inline void prefetch_list(std::span<const AdjacencyEntry> list) {
  const char* at = reinterpret_cast<const char*>(list.data());
  const char* end = reinterpret_cast<const char*>(list.data() + list.size());
  for (int line = 0; line < 4 && at < end; ++line, at += 64) __builtin_prefetch(at);
}

// Asks for the first cache lines of v's out- and in-list.
inline void prefetch_lists(const AdjacencyGraph& g, NodeIndex v) {
  prefetch_list(g.out_edges(v));
  prefetch_list(g.in_edges(v));
}

// Asks for the lists of order[k + kListsAhead], when there is such a node.
inline void prefetch_lists_ahead(const AdjacencyGraph& g, const std::vector<NodeIndex>& order, std::size_t k) {
  if (k + kListsAhead < order.size()) prefetch_lists(g, order[k + kListsAhead]);
}

}  // namespace vyn::algorithms
