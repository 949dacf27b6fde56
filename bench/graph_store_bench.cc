// PropertyGraph hot paths: node and relationship creation, expansion along
// out-lists, property lookup by name, uniqueness checks, shortest paths.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vyn/graph/backend.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

// n nodes (:Person {id, name}) in a ring with a chord every 7 nodes.
void fill(PropertyGraph& g, int n) {
  const std::vector<std::string> labels{"Person"};
  for (int i = 0; i < n; ++i) {
    PropertyMap props;
    props.insert_or_assign("id", PropertyValue::integer(i));
    props.insert_or_assign("name", PropertyValue::string("p" + std::to_string(i)));
    (void)g.create_node(labels, std::move(props));
  }
  for (int i = 0; i < n; ++i) {
    (void)g.create_relationship(i + 1, (i + 1) % n + 1, "NEXT", {});
    if (i % 7 == 0) (void)g.create_relationship(i + 1, (i * 13) % n + 1, "CHORD", {});
  }
}

void BM_CreateNodesAndRelationships(benchmark::State& state) {
  for (auto _ : state) {
    PropertyGraph g;
    fill(g, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(g.edge_count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateNodesAndRelationships)->Arg(10000);

void BM_ExpandAndReadProperty(benchmark::State& state) {
  PropertyGraph g;
  fill(g, 10000);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const NodeRecord& n : g.all_nodes())
      for (const auto& adj : g.outgoing_relationships(n.id))
        if (const PropertyValue* v = find_property(g.symbols(), g.get_node(adj.other)->properties, "id"))
          sum += v->as_int();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ExpandAndReadProperty);

void BM_UniqueCheck(benchmark::State& state) {
  PropertyGraph g;
  fill(g, 10000);
  g.create_unique_constraint("Person", "id");
  const std::vector<std::string> labels{"Person"};
  PropertyMap props;
  props.insert_or_assign("id", PropertyValue::integer(123456));
  for (auto _ : state) benchmark::DoNotOptimize(g.check_unique_constraints(labels, props).has_value());
}
BENCHMARK(BM_UniqueCheck);

void BM_AllShortestPaths(benchmark::State& state) {
  PropertyGraph g;
  fill(g, 10000);
  for (auto _ : state) benchmark::DoNotOptimize(g.all_shortest_paths(1, 5000)->size());
}
BENCHMARK(BM_AllShortestPaths);

}  // namespace
}  // namespace vyn
