// Directed acyclic graph analysis on an AdjacencyGraph: Kahn's topological
// order (which also decides acyclicity), the longest path by edge count and
// by summed weight, and the transitive closure. All read out-edges only and
// work on node indices.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

// Success: the live nodes in topological order. Failure: the nodes that
// cannot be ordered (those on a directed cycle or reachable from one),
// ascending. The initial ready nodes are taken in ascending index, then
// first in first out, each node releasing its successors in ascending index.
using TopologicalOrder = std::expected<std::vector<NodeIndex>, std::vector<NodeIndex>>;
TopologicalOrder topological_sort(const AdjacencyGraph& g);

// Longest path by number of edges; none when the graph has a cycle or no
// node. The path begins at a node without incoming edges. Among several
// predecessors giving the same length the first in topological order (then
// out-list order) is kept; among tied end nodes the smallest index.
std::optional<std::pair<std::uint64_t, std::vector<NodeIndex>>> dag_longest_path(const AdjacencyGraph& g);

// The same by summed weight (1.0 for an edge without one). Every node starts
// at 0.0 and only a strictly greater sum replaces a distance, so negative
// and NaN weights never lower a distance below 0.0.
std::optional<std::pair<double, std::vector<NodeIndex>>> dag_longest_path_weighted(const AdjacencyGraph& g);

// Every (source, reached) pair, source ascending and reached in breadth-first
// order; a node is never paired with itself. Up to n * (n - 1) pairs; when
// the result would hold more than `max_pairs`, none is returned. Checks
// runtime::keep_going_long() per source and stops short when it answers
// false; the caller then drops the pairs.
std::optional<std::vector<std::pair<NodeIndex, NodeIndex>>> transitive_closure(const AdjacencyGraph& g,
                                                                                std::uint64_t max_pairs);

}  // namespace vyn::algorithms
