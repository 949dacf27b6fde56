// Greedy colourings of an AdjacencyGraph: nodes (in ascending index or one
// of two degree orders), edges, and the chromatic-number estimate, the
// smallest colour count of three greedy node orders (an upper bound, not an
// exact minimum). Colours count from 0; each node or edge takes the smallest
// colour not in use around it. Direction plays no part in a conflict: the
// neighbours of a node are those of its out-list and its in-list.
// The node colourings run in linear time; the edge colouring checks
// runtime::keep_going() per node and stops short when it answers false.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"
#include "vyn/algorithms/compact_lists.h"

namespace vyn::algorithms {

using Color = std::uint64_t;

namespace detail {

inline constexpr Color kNoColor = std::numeric_limits<Color>::max();

// The smallest colour absent from the marks of the current round: colours in
// use carry mark `round`, so no clearing is needed between nodes.
class FreeColor {
 public:
  void begin() { ++round_; }
  void use(Color c) {
    if (c == kNoColor) return;
    if (c >= marks_.size()) marks_.resize(c + 1, 0);
    marks_[c] = round_;
  }
  Color smallest() const {
    Color c = 0;
    while (c < marks_.size() && marks_[c] == round_) ++c;
    return c;
  }

 private:
  std::vector<std::uint64_t> marks_;
  std::uint64_t round_ = 0;
};

}  // namespace detail

enum class ColoringStrategy : std::uint8_t {
  IndexOrder,    // live indices ascending
  LargestFirst,  // stably by out-list length, longest first
  SmallestLast,  // repeatedly take a node of fewest out-entries into the rest; colour in reverse
};

// (index, colour) for every live index, in ascending index.
std::vector<std::pair<NodeIndex, Color>> greedy_coloring(const AdjacencyGraph& g, ColoringStrategy strategy);
inline std::vector<std::pair<NodeIndex, Color>> node_coloring(const AdjacencyGraph& g) {
  return greedy_coloring(g, ColoringStrategy::IndexOrder);
}

// The same colouring (IndexOrder) over `neighbours`, compact lists holding
// each node's out- and in-neighbours in any order (only the set of colours
// around a node counts), of whose indices live(i) tells the nodes.
template <class Index, class Live>
std::vector<std::pair<NodeIndex, Color>> node_coloring(const CompactLists<Index>& neighbours, Live&& live) {
  const std::uint64_t bound = neighbours.begin.size() - 1;
  std::vector<Color> color(bound, detail::kNoColor);
  detail::FreeColor free;
  std::vector<std::pair<NodeIndex, Color>> out;
  for (NodeIndex v = 0; v < bound; ++v) {
    if (!live(v)) continue;
    free.begin();
    for (Index p = neighbours.begin[v]; p < neighbours.begin[v + 1]; ++p) free.use(color[neighbours.targets[p]]);
    color[v] = free.smallest();
    out.emplace_back(v, color[v]);
  }
  return out;
}

// One colour per ordered pair (source, target), edges taken in edge order;
// edges sharing an end differ whatever their direction. Parallel edges share
// one key, which keeps the colour of the last of them. Pairs come in order of
// first appearance.
std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, Color>> edge_coloring(const AdjacencyGraph& g);

// The smallest colour count of the three strategies; 1 for a graph without
// nodes.
std::uint64_t chromatic_number(const AdjacencyGraph& g);

}  // namespace vyn::algorithms
