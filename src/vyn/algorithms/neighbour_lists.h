// NeighbourLists: the neighbours in every out-list (or in-list) of an
// AdjacencyGraph as one flat array of 32-bit indices, list order kept.
// Algorithms that walk every list many times (PageRank's passes, a search
// from every source) build it once per call: one pass over the entries,
// then a sixth of the memory traffic per walk, whatever the graph's own
// layout (a store's lists lie scattered in its pool after growing one by
// one).
//
// The walk itself is written once, over `for_each_list`: the flat lists
// when the graph's indices fit in 32 bits (always, short of 4G nodes), the
// graph's own entries otherwise.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "vyn/algorithms/adjacency_graph.h"

namespace vyn::algorithms {

class NeighbourLists {
 public:
  enum class Side : std::uint8_t { Out, In };

  // REQUIRES: fits(g).
  NeighbourLists(const AdjacencyGraph& g, Side side) : begin_(g.index_bound() + 1, 0) {
    const std::uint64_t n = g.index_bound();
    std::uint64_t total = 0;
    for (NodeIndex i = 0; i < n; ++i) total += entries(g, side, i).size();
    neighbours_.resize(total);
    std::uint64_t at = 0;
    for (NodeIndex i = 0; i < n; ++i) {
      begin_[i] = at;
      for (const AdjacencyEntry& e : entries(g, side, i)) neighbours_[at++] = static_cast<std::uint32_t>(e.neighbour);
    }
    begin_[n] = at;
  }

  static bool fits(const AdjacencyGraph& g) { return g.index_bound() < std::numeric_limits<std::uint32_t>::max(); }

  std::span<const std::uint32_t> of(NodeIndex i) const {
    return {neighbours_.data() + begin_[i], static_cast<std::size_t>(begin_[i + 1] - begin_[i])};
  }

 private:
  static std::span<const AdjacencyEntry> entries(const AdjacencyGraph& g, Side side, NodeIndex i) {
    return side == Side::Out ? g.out_edges(i) : g.in_edges(i);
  }

  std::vector<std::uint64_t> begin_;
  std::vector<std::uint32_t> neighbours_;
};

inline NodeIndex neighbour_of(std::uint32_t neighbour) { return neighbour; }
inline NodeIndex neighbour_of(const AdjacencyEntry& entry) { return entry.neighbour; }

// Calls walk(lists) once, where lists(i) is the out-list (or in-list) of i as
// a range whose items neighbour_of() turns into indices.
template <class Walk>
decltype(auto) with_neighbour_lists(const AdjacencyGraph& g, NeighbourLists::Side side, Walk&& walk) {
  if (NeighbourLists::fits(g)) {
    const NeighbourLists lists(g, side);
    return walk([&lists](NodeIndex i) { return lists.of(i); });
  }
  return walk([&g, side](NodeIndex i) { return side == NeighbourLists::Side::Out ? g.out_edges(i) : g.in_edges(i); });
}

}  // namespace vyn::algorithms
