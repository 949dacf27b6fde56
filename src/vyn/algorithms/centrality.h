// Per-node scores on an AdjacencyGraph: degree, closeness and betweenness
// centrality and PageRank. Each returns one score per index below
// index_bound (a free index scores 0.0, except in PageRank); weights are
// ignored and only out-edges count. The normalisations divide by the index
// bound, not the live count.
//
// Closeness, betweenness and PageRank check runtime::keep_going_long() per
// source or per pass and stop short when it answers false; the caller then
// drops the scores (see Interrupted in digraph_algorithms.h).
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "vyn/algorithms/compact_lists.h"
#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

// Out-degree (parallel edges each, a self-loop once), divided by n - 1 when
// normalised and n > 1.
std::vector<double> degree_centrality(const AdjacencyGraph& g, bool normalise);

struct ClosenessOptions {
  bool normalised = true;
  bool harmonic = false;
};

// Distances run along out-edges from the node. Standard form (Wasserman
// and Faust): for a node that reaches r other nodes at a total of d hops,
// r / d, times r / (n - 1) when normalised; 0.0 for a node that reaches no
// other. Harmonic form: the sum of 1 / distance over the others reached,
// over n - 1 when normalised.
std::vector<double> closeness_centrality(const AdjacencyGraph& g, ClosenessOptions options);

// Brandes' algorithm on hop counts, the graph taken as directed; each
// parallel edge counts as a path of its own. Normalised (n > 2): divided by
// (n - 1)(n - 2).
std::vector<double> betweenness_centrality(const AdjacencyGraph& g, bool normalised);

struct PageRankOptions {
  double damping = 0.85;
  double tolerance = 1e-9;
  std::uint64_t max_iter = 100;
};

// The in-lists PageRank's passes gather over, made once for a graph and
// good for every call on it while it is unchanged (the PageRank adapter
// keeps them with the graph, AdjacencyGraph::kept). Every index below the bound, live or free, gets a
// position: the indices in ascending order of their in-entry count, ties
// by index. A position's list names the positions of the nodes with an
// entry to it, in ascending index order of those nodes, one per entry. So
// the sums are the ones taken in index order, and the nodes of one in-degree
// come one after another: the loop over a list then ends after the same
// count for a stretch of nodes, where in index order the count changes
// (and the branch at the loop's end is missed) at nearly every node.
class PageRankLists {
 public:
  explicit PageRankLists(const AdjacencyGraph& g);

  template <class Index>
  struct Layout {
    std::vector<Index> node_at;      // position -> index
    std::vector<Index> position_of;  // index -> position
    CompactLists<Index> in;          // over positions
    std::vector<double> out_degree;  // per position; exact, a degree is far below 2^53
  };
  // 32-bit wherever the graph allows (fits_32_bits).
  std::variant<Layout<std::uint32_t>, Layout<std::uint64_t>> layout;
};

// Power iteration from 1/N; a node without out-edges passes nothing on (the
// ranks then sum to less than 1). Stops when the L1 change of a pass is
// below the tolerance or after max_iter passes. Empty for an empty graph.
std::vector<double> pagerank(const AdjacencyGraph& g, PageRankOptions options);
// The same with the lists made beforehand. REQUIRES: `lists` made from `g`
// as it is now.
std::vector<double> pagerank(const AdjacencyGraph& g, const PageRankLists& lists, PageRankOptions options);

}  // namespace vyn::algorithms
