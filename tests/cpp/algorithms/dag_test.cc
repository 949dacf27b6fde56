/*
 * Checks topological order, longest paths and transitive closure on directed graphs, both acyclic
 * and cyclic. Sorting a cyclic graph fails with the nodes it could not place, while the
 * longest-path functions return no value for a cyclic or empty graph. Closure accepts cycles but
 * takes a limit on the number of pairs. Exact orders are compared where the result promises one,
 * sets where it does not.
 */
#include "vyn/algorithms/dag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "graph_builder.h"

namespace vyn::algorithms {
namespace {

using testing::digraph;
using Order = std::vector<NodeIndex>;
using Pairs = std::set<std::pair<NodeIndex, NodeIndex>>;

TEST(TopologicalSort, OrderRules) {
  EXPECT_EQ(topological_sort(digraph(0, {})).value(), Order{});
  // Nodes are taken first come, first served: 2 and 3 are ready at the start, so both precede 0.
  // Always taking the smallest ready index would give 2, 0, 3, 1.
  EXPECT_EQ(topological_sort(digraph(4, {{2, 0}, {3, 1}})).value(), (Order{2, 3, 0, 1}));
  // Successors are released in ascending index whatever the out-list order.
  EXPECT_EQ(topological_sort(digraph(3, {{0, 2}, {0, 1}})).value(), (Order{0, 1, 2}));
  // Two parallel edges make 1 wait for both, yet it is listed once.
  EXPECT_EQ(topological_sort(digraph(2, {{0, 1}, {0, 1}})).value(), (Order{0, 1}));
}

TEST(TopologicalSort, FailureListsCycleNodesAndTheirDescendants) {
  const auto self_loop = topological_sort(digraph(2, {{0, 0}, {0, 1}}));
  ASSERT_FALSE(self_loop);
  EXPECT_EQ(self_loop.error(), (Order{0, 1}));
  const auto cycle = topological_sort(digraph(4, {{0, 1}, {1, 0}, {1, 2}}));
  ASSERT_FALSE(cycle);
  // Node 2 is on no cycle but waits for 1, so it is listed; the isolated node 3 can be placed and
  // is not.
  EXPECT_EQ(cycle.error(), (Order{0, 1, 2}));
}

TEST(DagLongestPath, LengthsAndWeights) {
  EXPECT_FALSE(dag_longest_path(digraph(0, {})));
  EXPECT_FALSE(dag_longest_path_weighted(digraph(0, {})));
  EXPECT_FALSE(dag_longest_path(digraph(2, {{0, 0}, {0, 1}})));
  EXPECT_EQ(dag_longest_path(digraph(1, {})).value(), (std::pair<std::uint64_t, Order>{0, {0}}));
  EXPECT_EQ(dag_longest_path(digraph(2, {{0, 1}, {0, 1}})).value(), (std::pair<std::uint64_t, Order>{1, {0, 1}}));
  // Of two parallel edges the heavier one counts.
  EXPECT_EQ(dag_longest_path_weighted(digraph(2, {{0, 1, 2.0}, {0, 1, 5.0}})).value(),
            (std::pair<double, Order>{5.0, {0, 1}}));
  // A path may be a single node of length 0, which beats the edge of weight -3. Which node is
  // chosen is left open.
  const auto negative = dag_longest_path_weighted(digraph(2, {{0, 1, -3.0}})).value();
  EXPECT_EQ(negative.first, 0.0);
  EXPECT_EQ(negative.second.size(), 1u);
  // Longer by weight than by count.
  const AdjacencyGraph g = digraph(4, {{0, 1, 1.0}, {1, 2, 1.0}, {0, 3, 10.0}});
  // By count 0 -> 1 -> 2 wins with two edges, though it weighs only 2.0 against 10.0 for 0 -> 3.
  EXPECT_EQ(dag_longest_path(g)->first, 2u);
  EXPECT_EQ(dag_longest_path(g)->second, (Order{0, 1, 2}));
  EXPECT_EQ(dag_longest_path_weighted(g).value(), (std::pair<double, Order>{10.0, {0, 3}}));
}

TEST(TransitiveClosure, NeverPairsANodeWithItself) {
  // The pairs go into a set, so the checks do not depend on their order.
  const auto closure = [](const AdjacencyGraph& g) {
    const auto pairs = transitive_closure(g, 1000).value();
    return Pairs(pairs.begin(), pairs.end());
  };
  EXPECT_EQ(closure(digraph(2, {{0, 0}, {0, 1}})), (Pairs{{0, 1}}));
  // Each node reaches itself through the other, but such pairs are left out.
  EXPECT_EQ(closure(digraph(2, {{0, 1}, {1, 0}})), (Pairs{{0, 1}, {1, 0}}));
  EXPECT_EQ(closure(digraph(3, {{0, 1}, {1, 2}})), (Pairs{{0, 1}, {0, 2}, {1, 2}}));
  // The full closure has three pairs, one over the limit of 2.
  EXPECT_FALSE(transitive_closure(digraph(3, {{0, 1}, {1, 2}}), 2));
}

TEST(Dag, FreeIndicesAreNotNodes) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 3; ++i) g.add_node();
  g.add_edge(0, 2);
  g.remove_node(1);
  // Index 1 is free and must not show up as a node without incoming edges.
  EXPECT_EQ(topological_sort(g).value(), (Order{0, 2}));
  EXPECT_EQ(dag_longest_path(g)->second, (Order{0, 2}));
}

TEST(Dag, MillionNodeChain) {
  const AdjacencyGraph g = testing::chain(1'000'000, false);
  EXPECT_EQ(topological_sort(g)->size(), 1'000'000u);
  // The length counts edges, one fewer than the nodes.
  EXPECT_EQ(dag_longest_path(g)->first, 999'999u);
  EXPECT_FALSE(topological_sort(testing::chain(1'000'000, true)));
}

}  // namespace
}  // namespace vyn::algorithms
