/*
 * Runs query texts against a PropertyGraph and compares columns, rows, change counters, errors and
 * log records with expected values. Most checks go through run(), which calls execute_with_params
 * and keeps both the result and the change record that the call fills in, so a failed script can
 * still be asked what it left in the store. Rows are flattened to text first, which lets tables of
 * cases state them as strings. The tests of implicit CALL arguments use a registry and context of
 * their own and run a single parsed statement. The last group runs scripts of several statements
 * and checks what a failure undoes and what it keeps.
 */
#include "vyn/lib/pipeline.h"

#include <gtest/gtest.h>

#include "vyn/ast/builder/builder.h"
#include "vyn/executor/functions/temporal/statement_clock.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

using logging::CapturingSink;
using logging::Level;
using logging::ScopedCapture;

// Rows rendered compactly for comparison: "x=1,y='a'" per row.
std::string cell(const Value& v) {
  // Values without a short form fall through to the debug text, which keeps types apart: integer 1
  // renders as 1, while 1.0 renders as Float(1.0).
  if (v.is_string()) return "'" + v.as_string() + "'";
  if (v.is_int()) return std::to_string(v.as_int());
  if (v.is_null()) return "null";
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  return v.debug_string();
}

std::vector<std::string> rendered(const Records& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string line;
    // Columns are taken in the order the row holds them, so that order is part of the comparison:
    // x=1,y=2 and y=2,x=1 are different rows here. A row without columns still adds an empty
    // string, so the number of rows is kept.
    for (const auto& c : r.columns()) {
      if (!line.empty()) line += ',';
      line += c + "=" + cell(*r.get(c));
    }
    out.push_back(line);
  }
  return out;
}

using Rows = std::vector<std::string>;
using Columns = std::vector<std::string>;

// The two are separate because a failed result holds just the error, while kept still tells which
// changes stayed in the store.
struct Outcome {
  std::expected<QueryResult, EngineError> result;
  MutationLog kept;
};

Outcome run(PropertyGraph& g, std::string_view query, ParameterMap params = {}) {
  // Starts as an error, so the outcome cannot read as a success before the call below has assigned
  // it.
  Outcome r{std::unexpected(EngineError(QueryError::internal("not run"))), {}};
  r.result = execute_with_params(g, query, std::move(params), &r.kept);
  return r;
}

// Turns a success into "<ok>", so a test that expects an error gets a readable mismatch instead of
// asking a successful result for its error.
std::string error_text(const Outcome& r) { return r.result ? "<ok>" : r.result.error().to_string(); }

// ---- the clause loop: a table of queries and their results ------------------

struct Case {
  const char* query;
  // Checked apart from the rows, because an empty result can still have columns: UNWIND null with
  // RETURN x gives column x and no rows, whereas a query without RETURN gives neither.
  Columns columns;
  Rows rows;
};

TEST(ClauseLoop, QueriesAndTheirRows) {
  // The two DISTINCT city cases differ in what the WHERE carries along. Both input rows project to
  // city='x'. WHERE p.a > 30 carries p into the kept rows, and the two maps differ (a is 40 and
  // 50), so both rows survive. WHERE city <> 'y' names the projected column, nothing is carried,
  // and one row remains.
  std::vector<Case> cases = {
      {"RETURN 1 AS x", {"x"}, {"x=1"}},
      {"UNWIND [1, 2] AS x UNWIND [3, 4] AS y RETURN x, y", {"x", "y"}, {"x=1,y=3", "x=1,y=4", "x=2,y=3", "x=2,y=4"}},
      {"UNWIND null AS x RETURN x", {"x"}, {}},
      {"UNWIND [] AS x RETURN x", {"x"}, {}},
      {"WITH 1 AS x, 3 AS y UNWIND [2] AS x RETURN *", {"x", "y"}, {"x=2,y=3"}},
      {"UNWIND [] AS x RETURN *", {}, {}},
      // Plain WITH without WHERE; DISTINCT inside the projection.
      {"UNWIND [1, 2, 2] AS x WITH DISTINCT x RETURN x", {"x"}, {"x=1", "x=2"}},
      // Plain WITH with WHERE: the WHERE sees the input row, and the variable
      // it names is carried into the kept row.
      {"UNWIND [{n: 'a', age: 40}, {n: 'b', age: 20}] AS p WITH p.n AS name WHERE p.age > 30 RETURN name, p.age",
       {"name", "p.age"},
       {"name='a',p.age=40"}},
      {"UNWIND [{n: 'a', age: 40}] AS p WITH p.n AS name WHERE p.age > 30 RETURN *",
       {"name", "p"},
       {"name='a',p=Map({\"n\": String(\"a\"), \"age\": Integer(40)})"}},
      {"UNWIND [{n: 'a', age: 40}] AS p WITH p.n AS name WHERE name = 'a' RETURN *", {"name"}, {"name='a'"}},
      // DISTINCT after the WHERE, carried variables compared too.
      {"UNWIND [{c: 'x', a: 40}, {c: 'x', a: 50}] AS p WITH DISTINCT p.c AS city WHERE p.a > 30 RETURN city",
       {"city"},
       {"city='x'", "city='x'"}},
      {"UNWIND [{c: 'x', a: 40}, {c: 'x', a: 50}] AS p WITH DISTINCT p.c AS city WHERE city <> 'y' RETURN city",
       {"city"},
       {"city='x'"}},
      // Aggregating WITH: WHERE on the grouped rows only.
      {"UNWIND [1, 2, 3] AS x WITH count(*) AS c WHERE c > 1 RETURN c", {"c"}, {"c=3"}},
      {"UNWIND [] AS x WITH count(*) AS c WHERE c > 0 RETURN c", {"c"}, {}},
      // SKIP and LIMIT of a WITH are evaluated once in the loop scope.
      {"UNWIND [1, 2, 3] AS x WITH x LIMIT x RETURN x", {"x"}, {"x=1"}},
      // Aggregates inside parentheses.
      {"UNWIND [1, 2] AS x RETURN (count(*)) AS c", {"c"}, {"c=2"}},
      {"UNWIND [1, 2] AS x RETURN (count(*))", {"(count(*))"}, {"(count(*))=2"}},
      // Column names: alias, else the text as written.
      {"WITH {name: 'a'} AS n RETURN n.name, n.name AS alias, 1+2, [ 1,2 ][0]",
       {"n.name", "alias", "1+2", "[ 1,2 ][0]"},
       {"n.name='a',alias='a',1+2=3,[ 1,2 ][0]=1"}},
      // Without RETURN: no columns, no rows.
      {"UNWIND [1, 2] AS x WITH x", {}, {}},
  };
  for (const auto& c : cases) {
    // A new graph per case keeps nodes, indexes and constraints of one query from reaching the
    // next.
    PropertyGraph g;
    Outcome r = run(g, c.query);
    // ASSERT rather than EXPECT, because the lines below dereference the result; the query text in
    // the message tells which case failed.
    ASSERT_TRUE(r.result) << c.query << ": " << error_text(r);
    EXPECT_EQ(r.result->columns, c.columns) << c.query;
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
  }
}

// A WITH with ORDER BY, SKIP or LIMIT and a WHERE pairs each projected row
// with the input row it came from, not with the input row at its position.
TEST(ClauseLoop, WithWhereAfterOrderByPairsRowsBySource) {
  // In the first case ORDER BY p.k gives v=2, v=3, v=1 (k is 1, 2, 3), and p.k > 1 then drops v=2.
  // Paired by position, v=2 would be tested against the first input row, whose k is 3, and wrongly
  // kept. The other cases show that SKIP and LIMIT act before the WHERE: after DESC LIMIT 2 the
  // rows are v=1 and v=3, and p.k < 3 leaves v=3.
  std::vector<Case> cases = {
      {"UNWIND [{v: 1, k: 3}, {v: 2, k: 1}, {v: 3, k: 2}] AS p WITH p.v AS v ORDER BY p.k WHERE p.k > 1 RETURN v",
       {"v"},
       {"v=3", "v=1"}},
      {"UNWIND [{v: 1, k: 3}, {v: 2, k: 1}, {v: 3, k: 2}] AS p WITH p.v AS v ORDER BY p.k DESC LIMIT 2 "
       "WHERE p.k < 3 RETURN v, p.k",
       {"v", "p.k"},
       {"v=3,p.k=2"}},
      {"UNWIND [{v: 1, k: 3}, {v: 2, k: 1}, {v: 3, k: 2}] AS p WITH p.v AS v SKIP 1 WHERE p.k = 1 RETURN v",
       {"v"},
       {"v=2"}},
  };
  for (const auto& c : cases) {
    PropertyGraph g;
    Outcome r = run(g, c.query);
    ASSERT_TRUE(r.result) << c.query << ": " << error_text(r);
    EXPECT_EQ(r.result->columns, c.columns) << c.query;
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
  }
}

TEST(ClauseLoop, Errors) {
  // The second query pins a difference from WITH: a LIMIT on RETURN cannot see the row variable x,
  // though the same LIMIT on WITH can. DB.LABELS shows that procedure names are matched with their
  // case. a.b.c(nope) reports the variable and not the unknown procedure, so the arguments are
  // evaluated before the missing procedure is reported.
  std::vector<std::pair<const char*, const char*>> cases = {
      {"UNWIND 5 AS x RETURN x", "Type error: UNWIND requires a list, got INTEGER"},
      {"UNWIND [1, 2, 3] AS x WITH x RETURN x LIMIT x", "Variable not found: x"},
      {"CALL DB.LABELS()", "Procedure not found: DB.LABELS"},
      {"CALL a.b.c(nope)", "Variable not found: nope"},
      {"CALL a.b.c()", "Procedure not found: a.b.c"},
      {"UNWIND [1] AS x RETURN x SKIP -1", "Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
  };
  for (const auto& [query, text] : cases) {
    PropertyGraph g;
    Outcome r = run(g, query);
    EXPECT_EQ(error_text(r), text) << query;
  }
}

TEST(ClauseLoop, UpdatingQueryWithoutReturnHasOnlyItsChanges) {
  PropertyGraph g;
  Outcome r = run(g, "CREATE (n:A {x: 1}), (m:A)");
  ASSERT_TRUE(r.result) << error_text(r);
  EXPECT_TRUE(r.result->columns.empty());
  EXPECT_TRUE(r.result->rows.empty());
  EXPECT_EQ(r.result->changes.nodes_created, 2u);
  // Both nodes get label A, yet the count is 1: it counts distinct label names, not pairs of node
  // and label.
  EXPECT_EQ(r.result->changes.labels_added, 1u);
  EXPECT_EQ(r.result->changes.properties_set, 1u);
  EXPECT_EQ(g.node_count(), 2u);
}

// ---- CALL --------------------------------------------------------------------

void add_labels(PropertyGraph& g, std::vector<std::string> labels) {
  for (auto& l : labels) {
    // create_node takes a list of labels, so a name is wrapped in a list of its own to get one
    // node per label.
    std::vector<std::string> one{l};
    // A failed ASSERT returns from this helper and not from the calling test; gtest allows it here
    // because the function returns void.
    ASSERT_TRUE(g.create_node(one, {}));
  }
}

TEST(Call, StandaloneAndPerRow) {
  struct CallCase {
    const char* query;
    bool with_labels;
    Columns columns;
    Rows rows;
  };
  // A standalone CALL that ends up with no rows reports no columns either, while a query with
  // RETURN keeps its column names. WHERE 1 drops the rows without an error, since the condition is
  // not true. db.labels(1, 'x') shows that surplus arguments are accepted for this procedure.
  std::vector<CallCase> cases = {
      {"CALL db.labels()", true, {"label"}, {"label='A'", "label='B'"}},
      {"CALL db.labels() YIELD label AS name", true, {"name"}, {"name='A'", "name='B'"}},
      {"CALL db.labels()", false, {}, {}},
      {"CALL db.labels() YIELD label WHERE label = 'Nope'", true, {}, {}},
      {"CALL db.labels() YIELD label WHERE 1", true, {}, {}},
      {"CALL db.labels() YIELD label WITH label", true, {}, {}},
      {"CALL db.labels(1, 'x') YIELD label RETURN label", true, {"label"}, {"label='A'", "label='B'"}},
      {"UNWIND [1, 2] AS x CALL db.labels() YIELD label RETURN x, label",
       true,
       {"x", "label"},
       {"x=1,label='A'", "x=1,label='B'", "x=2,label='A'", "x=2,label='B'"}},
      // A row the procedure yields nothing for is dropped; without YIELD it
      // goes on as it was.
      {"UNWIND [1, 2] AS x CALL db.labels() YIELD label RETURN x", false, {"x"}, {}},
      {"UNWIND [1, 2] AS x CALL db.labels() RETURN x", false, {"x"}, {"x=1", "x=2"}},
      {"UNWIND [1] AS x CALL db.labels() YIELD label WHERE label = 'Nope' RETURN x", true, {"x"}, {}},
      {"WITH 'old' AS label CALL db.labels() YIELD label RETURN label", true, {"label"}, {"label='A'", "label='B'"}},
      {"WITH 'old' AS label CALL db.labels() YIELD label RETURN label", false, {"label"}, {}},
      // No row reaches the CALL: the procedure runs for none.
      {"UNWIND [] AS x CALL db.labels() YIELD label RETURN label", true, {"label"}, {}},
      {"MATCH (n:Nope) CALL db.labels() YIELD label RETURN label", true, {"label"}, {}},
      {"MATCH (n:Nope) CALL db.labels() YIELD label RETURN count(*) AS c", true, {"c"}, {"c=0"}},
      {"MATCH (n:Nope) CALL db.labels()", true, {}, {}},
      {"UNWIND [1] AS x CALL db.labels() YIELD label WHERE label = 'B' RETURN x, label",
       true,
       {"x", "label"},
       {"x=1,label='B'"}},
  };
  for (const auto& c : cases) {
    PropertyGraph g;
    // B is created before A, yet the expected rows list A first, so the result must not simply
    // follow creation order.
    if (c.with_labels) add_labels(g, {"B", "A"});
    Outcome r = run(g, c.query);
    ASSERT_TRUE(r.result) << c.query << ": " << error_text(r);
    EXPECT_EQ(r.result->columns, c.columns) << c.query;
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
  }
  PropertyGraph g;
  add_labels(g, {"A"});
  EXPECT_EQ(error_text(run(g, "CALL db.labels() YIELD nope")), "Variable not found: nope");
}

// A procedure with declared inputs that returns its arguments as one row.
class Echo final : public Procedure<PropertyGraph> {
 public:
  ProcedureSignature signature() const override {
    // The declared input names matter: implicit arguments are looked up under a and b among the
    // query parameters.
    return {"test.echo", "echo", {{"a", "ANY"}, {"b", "ANY"}}, {{"args", "LIST"}}, ProcedureMode::Read};
  }
  // The single row holds the arguments exactly as received, which makes the list that the engine
  // built visible to the test.
  QueryResultOr<Records> execute(std::vector<Value> arguments, PropertyGraph&) const override {
    Record r;
    r.insert("args", Value::list(std::move(arguments)));
    return Records{std::move(r)};
  }
};

// Runs the first statement of the text through execute_statement directly. The registry is local,
// so Echo is known just for this call, and it is declared before the context so that it is
// destroyed after it.
QueryResultOr<QueryResult> run_with_echo(PropertyGraph& g, std::string_view query, ParameterMap params) {
  ProcedureRegistry<PropertyGraph> procedures;
  register_builtin_procedures(procedures);
  procedures.register_procedure(std::make_unique<Echo>());
  ExecutionContext<PropertyGraph> ctx(g, std::move(params));
  ctx.use_procedures(procedures);
  auto statements = ast::parse_statements(query);
  EXPECT_TRUE(statements);
  return execute_statement(ctx, statements->front());
}

TEST(Call, ImplicitArgumentsComeFromParametersInStandaloneModeOnly) {
  PropertyGraph g;
  // The list follows the order of the declared inputs: a=1 and b=2 arrive as [1, 2].
  auto both = run_with_echo(g, "CALL test.echo()", {{"a", Value::integer(1)}, {"b", Value::integer(2)}});
  ASSERT_TRUE(both);
  EXPECT_EQ(rendered(both->rows), Rows{"args=List([Integer(1), Integer(2)])"});

  auto missing = run_with_echo(g, "CALL test.echo()", {{"a", Value::integer(1)}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Invalid argument: Missing parameter for implicit argument resolution");

  // Within a larger query nothing is filled in from the parameters: the procedure gets an empty
  // list, and the absent a and b are not an error as they are in standalone mode.
  auto per_row = run_with_echo(g, "UNWIND [1] AS x CALL test.echo() YIELD args RETURN args", {});
  ASSERT_TRUE(per_row);
  EXPECT_EQ(rendered(per_row->rows), Rows{"args=List([])"});

  // Explicit arguments go through as written: one value reaches Echo although it declares two
  // inputs.
  auto explicit_args = run_with_echo(g, "CALL test.echo(7)", {});
  ASSERT_TRUE(explicit_args);
  EXPECT_EQ(rendered(explicit_args->rows), Rows{"args=List([Integer(7)])"});
}

// A procedure the registry lacks is looked up among the test procedures,
// with implicit arguments from its declared inputs.
TEST(Call, FallsBackToTestProcedures) {
  TestProcedure proc;
  proc.name = "test.people";
  proc.inputs = {{"city", "STRING", 0}};
  proc.outputs = {{"name", "STRING"}};
  // The rows serve as a lookup table: the argument is matched against the city column, so 'y'
  // selects bob and 'x' selects ann. city is not a declared output, so it is absent from the
  // results.
  for (auto [name, city] : {std::pair{"ann", "x"}, std::pair{"bob", "y"}}) {
    Record r;
    r.insert("name", Value::string(name));
    r.insert("city", Value::string(city));
    proc.rows.push_back(std::move(r));
  }
  register_test_procedure(proc);
  PropertyGraph g;
  Outcome implicit = run(g, "CALL test.people()", {{"city", Value::string("y")}});
  Outcome explicit_arg = run(g, "CALL test.people('x') YIELD name RETURN name");
  Outcome missing = run(g, "CALL test.people()");
  // Registered procedures outlive the graph, so this one is removed before the first ASSERT; a
  // failed ASSERT would return early and leave it visible to later tests. The last check below
  // relies on the removal too.
  unregister_test_procedure("test.people");
  ASSERT_TRUE(implicit.result) << error_text(implicit);
  EXPECT_EQ(rendered(implicit.result->rows), Rows{"name='bob'"});
  ASSERT_TRUE(explicit_arg.result) << error_text(explicit_arg);
  EXPECT_EQ(rendered(explicit_arg.result->rows), Rows{"name='ann'"});
  EXPECT_EQ(error_text(missing), "Invalid argument: Missing parameter for implicit argument resolution");
  EXPECT_EQ(error_text(run(g, "CALL test.people()")), "Procedure not found: test.people");
}

// ---- statements: UNION and schema commands ------------------------------------

TEST(Statement, UnionRemovesDuplicatesByDebugText) {
  // Column names come from the first part, but a later row keeps its own: the second row reads b=2
  // under column a. Duplicates inside one part go as well, so UNWIND [1, 1] adds a single row. The
  // order of columns and the type of a value count, so x,y differs from y,x, and 1 from 1.0.
  std::vector<Case> cases = {
      {"RETURN 1 AS x UNION RETURN 1 AS x", {"x"}, {"x=1"}},
      {"RETURN 1 AS x UNION ALL RETURN 1 AS x", {"x"}, {"x=1", "x=1"}},
      {"UNWIND [1, 1] AS x RETURN x UNION RETURN 2 AS x", {"x"}, {"x=1", "x=2"}},
      {"RETURN 1 AS a UNION RETURN 2 AS b", {"a"}, {"a=1", "b=2"}},
      {"RETURN 1 AS x, 2 AS y UNION RETURN 2 AS y, 1 AS x", {"x", "y"}, {"x=1,y=2", "y=2,x=1"}},
      {"RETURN 1 AS x UNION RETURN 1.0 AS x", {"x"}, {"x=1", "x=Float(1.0)"}},
  };
  for (const auto& c : cases) {
    PropertyGraph g;
    Outcome r = run(g, c.query);
    ASSERT_TRUE(r.result) << c.query << ": " << error_text(r);
    EXPECT_EQ(r.result->columns, c.columns) << c.query;
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
  }
}

// Every part of a UNION sees the one statement instant; each query statement
// starts with a cleared clock.
TEST(Statement, StatementClockIsResetPerStatementAndSharedByUnionParts) {
  PropertyGraph g;
  // UNION ALL is needed: the rows carry equal instants, and a plain UNION would merge them into
  // one. Three rows come from the first part and one from the second, which makes four.
  Outcome r = run(g, "UNWIND [1, 2, 3] AS i RETURN datetime() AS t UNION ALL RETURN datetime() AS t");
  ASSERT_TRUE(r.result) << error_text(r);
  ASSERT_EQ(r.result->rows.size(), 4u);
  for (const auto& row : r.result->rows) EXPECT_EQ(row.get("t")->debug_string(), r.result->rows[0].get("t")->debug_string());

  fix_statement_clock(UtcInstant{0, 0});  // 1970: a statement must not see it
  Outcome again = run(g, "RETURN datetime().year AS y");
  ASSERT_TRUE(again.result) << error_text(again);
  EXPECT_NE(again.result->rows[0].get("y")->debug_string(), "Integer(1970)");
}

TEST(Statement, UnionPartFailureKeepsEarlierPartsChanges) {
  PropertyGraph g;
  // Both parts form one statement, so there is no earlier statement to roll back: the node made by
  // the first part stays, and the change record has to name it.
  Outcome r = run(g, "CREATE (n:A) RETURN 1 AS x UNION UNWIND 5 AS x RETURN x");
  EXPECT_EQ(error_text(r), "Type error: UNWIND requires a list, got INTEGER");
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_EQ(r.kept.created_nodes.size(), 1u);
}

TEST(Statement, SchemaCommands) {
  PropertyGraph g;
  Outcome index = run(g, "CREATE INDEX ON :A(x)");
  ASSERT_TRUE(index.result) << error_text(index);
  EXPECT_TRUE(index.result->columns.empty());
  EXPECT_TRUE(g.has_index("A", "x"));
  ASSERT_TRUE(run(g, "DROP INDEX ON :A(x)").result);
  EXPECT_FALSE(g.has_index("A", "x"));

  ASSERT_TRUE(run(g, "CREATE CONSTRAINT ON (n:P) ASSERT n.k IS UNIQUE").result);
  EXPECT_TRUE(g.has_unique_constraint("P", "k"));
  // rfind with start 0 can match just at the beginning, so a result of 0 means the text has this
  // prefix; the rest of the message is left open.
  EXPECT_EQ(error_text(run(g, "CREATE (:P {k: 1}), (:P {k: 1})")).rfind("Constraint violation: ", 0), 0u);
  ASSERT_TRUE(run(g, "DROP CONSTRAINT ON (n:P) ASSERT n.k IS UNIQUE").result);
  EXPECT_FALSE(g.has_unique_constraint("P", "k"));
}

// Constraint forms that no store enforces are refused instead of being
// reported as done.
TEST(Statement, UnsupportedConstraintsAreRefused) {
  for (const char* q : {"CREATE CONSTRAINT ON (n:P) ASSERT n.k IS NOT NULL",
                        "CREATE CONSTRAINT ON ()-[r:R]->() ASSERT r.k IS UNIQUE",
                        "DROP CONSTRAINT ON (n:P) ASSERT n.k IS NOT NULL"}) {
    PropertyGraph g;
    Outcome r = run(g, q);
    EXPECT_EQ(error_text(r).rfind("Invalid argument: Constraint not supported: ", 0), 0u) << q << error_text(r);
    EXPECT_FALSE(g.has_unique_constraint("P", "k"));
  }
}

// ---- the pipeline: statements, rollback, logging -----------------------------------

TEST(Pipeline, LastStatementAnswersWithTheWholeChangeRecord) {
  PropertyGraph g;
  Outcome r = run(g, "CREATE (n:A); UNWIND [1, 2] AS x RETURN x");
  ASSERT_TRUE(r.result) << error_text(r);
  EXPECT_EQ(r.result->columns, Columns{"x"});
  EXPECT_EQ(rendered(r.result->rows), (Rows{"x=1", "x=2"}));
  EXPECT_EQ(r.result->changes.nodes_created, 1u);
  EXPECT_EQ(r.result->changes.created_nodes.size(), 1u);
  EXPECT_EQ(r.result->changes.labels_added, 1u);

  // A schema command as the last statement answers without columns, but its result still carries
  // the changes of the CREATE before it.
  Outcome index_last = run(g, "CREATE (m:B {x: 1}); CREATE INDEX ON :B(x)");
  ASSERT_TRUE(index_last.result);
  EXPECT_TRUE(index_last.result->columns.empty());
  EXPECT_EQ(index_last.result->changes.nodes_created, 1u);
  EXPECT_EQ(index_last.result->changes.properties_set, 1u);
}

TEST(Pipeline, ParametersReachEveryStatement) {
  PropertyGraph g;
  // A parameter that no statement names is accepted without an error.
  Outcome r = run(g, "CREATE (n {v: $p}); RETURN $p AS p", {{"p", Value::integer(5)}, {"unused", Value()}});
  ASSERT_TRUE(r.result) << error_text(r);
  EXPECT_EQ(rendered(r.result->rows), Rows{"p=5"});
}

TEST(Pipeline, FailingStatementRollsBackEarlierCreationsOnly) {
  PropertyGraph g;
  std::vector<std::string> old_labels{"Old"};
  auto old = g.create_node(old_labels, {});
  ASSERT_TRUE(old);
  const std::uint64_t old_id = (*old)->id;
  // Refers to the stored node by its id, so that the second statement can attach a relationship to
  // it; the rollback then has to remove that relationship without touching the node.
  NodeValue old_value{old_id, {"Old"}, {}};

  // The first two statements complete and leave three nodes and two relationships to undo. The
  // third creates d and then fails on UNWIND 5. Of the five nodes present at that moment, a, b and
  // c are removed, which leaves two.
  Outcome r = run(g,
              "CREATE (a:A)-[:R]->(b:B);"
              "WITH $old AS o CREATE (c:C)-[:S]->(o);"
              "CREATE (d:D) WITH d UNWIND 5 AS x RETURN x",
              {{"old", Value(old_value)}});
  EXPECT_EQ(error_text(r), "Type error: UNWIND requires a list, got INTEGER");
  // a, b, c and their relationships are gone; the older node stays, and so
  // does d, which the failing statement created before it failed.
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_NE(g.get_node(old_id), nullptr);
  // What stays in the store is reported: d alone.
  EXPECT_EQ(r.kept.created_nodes.size(), 1u);
  EXPECT_TRUE(r.kept.created_relationships.empty());
  // An id reported as kept must still be found in the store, so the record and the graph agree
  // after the rollback.
  for (auto id : r.kept.created_nodes) EXPECT_NE(g.get_node(id), nullptr);
}

// A node created by statement 1 and deleted by statement 2 is still in the
// undo list when statement 3 fails: undoing it finds nothing and the rest is
// still undone. Property changes of earlier statements are not undone.
TEST(Pipeline, RollbackIgnoresEntitiesAlreadyGone) {
  PropertyGraph g;
  std::vector<std::string> old_labels{"Old"};
  auto old = g.create_node(old_labels, {});
  ASSERT_TRUE(old);
  const std::uint64_t old_id = (*old)->id;
  // Relies on the store handing out ids in sequence: the first node the script creates gets the id
  // after the old one. The value for $a can therefore be built before that node exists.
  const std::uint64_t first_new_id = old_id + 1;
  Outcome r = run(g,
                  "CREATE (a:A); CREATE (b:B);"
                  "WITH $a AS a, $old AS o DETACH DELETE a SET o.touched = true;"
                  "UNWIND 5 AS x RETURN x",
                  {{"a", Value(NodeValue{first_new_id, {"A"}, {}})}, {"old", Value(NodeValue{old_id, {"Old"}, {}})}});
  EXPECT_EQ(error_text(r), "Type error: UNWIND requires a list, got INTEGER");
  // a was deleted by the third statement and b is removed by the rollback, so the old node is the
  // one left.
  EXPECT_EQ(g.node_count(), 1u);
  ASSERT_NE(g.get_node(old_id), nullptr);
  EXPECT_NE(find_property(g.symbols(), g.get_node(old_id)->properties, "touched"), nullptr);
  // What stays: the property written on the old node; nothing created.
  EXPECT_TRUE(r.kept.created_nodes.empty());
  // a was both created and deleted within the script, so it shows up in neither list.
  EXPECT_TRUE(r.kept.deleted_nodes.empty());
  EXPECT_EQ(r.kept.changed_node_properties.size(), 1u);
}

TEST(Pipeline, SyntaxErrorLeavesStoreUntouchedAndLogsOnlyParsing) {
  ScopedCapture capture(Level::Debug);
  PropertyGraph g;
  // The CREATE at the front is valid, but the whole text is parsed before anything runs, so the
  // stray brackets at the end keep it from taking effect. No "Building AST" event follows, which
  // shows where the work stopped.
  Outcome r = run(g, "CREATE (n:A) RETURN n ))");
  ASSERT_FALSE(r.result);
  EXPECT_TRUE(r.result.error().is_parse());
  EXPECT_EQ(g.node_count(), 0u);
  EXPECT_EQ(capture.sink().event_messages(), Rows{"Parsing query"});
}

TEST(Pipeline, LogRecordsOfASuccessfulScript) {
  ScopedCapture capture(Level::Debug);
  PropertyGraph g;
  Outcome r = run(g, "CREATE (a:A); UNWIND [1, 2, 3] AS x RETURN x", {{"p", Value()}});
  ASSERT_TRUE(r.result) << error_text(r);
  auto records = capture.sink().records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().kind, CapturingSink::Captured::Kind::SpanEnter);
  EXPECT_EQ(records.front().message, "execute_with_params");
  // Length of the whole script, separator included: 13 characters for the CREATE with its
  // semicolon, one space, and 30 for the rest. It has to change along with the query text.
  EXPECT_EQ(std::get<std::uint64_t>(*records.front().field("query_length")), 44u);
  EXPECT_EQ(std::get<std::uint64_t>(*records.front().field("param_count")), 1u);
  EXPECT_EQ(records.back().kind, CapturingSink::Captured::Kind::SpanExit);
  EXPECT_EQ(capture.sink().event_messages(),
            (Rows{"Parsing query", "Building AST", "AST built", "Executing statements", "Query completed"}));
  // The checks inside run just for records with a matching message; the list compared above
  // already makes sure that both messages are there.
  for (const auto& rec : records) {
    if (rec.message == "AST built") {
      EXPECT_EQ(std::get<std::uint64_t>(*rec.field("statement_count")), 2u);
    }
    if (rec.message == "Query completed") {
      // rows counts the answer of the last statement, while the counters after it cover the script
      // as a whole.
      EXPECT_EQ(std::get<std::uint64_t>(*rec.field("rows")), 3u);
      EXPECT_EQ(std::get<std::uint64_t>(*rec.field("nodes_created")), 1u);
      EXPECT_EQ(std::get<std::uint64_t>(*rec.field("relationships_created")), 0u);
      EXPECT_EQ(std::get<std::uint64_t>(*rec.field("statements_executed")), 2u);
      EXPECT_EQ(rec.spans, Rows{"execute_with_params"});
    }
  }
}

TEST(Pipeline, WarnEventNamesTheFailingStatement) {
  ScopedCapture capture(Level::Warn);
  PropertyGraph g;
  Outcome r = run(g, "CREATE (a:A); CREATE (b:B); UNWIND 1 AS x RETURN x");
  ASSERT_FALSE(r.result);
  auto records = capture.sink().records();
  ASSERT_EQ(records.size(), 1u);  // the debug span and events are off
  EXPECT_EQ(records[0].message, "statement failed; rolling back prior mutations");
  EXPECT_EQ(records[0].level, Level::Warn);
  EXPECT_EQ(records[0].target, "vyn");
  // Statements are numbered from one here, so the failing third of three gives 3 and 3.
  EXPECT_EQ(std::get<std::uint64_t>(*records[0].field("statement")), 3u);
  EXPECT_EQ(std::get<std::uint64_t>(*records[0].field("total")), 3u);
  EXPECT_EQ(std::get<std::string>(*records[0].field("error")), "Type error: UNWIND requires a list, got INTEGER");
  // The failing statement created nothing itself, so undoing a and b empties the graph.
  EXPECT_EQ(g.node_count(), 0u);
}

}  // namespace
}  // namespace vyn
