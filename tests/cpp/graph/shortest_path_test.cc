/*
 * Runs shortest_path and all_shortest_paths on three graph stores through one typed suite, so all
 * three must give the same paths in the same order. Each test builds its graph with build, which
 * relies on ids counting from 1 in creation order, and the table compares paths as strings made by
 * text. Besides the small graphs of the table, the tests cover a path kept after its end node is
 * deleted, a chain of 200000 nodes, and a path count so large that the call must return an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vyn/graph/digraph_store.h"
#include "vyn/graph/property_graph.h"
#include "vyn/graph/storage/record_store.h"

namespace vyn {
namespace {

// A path written as alternating ids: node, rel, node, ..., e.g. "1 r2 3 r4 4".
std::string text(const RecordPath& p) {
  // A path holds one more node than relationships, so the path from a node to itself prints as "1"
  // alone; at() throws if nodes are missing.
  std::string out = std::to_string(p.nodes.at(0).id);
  for (std::size_t i = 0; i < p.relationships.size(); ++i)
    out += " r" + std::to_string(p.relationships[i].id) + " " + std::to_string(p.nodes.at(i + 1).id);
  return out;
}

std::vector<std::string> texts(const std::vector<RecordPath>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) out.push_back(text(p));
  return out;
}

// Builds a store from "a>b" edges over nodes 1..n, relationships numbered in
// the order given.
template <class Store>
void build(Store& g, int nodes, const std::vector<std::pair<NodeId, NodeId>>& edges) {
  // ASSERT_TRUE needs a void function and returns from build only: after a failure here the
  // calling test still runs on.
  for (int i = 0; i < nodes; ++i) ASSERT_TRUE(g.create_node({}, {}).has_value());
  for (auto [a, b] : edges) ASSERT_TRUE(g.create_relationship(a, b, "T", {}).has_value());
}

template <class Store>
class ShortestPaths : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, RecordStore, DigraphStore>;
TYPED_TEST_SUITE(ShortestPaths, Stores);

TYPED_TEST(ShortestPaths, ScenarioTable) {
  struct Case {
    const char* name;
    int nodes;
    std::vector<std::pair<NodeId, NodeId>> edges;
    NodeId from, to;
    const char* shortest;  // nullptr: none
    // The order is part of the check. Ties go to the node that left the queue first, and a node's
    // newer relationships are followed first: in the worked example r2 reaches 3 before r1 reaches
    // 2, so the path through 3 leads.
    std::vector<std::string> all;
  };
  const Case cases[] = {
      // a=1 b=2 c=3 d=4: a>b r1, a>c r2, b>d r3, c>d r4.
      {"worked example", 4, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}, 1, 4, "1 r2 3 r4 4", {"1 r2 3 r4 4", "1 r1 2 r3 4"}},
      {"node to itself", 1, {{1, 1}}, 1, 1, "1", {"1"}},
      {"against the direction", 2, {{2, 1}}, 1, 2, nullptr, {}},
      {"absent start", 2, {{1, 2}}, 9, 2, nullptr, {}},
      {"absent end", 2, {{1, 2}}, 1, 9, nullptr, {}},
      {"parallel relationships", 2, {{1, 2}, {1, 2}}, 1, 2, "1 r2 2", {"1 r2 2", "1 r1 2"}},
      {"shorter route wins", 3, {{1, 3}, {1, 2}, {2, 3}}, 1, 3, "1 r1 3", {"1 r1 3"}},
      // 1>2 r1, 1>3 r2, 3>4 r3, 2>4 r4, 4>5 r5: 3 leaves the queue before 2.
      {"equal length through a later node", 5, {{1, 2}, {1, 3}, {3, 4}, {2, 4}, {4, 5}}, 1, 5, "1 r2 3 r3 4 r5 5",
       {"1 r2 3 r3 4 r5 5", "1 r1 2 r4 4 r5 5"}},
      {"self-loops and back edges add nothing", 3, {{1, 2}, {2, 2}, {2, 1}, {2, 3}}, 1, 3, "1 r1 2 r4 3",
       {"1 r1 2 r4 3"}},
      // Two diamonds in a row: 2 x 2 paths, ordered from the end backwards.
      {"paths multiply", 7, {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}, 1, 7,
       "1 r2 3 r4 4 r6 6 r8 7",
       {"1 r2 3 r4 4 r6 6 r8 7", "1 r1 2 r3 4 r6 6 r8 7", "1 r2 3 r4 4 r5 5 r7 7", "1 r1 2 r3 4 r5 5 r7 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case restarts the ids at 1, which the expected strings depend on.
    TypeParam g;
    build(g, c.nodes, c.edges);
    auto one = g.shortest_path(c.from, c.to);
    if (c.shortest == nullptr) {
      EXPECT_FALSE(one.has_value());
    } else {
      ASSERT_TRUE(one.has_value());
      EXPECT_EQ(text(*one), c.shortest);
    }
    // Having no path is not an error here: for unreachable and absent nodes alike the call
    // succeeds with an empty list.
    auto all = g.all_shortest_paths(c.from, c.to);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(texts(*all), c.all);
  }
}

TYPED_TEST(ShortestPaths, PathsAreCopiesThatOutliveChanges) {
  TypeParam g;
  build(g, 2, {{1, 2}});
  // The property lets the last check see that the path kept the whole node record, not just its
  // id.
  ASSERT_TRUE(g.set_node_property(2, "k", PropertyValue::integer(1)).has_value());
  auto p = g.shortest_path(1, 2);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(g.detach_delete_node(2).has_value());
  EXPECT_EQ(p->nodes[1].id, 2u);
  EXPECT_EQ(p->nodes[1].properties.size(), 1u);
}

TYPED_TEST(ShortestPaths, LongChainsNeedNoDeepRecursion) {
  TypeParam g;
  constexpr int kLen = 200000;
  std::vector<std::pair<NodeId, NodeId>> edges;
  // Stops at 199999>200000, so the chain has kLen - 1 relationships.
  for (NodeId i = 1; i < kLen; ++i) edges.emplace_back(i, i + 1);
  build(g, kLen, edges);
  auto all = g.all_shortest_paths(1, kLen);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].relationships.size(), static_cast<std::size_t>(kLen - 1));
  auto one = g.shortest_path(1, kLen);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->nodes.size(), static_cast<std::size_t>(kLen));
}

TYPED_TEST(ShortestPaths, ExponentiallyManyPathsAreRefusedNotEnumeratedForever) {
  // 40 diamonds in a row: 2^40 shortest paths from the first node to the last.
  TypeParam g;
  constexpr int kDiamonds = 40;
  std::vector<std::pair<NodeId, NodeId>> edges;
  for (int i = 0; i < kDiamonds; ++i) {
    // Neighbouring diamonds share a node: the first spans 1 to 4, the second 4 to 7, so 40 of them
    // need 121 nodes.
    NodeId top = 3 * i + 1;
    edges.insert(edges.end(), {{top, top + 1}, {top, top + 2}, {top + 1, top + 3}, {top + 2, top + 3}});
  }
  build(g, 3 * kDiamonds + 1, edges);
  auto all = g.all_shortest_paths(1, 3 * kDiamonds + 1);
  // Each path has 81 nodes, so 24692 paths are already past the limit of 2000000.
  ASSERT_FALSE(all.has_value());
  EXPECT_EQ(all.error().kind(), QueryError::Kind::Path);
  EXPECT_EQ(all.error().to_string(),
            "Path error: allShortestPaths found too many shortest paths (more than 2000000 path nodes in all)");
  // A handful of diamonds is fine.
  auto few = g.all_shortest_paths(1, 3 * 4 + 1);
  ASSERT_TRUE(few.has_value());
  // Node 13 ends the fourth diamond: 2^4 = 16 paths of 9 nodes each, 144 in all, within the limit.
  EXPECT_EQ(few->size(), 16u);
}

}  // namespace
}  // namespace vyn
