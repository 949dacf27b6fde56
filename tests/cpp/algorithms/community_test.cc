#include "vyn/algorithms/community.h"

#include <gtest/gtest.h>

#include <random>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Lists = std::vector<std::vector<NodeIndex>>;

Assignment assign(std::initializer_list<std::uint64_t> numbers) { return Assignment(numbers); }

TEST(Modularity, HandMadeFigures) {
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}}), assign({0, 0})), 0.25);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}}), assign({0, 1})), -0.25);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}, {0, 1}}), assign({0, 0})), 0.0);
  EXPECT_DOUBLE_EQ(modularity(digraph(1, {{0, 0}}), assign({0})), 0.25);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}, {1, 0}}), assign({0, 0})), 0.25);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}, {1, 0}}), assign({0, 1})), -0.125);
  EXPECT_EQ(modularity(digraph(3, {}), assign({0, 0, 0})), 0.0);
}

// The pair sum as written: every ordered pair of one community.
double modularity_by_pairs(const AdjacencyGraph& g, const Assignment& a) {
  const double two_m = 2.0 * static_cast<double>(g.edge_count());
  if (two_m == 0) return 0.0;
  double sum = 0.0;
  for (NodeIndex i = 0; i < a.size(); ++i) {
    for (NodeIndex j = 0; j < a.size(); ++j) {
      if (a[i] != a[j]) continue;
      bool edge = false;
      for (const AdjacencyEntry& e : g.out_edges(i)) edge |= e.neighbour == j;
      sum += (edge ? 1.0 : 0.0) -
             static_cast<double>(g.out_edges(i).size()) * static_cast<double>(g.out_edges(j).size()) / two_m;
    }
  }
  return sum / two_m;
}

TEST(Modularity, AgreesWithThePairSumOnRandomGraphs) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 50; ++round) {
    const AdjacencyGraph g = testing::random_digraph(rng, 30, 80);
    const std::uint64_t n = g.node_count();
    Assignment a(n);
    for (auto& c : a) c = rng() % 4;
    EXPECT_NEAR(modularity(g, a), modularity_by_pairs(g, a), 1e-12);
  }
}

TEST(Louvain, HandMadeGraphs) {
  const CommunityResult none = louvain_communities(digraph(3, {}), std::nullopt, 100);
  EXPECT_EQ(none.communities, (Lists{{0}, {1}, {2}}));
  EXPECT_EQ(none.modularity, 0.0);
  const CommunityResult empty = louvain_communities(digraph(0, {}), std::nullopt, 100);
  EXPECT_TRUE(empty.communities.empty());

  const CommunityResult pairs = louvain_communities(digraph(4, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}), std::nullopt, 100);
  EXPECT_EQ(pairs.communities, (Lists{{0, 1}, {2, 3}}));
  EXPECT_DOUBLE_EQ(pairs.modularity, 0.375);
  const CommunityResult path = louvain_communities(digraph(3, {{0, 1}, {1, 2}}), std::nullopt, 100);
  EXPECT_EQ(path.communities, (Lists{{0, 1, 2}}));
  EXPECT_DOUBLE_EQ(path.modularity, 0.25);
  // No resolution, or no pass: every node alone.
  for (const auto& [resolution, passes] : {std::pair{std::optional<double>(0.0), 100}, {std::nullopt, 0}}) {
    const CommunityResult alone = louvain_communities(digraph(3, {{0, 1}, {1, 2}}), resolution, passes);
    EXPECT_EQ(alone.communities, (Lists{{0}, {1}, {2}}));
  }
}

TEST(LabelPropagation, HandMadeGraphs) {
  const CommunityResult empty = label_propagation_communities(digraph(0, {}), 50);
  EXPECT_EQ(empty.communities, Lists{{}});
  EXPECT_EQ(label_propagation_communities(digraph(4, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}), 50).communities,
            (Lists{{0, 1}, {2, 3}}));
  EXPECT_EQ(label_propagation_communities(digraph(3, {{0, 1}, {1, 2}}), 50).communities, (Lists{{0, 1, 2}}));
  // Labels 5 and 2 once each around node 0: the smaller wins.
  EXPECT_EQ(label_propagation_communities(digraph(6, {{0, 5}, {2, 0}}), 1).node_to_community[0].second,
            label_propagation_communities(digraph(6, {{0, 5}, {2, 0}}), 1).node_to_community[2].second);
}

TEST(GirvanNewman, TwoTrianglesSplitAtTheirBridge) {
  const auto triangles = [] {
    return digraph(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}});
  };
  const CommunityResult two = girvan_newman_communities(triangles(), 2);
  EXPECT_EQ(two.communities, (Lists{{0, 1, 2}, {3, 4, 5}}));
  EXPECT_DOUBLE_EQ(two.modularity, 59.0 / 196.0);
  for (const std::uint64_t k : {0, 1}) {
    const CommunityResult one = girvan_newman_communities(triangles(), k);
    EXPECT_EQ(one.communities, (Lists{{0, 1, 2, 3, 4, 5}}));
    EXPECT_DOUBLE_EQ(one.modularity, 0.25);
  }
  const CommunityResult all = girvan_newman_communities(triangles(), 7);
  EXPECT_TRUE(all.communities.empty());
  EXPECT_TRUE(all.node_to_community.empty());
  EXPECT_EQ(all.modularity, 0.0);

  EXPECT_EQ(girvan_newman_communities(digraph(3, {{0, 1}, {1, 0}, {1, 2}}), 2).communities, (Lists{{0, 1}, {2}}));
  EXPECT_EQ(girvan_newman_communities(digraph(3, {}), 3).communities, (Lists{{0}, {1}, {2}}));
  EXPECT_TRUE(girvan_newman_communities(digraph(3, {}), 4).communities.empty());
}

}  // namespace
}  // namespace vyn::algorithms
