/*
 * Checks the listing of cycles in directed graphs, including its order and its size limit. A cycle
 * is listed once from each of its nodes, as a path that ends by repeating its start. The second
 * argument of find_cycles bounds the size of the result, and going over it gives an error instead
 * of a partial list.
 */
#include "vyn/algorithms/cycles.h"

#include <gtest/gtest.h>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Cycles = std::vector<std::vector<NodeIndex>>;

struct CycleCase {
  const char* name;
  AdjacencyGraph graph;
  Cycles expected;
};

TEST(FindCycles, CasesInOrder) {
  // The triangle's one cycle gives three lists, one per start. Parallel edges count separately:
  // two edges 1 -> 0 make each list appear twice.
  CycleCase cases[] = {
      {"empty", digraph(0, {}), {}},
      {"acyclic", digraph(3, {{0, 1}, {1, 2}, {0, 2}}), {}},
      {"self loop", digraph(1, {{0, 0}}), {{0, 0}}},
      {"triangle", digraph(3, {{0, 1}, {1, 2}, {2, 0}}), {{0, 1, 2, 0}, {1, 2, 0, 1}, {2, 0, 1, 2}}},
      {"two cycles at 0", digraph(3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}), {{0, 1, 0}, {0, 2, 0}, {1, 0, 1}, {2, 0, 2}}},
      {"diamond back",
       digraph(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 0}}),
       {{0, 1, 3, 0}, {0, 2, 3, 0}, {1, 3, 0, 1}, {2, 3, 0, 2}, {3, 0, 1, 3}, {3, 0, 2, 3}}},
      {"parallel edges", digraph(2, {{0, 1}, {1, 0}, {1, 0}}), {{0, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 0, 1}}},
      {"self loop inside cycle", digraph(2, {{1, 1}, {0, 1}, {1, 0}}), {{0, 1, 0}, {1, 1}, {1, 0, 1}}},
  };
  for (const CycleCase& c : cases) {
    const auto found = find_cycles(c.graph, 1000);
    ASSERT_TRUE(found) << c.name;
    // Vectors are compared, so the order of the lists matters too: ascending start, then the order
    // of the out-edges.
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST(FindCycles, LongChainsNeedNoCallDepth) {
  const auto open = find_cycles(testing::chain(1'000'000, false), 10);
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());
  // One cycle through 200 000 nodes, listed once per member: too large.
  EXPECT_FALSE(find_cycles(testing::chain(200'000, true), std::uint64_t{1} << 24));
  // 3000 lists of 3001 entries make 9,003,000, which fits under 2^24 = 16,777,216; the ring above
  // would need about 4 * 10^10.
  const auto ring = find_cycles(testing::chain(3000, true), std::uint64_t{1} << 24);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->size(), 3000u);
  EXPECT_EQ(ring->back().front(), 2999u);
  // 3000 nodes plus the repeated start.
  EXPECT_EQ(ring->back().size(), 3001u);
}

TEST(FindCycles, ExponentialResultStopsAtTheBudget) {
  // A complete digraph on 12 nodes has hundreds of millions of cycles.
  std::vector<EdgeInput> edges;
  for (NodeIndex a = 0; a < 12; ++a) {
    for (NodeIndex b = 0; b < 12; ++b) {
      // Self-loops are left out, which leaves 12 * 11 = 132 edges.
      if (a != b) edges.push_back({a, b, std::nullopt});
    }
  }
  const auto found = find_cycles(AdjacencyGraph::from_edges(true, true, 12, edges), 100'000);
  ASSERT_FALSE(found);
  // The error carries the limit that was passed in.
  EXPECT_EQ(found.error().max_entries, 100'000u);
}

}  // namespace
}  // namespace vyn::algorithms
