/*
 * Checks node and edge colouring on small graphs with known answers, then on seeded random graphs
 * where only the properties can be stated: neighbours differ, and so do edges that meet. Colours
 * count from 0, so a colouring uses its highest colour plus one. Edge direction plays no part in
 * what counts as adjacent.
 */
#include "vyn/algorithms/coloring.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Colors = std::vector<Color>;
using EdgeColors = std::map<std::pair<NodeIndex, NodeIndex>, Color>;

// Drops the node numbers, so position i stands for node i only when the colouring is in index
// order without gaps.
Colors colors(const std::vector<std::pair<NodeIndex, Color>>& coloring) {
  Colors out;
  for (const auto& [node, c] : coloring) out.push_back(c);
  return out;
}

// Keyed by (source, target), so parallel edges share one entry while 0->1 and 1->0 stay apart.
EdgeColors edge_colors(const AdjacencyGraph& g) {
  const auto list = edge_coloring(g);
  return EdgeColors(list.begin(), list.end());
}

TEST(Coloring, HandMadeGraphs) {
  EXPECT_TRUE(node_coloring(digraph(0, {})).empty());
  // The empty graph reports 1, not 0.
  EXPECT_EQ(chromatic_number(digraph(0, {})), 1u);
  EXPECT_EQ(colors(node_coloring(digraph(1, {}))), Colors{0});
  EXPECT_EQ(colors(node_coloring(digraph(2, {{0, 1}}))), (Colors{0, 1}));
  EXPECT_EQ(chromatic_number(digraph(2, {{0, 1}})), 2u);
  EXPECT_EQ(colors(node_coloring(digraph(3, {{0, 1}, {1, 2}, {2, 0}}))), (Colors{0, 1, 2}));
  EXPECT_EQ(chromatic_number(digraph(3, {{0, 1}, {1, 2}, {2, 0}})), 3u);
  // Index order needs three colours, largest-first two.
  const AdjacencyGraph path = digraph(4, {{1, 2}, {2, 3}, {3, 0}});
  // In index order nodes 0 and 1 are not linked and both take 0, node 2 takes 1 beside node 1, and
  // node 3, between colours 0 and 1, needs 2.
  EXPECT_EQ(colors(node_coloring(path)), (Colors{0, 0, 1, 2}));
  // Nodes 2 and 3 have degree two and go first, 3 before 2: 3 takes 0, 2 takes 1, then 0 takes 1
  // and 1 takes 0.
  EXPECT_EQ(colors(greedy_coloring(path, ColoringStrategy::LargestFirst)), (Colors{1, 0, 1, 0}));
  EXPECT_EQ(chromatic_number(path), 2u);
  // A self-loop does not bar its node from colour 0.
  EXPECT_EQ(colors(node_coloring(digraph(1, {{0, 0}}))), Colors{0});
}

TEST(EdgeColoring, HandMadeGraphs) {
  EXPECT_EQ(edge_colors(digraph(2, {{0, 1}})), (EdgeColors{{{0, 1}, 0}}));
  EXPECT_EQ(edge_colors(digraph(1, {{0, 0}})), (EdgeColors{{{0, 0}, 0}}));
  EXPECT_EQ(edge_colors(digraph(4, {{0, 1}, {0, 2}, {0, 3}})), (EdgeColors{{{0, 1}, 0}, {{0, 2}, 1}, {{0, 3}, 2}}));
  EXPECT_EQ(edge_colors(digraph(2, {{0, 1}, {1, 0}})), (EdgeColors{{{0, 1}, 0}, {{1, 0}, 1}}));
  EXPECT_EQ(edge_colors(digraph(2, {{0, 1}, {0, 1}})), (EdgeColors{{{0, 1}, 1}}));
}

TEST(Coloring, EveryStrategyIsProperOnRandomGraphs) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    const AdjacencyGraph g = testing::random_digraph(rng, 60, 200);
    const std::uint64_t n = g.node_count();
    std::uint64_t fewest = ~std::uint64_t{0};
    for (const auto s : {ColoringStrategy::IndexOrder, ColoringStrategy::LargestFirst, ColoringStrategy::SmallestLast}) {
      const Colors c = colors(greedy_coloring(g, s));
      ASSERT_EQ(c.size(), n);
      g.for_each_edge([&](const AdjacencyEdge& e) {
        if (e.source != e.target) {
          EXPECT_NE(c[e.source], c[e.target]);
        }
      });
      fewest = std::min(fewest, *std::max_element(c.begin(), c.end()) + 1);
    }
    // The expected value is the best of the three greedy results, which is an upper bound on the
    // true chromatic number.
    EXPECT_EQ(chromatic_number(g), fewest);
    const EdgeColors ec = edge_colors(g);
    for (const auto& [a, ca] : ec) {
      for (const auto& [b, cb] : ec) {
        const bool share = a.first == b.first || a.first == b.second || a.second == b.first || a.second == b.second;
        // An edge meets itself, so equal keys are skipped.
        if (a != b && share) {
          EXPECT_NE(ca, cb);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vyn::algorithms

namespace vyn::algorithms {
namespace {

TEST(EdgeColoring, GraphsWithoutEdgeIdsColourAlike) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 10; ++round) {
    const AdjacencyGraph g = testing::random_digraph(rng, 20, 60);
    AdjacencyGraph plain(true, false);
    // Adding nodes up to the bound gives the copy the same indices, so the two results can be
    // compared entry by entry.
    for (NodeIndex i = 0; i < g.index_bound(); ++i) plain.add_node();
    g.for_each_edge([&](const AdjacencyEdge& e) { plain.add_edge(e.source, e.target); });
    EXPECT_EQ(edge_coloring(plain), edge_coloring(g));
  }
}

}  // namespace
}  // namespace vyn::algorithms
