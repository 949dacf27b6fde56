/*
 * Checks what binding leaves behind for evaluation: a table with an entry for each function call,
 * and marks on the syntax tree itself. A query text goes through parsed() and then
 * bind_statements(), which changes the statements in place and returns the table, so the marks can
 * be read only after that call. The parameterized tests compare the table's names or the
 * column_free marks with a list written by hand. The later tests look at single entries, hand the
 * table to a registry, or run whole queries to see when an unknown function fails.
 */
#include "vyn/planner/binder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "vyn/ast/builder/builder.h"
#include "vyn/ast/children.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

// A parse error is recorded as a failure with its text, and the caller gets an empty vector, since
// a fatal ASSERT cannot be used in a function that returns a value.
std::vector<ast::Statement> parsed(std::string_view text) {
  auto statements = ast::parse_statements(text);
  EXPECT_TRUE(statements) << statements.error().to_string();
  return statements ? std::move(*statements) : std::vector<ast::Statement>{};
}

// The names the bindings hold, in binding order ("?" for an unknown one).
std::vector<std::string> bound_names(const FunctionBindings& bindings) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; i < bindings.size(); ++i) {
    const FunctionEntry* entry = bindings.entry(i);
    out.push_back(entry != nullptr ? entry->name : "?");
  }
  // Sorting frees the expected lists from the order in which the binder walks a query. Repeated
  // names stay, and "?" sorts before the letters, so the case with count, collect and abs gives
  // "?", "?", "abs".
  std::sort(out.begin(), out.end());
  return out;
}

// `names` must be sorted and in lower case to match bound_names(). `where` becomes part of the
// test's name, so it may hold only letters, digits and underscores and must be unique within the
// suite.
struct PlaceCase {
  const char* where;
  const char* query;
  std::vector<std::string> names;  // sorted
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.where; }

class EveryPlace : public ::testing::TestWithParam<PlaceCase> {};

// Every call the evaluator may meet is bound, wherever the query writes it.
TEST_P(EveryPlace, IsBound) {
  auto statements = parsed(GetParam().query);
  const FunctionBindings bindings = bind_statements(statements);
  EXPECT_EQ(bound_names(bindings), GetParam().names);
}

// A call that resolves to no table entry still takes a place in the bindings, which is why nosuch,
// count and collect show up as "?". The procedure name db.labels is not bound as a function: its
// case lists just abs and size. In the script case the CREATE INDEX between the two RETURNs adds
// nothing, and both calls land in one table.
INSTANTIATE_TEST_SUITE_P(
    FunctionBinder, EveryPlace,
    ::testing::Values(
        PlaceCase{"match_map_and_where", "MATCH (a {k: abs(-1)})-[r {w: sign(1)}]->(b) WHERE size(a.n) > 0 RETURN a",
                  {"abs", "sign", "size"}},
        PlaceCase{"shortest_path", "MATCH p = shortestPath((a {k: abs(1)})-[*]->(b)) RETURN length(p)",
                  {"abs", "length"}},
        PlaceCase{"nested_arguments", "RETURN toUpper(toLower(trim('a'))) AS x", {"tolower", "toupper", "trim"}},
        PlaceCase{"exists_and_pattern_forms",
                  "MATCH (a) WHERE EXISTS { MATCH (a)-->(b {k: abs(1)}) WHERE b.x = sign(2) } "
                  "RETURN [(a)-->(c {k: ceil(1)}) WHERE c.y > floor(1) | round(c.z)] AS l, (a)-->({k: sqrt(4)}) AS p",
                  {"abs", "ceil", "floor", "round", "sign", "sqrt"}},
        PlaceCase{"updating_clauses",
                  "MATCH (a) SET a.x = abs(1), a += {y: sign(1)} REMOVE a.z DELETE head([a]) "
                  "MERGE (m {k: ceil(1)}) ON CREATE SET m.c = floor(1) ON MATCH SET m.d = round(1)",
                  {"abs", "ceil", "floor", "head", "round", "sign"}},
        PlaceCase{"foreach_body", "FOREACH (x IN range(1, 2) | FOREACH (y IN [x] | CREATE ({v: abs(y)})))",
                  {"abs", "range"}},
        PlaceCase{"projection_parts",
                  "UNWIND range(1, 3) AS x WITH x, abs(x) AS y WHERE sign(y) > 0 RETURN x ORDER BY ceil(x) "
                  "SKIP floor(0) LIMIT toInteger(2)",
                  {"abs", "ceil", "floor", "range", "sign", "tointeger"}},
        PlaceCase{"procedure_call", "CALL db.labels() YIELD label WHERE size(label) > abs(0) RETURN label",
                  {"abs", "size"}},
        PlaceCase{"unknown_and_store_reads",
                  "MATCH ()-[r]->() RETURN nosuch(r) AS a, startNode(r) AS s, endNode(r) AS e, labels(s) AS l",
                  {"?", "endnode", "labels", "startnode"}},
        PlaceCase{"every_statement_of_a_script", "RETURN abs(1); CREATE INDEX ON :L(p); RETURN sign(1)",
                  {"abs", "sign"}},
        PlaceCase{"aggregates_by_their_own_name", "MATCH (n) RETURN count(n) AS c, collect(n)[0..abs(1)] AS l",
                  {"?", "?", "abs"}}),
    [](const auto& info) { return std::string(info.param.where); });

// Whether each read `v.key` of the clauses' WHERE, UNWIND, items and ORDER
// BY (in that walk: clause by clause, part by part) was marked column_free.
std::vector<bool> column_free_reads(const ast::Query& query) {
  std::vector<bool> out;
  // The explicit object parameter lets the lambda call itself without std::function.
  auto walk = [&](this auto& self, const ast::Expression& e) -> void {
    // Only a read straight off a variable is recorded. For a.b.c the outer read has another read
    // as its object and is passed over, while the walk below still reaches a.b.
    if (const auto* p = e.get_if<ast::PropertyAccess>(); p && p->object->is<ast::Variable>()) {
      out.push_back(p->column_free);
    }
    ast::for_each_child(e.node, [&](const ast::Expression& child) { self(child); });
  };
  // Items come before ORDER BY, and WITH adds its WHERE after both. The expected lists depend on
  // this order, so a change here shifts their values.
  auto projection = [&](const ast::Projection& p) {
    for (const ast::ProjectionItem& item : p.items.items) walk(item.expression);
    if (p.order_by) {
      for (const ast::OrderItem& item : *p.order_by) walk(item.expression);
    }
  };
  for (const ast::SingleQuery& part : query.parts) {
    for (const ast::Clause& clause : part.clauses) {
      using K = ast::Clause::Kind;
      switch (clause.kind()) {
        case K::Match:
        case K::OptionalMatch:
          if (clause.match().where_clause) walk(*clause.match().where_clause);
          break;
        case K::With:
          projection(clause.with().projection);
          if (clause.with().where_clause) walk(*clause.with().where_clause);
          break;
        case K::Return: projection(clause.return_().projection); break;
        case K::Unwind: walk(clause.unwind().expression); break;
        // Other clauses are not walked, so a read inside a SET or CALL would not appear in the
        // result.
        default: break;
      }
    }
  }
  return out;
}

struct ReadCase {
  const char* where;
  const char* query;
  std::vector<bool> free;  // by read, in the walk's order
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.where; }

class ColumnReads : public ::testing::TestWithParam<ReadCase> {};

// A read `v.key` is looked up by its dotted name only where a binding of
// that name can be visible when it is evaluated.
TEST_P(ColumnReads, AreMarked) {
  auto statements = parsed(GetParam().query);
  // The returned table is not needed: the marks are set on the statements passed in.
  bind_statements(statements);
  EXPECT_EQ(column_free_reads(std::get<ast::Query>(statements[0].node)), GetParam().free);
}

// An item without an alias names its column by its text, so `WITH a, a.x` creates a column a.x.
// The item itself is evaluated before that column exists and stays true, while the WHERE, UNWIND
// and RETURN after it see the column and give false; a.y matches no column and stays true. Where
// the names are not known, as with YIELD *, reads count as not free. A backquoted variable `a.x`
// turns off the mark even for a read outside the list comprehension that declares it.
INSTANTIATE_TEST_SUITE_P(
    Binder, ColumnReads,
    ::testing::Values(
        ReadCase{"no_dotted_column", "MATCH (a) WHERE a.x > 1 RETURN a.x AS v ORDER BY a.y", {true, true, true}},
        ReadCase{"items_before_their_own_columns", "MATCH (a) RETURN a.x, a.y AS `a.z`, a.z AS z, count(*) AS c",
                 {true, true, true}},
        ReadCase{"order_by_sees_the_columns", "MATCH (a) RETURN a.x, count(*) AS c ORDER BY a.x, a.y",
                 {true, false, true}},
        ReadCase{"where_and_later_clauses_see_them",
                 "MATCH (a) WITH a, a.x WHERE a.x > 0 UNWIND [a.x, a.y] AS u RETURN a.x AS v, a.y AS w",
                 {true, false, false, true, false, true}},
        ReadCase{"aliases_count", "MATCH (a) WITH a, 1 AS `a.x` RETURN a.x AS v, a.y AS w", {false, true}},
        ReadCase{"union_parts_apart", "MATCH (a) WITH a.x AS x RETURN x UNION MATCH (a) WITH a, a.x RETURN a.x",
                 {true, true, false}},
        ReadCase{"backquoted_variables_anywhere", "MATCH (a) RETURN a.x AS v, [`a.x` IN [1] | 0] AS l, a.y AS w",
                 {false, true}},
        ReadCase{"named_yields", "CALL db.labels() YIELD label AS `a.y` MATCH (a) RETURN a.x AS v, a.y AS w",
                 {true, false}},
        ReadCase{"unnamed_yields", "CALL db.labels() YIELD * MATCH (a) RETURN a.x AS v", {false}}),
    [](const auto& info) { return std::string(info.param.where); });

// startNode and endNode bind to the evaluator's own entries, which read the
// store, not to the table's.
TEST(FunctionBinder, EndpointsBindToTheEvaluatorsEntries) {
  auto statements = parsed("MATCH ()-[r]->() RETURN startNode(r) AS s");
  const FunctionBindings bindings = bind_statements(statements);
  ASSERT_EQ(bindings.size(), 1u);
  // A null fn marks an entry that has no plain table function to call. The next check compares
  // addresses, so the binding must be the very entry that resolving the name yields, and the
  // upper-case spelling shows that case does not matter.
  EXPECT_EQ(bindings.entry(0)->fn, nullptr);
  EXPECT_EQ(bindings.entry(0), resolve_function_call(ast::FunctionCall{{}, "STARTNODE", {}, false},
                                                    FunctionRegistry()));
}

// Deep expressions (a left-deep chain of 20 000 operators) bind without
// deep calls.
TEST(FunctionBinder, DeepExpressionsBind) {
  std::string query = "RETURN abs(1)";
  // One call before the loop and 19 999 added by it make 20 000. Repeated calls of the same
  // function are not merged: the table has one entry for each place in the text.
  for (int i = 1; i < 20000; ++i) query += " + abs(1)";
  auto statements = parsed(query);
  EXPECT_EQ(bind_statements(statements).size(), 20000u);
}

// A copy of a call keeps its binding.
TEST(FunctionBinder, CopiesKeepTheirBinding) {
  auto statements = parsed("RETURN abs(-1) AS x");
  bind_statements(statements);
  const auto& item = std::get<ast::Query>(statements[0].node).parts[0].clauses[0].return_().projection.items.items[0];
  const ast::Expression copy = item.expression;
  // Binding 0 is the first index in the table; an index lost in the copy would read as
  // ast::kUnboundCall.
  EXPECT_EQ(copy.as<ast::FunctionCall>().binding, 0u);
}

// Bindings are made against the built-in table: a registry over another
// table ignores them and looks each name up in its own table, so a function
// registered there later is found.
TEST(FunctionBinder, RegistryOverAnotherTableIgnoresBindings) {
  auto statements = parsed("RETURN abs(-1) AS x");
  const FunctionBindings bindings = bind_statements(statements);
  FunctionTable table;
  FunctionRegistry registry(table);
  registry.use_bindings(&bindings);
  // Index 0 exists in the bindings, yet this registry answers null because its table is not the
  // built-in one. The built-in registry below resolves index 0 and gives null for 1, which is past
  // the single binding, and for an unbound call.
  EXPECT_EQ(registry.bound_entry(0), nullptr);
  FunctionRegistry builtin;
  builtin.use_bindings(&bindings);
  EXPECT_EQ(builtin.bound_entry(0), builtin.resolve("abs"));
  EXPECT_EQ(builtin.bound_entry(1), nullptr);
  EXPECT_EQ(builtin.bound_entry(ast::kUnboundCall), nullptr);

  const auto& call = std::get<ast::Query>(statements[0].node).parts[0].clauses[0].return_().projection.items.items[0]
                         .expression;
  PropertyGraph g;
  const Scope scope = Scope::empty();
  auto unknown = evaluate_expression(EvalEnv<PropertyGraph>{g, registry}, call, scope);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "Unknown function: abs");
  // The function is added after the registry was built and after a lookup of the same name failed,
  // so the registry may neither copy the table nor remember the miss. The result 7 cannot come
  // from the built-in abs, which would give 1 for -1.
  table.add("abs", [](FunctionArgs) -> QueryResultOr<Value> { return Value::integer(7); });
  auto later = evaluate_expression(EvalEnv<PropertyGraph>{g, registry}, call, scope);
  ASSERT_TRUE(later) << later.error().to_string();
  EXPECT_EQ(later->as_int(), 7);
}

// Nothing fails at bind time: an unknown function fails only when a row
// reaches it, and a query that reaches it on no row returns nothing.
TEST(FunctionBinder, UnknownFunctionFailsOnlyWhenEvaluated) {
  PropertyGraph g;
  auto none = execute_with_params(g, "MATCH (n) RETURN NoSuch(n) AS v", {});
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_TRUE(none->rows.empty());
  // One node gives the same query one row, so the call is now evaluated. The error shows the name
  // in lower case, not as the query spells it.
  ASSERT_TRUE(execute_with_params(g, "CREATE ()", {}));
  auto failed = execute_with_params(g, "MATCH (n) RETURN NoSuch(n) AS v", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Unknown function: nosuch");
}

}  // namespace
}  // namespace vyn
