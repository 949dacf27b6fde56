#include "vyn/algorithms/components.h"

#include <gtest/gtest.h>

#include <random>

#include "graph_builder.h"
#include "vyn/algorithms/structure_adapters.h"
#include "vyn/graph/property_graph.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Groups = std::vector<std::vector<NodeIndex>>;

TEST(Components, WeakComponentsFollowEdgesBothWays) {
  EXPECT_TRUE(group_components(connected_components(digraph(0, {})), digraph(0, {})).empty());
  const AdjacencyGraph into = digraph(3, {{0, 1}, {2, 1}});
  EXPECT_EQ(group_components(connected_components(into), into), (Groups{{0, 1, 2}}));
  const AdjacencyGraph back = digraph(2, {{1, 0}});
  EXPECT_EQ(group_components(connected_components(back), back), (Groups{{0, 1}}));
  const AdjacencyGraph apart = digraph(4, {{3, 0}, {2, 1}});
  const ComponentLabels labels = connected_components(apart);
  EXPECT_EQ(labels.component_count, 2u);
  EXPECT_EQ(labels.component_sizes, (std::vector<std::uint64_t>{2, 2}));
  EXPECT_EQ(group_components(labels, apart), (Groups{{0, 3}, {1, 2}}));
}

TEST(Components, StrongComponentsAreNumberedWhenCompleted) {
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
  g.remove_node(1);
  EXPECT_EQ(connected_components(g).component_of[1], kNoComponent);
  EXPECT_EQ(group_components(strongly_connected_components(g), g), (Groups{{2}, {0}}));
}

// A slot store's components come straight from its relationship slots,
// without the copy: the same lists, in the same order, as grouping the
// copy's components gives, also where deleted nodes left vacant slots and
// later nodes took them.
TEST(Components, SlotStoreComponentsMatchTheCopy) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 60; ++round) {
    PropertyGraph g;
    std::vector<NodeId> ids;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) ids.push_back((*g.create_node({}, {}))->id);
    for (int i = 0; i < n / 3; ++i) {
      const std::size_t at = rng() % ids.size();
      ASSERT_TRUE(g.delete_node(ids[at]).has_value());
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
      if (ids.empty()) break;
    }
    for (int i = 0; i < n / 4; ++i) ids.push_back((*g.create_node({}, {}))->id);
    for (std::uint64_t k = rng() % (2 * ids.size() + 1); k > 0; --k) {
      ASSERT_TRUE(g.create_relationship(ids[rng() % ids.size()], ids[rng() % ids.size()], "R", {}).has_value());
    }
    const ConvertedGraph c = build_adjacency_graph(g.graph(), std::nullopt);
    const auto copied = [&](const ComponentLabels& labels) {
      auto lists = group_components(labels, c.graph);
      for (auto& list : lists) path_to_ids(list, c.index_to_id);
      return lists;
    };
    const SlotStoreView store(g.graph(), std::nullopt);
    EXPECT_EQ(digraph::connected_components(store), copied(connected_components(c.graph))) << "round " << round;
    EXPECT_EQ(digraph::strongly_connected_components(store), copied(strongly_connected_components(c.graph)))
        << "round " << round;
  }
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
