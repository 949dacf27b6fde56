// CompactLists: the out-lists (or in-lists) of an AdjacencyGraph copied, in
// index and list order, into one flat array of bare neighbours (no weight,
// no edge id), 32-bit wherever the graph allows. Searches that hop from list
// to list (Tarjan's, the augmenting-path matching) and algorithms that walk
// every list many times (PageRank's passes, a search from every source) then
// read a few megabytes of contiguous memory instead of 24-byte entries
// scattered over the graph's pool (a store's lists lie scattered after
// growing one by one); the copy itself is one walk in index order, with the
// lists asked for ahead.
//
// Built per call and dropped with it; it is a snapshot of the graph.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"
#include "vyn/algorithms/list_prefetch.h"

namespace vyn::algorithms {

// True when every node index, every list position (an undirected edge
// stands in two lists) and a "none" value fit in 32 bits.
inline bool fits_32_bits(std::uint64_t bound, std::uint64_t entries) {
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  return bound < kLimit && entries < kLimit;
}
inline bool fits_32_bits(const AdjacencyGraph& g) {
  return fits_32_bits(g.index_bound(), g.directed() ? g.edge_count() : 2 * g.edge_count());
}

enum class ListSide : std::uint8_t { Out, In };

template <class Index>
struct CompactLists {
  // The lists of `bound` nodes from edges that for_each_edge(f) hands out as
  // f(source, target), each list in the order handed out. Two walks: one to
  // count, one to fill.
  template <class ForEachEdge>
  static CompactLists from_edges(std::uint64_t bound, ForEachEdge&& for_each_edge) {
    CompactLists out;
    out.begin.assign(bound + 1, 0);
    for_each_edge([&](NodeIndex u, NodeIndex) { ++out.begin[u + 1]; });
    for (std::uint64_t u = 0; u < bound; ++u) out.begin[u + 1] += out.begin[u];
    out.targets.resize(out.begin[bound]);
    std::vector<Index> fill(out.begin.begin(), out.begin.end() - 1);
    for_each_edge([&](NodeIndex u, NodeIndex v) { out.targets[fill[u]++] = static_cast<Index>(v); });
    return out;
  }

  CompactLists() = default;
  explicit CompactLists(const AdjacencyGraph& g, ListSide side = ListSide::Out) : begin(g.index_bound() + 1, 0) {
    const auto entries = [&g, side](NodeIndex u) { return side == ListSide::Out ? g.out_edges(u) : g.in_edges(u); };
    targets.reserve(side == ListSide::In ? g.edge_count() : g.directed() ? g.edge_count() : 2 * g.edge_count());
    for (NodeIndex u = 0; u < g.index_bound(); ++u) {
      prefetch_list(entries(u + kListsAhead));
      begin[u] = static_cast<Index>(targets.size());
      for (const AdjacencyEntry& e : entries(u)) targets.push_back(static_cast<Index>(e.neighbour));
    }
    begin[g.index_bound()] = static_cast<Index>(targets.size());
  }

  std::span<const Index> of(NodeIndex u) const {
    return {targets.data() + begin[u], static_cast<std::size_t>(begin[u + 1] - begin[u])};
  }

  // Node u's list is targets[begin[u], begin[u + 1]); free indices have none.
  // REQUIRES (with 32-bit Index): fits_32_bits of the node bound and entries.
  std::vector<Index> begin;
  std::vector<Index> targets;
};

inline NodeIndex neighbour_of(std::uint32_t neighbour) { return neighbour; }
inline NodeIndex neighbour_of(const AdjacencyEntry& entry) { return entry.neighbour; }

// Calls walk(lists) once, where lists(i) is the out-list (or in-list) of i as
// a range whose items neighbour_of() turns into indices: the compact 32-bit
// copy when the graph fits (always, short of 4G entries), the graph's own
// entries otherwise.
template <class Walk>
decltype(auto) with_compact_lists(const AdjacencyGraph& g, ListSide side, Walk&& walk) {
  if (fits_32_bits(g)) {
    const CompactLists<std::uint32_t> lists(g, side);
    return walk([&lists](NodeIndex i) { return lists.of(i); });
  }
  return walk([&g, side](NodeIndex i) { return side == ListSide::Out ? g.out_edges(i) : g.in_edges(i); });
}

}  // namespace vyn::algorithms
