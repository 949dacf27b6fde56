// Parse and build of ten representative queries.
#include <benchmark/benchmark.h>

#include "vyn/ast/builder/builder.h"

namespace {

// Times vyn::ast::parse_statements, from query text to built statements, on one query per case.
// The benchmark argument is an index into this table, so each entry gets its own line in the
// report, and reordering entries changes which query a case number stands for.
constexpr const char* kQueries[] = {
    "MATCH (n:Person) WHERE n.age > 30 RETURN n.name ORDER BY n.name LIMIT 10",
    "CREATE (a:Person {name: 'Alice', age: 30})-[:KNOWS {since: 2020}]->(b:Person {name: 'Bob'})",
    "MATCH (a)-[r:KNOWS*1..3]->(b) RETURN a, b, size(r)",
    "UNWIND $xs AS i WITH i WHERE i % 2 = 0 RETURN sum(i) AS total",
    "MERGE (n:City {name: $name}) ON CREATE SET n.created = 1 ON MATCH SET n.seen = n.seen + 1",
    "MATCH p = shortestPath((a:Person {name: 'A'})-[*]-(b:Person {name: 'B'})) RETURN p",
    "MATCH (n) WITH n.city AS city, count(*) AS c ORDER BY c DESC RETURN city, c",
    "RETURN [x IN $xs WHERE x > 5 | x * 2] AS xs, CASE WHEN 1 > 0 THEN 'a' ELSE 'b' END AS c",
    "MATCH (n:Person) OPTIONAL MATCH (n)-[:OWNS]->(c:Car) RETURN n.name, collect(c.model) AS cars",
    "CALL db.labels() YIELD label RETURN label UNION RETURN 'x' AS label",
};

void BM_ParseAndBuild(benchmark::State& state) {
  const char* query = kQueries[state.range(0)];
  for (auto _ : state) {
    auto statements = vyn::ast::parse_statements(query);
    // SkipWithError marks the case as failed but does not leave the loop body by itself.
    if (!statements) state.SkipWithError(statements.error().to_string().c_str());
    benchmark::DoNotOptimize(statements);
  }
}
// Both bounds are inclusive, so they must match the ten table entries.
BENCHMARK(BM_ParseAndBuild)->DenseRange(0, 9);

}  // namespace
