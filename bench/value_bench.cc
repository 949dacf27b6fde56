// Costs that every query row pays: copying values, building grouping keys,
// sorting by the total order.
#include <benchmark/benchmark.h>

#include "vyn/result/sort.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {
namespace {

// Times operations on single values and small rows: copying, debug text and key hashing, index-key
// comparison, sorting and the conversion of properties into a node value. This row supplies the
// copy and key cases with a mix of numbers, text and nested containers. Inputs are built before
// the timed loops, and work that changes its data runs on a copy made inside the loop.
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

// A row of the kinds held inside the value (numbers, booleans, dates).
void BM_ValueScalarRowCopy(benchmark::State& state) {
  std::vector<Value> row{Value::integer(42), Value::floating(2.5), Value::boolean(true), Value(),
                         Value(DateValue{}), Value::integer(-1)};
  for (auto _ : state) {
    auto copy = row;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ValueScalarRowCopy);

void BM_ValueDebugString(benchmark::State& state) {
  auto row = sample_row();
  for (auto _ : state) {
    // The key starts empty for each row, so the growth of its buffer is part of the measured cost.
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
    // XOR merely folds the six hashes into one used result; it ignores the order of the values, so
    // it is no pattern for a row key.
    for (const auto& v : row) h ^= debug_key_hash(v);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_ValueDebugKeyHash);

// Property-index keys of one stored value (0 integer, 1 string, 2 float,
// 3 list of two integers): the debug text hashed, as index keys once were,
// against the value key's hash and equality.
PropertyValue index_sample(std::int64_t kind) {
  switch (kind) {
    case 0: return PropertyValue::integer(123456789);
    case 1: return PropertyValue::string("name-00012345");
    case 2: return PropertyValue::floating(61728.25);
    default: return PropertyValue::list({PropertyValue::integer(12345), PropertyValue::integer(-12345)});
  }
}

void BM_IndexKeyText(benchmark::State& state) {
  const PropertyValue v = index_sample(state.range(0));
  // Made once, like a key already in an index; the loop pays for building the probe's text,
  // hashing it and comparing it.
  const std::string stored = v.debug_string();
  for (auto _ : state) {
    std::string text = v.debug_string();
    std::size_t h = std::hash<std::string>{}(text);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(text == stored);
  }
}
BENCHMARK(BM_IndexKeyText)->DenseRange(0, 3);

void BM_IndexKeyValue(benchmark::State& state) {
  const PropertyValue v = index_sample(state.range(0));
  // A separate but equal value, so the comparison is that of a lookup hit and has to go through
  // the whole content.
  const PropertyValue stored = index_sample(state.range(0));
  for (auto _ : state) {
    std::size_t h = debug_key_hash(v);
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(same_debug_key(v, stored));
  }
}
BENCHMARK(BM_IndexKeyValue)->DenseRange(0, 3);

void BM_ValueSortTotalCmp(benchmark::State& state) {
  std::vector<Value> base;
  for (int i = 0; i < state.range(0); ++i) {
    // 7919 shares no factor with 1000, so each run of 1000 indices yields every number from 0 to
    // 999 once, in scattered order: 0, 919, 838 and so on. At 100000 elements each number comes up
    // 100 times, which brings in ties. The product stays within a 32-bit int there, at about 792
    // million, but would overflow from roughly 271000 elements on.
    int x = (i * 7919) % 1000;
    base.push_back(i % 3 == 0 ? Value::floating(x + 0.5) : Value::integer(x));
  }
  for (auto _ : state) {
    // The sort works in place, so each iteration needs its own unsorted copy; without it, later
    // iterations would sort sorted data. The copy is part of the time.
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
