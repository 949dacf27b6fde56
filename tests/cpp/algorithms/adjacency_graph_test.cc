#include "vyn/algorithms/adjacency_graph.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace vyn::algorithms {
namespace {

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
  EXPECT_EQ(edges[1].edge_id, 3u);
  EXPECT_EQ(edges[2].weight, 4.5);
  EXPECT_EQ(edges[0].weight, std::nullopt);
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
  EXPECT_EQ(neighbours(g.out_edges(0)), (std::vector<NodeIndex>{3, 2}));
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
      ASSERT_EQ(neighbours(bulk.out_edges(i)), neighbours(step.out_edges(i))) << i;
      ASSERT_EQ(neighbours(bulk.in_edges(i)), neighbours(step.in_edges(i))) << i;
      entries += bulk.out_edges(i).size();
    }
    EXPECT_EQ(entries, directed ? bulk.edge_count() : 2 * bulk.edge_count());
  }
}

}  // namespace
}  // namespace vyn::algorithms
