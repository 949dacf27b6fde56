#include "vyn/algorithms/matching.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Pairs = std::set<IndexPair>;

Pairs as_set(const std::vector<IndexPair>& pairs) { return Pairs(pairs.begin(), pairs.end()); }

// Every node in at most one pair, every pair along an edge.
void expect_valid(const AdjacencyGraph& g, const std::vector<IndexPair>& pairs) {
  std::set<NodeIndex> used;
  for (const auto& [a, b] : pairs) {
    EXPECT_LE(a, b);
    EXPECT_TRUE(used.insert(a).second) << "node " << a << " in two pairs";
    if (a != b) {
      EXPECT_TRUE(used.insert(b).second) << "node " << b << " in two pairs";
    }
    bool edge = false;
    for (const AdjacencyEntry& e : g.out_edges(a)) edge |= e.neighbour == b;
    for (const AdjacencyEntry& e : g.in_edges(a)) edge |= e.neighbour == b;
    EXPECT_TRUE(edge) << a << "-" << b;
  }
}

TEST(Matching, HandMadeGraphs) {
  EXPECT_TRUE(max_weight_matching(digraph(3, {}), false).empty());
  EXPECT_TRUE(max_cardinality_matching(digraph(3, {})).empty());
  EXPECT_EQ(as_set(max_weight_matching(digraph(2, {{1, 0}}), false)), (Pairs{{0, 1}}));
  EXPECT_EQ(as_set(max_cardinality_matching(digraph(2, {{1, 0}}))), (Pairs{{0, 1}}));
  const AdjacencyGraph path = digraph(3, {{0, 1, 1.0}, {1, 2, 5.0}});
  EXPECT_EQ(as_set(max_weight_matching(path, false)), (Pairs{{1, 2}}));
  EXPECT_EQ(as_set(max_cardinality_matching(path)), (Pairs{{0, 1}}));
  EXPECT_EQ(as_set(max_weight_matching(path, true)), (Pairs{{0, 1}}));
  EXPECT_EQ(as_set(max_cardinality_matching(digraph(2, {{0, 1}, {0, 1}}))), (Pairs{{0, 1}}));
  EXPECT_EQ(as_set(max_weight_matching(digraph(1, {{0, 0}}), false)), (Pairs{{0, 0}}));
  EXPECT_EQ(as_set(max_cardinality_matching(digraph(1, {{0, 0}}))), (Pairs{{0, 0}}));
  // Out-edges only: 2 and 3 find nothing although a perfect matching exists.
  EXPECT_EQ(as_set(max_cardinality_matching(digraph(4, {{0, 1}, {2, 0}, {3, 1}}))), (Pairs{{0, 1}}));
}

TEST(Matching, FreeIndicesAreNeverMatched) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(0, 2);
  g.add_edge(3, 1);
  g.remove_node(1);
  EXPECT_EQ(max_cardinality_matching(g), (std::vector<IndexPair>{{0, 2}}));
}

TEST(Matching, EqualWeightsLeaveTheHeapInItsOwnOrder) {
  // e0..e3 of equal weight come out e0, e2, e1, e3: with disjoint pairs the
  // order shows in the result list.
  const auto equal = max_weight_matching(digraph(8, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}), false);
  EXPECT_EQ(equal, (std::vector<IndexPair>{{0, 1}, {4, 5}, {2, 3}, {6, 7}}));
  const auto mixed =
      max_weight_matching(digraph(8, {{0, 1, 1.0}, {2, 3, 2.0}, {4, 5, 2.0}, {6, 7, 1.0}}), false);
  EXPECT_EQ(mixed, (std::vector<IndexPair>{{4, 5}, {2, 3}, {6, 7}, {0, 1}}));
}

TEST(Matching, CardinalityStaysValidOffBipartiteGraphs) {
  // Both searches re-enter their own path here.
  const AdjacencyGraph triangle = digraph(3, {{0, 1}, {1, 2}, {2, 0}});
  expect_valid(triangle, max_cardinality_matching(triangle));
  EXPECT_EQ(max_cardinality_matching(triangle).size(), 1u);
  const AdjacencyGraph loop = digraph(3, {{0, 0}, {0, 1}, {2, 0}});
  expect_valid(loop, max_cardinality_matching(loop));

  std::mt19937_64 rng(11);
  for (int round = 0; round < 300; ++round) {
    const AdjacencyGraph g = testing::random_digraph(rng, 12, 25, true);
    expect_valid(g, max_cardinality_matching(g));
    expect_valid(g, max_weight_matching(g, false));
  }
}

std::uint64_t digest(const std::vector<IndexPair>& pairs) {
  testing::Digest d;
  for (const auto& [a, b] : pairs) {
    d.add(a);
    d.add(b);
  }
  return d.value;
}

struct SeededCase {
  const char* what;
  std::uint64_t seed, nodes, edges;
  std::size_t pairs;
  std::uint64_t digest;
};

// Results of the first, plainly laid-out implementation of the searches,
// recorded; they pin every pair of the result, also where the plain search
// breaks a pair and the guarded one decides, and where a broken pair is
// mended again by later searches.
TEST(Matching, CardinalityKeepsTheRecordedResultsOnSeededGraphs) {
  const SeededCase cases[] = {
      {"plain, valid", 2, 10, 25, 4, 0x4c7d558304cffe0fULL},
      {"plain, broken then mended", 10, 15, 30, 7, 0x3cbdfb105a88cae6ULL},
      {"plain, broken then mended", 24, 9, 18, 5, 0x59a1b970b74ab4cdULL},
      {"plain, broken then mended", 47, 12, 24, 6, 0x61d09fd49a877a63ULL},
      {"guarded", 1, 6, 9, 3, 0x2094c90adaff5058ULL},
      {"guarded", 3, 30, 60, 15, 0xc095568fc5cbe28aULL},
      {"guarded", 4, 50, 200, 25, 0x6235ec895e95233eULL},
      {"guarded", 5, 200, 400, 94, 0x701e145e968a9dadULL},
      {"guarded", 6, 1000, 3000, 497, 0xeaa574b905df1219ULL},
      {"guarded", 7, 5000, 40000, 2500, 0xd8f8b4a102cbaf0dULL},
      {"guarded", 8, 20000, 200000, 10000, 0x9001f558226df2e1ULL},
  };
  for (const SeededCase& c : cases) {
    const AdjacencyGraph g = testing::seeded_digraph(c.seed, c.nodes, c.edges);
    const auto pairs = max_cardinality_matching(g);
    EXPECT_EQ(pairs.size(), c.pairs) << c.what << ", seed " << c.seed;
    EXPECT_EQ(digest(pairs), c.digest) << c.what << ", seed " << c.seed;
    expect_valid(g, pairs);
  }
}

TEST(Matching, MillionNodeAugmentingPathNeedsNoCallDepth) {
  // a_i (index i - 1) -> b_i, b_{i+1}; every a_i first takes b_i. The late
  // start x -> b_1 then re-matches along the whole chain to reach b_{k+1}.
  const std::uint64_t k = 499'999;
  const auto a = [](std::uint64_t i) { return i - 1; };
  const auto b = [&](std::uint64_t i) { return k + i; };
  std::vector<EdgeInput> edges;
  for (std::uint64_t i = 1; i <= k; ++i) {
    edges.push_back({a(i), b(i), std::nullopt});
    edges.push_back({a(i), b(i + 1), std::nullopt});
  }
  edges.push_back({k, b(1), std::nullopt});
  const AdjacencyGraph g = AdjacencyGraph::from_edges(true, true, 2 * k + 2, edges);
  const auto pairs = max_cardinality_matching(g);
  EXPECT_EQ(pairs.size(), k + 1);
  EXPECT_EQ(pairs.back(), (IndexPair{k, b(1)}));
}

}  // namespace
}  // namespace vyn::algorithms
