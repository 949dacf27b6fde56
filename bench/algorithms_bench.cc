// Graph algorithms below the Python layer: the copy of a PropertyGraph into
// an adjacency graph (alone, and its bulk build from flat edge arrays), and
// PageRank, a BFS and a Dijkstra search on the copy. Random directed graph,
// every relationship with an integer "weight"; range(0) nodes, 10 edges each.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vyn/algorithms/centrality.h"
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

}  // namespace
}  // namespace vyn::algorithms
