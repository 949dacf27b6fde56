/*
 * Checks weak and strong component labelling on small hand-made graphs and on million-node chains.
 * Most tests label a graph and pass the labels, together with that same graph, to
 * group_components, which turns them into one node list per component in order of component
 * number. Comparing those lists therefore pins the numbering as well as the membership.
 */
#include "vyn/algorithms/components.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Groups = std::vector<std::vector<NodeIndex>>;

TEST(Components, WeakComponentsFollowEdgesBothWays) {
  EXPECT_TRUE(group_components(connected_components(digraph(0, {})), digraph(0, {})).empty());
  // Both edges end at 1, so a search from 0 along out-edges alone would never reach 2.
  const AdjacencyGraph into = digraph(3, {{0, 1}, {2, 1}});
  EXPECT_EQ(group_components(connected_components(into), into), (Groups{{0, 1, 2}}));
  const AdjacencyGraph back = digraph(2, {{1, 0}});
  EXPECT_EQ(group_components(connected_components(back), back), (Groups{{0, 1}}));
  const AdjacencyGraph apart = digraph(4, {{3, 0}, {2, 1}});
  const ComponentLabels labels = connected_components(apart);
  EXPECT_EQ(labels.component_count, 2u);
  EXPECT_EQ(labels.component_sizes, (std::vector<std::uint64_t>{2, 2}));
  // Weak components are numbered by their lowest index: 0 brings in 3 first, then 1 brings in 2.
  EXPECT_EQ(group_components(labels, apart), (Groups{{0, 3}, {1, 2}}));
}

TEST(Components, StrongComponentsAreNumberedWhenCompleted) {
  // From 0 the search goes through 1 to the sink 2, which completes first and gets number 0; the
  // cycle {0, 1} follows with number 1.
  const AdjacencyGraph g = digraph(3, {{0, 1}, {1, 0}, {1, 2}});
  const ComponentLabels labels = strongly_connected_components(g);
  EXPECT_EQ(labels.component_of, (std::vector<std::uint64_t>{1, 1, 0}));
  EXPECT_EQ(group_components(labels, g), (Groups{{2}, {0, 1}}));
  const AdjacencyGraph loop = digraph(2, {{0, 0}, {0, 1}, {0, 1}});
  EXPECT_EQ(group_components(strongly_connected_components(loop), loop), (Groups{{1}, {0}}));
}

TEST(Components, FreeIndicesBelongToNoComponent) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 3; ++i) g.add_node();
  g.add_edge(0, 2);
  // Index 2 keeps its place after the removal, so the label list still has an entry for the free
  // index 1.
  g.remove_node(1);
  EXPECT_EQ(connected_components(g).component_of[1], kNoComponent);
  EXPECT_EQ(group_components(strongly_connected_components(g), g), (Groups{{2}, {0}}));
}

TEST(Components, MillionNodeChain) {
  const AdjacencyGraph open = testing::chain(1'000'000, false);
  EXPECT_EQ(strongly_connected_components(open).component_count, 1'000'000u);
  EXPECT_EQ(strongly_connected_components(open).component_of[0], 999'999u);
  EXPECT_EQ(connected_components(open).component_count, 1u);
  EXPECT_EQ(strongly_connected_components(testing::chain(1'000'000, true)).component_count, 1u);
}

}  // namespace
}  // namespace vyn::algorithms
