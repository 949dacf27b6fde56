// Matchings on an AdjacencyGraph: a greedy matching by edge weight and a
// matching grown by augmenting paths along out-edges. Both return pairs
// (a, b) with a <= b; (u, u) stands for a node matched along its self-loop.
// Every node stands in at most one pair. The augmenting-path matching
// checks runtime::keep_going_long() per start and stops short when it
// answers false; the caller then drops the pairs.
#pragma once

#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

using IndexPair = std::pair<NodeIndex, NodeIndex>;

// Edges leave a binary max-heap on weight (1.0 when absent) one by one and are
// taken when neither end is matched yet. Equal weights leave the heap in the
// order the heap's own sifting gives (four equal edges e0..e3 come as e0, e2,
// e1, e3), not in edge order. NaN compares false with everything. Pairs in
// the order taken. With `cardinality` the result is
// max_cardinality_matching's instead.
std::vector<IndexPair> max_weight_matching(const AdjacencyGraph& g, bool cardinality);

// For every live unmatched node in ascending index, one search for an
// augmenting path that follows out-edges only (from the start and from
// every partner on the way), entries in stored order, with a fresh visited
// set per start. The result depends on edge direction and index order and
// need not be of greatest size. Where that search would re-enter its own
// path (possible only off bipartite graphs) and so put a node in two pairs,
// the search is run again with the nodes of the current path, and nodes
// matched along their own self-loop, kept out.
// Pairs in ascending order of their first node.
std::vector<IndexPair> max_cardinality_matching(const AdjacencyGraph& g);

}  // namespace vyn::algorithms
