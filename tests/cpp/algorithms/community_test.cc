#include "vyn/algorithms/community.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Lists = std::vector<std::vector<NodeIndex>>;

Assignment assign(std::initializer_list<std::uint64_t> numbers) { return Assignment(numbers); }

TEST(Modularity, HandMadeFigures) {
  // One community scores 0; pairs that only link across score below 0.
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}}), assign({0, 0})), 0.0);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}}), assign({0, 1})), 0.0);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}, {0, 1}}), assign({0, 0})), 0.0);
  EXPECT_DOUBLE_EQ(modularity(digraph(1, {{0, 0}}), assign({0})), 0.0);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}, {1, 0}}), assign({0, 0})), 0.0);
  EXPECT_DOUBLE_EQ(modularity(digraph(2, {{0, 1}, {1, 0}}), assign({0, 1})), -0.5);
  EXPECT_DOUBLE_EQ(modularity(digraph(4, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}), assign({0, 0, 1, 1})), 0.5);
  EXPECT_EQ(modularity(digraph(3, {}), assign({0, 0, 0})), 0.0);
}

// Leicht and Newman's sum as written, every entry weighing 1: every ordered
// pair (i, j) of one community, A(i, j) the number of entries i -> j.
double modularity_by_pairs(const AdjacencyGraph& g, const Assignment& a) {
  const double m = static_cast<double>(g.edge_count());
  if (m == 0) return 0.0;
  std::vector<double> in(a.size(), 0.0);
  for (NodeIndex i = 0; i < a.size(); ++i) {
    for (const AdjacencyEntry& e : g.out_edges(i)) in[e.neighbour] += 1.0;
  }
  double sum = 0.0;
  for (NodeIndex i = 0; i < a.size(); ++i) {
    for (NodeIndex j = 0; j < a.size(); ++j) {
      if (a[i] != a[j]) continue;
      double entries = 0.0;
      for (const AdjacencyEntry& e : g.out_edges(i)) entries += e.neighbour == j ? 1.0 : 0.0;
      sum += entries - static_cast<double>(g.out_edges(i).size()) * in[j] / m;
    }
  }
  return sum / m;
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

// Leicht and Newman's sum as written: every ordered pair (i, j) of one
// community, A(i, j) the summed weight of the entries i -> j.
double directed_modularity_by_pairs(const AdjacencyGraph& g, const Assignment& a, double r) {
  const auto weight = [](const AdjacencyEntry& e) { return std::isfinite(e.cost()) ? e.cost() : 0.0; };
  std::vector<double> out(a.size(), 0.0), in(a.size(), 0.0);
  double m = 0.0;
  for (NodeIndex i = 0; i < a.size(); ++i) {
    for (const AdjacencyEntry& e : g.out_edges(i)) {
      out[i] += weight(e);
      in[e.neighbour] += weight(e);
      m += weight(e);
    }
  }
  double sum = 0.0;
  for (NodeIndex i = 0; i < a.size(); ++i) {
    for (NodeIndex j = 0; j < a.size(); ++j) {
      if (!g.has_node(i) || !g.has_node(j) || a[i] != a[j]) continue;
      double link = 0.0;
      for (const AdjacencyEntry& e : g.out_edges(i)) link += e.neighbour == j ? weight(e) : 0.0;
      sum += link - r * out[i] * in[j] / m;
    }
  }
  return sum / m;
}

TEST(DirectedModularity, HandMadeFigures) {
  // One community holding everything scores 0 at resolution 1.
  EXPECT_DOUBLE_EQ(directed_modularity(digraph(2, {{0, 1}}), assign({0, 0}), 1.0), 0.0);
  EXPECT_DOUBLE_EQ(directed_modularity(digraph(2, {{0, 1}}), assign({0, 1}), 1.0), 0.0);
  EXPECT_DOUBLE_EQ(directed_modularity(digraph(2, {{0, 1}}), assign({0, 0}), 0.5), 0.5);
  EXPECT_DOUBLE_EQ(directed_modularity(digraph(4, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}), assign({0, 0, 1, 1}), 1.0),
                   0.5);
  EXPECT_DOUBLE_EQ(directed_modularity(digraph(2, {{0, 1, 3.0}, {1, 0, 1.0}}), assign({0, 1}), 1.0),
                   -(3.0 * 1.0 + 1.0 * 3.0) / 16.0);
  EXPECT_EQ(directed_modularity(digraph(3, {}), assign({0, 0, 0}), 1.0), 0.0);
  EXPECT_EQ(directed_modularity(digraph(2, {{0, 1, -1.0}}), assign({0, 0}), 1.0), 0.0);  // m below 0
}

TEST(DirectedModularity, AgreesWithThePairSumOnRandomGraphs) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 50; ++round) {
    const AdjacencyGraph g = testing::random_digraph(rng, 30, 80, round % 2 == 1);
    Assignment a(g.index_bound());
    for (auto& c : a) c = rng() % 4;
    for (const double r : {1.0, 0.3, 2.0}) {
      const double want = g.edge_count() == 0 ? 0.0 : directed_modularity_by_pairs(g, a, r);
      if (!std::isfinite(want)) continue;  // every weight 0
      EXPECT_NEAR(directed_modularity(g, a, r), want, 1e-12) << round;
    }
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
  EXPECT_DOUBLE_EQ(pairs.modularity, 0.5);
  // Two triangles and a bridge: the triangles, and the figure NetworkX gives.
  const CommunityResult triangles = louvain_communities(
      digraph(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}}), std::nullopt, 100);
  EXPECT_EQ(triangles.communities, (Lists{{0, 1, 2}, {3, 4, 5}}));
  EXPECT_NEAR(triangles.modularity, 0.3673469387755102, 1e-15);
  // A single relationship: together or apart, modularity 0, so no move.
  const CommunityResult one = louvain_communities(digraph(2, {{0, 1}}), std::nullopt, 100);
  EXPECT_EQ(one.communities, (Lists{{0}, {1}}));
  EXPECT_EQ(one.modularity, 0.0);
  // Resolution 0 joins what is connected; no pass, or a NaN resolution, moves nothing.
  EXPECT_EQ(louvain_communities(digraph(4, {{0, 1}, {1, 2}}), 0.0, 100).communities, (Lists{{0, 1, 2}, {3}}));
  for (const auto& [resolution, passes] :
       {std::pair{std::optional<double>(std::nan("")), 100}, {std::nullopt, 0}}) {
    const CommunityResult alone = louvain_communities(digraph(3, {{0, 1}, {1, 2}}), resolution, passes);
    EXPECT_EQ(alone.communities, (Lists{{0}, {1}, {2}}));
  }
  // Weights that sum to no positive total: every node alone.
  const CommunityResult unweighable = louvain_communities(digraph(3, {{0, 1, 0.0}, {1, 2, -2.0}}), 1.0, 100);
  EXPECT_EQ(unweighable.communities, (Lists{{0}, {1}, {2}}));
  EXPECT_EQ(unweighable.modularity, 0.0);
}

// Cliques joined in a ring by one relationship each: the cliques are the
// communities, found through the levels.
TEST(Louvain, FindsCliquesJoinedInARing) {
  constexpr std::uint64_t kCliques = 20, kSize = 20;
  std::vector<EdgeInput> edges;
  for (std::uint64_t c = 0; c < kCliques; ++c) {
    for (std::uint64_t a = 0; a < kSize; ++a) {
      for (std::uint64_t b = 0; b < kSize; ++b) {
        if (a != b) edges.push_back({c * kSize + a, c * kSize + b, std::nullopt});
      }
    }
    edges.push_back({c * kSize, ((c + 1) % kCliques) * kSize + 1, std::nullopt});
  }
  const AdjacencyGraph g = AdjacencyGraph::from_edges(true, true, kCliques * kSize, edges);
  const CommunityResult r = louvain_communities(g, std::nullopt, 100);
  ASSERT_EQ(r.communities.size(), kCliques);
  for (std::uint64_t c = 0; c < kCliques; ++c) EXPECT_EQ(r.communities[c].size(), kSize);
  Assignment cliques(kCliques * kSize);
  for (NodeIndex i = 0; i < cliques.size(); ++i) cliques[i] = i / kSize;
  EXPECT_EQ(r.modularity, directed_modularity(g, cliques, 1.0));
}

// Random graphs with parallel edges, self-loops, free indices and, on
// every other one, weights of all kinds (zero, negative, NaN, infinite).
AdjacencyGraph louvain_graph(std::mt19937_64& rng, int round) {
  constexpr double kWeights[] = {1.0, 2.5, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(), 0.25, 1e308, -1e308};
  AdjacencyGraph g(true, true);
  const std::uint64_t n = 1 + rng() % 60;
  for (std::uint64_t i = 0; i < n; ++i) g.add_node();
  for (std::uint64_t k = rng() % (4 * n); k > 0; --k) {
    const NodeIndex a = rng() % n;
    const NodeIndex b = rng() % n;
    if (round % 2 == 0) {
      g.add_edge(a, b);
    } else {
      g.add_edge(a, b, kWeights[rng() % std::size(kWeights)]);
    }
  }
  for (std::uint64_t k = rng() % 3; k > 0; --k) g.remove_node(rng() % n);
  return g;
}

// Whatever the weights and the resolution: every live node in one
// community, the figure that of the partition, the same result each run,
// and (with weights of one sign) no worse than every node alone.
TEST(Louvain, PartitionsEveryGraph) {
  std::mt19937_64 rng(17);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 300; ++round) {
    const AdjacencyGraph g = louvain_graph(rng, round);
    for (const double r : {1.0, 2.0, 0.5, -1.0, 0.0, nan, inf, 1e-300}) {
      for (const std::uint64_t passes : {1, 3, 100}) {
        const CommunityResult got = louvain_communities(g, r, passes);
        ASSERT_EQ(got.node_to_community.size(), g.node_count());
        Assignment a(g.index_bound(), kNoCommunity);
        for (const auto& [node, number] : got.node_to_community) {
          ASSERT_TRUE(g.has_node(node));
          ASSERT_EQ(a[node], kNoCommunity);
          a[node] = number;
        }
        const CommunityResult again = community_result(g, a);
        ASSERT_EQ(got.communities, again.communities);
        const double q = directed_modularity(g, a, r);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got.modularity), std::bit_cast<std::uint64_t>(q));
        ASSERT_EQ(got.node_to_community, louvain_communities(g, r, passes).node_to_community);
        if (round % 2 == 0 && r > 0 && r < inf) {
          Assignment alone(g.index_bound());
          for (NodeIndex i = 0; i < alone.size(); ++i) alone[i] = i;
          ASSERT_GE(q, directed_modularity(g, alone, r) - 1e-12) << round << " " << r;
        }
      }
    }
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
  EXPECT_DOUBLE_EQ(two.modularity, 18.0 / 49.0);
  for (const std::uint64_t k : {0, 1}) {
    const CommunityResult one = girvan_newman_communities(triangles(), k);
    EXPECT_EQ(one.communities, (Lists{{0, 1, 2, 3, 4, 5}}));
    EXPECT_DOUBLE_EQ(one.modularity, 0.0);
  }
  const CommunityResult all = girvan_newman_communities(triangles(), 7);
  EXPECT_TRUE(all.communities.empty());
  EXPECT_TRUE(all.node_to_community.empty());
  EXPECT_EQ(all.modularity, 0.0);

  EXPECT_EQ(girvan_newman_communities(digraph(3, {{0, 1}, {1, 0}, {1, 2}}), 2).communities, (Lists{{0, 1}, {2}}));
  EXPECT_EQ(girvan_newman_communities(digraph(3, {}), 3).communities, (Lists{{0}, {1}, {2}}));
  EXPECT_TRUE(girvan_newman_communities(digraph(3, {}), 4).communities.empty());
}

std::uint64_t digest(const CommunityResult& r) {
  testing::Digest d;
  for (const auto& [node, number] : r.node_to_community) {
    d.add(node);
    d.add(number);
  }
  return d.value;
}

// k diamonds in series: 2^k shortest paths from end to end, beyond the float
// range from k = 1024 on, where path counts become infinite and shares NaN.
AdjacencyGraph diamonds(std::uint64_t k) {
  std::vector<EdgeInput> edges;
  for (NodeIndex i = 0; i < k; ++i) {
    for (const auto& [a, b] : {std::pair{0, 1}, {0, 2}, {1, 3}, {2, 3}}) {
      edges.push_back({3 * i + a, 3 * i + b, std::nullopt});
    }
  }
  return AdjacencyGraph::from_edges(true, true, 3 * k + 1, edges);
}

struct GirvanNewmanCase {
  const char* what;
  std::uint64_t seed, nodes, edges, k;
  std::size_t communities;
  std::uint64_t digest;
};

// Results of the first implementation, which searched from every node after
// every removal, recorded: searching again only the component that changed
// must give the same removals, ties included, and so the same partitions.
// (The digests cover the partitions; the modularity is checked against
// NetworkX by the Python tests.)
TEST(GirvanNewman, KeepsTheRecordedResultsOnSeededGraphs) {
  const GirvanNewmanCase cases[] = {
      {"sparse", 1, 12, 14, 3, 3, 0x7faf8ce0a131eec8ULL},
      {"denser", 2, 20, 40, 4, 4, 0xa04046c2762ea2b9ULL},
      {"many components", 3, 30, 35, 8, 8, 0x12462e4a0e096435ULL},
      {"dense", 4, 40, 120, 5, 5, 0xb000579a72ad4589ULL},
      {"many removals", 5, 60, 90, 12, 12, 0x8e6b1244ee1b1f53ULL},
      {"larger", 6, 80, 200, 6, 6, 0x9b92d1e09f642e41ULL},
      {"every pair removed", 7, 25, 60, 26, 0, 0xcbf29ce484222325ULL},
  };
  for (const GirvanNewmanCase& c : cases) {
    const CommunityResult r = girvan_newman_communities(testing::seeded_digraph(c.seed, c.nodes, c.edges), c.k);
    EXPECT_EQ(r.communities.size(), c.communities) << c.what;
    EXPECT_EQ(digest(r), c.digest) << c.what;
  }
  // NaN shares: the pair to remove is picked as the scan over all pairs
  // picks it.
  const CommunityResult nan = girvan_newman_communities(diamonds(1030), 2);
  ASSERT_EQ(nan.communities.size(), 2u);
  EXPECT_EQ(nan.communities[0], std::vector<NodeIndex>{0});
  EXPECT_EQ(digest(nan), 0x32aeb669db94dc52ULL);
}

}  // namespace
}  // namespace vyn::algorithms
