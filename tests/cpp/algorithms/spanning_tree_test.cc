/*
 * Small hand-made graphs go through spanning_tree, and the returned edges are compared as (source,
 * target, weight) triples in the order returned. Lighter edges come first for the minimum tree and
 * heavier ones for the maximum, so the expectations fix the sequence as well as the choice. The
 * NaN test looks only at the tree's size and weights.
 */
#include "vyn/algorithms/spanning_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;

std::vector<std::tuple<NodeIndex, NodeIndex, double>> triples(const std::vector<TreeEdge>& edges) {
  std::vector<std::tuple<NodeIndex, NodeIndex, double>> out;
  for (const TreeEdge& e : edges) out.emplace_back(e.source, e.target, e.weight);
  return out;
}
using Triples = std::vector<std::tuple<NodeIndex, NodeIndex, double>>;

TEST(SpanningTree, MinimumAndMaximumOfATriangle) {
  const AdjacencyGraph g = digraph(3, {{0, 1, 1.0}, {1, 2, 2.0}, {0, 2, 3.0}});
  EXPECT_EQ(triples(spanning_tree(g, false)), (Triples{{0, 1, 1.0}, {1, 2, 2.0}}));
  EXPECT_EQ(triples(spanning_tree(g, true)), (Triples{{0, 2, 3.0}, {1, 2, 2.0}}));
}

TEST(SpanningTree, ForestSelfLoopsOppositeEdgesAndMissingWeights) {
  // Opposite edges of equal weight: the earlier one. Self-loop: never.
  const AdjacencyGraph g = digraph(4, {{1, 0, 2.0}, {0, 1, 2.0}, {2, 2, 0.5}, {2, 3}});
  // The edge given without a weight counts as 1.0 and so comes before the 2.0 edge.
  EXPECT_EQ(triples(spanning_tree(g, false)), (Triples{{2, 3, 1.0}, {0, 1, 2.0}}));
  EXPECT_TRUE(spanning_tree(digraph(3, {}), false).empty());
}

TEST(SpanningTree, EqualWeightsKeepEdgeOrderAndInfinitiesSortAsNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const AdjacencyGraph g = digraph(4, {{0, 1, 2.0}, {1, 2, 1.0}, {2, 3, 2.0}, {0, 3, -inf}, {1, 3, inf}});
  // 0-3, 1-2 and 0-1 already join the four nodes, so 2-3, equal in weight to 0-1 but later, would
  // close a cycle.
  EXPECT_EQ(triples(spanning_tree(g, false)), (Triples{{0, 3, -inf}, {1, 2, 1.0}, {0, 1, 2.0}}));
  EXPECT_EQ(triples(spanning_tree(g, true)), (Triples{{1, 3, inf}, {0, 1, 2.0}, {2, 3, 2.0}}));
}

TEST(SpanningTree, NanWeightsComeAfterEveryNumberBothWays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const AdjacencyGraph g = digraph(3, {{0, 1, nan}, {0, 1, 5.0}, {1, 2, nan}, {0, 2, -1.0}});
  // 5.0 and -1.0 alone join the three nodes, so neither direction needs a NaN edge.
  for (const bool maximum : {false, true}) {
    const auto tree = spanning_tree(g, maximum);
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_FALSE(std::isnan(tree[0].weight));
    EXPECT_FALSE(std::isnan(tree[1].weight));
  }
}

}  // namespace
}  // namespace vyn::algorithms
