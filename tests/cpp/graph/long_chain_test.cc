// Every store handles a chain of a million nodes without deep recursion:
// both path searches end to end, detaching the middle, and teardown.
#include <gtest/gtest.h>

#include <memory>

#include "vyn/graph/digraph_store.h"
#include "vyn/graph/networkit_backend.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

template <class Store>
class LongChains : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, DigraphStore, NetworKitBackend>;
TYPED_TEST_SUITE(LongChains, Stores);

TYPED_TEST(LongChains, SearchDetachAndTeardownAreIterative) {
  constexpr NodeId kLen = 1'000'000;
  auto g = std::make_unique<TypeParam>();
  for (NodeId i = 0; i < kLen; ++i) ASSERT_TRUE(g->create_node({}, {}).has_value());
  for (NodeId i = 1; i < kLen; ++i) ASSERT_TRUE(g->create_relationship(i, i + 1, "NEXT", {}).has_value());

  auto one = g->shortest_path(1, kLen);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->nodes.size(), kLen);
  EXPECT_EQ(one->nodes.back().id, kLen);
  auto all = g->all_shortest_paths(1, kLen);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].relationships.size(), kLen - 1);

  ASSERT_TRUE(g->detach_delete_node(kLen / 2).has_value());
  EXPECT_EQ(g->edge_count(), kLen - 3);
  EXPECT_FALSE(g->shortest_path(1, kLen).has_value());
  g.reset();
}

}  // namespace
}  // namespace vyn
