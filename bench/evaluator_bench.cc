// The expression evaluator on the hot path: one expression per row against a
// scope holding a node, with property reads, comparisons, arithmetic, a
// function call, a regular expression and a list comprehension.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vyn/ast/builder/builder.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/graph/property_graph.h"

namespace {

using namespace vyn;  // NOLINT

// Times evaluate_expression on one expression per case, the benchmark argument being an index into
// this table. Parsing and the set-up of graph, scope and environment happen once before the timed
// loop, so only evaluation is measured. The expressions read just the three names that BM_Evaluate
// binds: n, x and xs.
constexpr const char* kExpressions[] = {
    "n.age > 30 AND n.name STARTS WITH 'A'",
    "n.age * 2 + 1 - x / 3",
    "x IN [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]",
    "n.name =~ 'A.*e'",
    "[v IN xs WHERE v % 2 = 0 | v * 10]",
    "CASE WHEN n.age < 18 THEN 'minor' WHEN n.age < 65 THEN 'adult' ELSE 'senior' END",
    "{name: n.name, age: n.age, tags: xs[0..3]}",
    "reduce(s = 0, v IN xs | s + v)",
    "toUpper(n.name)",
    "x",
    "1",
    "x + 1",
    "x % 2 = 0",
    "n.age",
    "-x",
    "- -x",
    "- - - -x",
    "x = 1",
    "x < 1",
    "x XOR true",
};

// Wraps the text in a RETURN clause to make it a whole statement, then takes the first projection
// item of the last clause. The expression is returned by value, so it outlives the local statement
// list.
ast::Expression parse(const char* text) {
  auto statements = ast::parse_statements(std::string("RETURN ") + text);
  const auto& query = std::get<ast::Query>(statements->front().node);
  return query.parts.front().clauses.back().return_().projection.items.items.front().expression;
}

void BM_Evaluate(benchmark::State& state) {
  PropertyGraph graph;
  std::vector<std::string> labels{"Person"};
  PropertyMap props{{"name", PropertyValue::string("Alice")}, {"age", PropertyValue::integer(42)}};
  auto rec = graph.create_node(labels, std::move(props));
  FunctionRegistry functions;
  EvalEnv<PropertyGraph> env{graph, functions};
  Scope scope;
  scope.bind("n", Value(make_node_value(graph, **rec)));
  scope.bind("x", Value::integer(7));
  ValueList xs;
  for (int i = 0; i < 20; ++i) xs.push_back(Value::integer(i));
  scope.bind("xs", Value::list(std::move(xs)));
  // Nothing is bound in the child itself, so n, x and xs are names of the enclosing scope.
  Scope row = scope.child();
  ast::Expression e = parse(kExpressions[state.range(0)]);
  for (auto _ : state) {
    auto v = evaluate_expression(env, e, row);
    benchmark::DoNotOptimize(v);
  }
  state.SetLabel(kExpressions[state.range(0)]);
}
// Inclusive bounds: 0 to 19 covers the twenty expressions.
BENCHMARK(BM_Evaluate)->DenseRange(0, 19);

}  // namespace
