// CompactOutLists: the out-lists of an AdjacencyGraph copied, in index and
// list order, into one flat array of bare neighbours (no weight, no edge id),
// 32-bit wherever the graph allows. Searches that hop from list to list
// (Tarjan's, the augmenting-path matching) then read a few megabytes of
// contiguous memory instead of 24-byte entries scattered over the graph's
// pool; the copy itself is one walk in index order, with the lists asked for
// ahead.
//
// Built per call and dropped with it; it is a snapshot of the graph.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "vyn/algorithms/adjacency_graph.h"
#include "vyn/algorithms/list_prefetch.h"

namespace vyn::algorithms {

// True when every node index, every list position (an undirected edge
// stands in two lists) and a "none" value fit in 32 bits.
inline bool fits_32_bits(const AdjacencyGraph& g) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  return g.index_bound() < kLimit && g.edge_count() < kLimit / 2;
}

template <class Index>
struct CompactOutLists {
  explicit CompactOutLists(const AdjacencyGraph& g) : begin(g.index_bound() + 1, 0) {
    targets.reserve(g.directed() ? g.edge_count() : 2 * g.edge_count());
    for (NodeIndex u = 0; u < g.index_bound(); ++u) {
      prefetch_list(g.out_edges(u + kListsAhead));
      begin[u] = static_cast<Index>(targets.size());
      for (const AdjacencyEntry& e : g.out_edges(u)) targets.push_back(static_cast<Index>(e.neighbour));
    }
    begin[g.index_bound()] = static_cast<Index>(targets.size());
  }

  // Node u's list is targets[begin[u], begin[u + 1]); free indices have none.
  std::vector<Index> begin;
  std::vector<Index> targets;
};

}  // namespace vyn::algorithms
