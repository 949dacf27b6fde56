/*
 * Checks StableGraph, whose nodes and edges are named by slot indexes that stay put while others
 * are removed, against slot numbers, weights and list orders worked out by hand. The tests add and
 * remove entries, then read the graph back through its lookups, bounds and edge lists. Much of
 * what they pin down is order: which vacated slot is filled next, and how a node's edges are
 * listed after some are unlinked. The rest covers moves of the whole graph, distances, and a full
 * index space.
 */
#include "vyn/graph/storage/stable_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyn {
namespace {

using G = StableGraph<std::string, int>;

// Keeps the list's own order, so callers can check order as well as content; the weights serve as
// readable names for the edges.
std::vector<int> out_weights(const G& g, SlotIndex n) {
  std::vector<int> r;
  for (SlotIndex e : g.out_edges(n)) r.push_back(*g.edge(e));
  return r;
}
std::vector<int> in_weights(const G& g, SlotIndex n) {
  std::vector<int> r;
  for (SlotIndex e : g.in_edges(n)) r.push_back(*g.edge(e));
  return r;
}
std::vector<std::string> live_nodes(const G& g) {
  std::vector<std::string> r;
  // node_bound counts slots, vacant ones included, so it can exceed node_count; node() gives null
  // for a vacant slot.
  for (SlotIndex n = 0; n < g.node_bound(); ++n)
    if (const auto* w = g.node(n)) r.push_back(*w);
  return r;
}

TEST(StableGraph, VacatedSlotsAreReusedLastInFirstOut) {
  // Each case: create n1..n4, remove the listed names in order, add the new
  // ones, and read the live slots in ascending order.
  struct Case {
    std::vector<std::string> removed, added, expected;
  };
  // In the third case n4 vacates slot 3 and then n1 slot 0, so n5 takes slot 0, n6 takes slot 3,
  // and n7 needs a new slot 4.
  const Case cases[] = {
      {{"n2"}, {"n5"}, {"n1", "n5", "n3", "n4"}},
      {{"n2", "n3"}, {"n5", "n6"}, {"n1", "n6", "n5", "n4"}},
      {{"n4", "n1"}, {"n5", "n6", "n7"}, {"n5", "n2", "n3", "n6", "n7"}},
  };
  for (const auto& c : cases) {
    G g;
    std::vector<SlotIndex> slot;
    for (const char* name : {"n1", "n2", "n3", "n4"}) slot.push_back(*g.add_node(name));
    // The digit in the name picks the slot: "n2" gives '2' - '1' = 1. This works for the
    // single-digit names n1 to n4 only.
    for (const auto& r : c.removed) EXPECT_EQ(g.remove_node(slot[r[1] - '1']), r);
    for (const auto& a : c.added) ASSERT_TRUE(g.add_node(a).has_value());
    EXPECT_EQ(live_nodes(g), c.expected);
    EXPECT_EQ(g.node_count(), c.expected.size());
  }
}

// Slots hold their weights without a flag of their own: live and vacant
// slots alike must survive the slot vectors growing (moving every slot) and
// a move of the whole graph, with weights that own heap memory.
TEST(StableGraph, WeightsSurviveGrowthAndMoves) {
  using H = StableGraph<std::string, std::string>;
  auto name = [](std::size_t i) { return "a weight too long for the small string buffer #" + std::to_string(i); };
  H g;
  std::vector<std::string> nodes, edges;  // expected weight by slot; empty = vacant
  auto add_node = [&](std::size_t i) {
    const SlotIndex n = *g.add_node(name(i));
    // An index equal to the size means the graph opened a new slot; a smaller one means it reused
    // a vacated slot, whose expected weight is overwritten.
    if (n == nodes.size()) nodes.emplace_back();
    nodes[n] = name(i);
  };
  for (std::size_t i = 0; i < 300; ++i) add_node(i);
  // Edges between nodes whose slot is not 1 mod 3; every fourth removed.
  for (SlotIndex i = 0; i < 300; ++i) {
    if (i % 3 == 1) continue;
    SlotIndex to = (i * 7) % 300;
    if (to % 3 == 1) --to;
    // No edge has been removed yet, so slots are handed out in sequence and the index matches the
    // position in edges.
    ASSERT_EQ(*g.add_edge(i, to, name(1000 + i)), edges.size());
    edges.push_back(name(1000 + i));
  }
  for (SlotIndex e = 0; e < edges.size(); e += 4) {
    ASSERT_EQ(g.remove_edge(e), edges[e]);
    edges[e].clear();
  }
  // The nodes without edges go; growing the vectors now moves vacant slots
  // too; new nodes take some of the vacated slots.
  for (SlotIndex n = 1; n < 300; n += 3) {
    ASSERT_EQ(g.remove_node(n), nodes[n]);
    nodes[n].clear();
  }
  g.reserve(5000, 5000);
  // Slots 1, 4, ..., 298 are vacant, the last vacated being 298. The 50 new nodes fill 298 down to
  // 151, so 1 to 148 stay vacant and the bound stays 300.
  for (std::size_t i = 300; i < 350; ++i) add_node(i);
  auto check = [&](const H& h) {
    ASSERT_EQ(h.node_bound(), nodes.size());
    for (SlotIndex n = 0; n < nodes.size(); ++n) {
      ASSERT_EQ(h.contains_node(n), !nodes[n].empty()) << n;
      if (!nodes[n].empty()) {
        EXPECT_EQ(*h.node(n), nodes[n]);
      }
    }
    ASSERT_EQ(h.edge_bound(), edges.size());
    for (SlotIndex e = 0; e < edges.size(); ++e) {
      ASSERT_EQ(h.contains_edge(e), !edges[e].empty()) << e;
      if (!edges[e].empty()) {
        EXPECT_EQ(*h.edge(e), edges[e]);
      }
    }
  };
  // An ASSERT inside check leaves only the lambda; this wrapper makes the test stop as well.
  ASSERT_NO_FATAL_FAILURE(check(g));
  H moved = std::move(g);
  ASSERT_NO_FATAL_FAILURE(check(moved));
  H assigned;
  // Gives the target a live node first, so the move assignment has contents to replace.
  ASSERT_TRUE(assigned.add_node("replaced").has_value());
  assigned = std::move(moved);
  ASSERT_NO_FATAL_FAILURE(check(assigned));
}

TEST(StableGraph, AdjacencyIsNewestFirstAndUnlinkKeepsOrder) {
  G g;
  SlotIndex a = *g.add_node("a"), b = *g.add_node("b");
  for (int w : {1, 2, 3, 4}) ASSERT_TRUE(g.add_edge(a, b, w).has_value());
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_EQ(in_weights(g, b), (std::vector<int>{4, 3, 2, 1}));
  // Remove from the middle, the head and the tail.
  std::vector<SlotIndex> es(g.out_edges(a).begin(), g.out_edges(a).end());
  // es is a copy because each removal changes the list being walked. It is newest first: es[0]
  // weighs 4, es[1] 3, es[2] 2 and es[3] 1.
  EXPECT_EQ(g.remove_edge(es[1]), 3);
  EXPECT_EQ(g.remove_edge(es[0]), 4);
  EXPECT_EQ(g.remove_edge(es[3]), 1);
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{2}));
  EXPECT_EQ(in_weights(g, b), (std::vector<int>{2}));
  // Has to come before the additions below, which reuse this slot and make es[0] name a live edge
  // again.
  EXPECT_FALSE(g.remove_edge(es[0]).has_value());
  EXPECT_EQ(g.edge_count(), 1u);
  // Edge slots come back last vacated first: 1 (w=1), then 4's, then 3's.
  EXPECT_EQ(*g.add_edge(b, a, 10), es[3]);
  EXPECT_EQ(*g.add_edge(b, a, 11), es[0]);
  EXPECT_EQ(*g.add_edge(b, a, 12), es[1]);
}

TEST(StableGraph, SelfLoopIsOnBothListsAndRemovedOnce) {
  G g;
  SlotIndex a = *g.add_node("a"), b = *g.add_node("b");
  ASSERT_TRUE(g.add_edge(b, a, 1).has_value());
  SlotIndex loop = *g.add_edge(a, a, 2);
  ASSERT_TRUE(g.add_edge(a, b, 3).has_value());
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{3, 2}));
  EXPECT_EQ(in_weights(g, a), (std::vector<int>{2, 1}));
  EXPECT_EQ(g.source(loop), a);
  EXPECT_EQ(g.target(loop), a);
  // The loop is last on the out list and first on the in list, so one removal must unlink it at
  // both places yet lower the edge count only once, from 3 to 2.
  EXPECT_EQ(g.remove_edge(loop), 2);
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{3}));
  EXPECT_EQ(in_weights(g, a), (std::vector<int>{1}));
  EXPECT_EQ(g.edge_count(), 2u);
}

TEST(StableGraph, RemovingANodeRemovesItsEdges) {
  G g;
  SlotIndex a = *g.add_node("a"), b = *g.add_node("b"), c = *g.add_node("c");
  ASSERT_TRUE(g.add_edge(a, b, 1).has_value());
  ASSERT_TRUE(g.add_edge(c, a, 2).has_value());
  ASSERT_TRUE(g.add_edge(a, a, 3).has_value());
  ASSERT_TRUE(g.add_edge(b, c, 4).has_value());
  // Takes the outgoing edge 1, the incoming edge 2 and the loop 3, which sits on both of a's
  // lists; only edge 4, from b to c, is left.
  EXPECT_EQ(g.remove_node(a), "a");
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_EQ(out_weights(g, b), (std::vector<int>{4}));
  EXPECT_TRUE(in_weights(g, b).empty());
  EXPECT_TRUE(out_weights(g, c).empty());
  EXPECT_FALSE(g.contains_node(a));
  EXPECT_FALSE(g.remove_node(a).has_value());
}

TEST(StableGraph, BfsDistanceFollowsOutEdgesOnly) {
  G g;
  std::vector<SlotIndex> n;
  for (int i = 0; i < 5; ++i) n.push_back(*g.add_node(std::to_string(i)));
  ASSERT_TRUE(g.add_edge(n[0], n[1], 0).has_value());
  ASSERT_TRUE(g.add_edge(n[1], n[2], 0).has_value());
  ASSERT_TRUE(g.add_edge(n[0], n[2], 0).has_value());
  ASSERT_TRUE(g.add_edge(n[2], n[3], 0).has_value());
  ASSERT_TRUE(g.add_edge(n[4], n[0], 0).has_value());
  EXPECT_EQ(g.bfs_distance(n[0], n[0]), 0u);
  // The direct edge wins over the two steps through n[1].
  EXPECT_EQ(g.bfs_distance(n[0], n[2]), 1u);
  EXPECT_EQ(g.bfs_distance(n[0], n[3]), 2u);
  // n[4] has an edge into n[0] but none leads to it, so it can't be reached.
  EXPECT_EQ(g.bfs_distance(n[0], n[4]), std::nullopt);
  EXPECT_EQ(g.bfs_distance(n[3], n[0]), std::nullopt);
  // An index that was never handed out gives no distance.
  EXPECT_EQ(g.bfs_distance(n[0], 99), std::nullopt);
}

TEST(StableGraph, ExhaustedIndexSpaceIsAnErrorAndChangesNothing) {
  G g;
  // The limit applies to node slots and edge slots separately: two of each fit below, and the
  // third of each is refused.
  g.set_slot_limit_for_testing(2);
  SlotIndex a = *g.add_node("a");
  SlotIndex b = *g.add_node("b");
  auto full = g.add_node("c");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().kind(), QueryError::Kind::Internal);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.node_bound(), 2u);
  // A vacated slot can still be used.
  g.remove_node(a);
  // The new node takes the slot a had, so a names the node "c" from here on.
  EXPECT_EQ(*g.add_node("c"), a);

  ASSERT_TRUE(g.add_edge(a, b, 1).has_value());
  ASSERT_TRUE(g.add_edge(b, a, 2).has_value());
  auto no_edge = g.add_edge(a, a, 3);
  ASSERT_FALSE(no_edge.has_value());
  EXPECT_EQ(g.edge_count(), 2u);
  // The refused edge was a loop on a, so a partly finished insertion would show up on one of these
  // two lists.
  EXPECT_EQ(out_weights(g, a), (std::vector<int>{1}));
  EXPECT_EQ(in_weights(g, a), (std::vector<int>{2}));
}

}  // namespace
}  // namespace vyn
