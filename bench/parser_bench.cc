// Parser speed on typical queries and on a long list.
#include <benchmark/benchmark.h>

#include <string>

#include "vyn/parser/parser.h"

namespace {

// Times vyn::QueryParser::parse alone, on a query with many constructs, on a minimal one and on
// list literals of growing length. The query text is built before the loop, while each tree is
// created and destroyed inside it, so freeing the tree counts too.
void BM_ParseTypical(benchmark::State& state) {
  const std::string query =
      "MATCH (a:Person {name: $name})-[r:KNOWS*1..3]->(b:Person) "
      "WHERE b.age > 30 AND NOT b.name STARTS WITH 'X' "
      "WITH b, count(*) AS c ORDER BY c DESC LIMIT 10 "
      "RETURN b.name AS name, c, [x IN b.tags WHERE x <> 'a' | toUpper(x)] AS tags";
  for (auto _ : state) {
    auto tree = vyn::QueryParser::parse(query);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * query.size()));
}
BENCHMARK(BM_ParseTypical);

void BM_ParseShort(benchmark::State& state) {
  const std::string query = "MATCH (n) RETURN n";
  for (auto _ : state) {
    auto tree = vyn::QueryParser::parse(query);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_ParseShort);

void BM_ParseLongList(benchmark::State& state) {
  std::string query = "RETURN [";
  // The first element has no comma before it: an argument of 3 gives "RETURN [1, 1, 1]".
  for (int64_t i = 0; i < state.range(0); ++i) query += i ? ", 1" : "1";
  query += "]";
  for (auto _ : state) {
    auto tree = vyn::QueryParser::parse(query);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * query.size()));
}
// The text has 3n + 7 bytes, 3007 for n = 1000, so a steady byte rate across the sizes means parse
// time grows linearly.
BENCHMARK(BM_ParseLongList)->Arg(1000)->Arg(10000)->Arg(40000);

}  // namespace
