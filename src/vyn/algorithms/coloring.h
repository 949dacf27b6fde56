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
#include <utility>
#include <vector>

#include "vyn/algorithms/adjacency_graph.h"

namespace vyn::algorithms {

using Color = std::uint64_t;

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

// One colour per ordered pair (source, target), edges taken in edge order;
// edges sharing an end differ whatever their direction. Parallel edges share
// one key, which keeps the colour of the last of them. Pairs come in order of
// first appearance.
std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, Color>> edge_coloring(const AdjacencyGraph& g);

// The smallest colour count of the three strategies; 1 for a graph without
// nodes.
std::uint64_t chromatic_number(const AdjacencyGraph& g);

}  // namespace vyn::algorithms
