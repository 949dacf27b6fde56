// Graph algorithms below the Python layer: the copy of a PropertyGraph into
// an adjacency graph (alone, and its bulk build from flat edge arrays), and
// PageRank, a BFS and a Dijkstra search on the copy. Random directed graph,
// every relationship with an integer "weight"; range(0) nodes, 10 edges each.
//
// The Skewed* cases run the algorithms of the peer comparison's W4 workload on
// a graph of its shape: range(0) nodes, 5 distinct edges each, sources
// uniform, targets skewed to low indices (a few hubs), the lists grown edge by
// edge as a NetworKitGraph grows them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "vyn/algorithms/centrality.h"
#include "vyn/algorithms/community.h"
#include "vyn/algorithms/components.h"
#include "vyn/algorithms/converted_graph.h"
#include "vyn/algorithms/paths.h"
#include "vyn/graph/property_graph.h"

namespace vyn::algorithms {
namespace {

const PropertyGraph& store(std::int64_t nodes) {
  static PropertyGraph g;
  static std::int64_t built = 0;
  if (built != nodes) {
    g = PropertyGraph();
    for (std::int64_t i = 0; i < nodes; ++i) (void)g.create_node({}, {});
    std::mt19937_64 rng(1);
    for (std::int64_t i = 0; i < nodes * 10; ++i) {
      PropertyMap props;
      props.insert_or_assign("weight", PropertyValue::integer(static_cast<std::int64_t>(rng() % 10 + 1)));
      (void)g.create_relationship(rng() % nodes + 1, rng() % nodes + 1, "R", std::move(props));
    }
    built = nodes;
  }
  return g;
}

ConvertedGraph convert(const PropertyGraph& g) { return build_adjacency_graph(g.graph(), g.symbols().find("weight")); }

void BM_ConvertStore(benchmark::State& state) {
  const PropertyGraph& g = store(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(convert(g).graph.edge_count());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.edge_count()));
}
BENCHMARK(BM_ConvertStore)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BuildFromEdges(benchmark::State& state) {
  const ConvertedGraph c = convert(store(state.range(0)));
  std::vector<EdgeInput> edges;
  c.graph.for_each_edge([&](const AdjacencyEdge& e) { edges.push_back(EdgeInput{e.source, e.target, e.weight}); });
  for (auto _ : state) {
    benchmark::DoNotOptimize(AdjacencyGraph::from_edges(true, true, c.graph.node_count(), edges).edge_count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(edges.size()));
}
BENCHMARK(BM_BuildFromEdges)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PageRank(benchmark::State& state) {
  const ConvertedGraph c = convert(store(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pagerank(c.graph, PageRankOptions{}).size());
}
BENCHMARK(BM_PageRank)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BfsAndDijkstra(benchmark::State& state) {
  const ConvertedGraph c = convert(store(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(bfs(c.graph, 0, std::nullopt, true).complete);
    benchmark::DoNotOptimize(dijkstra(c.graph, 0, std::nullopt, true).complete);
  }
}
BENCHMARK(BM_BfsAndDijkstra)->Arg(100000)->Unit(benchmark::kMillisecond);

// n nodes, 5n distinct edges without self-loops, targets at n * U^2.
AdjacencyGraph skewed_graph(std::uint64_t n) {
  AdjacencyGraph g(true, true);
  for (std::uint64_t i = 0; i < n; ++i) g.add_node();
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::set<std::pair<NodeIndex, NodeIndex>> seen;
  while (seen.size() < 5 * n) {
    const NodeIndex s = rng() % n;
    const double skewed = static_cast<double>(n) * std::pow(unit(rng), 2.0);
    const NodeIndex t = std::min<NodeIndex>(n - 1, static_cast<NodeIndex>(skewed));
    if (s != t && seen.emplace(s, t).second) g.add_edge(s, t);
  }
  return g;
}

const AdjacencyGraph& skewed(std::uint64_t n) {
  static std::uint64_t built = 0;
  static AdjacencyGraph g(true, true);
  if (built != n) {
    g = skewed_graph(n);
    built = n;
  }
  return g;
}

// range(1): the pass limit; one pass shows the cost of the call around them.
void BM_SkewedPageRank(benchmark::State& state) {
  const AdjacencyGraph& g = skewed(state.range(0));
  const PageRankOptions options{0.85, 1e-9, static_cast<std::uint64_t>(state.range(1))};
  for (auto _ : state) benchmark::DoNotOptimize(pagerank(g, options).size());
}
BENCHMARK(BM_SkewedPageRank)->Args({100000, 100})->Args({100000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The lists made once, as a kept converted graph serves repeated calls:
// against BM_SkewedPageRank, the share of a call spent making them.
void BM_SkewedPageRankKeptLists(benchmark::State& state) {
  const AdjacencyGraph& g = skewed(state.range(0));
  const PageRankLists lists(g);
  const PageRankOptions options{0.85, 1e-9, static_cast<std::uint64_t>(state.range(1))};
  for (auto _ : state) benchmark::DoNotOptimize(pagerank(g, lists, options).size());
}
BENCHMARK(BM_SkewedPageRankKeptLists)
    ->Args({100000, 100})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SkewedBfsPairs(benchmark::State& state) {
  const AdjacencyGraph& g = skewed(state.range(0));
  std::mt19937_64 rng(7);
  std::vector<std::pair<NodeIndex, NodeIndex>> pairs;
  for (int k = 0; k < 100; ++k) pairs.emplace_back(rng() % g.index_bound(), rng() % g.index_bound());
  for (auto _ : state) {
    for (const auto& [s, t] : pairs) benchmark::DoNotOptimize(bfs_path(g, s, t));
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_SkewedBfsPairs)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkewedComponents(benchmark::State& state) {
  const AdjacencyGraph& g = skewed(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(connected_components(g).component_count);
}
BENCHMARK(BM_SkewedComponents)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkewedBetweenness(benchmark::State& state) {
  const AdjacencyGraph& g = skewed(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(betweenness_centrality(g, true).size());
}
BENCHMARK(BM_SkewedBetweenness)->Arg(2236)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkewedLouvain(benchmark::State& state) {
  const AdjacencyGraph& g = skewed(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(louvain_communities(g, std::nullopt, 100).communities.size());
}
BENCHMARK(BM_SkewedLouvain)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vyn::algorithms
