// The algorithm families on hand-made AdjacencyGraphs: what the Python
// tests cannot reach (index forms, free indices, options no method passes,
// the search internals that keep a negative cycle from running forever).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "vyn/algorithms/binary_heap.h"
#include "vyn/algorithms/centrality.h"
#include "vyn/algorithms/distances.h"
#include "vyn/algorithms/flow.h"
#include "vyn/algorithms/paths.h"

namespace vyn::algorithms {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct E {
  NodeIndex u, v;
  std::optional<double> w = std::nullopt;
};

AdjacencyGraph make(std::uint64_t n, std::vector<E> edges) {
  std::vector<EdgeInput> in;
  for (const E& e : edges) in.push_back(EdgeInput{e.u, e.v, e.w});
  return AdjacencyGraph::from_edges(true, true, n, in);
}

TEST(BinaryHeap, PopsInOrderAndSurvivesNaN) {
  auto before = [](double a, double b) { return a < b; };
  std::mt19937_64 rng(3);
  BinaryHeap<double, decltype(before)> heap(before);
  std::vector<double> pushed;
  for (int i = 0; i < 500; ++i) pushed.push_back(static_cast<double>(rng() % 100));
  for (double x : pushed) heap.push(x);
  std::vector<double> popped;
  while (!heap.empty()) popped.push_back(heap.pop());
  std::sort(pushed.begin(), pushed.end());
  EXPECT_EQ(popped, pushed);
  // NaN compares unordered with everything: every entry still comes out.
  for (int i = 0; i < 200; ++i) heap.push(i % 3 == 0 ? std::nan("") : static_cast<double>(rng() % 10));
  int count = 0;
  while (!heap.empty()) {
    heap.pop();
    ++count;
  }
  EXPECT_EQ(count, 200);
}

TEST(Paths, BfsPathIsTheTreeSearchsPath) {
  // Random graphs with self-loops, parallel edges, free indices and many
  // paths of equal length: the search that meets from both ends gives the
  // path of the full one-way tree, pair by pair.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t n = 1 + rng() % (round < 200 ? 40 : 400);
    const std::uint64_t degree = 1 + rng() % 6;
    std::vector<E> edges;
    for (std::uint64_t k = rng() % (degree * n); k > 0; --k) edges.push_back({rng() % n, rng() % n});
    AdjacencyGraph g = make(n, edges);
    if (round % 3 == 0) g.remove_node(rng() % n);
    if (round % 5 == 0) g.add_edge(rng() % n, rng() % n);  // a list outside the flat layout
    for (int pair = 0; pair < 200; ++pair) {
      const NodeIndex s = rng() % n;
      const NodeIndex t = rng() % (n + 1);
      const auto expected = t < n ? rebuild_path(bfs(g, s, t, true), t) : std::nullopt;
      ASSERT_EQ(bfs_path(g, s, t), expected) << "round " << round << " " << s << " -> " << t;
      // Dijkstra on unit costs: the same search, larger index first.
      std::optional<CostPathIndex> by_tree;
      if (t < n) {
        const ShortestPathTree tree = dijkstra(g, s, t, true);
        if (auto path = rebuild_path(tree, t)) by_tree = CostPathIndex{*tree.distances[t], std::move(*path)};
      }
      ASSERT_EQ(dijkstra_path(g, s, t), by_tree) << "round " << round << " " << s << " -> " << t;
    }
  }
  // With weights, the tree search itself.
  const AdjacencyGraph weighted = make(4, {{0, 1, 2.0}, {1, 3, 2.0}, {0, 2, 1.0}, {2, 3, 1.0}, {0, 3, 5.0}});
  EXPECT_EQ(dijkstra_path(weighted, 0, 3), (CostPathIndex{2.0, {0, 2, 3}}));
  // Equal costs: the larger index is the predecessor, unlike the first in
  // the out-list that BFS takes.
  const AdjacencyGraph diamond = make(4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}});
  EXPECT_EQ(dijkstra_path(diamond, 0, 3), (CostPathIndex{2.0, {0, 2, 3}}));
  EXPECT_EQ(bfs_path(diamond, 0, 3), (std::vector<NodeIndex>{0, 1, 3}));
  // Undirected graphs take the one-way search.
  AdjacencyGraph u(false, true);
  for (int i = 0; i < 4; ++i) u.add_node();
  u.add_edge(0, 1);
  u.add_edge(2, 1);
  u.add_edge(2, 3);
  EXPECT_EQ(bfs_path(u, 0, 3), (std::vector<NodeIndex>{0, 1, 2, 3}));
}

TEST(Paths, BfsCompletenessAndRebuild) {
  const AdjacencyGraph g = make(4, {{0, 1}, {1, 2}});
  const ShortestPathTree all = bfs(g, 0, std::nullopt, false);
  EXPECT_TRUE(all.complete);
  EXPECT_EQ(all.distances[2], 2.0);
  EXPECT_EQ(all.distances[3], std::nullopt);
  EXPECT_EQ(rebuild_path(all, 2), (std::vector<NodeIndex>{2}));  // no predecessors recorded
  const ShortestPathTree none = bfs(g, 0, NodeIndex{3}, true);
  EXPECT_FALSE(none.complete);
  EXPECT_EQ(rebuild_path(none, 3), std::nullopt);
  EXPECT_EQ(rebuild_path(bfs(g, 0, NodeIndex{2}, true), 2), (std::vector<NodeIndex>{0, 1, 2}));
}

TEST(Paths, NegativeCycleEndsTheRawSearch) {
  // 0 -> 1 -> 2 -> 1 with the cycle at -1, then 2 -> 3.
  const AdjacencyGraph g = make(4, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 1, -2.0}, {2, 3, 1.0}});
  const detail::DijkstraRun run = detail::dijkstra_search(g, 0, {std::nullopt, true, false}, {});
  EXPECT_TRUE(run.negative_cycle);
  const detail::DijkstraRun to_target = detail::dijkstra_search(g, 0, {NodeIndex{3}, true, false}, {});
  EXPECT_TRUE(to_target.negative_cycle || rebuild_path(to_target.tree, 3).has_value());
  EXPECT_EQ(detail::unbounded_nodes(g, 0), (std::vector<std::uint8_t>{0, 1, 1, 1}));
  const ShortestPathTree tree = dijkstra(g, 0, NodeIndex{3}, true);
  EXPECT_EQ(rebuild_path(tree, 3), std::nullopt);
  EXPECT_EQ(dijkstra_distances(g, 0), (DistanceTable{{0, 0.0}}));
}

TEST(Paths, AstarAsksTheHeuristicPerImprovement) {
  // 0 -> 2 costs 5 directly and 2 through 1: node 2 improves once.
  const AdjacencyGraph g = make(3, {{0, 2, 5.0}, {0, 1, 1.0}, {1, 2, 1.0}});
  std::vector<NodeIndex> asked;
  auto h = [&](NodeIndex i) {
    asked.push_back(i);
    return 0.0;
  };
  const auto found = astar_path(g, 0, 2, h);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, 2.0);
  EXPECT_EQ(found->second, (std::vector<NodeIndex>{0, 1, 2}));
  EXPECT_EQ(asked, (std::vector<NodeIndex>{0, 2, 1, 2}));
  asked.clear();
  EXPECT_EQ(astar_path(g, 1, 1, h)->second, (std::vector<NodeIndex>{1}));
  EXPECT_EQ(astar_path(g, 0, 7, h), std::nullopt);
  EXPECT_TRUE(asked.empty());
}

TEST(Centrality, FreeIndicesAndOptions) {
  AdjacencyGraph g(true, true);
  for (int i = 0; i < 4; ++i) g.add_node();
  g.add_edge(0, 1);
  g.add_edge(1, 0);
  g.add_edge(0, 3);
  g.remove_node(2);  // index bound 4, three live nodes
  const std::vector<double> pr = pagerank(g, PageRankOptions{0.85, 1e-9, 1});
  EXPECT_DOUBLE_EQ(pr[2], 0.15 / 3);
  EXPECT_EQ(pagerank(g, PageRankOptions{0.85, 1e-9, 0}), std::vector<double>(4, 1.0 / 3));
  EXPECT_EQ(degree_centrality(g, true), (std::vector<double>{2.0 / 3, 1.0 / 3, 0.0, 0.0}));
  // Harmonic closeness: 1/1 + 1/1 from node 0, over n - 1 = 3.
  const std::vector<double> harmonic = closeness_centrality(g, ClosenessOptions{true, true});
  EXPECT_DOUBLE_EQ(harmonic[0], 2.0 / 3);
  EXPECT_EQ(harmonic[3], 0.0);  // reaches nothing
  EXPECT_EQ(betweenness_centrality(g, false), (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
  EXPECT_TRUE(pagerank(AdjacencyGraph(true, true), {}).empty());
}

TEST(Distances, FloydWarshallCells) {
  const AdjacencyGraph g = make(3, {{0, 1, 5.0}, {0, 1, 2.0}, {2, 2, -1.0}, {1, 0, std::nan("")}});
  PairDistanceTable fw = floyd_warshall_distances(g);
  ASSERT_EQ(fw.size(), 9u);
  auto cell = [&](NodeIndex a, NodeIndex b) { return fw[a * 3 + b].second; };
  EXPECT_EQ(cell(0, 1), 2.0);
  EXPECT_EQ(cell(1, 0), kInf);  // a NaN weight changes nothing
  EXPECT_EQ(cell(2, 2), -2.0);  // the loop, then the loop through itself once more
  EXPECT_EQ(cell(1, 1), 0.0);
  const auto bf = bellman_ford_distances(make(3, {{0, 1, kInf}}), 0);
  EXPECT_EQ(*bf, (DistanceTable{{0, 0.0}, {1, kInf}, {2, kInf}}));
}

TEST(Flow, MinCutSidesInIndexForm) {
  // Flow may pass through node 1; it stays on the source side either way.
  const AdjacencyGraph g = make(5, {{0, 1, 1.0}, {1, 2, 5.0}, {0, 3, 10.0}, {3, 2, 10.0}, {2, 4, 3.0}});
  const FlowResult flow = max_flow(g, 0, 4);
  EXPECT_EQ(flow.max_flow, 3.0);
  const MinCutResult cut = min_cut(g, 0, 4);
  EXPECT_EQ(cut.source_side, (std::vector<NodeIndex>{0, 1, 2, 3}));
  EXPECT_EQ(cut.sink_side, (std::vector<NodeIndex>{4}));
  ASSERT_EQ(cut.cut_edges.size(), 1u);
  EXPECT_EQ(cut.cut_edges[0].first, (std::pair<NodeIndex, NodeIndex>{2, 4}));
  EXPECT_EQ(cut.capacity, 3.0);
  // Source equal to sink: answered at once.
  EXPECT_EQ(max_flow(g, 2, 2).max_flow, 0.0);
  EXPECT_TRUE(max_flow(g, 2, 2).edge_flows.empty());
  const MinCutResult self = min_cut(g, 2, 2);
  EXPECT_EQ(self.capacity, 0.0);
  EXPECT_EQ(self.source_side, (std::vector<NodeIndex>{2}));
  // NaN capacity is never usable; infinite capacity gives infinite flow.
  EXPECT_EQ(max_flow(make(2, {{0, 1, std::nan("")}}), 0, 1).max_flow, 0.0);
  EXPECT_EQ(max_flow(make(2, {{0, 1, kInf}}), 0, 1).max_flow, kInf);
}

}  // namespace
}  // namespace vyn::algorithms
