// Minimum and maximum spanning forests of an AdjacencyGraph by Kruskal's
// algorithm. Direction is ignored: a graph with several weakly connected
// parts gets one tree per part. Each accepted edge keeps its stored
// direction and reports its weight (1.0 for an edge stored without one).
#pragma once

#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

struct TreeEdge {
  NodeIndex source;
  NodeIndex target;
  double weight;
};

// Candidates are the edges in edge order, stably sorted by weight (ascending,
// or descending when `maximum`); among equal weights the earlier edge wins.
// A NaN weight has no place among numbers: NaN edges come after every
// numbered edge in both directions, in edge order. Self-loops and edges
// closing a cycle are skipped. The result lists edges as they were accepted.
std::vector<TreeEdge> spanning_tree(const AdjacencyGraph& g, bool maximum);

}  // namespace vyn::algorithms
