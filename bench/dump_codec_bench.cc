// The dump codec alone, without files or Python: writing a store as a
// pretty dump into memory, parsing a dump text back into its records, and
// building a store from them. Bytes per second are those of the dump text.
#include <benchmark/benchmark.h>

#include <string>

#include "vyn/graph/property_graph.h"
#include "vyn/persistence/graph_dump.h"
#include "vyn/persistence/store_dump.h"

namespace vyn {
namespace {

// N nodes with four properties, 5N relationships with two.
PropertyGraph sample_graph(std::int64_t n) {
  PropertyGraph g;
  const std::string labels[] = {"Person"};
  for (std::int64_t i = 0; i < n; ++i) {
    PropertyMap p;
    p.insert_or_assign("name", PropertyValue::string("person " + std::to_string(i)));
    p.insert_or_assign("age", PropertyValue::integer(i % 90));
    p.insert_or_assign("score", PropertyValue::floating(static_cast<double>(i) * 0.25));
    p.insert_or_assign("active", PropertyValue::boolean(i % 2 == 0));
    static_cast<void>(g.create_node(labels, std::move(p)));
  }
  for (std::int64_t i = 0; i < 5 * n; ++i) {
    PropertyMap p;
    p.insert_or_assign("since", PropertyValue::integer(1990 + i % 30));
    p.insert_or_assign("w", PropertyValue::floating(0.5));
    static_cast<void>(g.create_relationship(1 + (i * 7919) % n, 1 + (i * 104729 + 1) % n, "KNOWS", std::move(p)));
  }
  return g;
}

std::string dump_text(const PropertyGraph& g) {
  JsonWriter w(JsonLayout::Pretty);
  GraphDumpWriter dump(w, "PropertyGraph", "2026-01-01T00:00:00+00:00");
  for (const NodeRecord& n : g.all_nodes()) dump.node(g.symbols(), n);
  for (const RelationshipRecord& r : g.all_relationships()) {
    auto ends = *g.relationship_endpoints(r.id);
    dump.edge(g.symbols(), r, ends.first, ends.second);
  }
  dump.finish();
  return w.take_text();
}

void BM_DumpWrite(benchmark::State& state) {
  const PropertyGraph g = sample_graph(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = dump_text(g);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DumpWrite)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Parsing alone, or parsing and building the store.
template <bool Build>
void BM_DumpRead(benchmark::State& state) {
  const std::string text = dump_text(sample_graph(state.range(0)));
  for (auto _ : state) {
    JsonReader r(text);
    auto dump = read_graph_dump(r);
    if constexpr (Build) {
      PropertyGraph g;
      static_cast<void>(build_store_from_dump(std::move(*dump), g));
      benchmark::DoNotOptimize(g);
    } else {
      benchmark::DoNotOptimize(dump);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_TEMPLATE(BM_DumpRead, false)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_DumpRead, true)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vyn
