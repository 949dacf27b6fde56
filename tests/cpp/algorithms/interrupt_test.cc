// The long loops of every algorithm family look at the thread's interrupt
// watch, stop short when it says so, and the adapters then answer
// Interrupted; without a watch nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "vyn/algorithms/centrality.h"
#include "vyn/algorithms/coloring.h"
#include "vyn/algorithms/community.h"
#include "vyn/algorithms/cycles.h"
#include "vyn/algorithms/dag.h"
#include "vyn/algorithms/digraph_algorithms.h"
#include "vyn/algorithms/distances.h"
#include "vyn/algorithms/flow.h"
#include "vyn/algorithms/matching.h"
#include "vyn/algorithms/paths.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {
namespace {

// A watch that asks to stop at its first look and counts its looks.
struct StopAtOnce {
  static bool hook(void* data) noexcept {
    ++*static_cast<int*>(data);
    return true;
  }
  int looks = 0;
  runtime::InterruptWatch watch{&StopAtOnce::hook, &looks, std::chrono::milliseconds(0)};
};

// Dense enough that every family does far more than one clock period of
// steps: 600 nodes with 6000 edges among them (weights 1..4, cycles
// everywhere) and node 600 alone, which no search reaches.
AdjacencyGraph busy_graph() {
  std::mt19937_64 rng(5);
  std::vector<EdgeInput> edges;
  constexpr std::uint64_t n = 600;
  for (int k = 0; k < 6000; ++k) edges.push_back({rng() % n, rng() % n, double(1 + rng() % 4)});
  return AdjacencyGraph::from_edges(true, true, n + 1, edges);
}

TEST(Interrupt, EveryLongFamilyStopsWhenTheWatchSaysSo) {
  const AdjacencyGraph g = busy_graph();
  const std::vector<std::pair<std::string, std::function<void()>>> runs = {
      {"closeness", [&] { closeness_centrality(g, {}); }},
      {"betweenness", [&] { betweenness_centrality(g, true); }},
      {"pagerank", [&] { pagerank(g, {2.0, 1e-9, 1000000}); }},
      {"dijkstra", [&] { dijkstra(g, 0, 600, true); }},
      {"astar", [&] { astar_path(g, 0, 600, [](NodeIndex) { return 0.0; }); }},
      {"bellman_ford", [&] { bellman_ford_distances(g, 0); }},
      {"all_pairs", [&] { all_pairs_distances(g); }},
      {"floyd_warshall", [&] { floyd_warshall_distances(g); }},
      {"max_flow", [&] { max_flow(g, 0, 1); }},
      {"find_cycles", [&] { (void)find_cycles(g, std::uint64_t{1} << 40); }},
      {"transitive_closure", [&] { (void)transitive_closure(g, std::uint64_t{1} << 40); }},
      {"edge_coloring", [&] { edge_coloring(g); }},
      {"max_cardinality_matching", [&] { max_cardinality_matching(g); }},
      {"louvain", [&] { louvain_communities(g, std::nullopt, 100); }},
      {"label_propagation", [&] { label_propagation_communities(g, 50); }},
      {"girvan_newman", [&] { girvan_newman_communities(g, 1000000); }},
  };
  for (const auto& [name, run] : runs) {
    StopAtOnce stop;
    run();
    EXPECT_GE(stop.looks, 1) << name << " never looked at the watch";
    EXPECT_TRUE(runtime::stop_requested()) << name;
  }
  EXPECT_FALSE(runtime::stop_requested());  // no watch left
}

TEST(Interrupt, AdaptersAnswerInterruptedOnlyWhenStopped) {
  const AdjacencyGraph g = busy_graph();
  std::vector<NodeId> ids(g.index_bound());
  for (NodeIndex i = 0; i < ids.size(); ++i) ids[i] = i + 1;
  const auto view = [&] {
    return SlotStoreView(OwnAdjacency{g, ids, [&](NodeId id) -> std::optional<NodeIndex> {
                                        if (id == 0 || id > ids.size()) return std::nullopt;
                                        return id - 1;
                                      }});
  };
  const auto whole = digraph::pagerank(view(), 0.85, 100);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), 601u);
  {
    StopAtOnce stop;
    EXPECT_FALSE(digraph::pagerank(view(), 0.85, 100).has_value());
    EXPECT_FALSE(digraph::betweenness_centrality(view(), true).has_value());
    EXPECT_FALSE(digraph::all_pairs_distances(view()).has_value());
  }
  // An id that is no node is answered before any search, stopped or not.
  StopAtOnce stop;
  const auto absent = digraph::max_flow(view(), 1, 10000);
  ASSERT_TRUE(absent.has_value());
  EXPECT_FALSE(absent->has_value());
}

}  // namespace
}  // namespace vyn::algorithms
