// Small directed graphs for the algorithm tests: n nodes 0..n-1 and edges in
// the order given, optionally weighted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms::testing {

struct E {
  NodeIndex source;
  NodeIndex target;
  std::optional<double> weight = std::nullopt;
};

inline AdjacencyGraph digraph(std::uint64_t n, std::initializer_list<E> edges) {
  std::vector<EdgeInput> input;
  for (const E& e : edges) input.push_back(EdgeInput{e.source, e.target, e.weight});
  return AdjacencyGraph::from_edges(true, true, n, input);
}

// A chain 0 -> 1 -> ... -> n-1, optionally closed into a cycle.
inline AdjacencyGraph chain(std::uint64_t n, bool closed) {
  std::vector<EdgeInput> input;
  for (NodeIndex i = 0; i + 1 < n; ++i) input.push_back(EdgeInput{i, i + 1, std::nullopt});
  if (closed && n > 0) input.push_back(EdgeInput{n - 1, 0, std::nullopt});
  return AdjacencyGraph::from_edges(true, true, n, input);
}

// A random directed graph of 1..max_nodes nodes and 0..max_edges-1 edges
// (self-loops and parallel edges included); weights 0..3 when `weighted`.
inline AdjacencyGraph random_digraph(std::mt19937_64& rng, std::uint64_t max_nodes, std::uint64_t max_edges,
                                     bool weighted = false) {
  const std::uint64_t n = 1 + rng() % max_nodes;
  std::vector<EdgeInput> input;
  for (std::uint64_t k = rng() % max_edges; k > 0; --k) {
    const NodeIndex a = rng() % n;
    const NodeIndex b = rng() % n;
    input.push_back(EdgeInput{a, b, weighted ? std::optional<double>(double(rng() % 4)) : std::nullopt});
  }
  return AdjacencyGraph::from_edges(true, true, n, input);
}

// Exactly n nodes and m edges whose ends a generator seeded with `seed`
// draws (self-loops and parallel edges included).
inline AdjacencyGraph seeded_digraph(std::uint64_t seed, std::uint64_t n, std::uint64_t m) {
  std::mt19937_64 rng(seed);
  std::vector<EdgeInput> input;
  for (std::uint64_t k = 0; k < m; ++k) {
    const NodeIndex a = rng() % n;
    const NodeIndex b = rng() % n;
    input.push_back(EdgeInput{a, b, std::nullopt});
  }
  return AdjacencyGraph::from_edges(true, true, n, input);
}

// FNV-1a over 64-bit words: a short fingerprint of a recorded result.
struct Digest {
  std::uint64_t value = 14695981039346656037ULL;
  void add(std::uint64_t word) {
    value ^= word;
    value *= 1099511628211ULL;
  }
};

}  // namespace vyn::algorithms::testing
