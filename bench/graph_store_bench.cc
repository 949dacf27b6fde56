// PropertyGraph hot paths: node and relationship creation, expansion along
// out-lists, property lookup by name, uniqueness checks, shortest paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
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

// n nodes and 5n random relationships (no self-loops), as the query
// workloads' graph.
void fill_random(PropertyGraph& g, int n) {
  const std::vector<std::string> labels{"Person"};
  for (int i = 0; i < n; ++i) {
    PropertyMap props;
    props.insert_or_assign("uid", PropertyValue::integer(i));
    (void)g.create_node(labels, std::move(props));
  }
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<NodeId> pick(1, static_cast<NodeId>(n));
  for (int i = 0; i < 5 * n; ++i) {
    NodeId a = pick(rng);
    NodeId b = pick(rng);
    if (a != b) (void)g.create_relationship(a, b, "KNOWS", {});
  }
}

// The number of 2-hop paths from every node, walking the store's out-lists
// (the relationships threaded through their edge slots) ...
void BM_TwoHopCountOutLists(benchmark::State& state) {
  PropertyGraph g;
  fill_random(g, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const NodeRecord& n : g.all_nodes())
      for (const auto& first : g.outgoing_relationships(n.id))
        for (const auto& second : g.outgoing_relationships(first.other)) sum += second.other + second.relationship->rel_type;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.edge_count()) * 5);
}
BENCHMARK(BM_TwoHopCountOutLists)->Arg(100000)->Unit(benchmark::kMillisecond);

// ... over the same lists by slot, without the id lookups and records of
// the store's interface ...
void BM_TwoHopCountSlotLists(benchmark::State& state) {
  PropertyGraph g;
  fill_random(g, static_cast<int>(state.range(0)));
  const auto& sg = g.graph();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (SlotIndex s = 0; s < sg.node_bound(); ++s) {
      if (sg.node(s) == nullptr) continue;
      for (SlotIndex e : sg.out_edges(s))
        for (SlotIndex f : sg.out_edges(sg.target(e))) sum += sg.target(f);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.edge_count()) * 5);
}
BENCHMARK(BM_TwoHopCountSlotLists)->Arg(100000)->Unit(benchmark::kMillisecond);

// ... and over a compact copy of them (offsets and target slots), the bound
// a denser adjacency layout could reach.
void BM_TwoHopCountCompactCopy(benchmark::State& state) {
  PropertyGraph g;
  fill_random(g, static_cast<int>(state.range(0)));
  const auto& sg = g.graph();
  std::vector<std::uint32_t> offsets(sg.node_bound() + 1, 0);
  std::vector<std::uint32_t> targets;
  for (SlotIndex s = 0; s < sg.node_bound(); ++s) {
    offsets[s] = static_cast<std::uint32_t>(targets.size());
    if (sg.node(s) != nullptr)
      for (SlotIndex e : sg.out_edges(s)) targets.push_back(sg.target(e));
  }
  offsets[sg.node_bound()] = static_cast<std::uint32_t>(targets.size());
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (SlotIndex s = 0; s < sg.node_bound(); ++s)
      for (std::uint32_t i = offsets[s]; i < offsets[s + 1]; ++i)
        for (std::uint32_t j = offsets[targets[i]]; j < offsets[targets[i] + 1]; ++j) sum += targets[j];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g.edge_count()) * 5);
}
BENCHMARK(BM_TwoHopCountCompactCopy)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UniqueCheck(benchmark::State& state) {
  PropertyGraph g;
  fill(g, 10000);
  if (!g.create_unique_constraint("Person", "id")) state.SkipWithError("no constraint");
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
