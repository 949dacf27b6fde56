// The slot-store adapters that skip the adjacency copy (weak and strong
// components, node colouring) must give exactly what running the algorithm
// on the copy gives: the same lists and pairs, in the same order.
#include "vyn/algorithms/structure_adapters.h"

#include <gtest/gtest.h>

#include <random>

#include "vyn/algorithms/coloring.h"
#include "vyn/algorithms/components.h"
#include "vyn/graph/property_graph.h"

namespace vyn::algorithms {
namespace {

// Random stores in which deleted nodes left vacant slots that later nodes
// took, so slot order and id order differ.
TEST(SlotStoreAdapters, MatchTheAlgorithmsOnTheCopy) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 60; ++round) {
    PropertyGraph g;
    std::vector<NodeId> ids;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) ids.push_back((*g.create_node({}, {}))->id);
    for (int i = 0; i < n / 3 && ids.size() > 1; ++i) {
      const std::size_t at = rng() % ids.size();
      ASSERT_TRUE(g.delete_node(ids[at]).has_value());
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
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
    EXPECT_EQ(digraph::node_coloring(store), values_by_id(node_coloring(c.graph), c.index_to_id))
        << "round " << round;
  }
}

}  // namespace
}  // namespace vyn::algorithms
