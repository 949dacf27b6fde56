// PageRank and betweenness split their loops between threads; their results
// must be bit-identical to the one-thread loops, transcribed here as they
// were: PageRank pushing each node's share along its out-list in index
// order, Brandes' betweenness adding every source's dependencies in source
// order. The graphs are large enough for the pools to start threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "graph_builder.h"
#include "vyn/algorithms/centrality.h"

namespace vyn::algorithms {
namespace {

// `changes`, when given, receives the L1 change of every pass.
std::vector<double> push_pagerank(const AdjacencyGraph& g, double d, double tolerance, std::uint64_t max_iter,
                                  std::vector<double>* changes = nullptr) {
  const std::uint64_t n = g.index_bound();
  const double count = static_cast<double>(g.node_count());
  std::vector<double> rank(n, 1.0 / count);
  std::vector<double> next(n);
  const double base = (1.0 - d) / count;
  for (std::uint64_t iter = 0; iter < max_iter; ++iter) {
    std::fill(next.begin(), next.end(), base);
    for (NodeIndex j = 0; j < n; ++j) {
      const auto out = g.out_edges(j);
      if (out.empty()) continue;
      const double share = rank[j] * d / static_cast<double>(out.size());
      for (const AdjacencyEntry& e : out) next[e.neighbour] += share;
    }
    double diff = 0.0;
    for (NodeIndex k = 0; k < n; ++k) diff += std::fabs(rank[k] - next[k]);
    if (changes != nullptr) changes->push_back(diff);
    std::swap(rank, next);
    if (diff < tolerance) break;
  }
  return rank;
}

std::vector<double> sequential_betweenness(const AdjacencyGraph& g) {
  const std::uint64_t n = g.index_bound();
  std::vector<double> score(n, 0.0);
  for (NodeIndex s = 0; s < n; ++s) {
    std::vector<double> paths(n, 0.0), dependency(n, 0.0);
    std::vector<std::int64_t> dist(n, -1);
    std::vector<NodeIndex> order{s};
    dist[s] = 0;
    paths[s] = 1.0;
    for (std::size_t head = 0; head < order.size(); ++head) {
      const NodeIndex v = order[head];
      for (const AdjacencyEntry& e : g.out_edges(v)) {
        const NodeIndex w = e.neighbour;
        if (dist[w] < 0) {
          dist[w] = dist[v] + 1;
          order.push_back(w);
        }
        if (dist[w] == dist[v] + 1) paths[w] += paths[v];
      }
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const NodeIndex w = *it;
      if (w == s) continue;
      for (const AdjacencyEntry& e : g.directed() ? g.in_edges(w) : g.out_edges(w)) {
        const NodeIndex v = e.neighbour;
        if (dist[v] == dist[w] - 1) dependency[v] += (dependency[w] + 1.0) * (paths[v] / paths[w]);
      }
      score[w] += dependency[w];
    }
  }
  return score;
}

TEST(ParallelReference, PagerankMatchesThePushLoopBitForBit) {
  const AdjacencyGraph g = testing::seeded_digraph(11, 30'000, 150'000);
  for (const double d : {0.85, 0.5}) {
    EXPECT_EQ(pagerank(g, PageRankOptions{d, 1e-9, 100}), push_pagerank(g, d, 1e-9, 100)) << d;
  }
}

// Sizes about the point where the pool starts a second thread (some 100 000
// nodes and edges together), each with hubs (targets drawn towards low
// indices), sinks, parallel edges, self-loops and a few free indices;
// directed, and undirected (where a node's list holds its in-entries too).
struct PagerankCase {
  std::uint64_t nodes;
  std::uint64_t edges;
  bool directed = true;
};

void PrintTo(const PagerankCase& c, std::ostream* os) {
  *os << c.nodes << " nodes, " << c.edges << (c.directed ? " directed" : " undirected") << " edges";
}

AdjacencyGraph hub_graph(const PagerankCase& c) {
  AdjacencyGraph g(c.directed, true);
  for (std::uint64_t i = 0; i < c.nodes; ++i) g.add_node();
  std::mt19937_64 rng(c.nodes * 31 + c.edges);
  for (std::uint64_t k = 0; k < c.edges; ++k) {
    const NodeIndex a = rng() % c.nodes;
    const NodeIndex b = (rng() % c.nodes) * (rng() % c.nodes) / c.nodes;
    g.add_edge(a, b);
  }
  for (NodeIndex i = 3; i < c.nodes; i += 997) g.remove_node(i);
  return g;
}

class PagerankSizes : public ::testing::TestWithParam<PagerankCase> {};

TEST_P(PagerankSizes, MatchesThePushLoopBitForBit) {
  const AdjacencyGraph g = hub_graph(GetParam());
  EXPECT_EQ(pagerank(g, PageRankOptions{0.85, 1e-9, 100}), push_pagerank(g, 0.85, 1e-9, 100));
}

// Stopping on a pass whose change equals the tolerance, or lies just above
// it, must be decided on the sum taken in index order.
TEST_P(PagerankSizes, StopsOnThePassThePushLoopStopsOn) {
  const AdjacencyGraph g = hub_graph(GetParam());
  std::vector<double> changes;
  push_pagerank(g, 0.85, 0.0, 12, &changes);
  ASSERT_EQ(changes.size(), 12u);
  for (const double tolerance : {changes[5], std::nextafter(changes[5], std::numeric_limits<double>::infinity()),
                                 std::nextafter(changes[8], 0.0)}) {
    EXPECT_EQ(pagerank(g, PageRankOptions{0.85, tolerance, 100}), push_pagerank(g, 0.85, tolerance, 100))
        << tolerance;
  }
}

INSTANTIATE_TEST_SUITE_P(AboutThePoolThreshold, PagerankSizes,
                         ::testing::Values(PagerankCase{1, 0}, PagerankCase{40, 120}, PagerankCase{19'000, 80'000},
                                           PagerankCase{20'000, 80'000}, PagerankCase{25'000, 150'000},
                                           PagerankCase{40, 120, false}, PagerankCase{25'000, 150'000, false}),
                         [](const auto& info) {
                           return std::to_string(info.param.nodes) + "_nodes_" + std::to_string(info.param.edges) +
                                  (info.param.directed ? "_edges" : "_undirected_edges");
                         });

TEST(ParallelReference, BetweennessMatchesTheSourceOrderSumsBitForBit) {
  const AdjacencyGraph g = testing::seeded_digraph(5, 1'500, 6'000);
  EXPECT_EQ(betweenness_centrality(g, false), sequential_betweenness(g));
  // Undirected, with parallel edges, self-loops and free indices.
  AdjacencyGraph u(false, true);
  for (int i = 0; i < 1'200; ++i) u.add_node();
  std::mt19937_64 rng(9);
  for (int k = 0; k < 3'000; ++k) u.add_edge(rng() % 1'200, rng() % 1'200);
  for (NodeIndex i = 7; i < 1'200; i += 101) u.remove_node(i);
  EXPECT_EQ(betweenness_centrality(u, false), sequential_betweenness(u));
}

}  // namespace
}  // namespace vyn::algorithms
