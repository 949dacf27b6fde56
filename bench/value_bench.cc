// Costs that every query row pays: copying values, building grouping keys,
// sorting by the total order.
#include <benchmark/benchmark.h>

#include "vyn/result/sort.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {
namespace {

std::vector<Value> sample_row() {
  ValueMap props;
  for (int i = 0; i < 6; ++i) props.insert_or_assign("p" + std::to_string(i), Value::string("some text value"));
  return {Value::integer(42), Value::floating(2.5), Value::string("a name that is not short"),
          Value::list({Value::integer(1), Value::integer(2), Value::integer(3)}),
          Value::map(ValueMap{{"k", Value::string("v")}}), Value(NodeValue{7, {"Person"}, props})};
}

void BM_ValueRowCopy(benchmark::State& state) {
  auto row = sample_row();
  for (auto _ : state) {
    auto copy = row;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ValueRowCopy);

void BM_ValueDebugString(benchmark::State& state) {
  auto row = sample_row();
  for (auto _ : state) {
    std::string key;
    for (const auto& v : row) v.append_debug_string(key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_ValueDebugString);

void BM_ValueDebugKeyHash(benchmark::State& state) {
  auto row = sample_row();
  for (auto _ : state) {
    std::size_t h = 0;
    for (const auto& v : row) h ^= debug_key_hash(v);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_ValueDebugKeyHash);

void BM_ValueSortTotalCmp(benchmark::State& state) {
  std::vector<Value> base;
  for (int i = 0; i < state.range(0); ++i) {
    int x = (i * 7919) % 1000;
    base.push_back(i % 3 == 0 ? Value::floating(x + 0.5) : Value::integer(x));
  }
  for (auto _ : state) {
    auto v = base;
    stable_sort_by(v, [](const Value& a, const Value& b) { return total_cmp(a, b); });
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ValueSortTotalCmp)->Arg(1000)->Arg(100000);

void BM_PropertyToValue(benchmark::State& state) {
  PropertyMap props;
  for (int i = 0; i < 8; ++i) props.insert_or_assign("p" + std::to_string(i), PropertyValue::integer(i));
  std::vector<std::string> labels{"Person", "Employee"};
  for (auto _ : state) {
    NodeValue n = make_node_value(1, labels, props);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_PropertyToValue);

}  // namespace
}  // namespace vyn
