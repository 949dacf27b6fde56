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
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

// Out-degree (parallel edges each, a self-loop once), divided by n - 1 when
// normalised and n > 1.
std::vector<double> degree_centrality(const AdjacencyGraph& g, bool normalise);

struct ClosenessOptions {
  bool normalised = true;
  bool harmonic = false;
};

// Standard form: r / total, where r counts the nodes reached including the
// node itself and total sums their hop counts (so a node reaching nothing
// scores 1 / 0 = +inf); normalised multiplies by r / (n - 1). Harmonic form:
// the sum of 1 / distance over the others reached, over n - 1 when
// normalised.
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

// Power iteration from 1/N; a node without out-edges passes nothing on (the
// ranks then sum to less than 1). Stops when the L1 change of a pass is
// below the tolerance or after max_iter passes. Empty for an empty graph.
std::vector<double> pagerank(const AdjacencyGraph& g, PageRankOptions options);

}  // namespace vyn::algorithms
