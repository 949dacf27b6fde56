// The query pipeline over a PropertyGraph: row throughput of UNWIND, WITH
// ... WHERE, aggregation and CREATE, and the fixed cost of a tiny query.
#include <benchmark/benchmark.h>

#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace {

// Times whole queries, from text and parameters to result, through vyn::execute_with_params. The
// reading cases share run_query, which passes the integers 0 to n - 1 as $xs and counts n input
// items per iteration. The CREATE case has its own loop because it changes the graph, and the
// small query runs without parameters to show the fixed cost.
vyn::ParameterMap int_list(std::int64_t n) {
  vyn::ValueList xs;
  for (std::int64_t i = 0; i < n; ++i) xs.push_back(vyn::Value::integer(i));
  return vyn::ParameterMap{{"xs", vyn::Value::list(std::move(xs))}};
}

void run_query(benchmark::State& state, const char* query) {
  vyn::PropertyGraph g;
  auto params = int_list(state.range(0));
  for (auto _ : state) {
    auto r = vyn::execute_with_params(g, query, params);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PipelineUnwindWhere(benchmark::State& state) {
  // Half the rows pass the filter, 500 of 1000, but the item rate still counts all input rows.
  run_query(state, "UNWIND $xs AS x WITH x, x * 2 AS d WHERE x % 2 = 0 RETURN x, d");
}
BENCHMARK(BM_PipelineUnwindWhere)->Arg(1000);

void BM_PipelineUnwindCount(benchmark::State& state) { run_query(state, "UNWIND $xs AS x RETURN count(*) AS c"); }
BENCHMARK(BM_PipelineUnwindCount)->Arg(1000);

void BM_PipelineCreate(benchmark::State& state) {
  auto params = int_list(state.range(0));
  for (auto _ : state) {
    // A fresh graph per iteration keeps nodes from piling up, 1000 more each time; its
    // construction and destruction are therefore timed as well.
    vyn::PropertyGraph g;
    auto r = vyn::execute_with_params(g, "UNWIND $xs AS x CREATE (:N {v: x})", params);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PipelineCreate)->Arg(1000);

void BM_PipelineSmallQuery(benchmark::State& state) {
  vyn::PropertyGraph g;
  for (auto _ : state) {
    auto r = vyn::execute_with_params(g, "RETURN 1 AS x", {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PipelineSmallQuery);

}  // namespace
