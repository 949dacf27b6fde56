/*
 * Exercises the mutable graph store through its public calls: nodes and edges are added and
 * removed, then counts, edge ids and the order of the adjacency lists are compared with
 * hand-traced values. The two constructor flags choose a directed graph and whether edges carry
 * ids. The first tests pin single rules on tiny graphs. The last two apply thousands of seeded
 * random changes, one comparing a bulk-built graph with a step-built one, the other checking that
 * each entry keeps the data its edge was added with.
 */
#include "vyn/graph/storage/adjacency_graph.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace vyn::algorithms {
namespace {

// Keeps the list's own order, so comparisons made with it check entry positions as well as
// membership.
std::vector<NodeIndex> neighbours(std::span<const AdjacencyEntry> list) {
  std::vector<NodeIndex> out;
  for (const AdjacencyEntry& e : list) out.push_back(e.neighbour);
  return out;
}

TEST(AdjacencyGraph, NewGraphIsEmpty) {
  AdjacencyGraph g(true, true);
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.index_bound(), 0u);
  EXPECT_TRUE(g.nodes().empty());
  EXPECT_TRUE(g.edges().empty());
  // Asking for the list of an index at or past the bound gives an empty list, not an error.
  EXPECT_TRUE(g.out_edges(0).empty());
}

TEST(AdjacencyGraph, FreedIndexIsReusedAndBoundStays) {
  AdjacencyGraph g(true, true);
  EXPECT_EQ(g.add_node(), 0u);
  EXPECT_EQ(g.add_node(), 1u);
  EXPECT_EQ(g.add_node(), 2u);
  EXPECT_TRUE(g.remove_node(1));
  EXPECT_FALSE(g.has_node(1));
  EXPECT_FALSE(g.remove_node(1));
  EXPECT_EQ(g.nodes(), (std::vector<NodeIndex>{0, 2}));
  // The freed index 1 is handed out before a new index 3, so the bound stays at 3. Per-node arrays
  // must therefore be sized by index_bound, not node_count, while there are gaps.
  EXPECT_EQ(g.add_node(), 1u);
  EXPECT_EQ(g.index_bound(), 3u);
  EXPECT_EQ(g.node_count(), 3u);
}

TEST(AdjacencyGraph, RefusedEdgeConsumesNoId) {
  AdjacencyGraph g(true, true);
  g.add_node();
  g.add_node();
  EXPECT_FALSE(g.add_edge(0, 2));  // 2 == index_bound
  g.remove_node(1);
  EXPECT_FALSE(g.add_edge(0, 1));  // removed
  EXPECT_TRUE(g.add_edge(0, 0));
  // Two refused calls came first, so id 0 here shows that an id is taken only once both ends have
  // been accepted.
  EXPECT_EQ(g.out_edges(0)[0].edge_id(), 0u);
}

TEST(AdjacencyGraph, EdgeIdsAreNeverReused) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 3; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(1, 2);
  g.add_edge(2, 0, 4.5);
  EXPECT_TRUE(g.remove_edge(1, 2));
  g.add_edge(1, 2);
  const auto edges = g.edges();
  ASSERT_EQ(edges.size(), 3u);
  // The first three edges took ids 0, 1 and 2. Removing 1->2 retires id 1, and the edge added
  // again gets 3. The list is grouped by source, so this edge still comes second, ahead of the
  // older 2->0.
  EXPECT_EQ(edges[1].edge_id, 3u);
  EXPECT_EQ(edges[2].weight, 4.5);
  EXPECT_EQ(edges[0].weight, std::nullopt);
  // An edge without a weight reports nullopt as its weight but costs 1.0.
  EXPECT_EQ(g.out_edges(0)[0].cost(), 1.0);
}

TEST(AdjacencyGraph, ParallelEdgesAndSwapRemoval) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(0, 1);
  EXPECT_EQ(g.edge_count(), 2u);
  EXPECT_TRUE(g.remove_edge(0, 1));
  EXPECT_TRUE(g.remove_edge(0, 1));
  EXPECT_FALSE(g.remove_edge(0, 1));
  g.add_edge(0, 1);
  g.add_edge(0, 2);
  g.add_edge(0, 3);
  g.remove_edge(0, 1);
  // Removal moves the last entry into the gap: 1, 2, 3 without its first entry becomes 3, 2.
  // Callers cannot rely on insertion order after a removal.
  EXPECT_EQ(neighbours(g.out_edges(0)), (std::vector<NodeIndex>{3, 2}));
}

// Swap-removal can order parallel edges differently at their two ends;
// removing u->v takes both entries of one edge, not one entry of each.
TEST(AdjacencyGraph, RemovingAParallelEdgeTakesBothOfItsEntries) {
  for (bool directed : {true, false}) {
    AdjacencyGraph g(directed, true);
    for (int i = 0; i < 4; ++i) g.add_node();
    g.add_edge(0, 3);  // id 0
    g.add_edge(0, 1);  // id 1
    g.add_edge(0, 1);  // id 2
    ASSERT_TRUE(g.remove_edge_with_id(0, 3, 0));  // out-list of 0: 2, 1
    // Both lists held ids 1 and 2, but the earlier swap left node 0 with 2, 1 while node 1 still
    // has 1, 2. Taking the first match at each end would drop id 2 here and id 1 there, leaving
    // two halves of different edges.
    ASSERT_TRUE(g.remove_edge(0, 1));             // takes id 2
    // An undirected graph keeps the far entry in the other node's out-list, as its in-lists stay
    // empty.
    const auto back = directed ? g.in_edges(1) : g.out_edges(1);
    ASSERT_EQ(g.out_edges(0).size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(g.out_edges(0)[0].edge_id(), 1u);
    EXPECT_EQ(back[0].edge_id(), 1u);
  }
}

TEST(AdjacencyGraph, DirectedSelfLoopIsOneEdge) {
  AdjacencyGraph g(true, true);
  g.add_node();
  g.add_edge(0, 0);
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_EQ(g.edges().size(), 1u);
  EXPECT_EQ(g.out_edges(0).size(), 1u);
  EXPECT_EQ(g.in_edges(0).size(), 1u);
  EXPECT_TRUE(g.remove_node(0));
  // The loop has an entry in both the out-list and the in-list of node 0, yet removing the node
  // must lower the count by one, not two.
  EXPECT_EQ(g.edge_count(), 0u);
}

TEST(AdjacencyGraph, UndirectedEdgeComesFromBothEnds) {
  AdjacencyGraph g(false, false);
  g.add_node();
  g.add_node();
  g.add_edge(0, 1);
  g.add_edge(1, 1);
  EXPECT_EQ(g.edge_count(), 2u);
  const auto edges = g.edges();
  // Each undirected edge is listed once per end, and a self-loop twice from its one node: 2 edges
  // give 4 records, while edge_count stays 2.
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(std::tie(edges[0].source, edges[0].target), std::make_tuple(NodeIndex{0}, NodeIndex{1}));
  EXPECT_EQ(std::tie(edges[1].source, edges[1].target), std::make_tuple(NodeIndex{1}, NodeIndex{0}));
  EXPECT_EQ(edges[0].edge_id, std::nullopt);
  EXPECT_TRUE(g.in_edges(1).empty());
  EXPECT_TRUE(g.remove_node(1));
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_TRUE(g.out_edges(0).empty());
}

TEST(AdjacencyGraph, RemoveNodeDropsEdgesAtOtherEnds) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 3; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(1, 2);
  g.add_edge(0, 2);
  EXPECT_TRUE(g.remove_node(1));
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_EQ(neighbours(g.out_edges(0)), (std::vector<NodeIndex>{2}));
  EXPECT_EQ(neighbours(g.in_edges(2)), (std::vector<NodeIndex>{0}));
  // Edge iteration skips the free index.
  g.remove_node(0);
  EXPECT_TRUE(g.edges().empty());
}

// Bulk construction gives what the same add_node/add_edge calls give, and
// later changes on either keep them equal (including list moves in the pool).
TEST(AdjacencyGraph, BulkBuildMatchesIncrementalUnderChanges) {
  for (bool directed : {true, false}) {
    std::mt19937_64 rng(directed ? 7 : 8);
    const std::uint64_t n = 60;
    std::vector<EdgeInput> input;
    for (int i = 0; i < 400; ++i) {
      std::optional<double> w;
      if (rng() % 2) w = static_cast<double>(rng() % 10);
      input.push_back(EdgeInput{rng() % n, rng() % n, w});
    }
    AdjacencyGraph bulk = AdjacencyGraph::from_edges(directed, true, n, input);
    AdjacencyGraph step(directed, true);
    for (std::uint64_t i = 0; i < n; ++i) step.add_node();
    for (const EdgeInput& e : input) step.add_edge(e.source, e.target, e.weight);
    for (int round = 0; round < 3000; ++round) {
      // Drawing from n + 2 gives indices past the initial bound, 60 and 61, as well as removed
      // ones, so refusals are compared too. Half of the rounds add an edge; the other three
      // operations get a sixth each.
      const NodeIndex u = rng() % (n + 2), v = rng() % (n + 2);
      switch (rng() % 6) {
        case 0: ASSERT_EQ(bulk.remove_edge(u, v), step.remove_edge(u, v)); break;
        case 1: ASSERT_EQ(bulk.remove_node(u), step.remove_node(u)); break;
        case 2: ASSERT_EQ(bulk.add_node(), step.add_node()); break;
        default: ASSERT_EQ(bulk.add_edge(u, v, 2.5), step.add_edge(u, v, 2.5));
      }
    }
    ASSERT_EQ(bulk.edge_count(), step.edge_count());
    ASSERT_EQ(bulk.nodes(), step.nodes());
    std::uint64_t entries = 0;
    for (NodeIndex i = 0; i < bulk.index_bound(); ++i) {
      // Equal order matters here, not just equal contents, because which parallel edge a removal
      // takes depends on it.
      ASSERT_EQ(neighbours(bulk.out_edges(i)), neighbours(step.out_edges(i))) << i;
      ASSERT_EQ(neighbours(bulk.in_edges(i)), neighbours(step.in_edges(i))) << i;
      entries += bulk.out_edges(i).size();
    }
    // A directed edge has one out-entry; an undirected one has two, self-loops included.
    EXPECT_EQ(entries, directed ? bulk.edge_count() : 2 * bulk.edge_count());
  }
}

// An edge's tag rides in both of its entries through list moves, compaction
// and swap-removal; a weighted edge keeps its weight and has no tag.
TEST(AdjacencyGraph, TagsFollowTheirEntries) {
  for (bool directed : {true, false}) {
    std::mt19937_64 rng(directed ? 3 : 4);
    AdjacencyGraph g(directed, true);
    const std::uint64_t n = 40;
    for (std::uint64_t i = 0; i < n; ++i) g.add_node();
    // Never 0, so a real tag cannot be mistaken for the 0 that a weighted edge reports. Id 8, for
    // example, has tag 57.
    auto tag_of = [](std::uint64_t id) { return id * 7 + 1; };
    for (int i = 0; i < 6000; ++i) {
      const NodeIndex u = rng() % n, v = rng() % n;
      const bool weighted = i % 5 == 0;
      // Both ends are below n and no node is removed, so no call is refused and the edge of round
      // i gets id i. The check below relies on this to work out weight and tag from the id alone.
      // The 99 passed along with a weight must not show up.
      ASSERT_TRUE(weighted ? g.add_edge(u, v, 0.5 * i, 99) : g.add_edge(u, v, std::nullopt, tag_of(i)));
      if (i % 3 == 0) g.remove_edge(rng() % n, rng() % n);
    }
    std::uint64_t tagged = 0;
    auto check = [&](const AdjacencyEntry& e) {
      const std::uint64_t id = *e.edge_id();
      if (id % 5 == 0) {
        EXPECT_EQ(e.tag(), 0u);
        EXPECT_EQ(e.weight(), 0.5 * static_cast<double>(id));
        return;
      }
      EXPECT_EQ(e.cost(), 1.0);
      ASSERT_EQ(e.tag(), tag_of(id)) << id;
      ++tagged;
    };
    for (NodeIndex i = 0; i < n; ++i) {
      for (const AdjacencyEntry& e : g.out_edges(i)) check(e);
      for (const AdjacencyEntry& e : g.in_edges(i)) check(e);
    }
    // Guards against a vacuous pass: enough tagged entries must have survived the removals to be
    // checked.
    EXPECT_GT(tagged, 1000u);
  }
}

}  // namespace
}  // namespace vyn::algorithms
