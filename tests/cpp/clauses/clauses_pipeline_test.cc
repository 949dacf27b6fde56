// The updating clauses and the procedures through the whole query pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "vyn/executor/optimizer/plan_rules.h"
#include "vyn/executor/procedures/test_procedures.h"
#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

// Runs query text through the whole pipeline against in-memory graphs and compares what comes back
// as plain strings. Queries go through run, which returns an Outcome holding the result or error
// together with the change log. Rows are flattened by cell and rendered, while logs are flattened
// by counts or, where two of them are compared whole, by whole_record. Graphs are local to a test,
// but the plan switch and the test procedure registrations are not tied to a graph, so tests that
// touch them put them back. Here strings are quoted and integers left bare, so '1' and 1 stay
// distinct; booleans, for example, print as Boolean(false).
std::string cell(const Value& v) {
  if (v.is_string()) return "'" + v.as_string() + "'";
  if (v.is_int()) return std::to_string(v.as_int());
  if (v.is_null()) return "null";
  return v.debug_string();
}

// One string per row, in result order, with columns in the record's own order: a row with n null
// and propertyKey 'k' becomes n=null,propertyKey='k'. Expected rows must therefore match in row
// order too, unless the test sorts them first.
std::vector<std::string> rendered(const Records& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    std::string line;
    for (const auto& c : r.columns()) {
      // An empty line means that no column has been written yet, so the comma goes only between
      // columns.
      if (!line.empty()) line += ',';
      line += c + "=" + cell(*r.get(c));
    }
    out.push_back(line);
  }
  return out;
}

using Rows = std::vector<std::string>;

// The log in kept is filled separately from result, because result carries a change record only
// when the query succeeds. Tests of failing statements read kept instead.
struct Outcome {
  std::expected<QueryResult, EngineError> result;
  MutationLog kept;
  // Success gives a fixed text, so comparing it with an expected message fails readably instead of
  // reading an error that is not there.
  std::string error() const { return result ? "<ok>" : result.error().to_string(); }
};

Outcome run(PropertyGraph& g, std::string_view query, ParameterMap params = {}) {
  // The placeholder error only gives result a value to start with; the next line replaces it.
  Outcome r{std::unexpected(EngineError(QueryError::internal("not run"))), {}};
  r.result = execute_with_params(g, query, std::move(params), &r.kept);
  return r;
}

// The expected strings below show how these figures behave: a node created and deleted by one
// statement leaves both node counts at 0, while its properties and labels still count.
std::string counts(const MutationLog& c) {
  return std::format("nodes +{} -{} rels +{} -{} props {} labels +{} -{}", c.nodes_created, c.nodes_deleted,
                     c.relationships_created, c.relationships_deleted, c.properties_set, c.labels_added,
                     c.labels_removed);
}

TEST(UpdatingClauses, QueriesRowsAndCounts) {
  struct Case {
    const char* query;
    Rows rows;
    const char* counts;
  };
  // Labels count as names new to the graph and properties as distinct node and key pairs. Two :L
  // nodes with an x thus give props 2 but labels +1, and setting n.tag three times in the FOREACH
  // gives props 1. In the fourth case removing n.a adds nothing to props, since that pair was
  // already counted at creation. A deleted node stays bound and is not null, hence gone is false.
  // A statement without RETURN gives no rows.
  const std::vector<Case> cases = {
      {"CREATE (n:A {x: 1}) DELETE n RETURN n IS NULL AS gone", {"gone=Boolean(false)"}, "nodes +0 -0 rels +0 -0 props 1 labels +1 -0"},
      {"CREATE (a:A)-[:R]->(b:B), (a)-[:S]->(a) DETACH DELETE a", {},
       "nodes +1 -0 rels +0 -0 props 0 labels +2 -0"},
      {"UNWIND [1, 2] AS x CREATE (n:L {x: x}) WITH n DELETE n RETURN count(*) AS c", {"c=2"},
       "nodes +0 -0 rels +0 -0 props 2 labels +1 -0"},
      {"CREATE (n:P:Q {a: 1, b: 2}) REMOVE n.a, n:P RETURN n.a, n.b, size(labels(n)) AS l", {"n.a=null,n.b=2,l=1"},
       "nodes +1 -0 rels +0 -0 props 2 labels +2 -1"},
      {"FOREACH (x IN [1, 2, 3] | CREATE (:N {v: x}))", {}, "nodes +3 -0 rels +0 -0 props 3 labels +1 -0"},
      {"WITH [[1, 2], [3]] AS xs FOREACH (x IN xs | FOREACH (y IN x | CREATE (:N {v: y}))) RETURN size(xs) AS s",
       {"s=2"}, "nodes +3 -0 rels +0 -0 props 3 labels +1 -0"},
      {"CREATE (n:T) FOREACH (x IN ['a', null, 'b'] | SET n.tag = x) RETURN 1 AS one", {"one=1"},
       "nodes +1 -0 rels +0 -0 props 1 labels +1 -0"},
  };
  for (const Case& c : cases) {
    // A fresh graph per case keeps the label counts right, since a label left over from an earlier
    // case would no longer be new.
    PropertyGraph g;
    Outcome r = run(g, c.query);
    ASSERT_TRUE(r.result) << c.query << ": " << r.error();
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
    EXPECT_EQ(counts(r.result->changes), c.counts) << c.query;
  }
}

// The loop body runs once per element in list order, so the second pass overwrites 'a' and the tag
// must end as 'b'.
TEST(UpdatingClauses, ForeachSetSeesTheLoopVariable) {
  PropertyGraph g;
  Outcome r = run(g, "CREATE (n:T) FOREACH (x IN ['a', 'b'] | SET n.tag = x)");
  ASSERT_TRUE(r.result) << r.error();
  // Ids start at 1 in a new graph, so the only node created here is node 1.
  const PropertyValue* tag = find_property(g.symbols(), g.get_node(1)->properties, "tag");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->debug_string(), "String(\"b\")");
}

// A failing statement keeps what it changed; the kept record says exactly
// what that is.
TEST(UpdatingClauses, FailuresTellWhyAndKeepAnExactRecord) {
  // Most of these fail after an earlier clause has already created nodes. In the DETACH DELETE
  // case nodes 1 and 3 are gone before the last DELETE fails, so just node 2 remains. The final
  // case shows that procedure names are matched with regard to letter case.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"CREATE (a)-[:R]->(b) WITH a DELETE a",
       "Constraint violation: Cannot delete node 1 because it still has relationships. Use DETACH DELETE to remove "
       "relationships."},
      {"CREATE (n) WITH n DELETE n WITH n DELETE n", "Node not found: 1"},
      {"CREATE (n) DELETE 1", "Delete error: Cannot delete INTEGER"},
      {"CREATE (n) DELETE [n]", "Delete error: Cannot delete LIST"},
      {"CREATE (n) REMOVE n.zz, x.y", "Variable not found: x"},
      {"FOREACH (x IN [1] | CREATE (m:M) SET m.v = x)", "Variable not found: m"},
      {"CREATE (a)-[:R]->(b), (c) WITH a, c DETACH DELETE c, a WITH a DELETE a", "Node not found: 1"},
      {"CALL DB.LABELS()", "Procedure not found: DB.LABELS"},
  };
  for (const auto& [query, error] : cases) {
    PropertyGraph g;
    Outcome r = run(g, query);
    EXPECT_EQ(r.error(), error) << query;
    // The graph started empty, so whatever it holds now came from the failed statement. The id
    // sets and the counters are checked separately, because either could drift from the store on
    // its own.
    EXPECT_EQ(g.node_count(), r.kept.created_nodes.size()) << query;
    EXPECT_EQ(g.node_count(), r.kept.nodes_created) << query;
    EXPECT_EQ(g.edge_count(), r.kept.created_relationships.size()) << query;
    EXPECT_EQ(g.edge_count(), r.kept.relationships_created) << query;
    // Any node deleted here was created by the same statement, so it must vanish from the created
    // set and not turn up as deleted.
    EXPECT_TRUE(r.kept.deleted_nodes.empty()) << query;
  }
}

// Every set and counter of a change record, sets sorted, for comparing two
// records whole.
std::string whole_record(const Symbols& symbols, const MutationLog& c) {
  // A space follows each entry, including the last, which is why the expected records read [B ]
  // and not [B].
  auto names = [](const NameSet& s) {
    std::vector<std::string> v(s.begin(), s.end());
    std::ranges::sort(v);
    std::string out;
    for (const std::string& x : v) out += x + " ";
    return out;
  };
  // Ids are sorted as numbers, before they become text.
  auto ids = [](const IdSet& s) {
    std::vector<std::uint64_t> v(s.begin(), s.end());
    std::ranges::sort(v);
    std::string out;
    for (std::uint64_t x : v) out += std::to_string(x) + " ";
    return out;
  };
  // Symbols are written as names through the given table, which must belong to the graph that ran
  // the query. The sort is on text, so 10:k comes before 2:k; that is enough for comparing two
  // records.
  auto pairs = [&](const IdSymbolSet& s) {
    std::vector<std::string> v;
    for (const IdSymbol& p : s) v.push_back(std::to_string(p.id) + ":" + std::string(symbols.name(p.symbol)));
    std::ranges::sort(v);
    std::string out;
    for (const std::string& x : v) out += x + " ";
    return out;
  };
  return std::format("label names +[{}] -[{}] nodes +[{}] -[{}] rels +[{}] -[{}] props n[{}] r[{}] labels +[{}] -[{}] | {}",
                     names(c.added_label_names), names(c.removed_label_names), ids(c.created_nodes),
                     ids(c.deleted_nodes), ids(c.created_relationships), ids(c.deleted_relationships),
                     pairs(c.changed_node_properties), pairs(c.changed_relationship_properties),
                     pairs(c.added_labels), pairs(c.removed_labels), counts(c));
}

// A MERGE that matches nothing creates what CREATE creates and records it
// the same way: only labels no node carried before, no key whose value is
// null, the reused bound node not at all; ON CREATE adds what SET adds.
TEST(UpdatingClauses, MergeCreatesAndRecordsAsCreateDoes) {
  struct Case {
    const char* setup;
    const char* merge;
    const char* create;
    const char* record;  // the MERGE's record, which CREATE's must equal
  };
  // In the first case the existing :A node lacks B, so MERGE creates node 2, and only B is a new
  // label name. Labels given in the creating pattern show up as label names alone; the node and
  // label pairs, such as 2:M, come from SET. SET n.p = null is recorded as 2:p, unlike a null
  // inside a pattern's map.
  const std::vector<Case> cases = {
      {"CREATE (:A)", "MERGE (n:A:B {x: 1})", "CREATE (n:A:B {x: 1})",
       "label names +[B ] -[] nodes +[2 ] -[] rels +[] -[] props n[2:x ] r[] labels +[] -[] | "
       "nodes +1 -0 rels +0 -0 props 1 labels +1 -0"},
      {"", "MERGE (n:L $p)", "CREATE (n:L $p)",
       "label names +[L ] -[] nodes +[1 ] -[] rels +[] -[] props n[1:b ] r[] labels +[] -[] | "
       "nodes +1 -0 rels +0 -0 props 1 labels +1 -0"},
      {"", "MERGE (a:A {k: 1})-[r:T $p]->(b:A)", "CREATE (a:A {k: 1})-[r:T $p]->(b:A)",
       "label names +[A ] -[] nodes +[1 2 ] -[] rels +[1 ] -[] props n[1:k ] r[1:b ] labels +[] -[] | "
       "nodes +2 -0 rels +1 -0 props 2 labels +1 -0"},
      {"CREATE (:S {k: 1})", "MATCH (s:S) MERGE (s)-[:T]->(e:E)", "MATCH (s:S) CREATE (s)-[:T]->(e:E)",
       "label names +[E ] -[] nodes +[2 ] -[] rels +[1 ] -[] props n[] r[] labels +[] -[] | "
       "nodes +1 -0 rels +1 -0 props 0 labels +1 -0"},
      {"CREATE (:L)", "MERGE (n:L {k: 1}) ON CREATE SET n.p = null, n:M",
       "CREATE (n:L {k: 1}) SET n.p = null, n:M",
       "label names +[M ] -[] nodes +[2 ] -[] rels +[] -[] props n[2:k 2:p ] r[] labels +[2:M ] -[] | "
       "nodes +1 -0 rels +0 -0 props 2 labels +1 -0"},
  };
  ParameterMap params;
  // Key a is null and b is 1, so a node or relationship created from $p must record b alone.
  params.emplace("p", Value::map(ValueMap{{"a", Value()}, {"b", Value::integer(1)}}));
  for (const Case& c : cases) {
    std::string records[2];
    // Pass 0 runs the MERGE and pass 1 the CREATE, each on its own graph after the same setup, so
    // that the new ids agree and the records can be compared as text.
    for (int i = 0; i < 2; ++i) {
      PropertyGraph g;
      if (*c.setup != '\0') {
        ASSERT_TRUE(run(g, c.setup).result) << c.setup;
      }
      const char* query = i == 0 ? c.merge : c.create;
      Outcome r = run(g, query, params);
      ASSERT_TRUE(r.result) << query << ": " << r.error();
      records[i] = whole_record(g.symbols(), r.result->changes);
    }
    // MERGE is held to the written record first; CREATE is then compared with MERGE, so a change
    // common to both still fails.
    EXPECT_EQ(records[0], c.record) << c.merge;
    EXPECT_EQ(records[1], records[0]) << c.create;
  }
}

// MERGE, SET and REMOVE over many rows record the same changes under both
// plans, whether their rows are read, only counted or dropped, and a
// statement failing half way keeps the same record of what stays.
TEST(UpdatingClauses, PlansKeepTheSameRecord) {
  // Nine nodes with u from 0 to 8, where city and n repeat every three nodes. Many rows thus share
  // a merge key, and n holds the integer 1 and the float 1.0, which are numerically equal.
  const char* setup =
      "UNWIND range(0, 8) AS i CREATE (:P {u: i, city: ['x', 'y', 'z'][i % 3], n: [1, 1.0, 2][i % 3]})";
  // The third update links the nodes in a ring, 8 back to 0, in both directions. The last one
  // divides by zero at the node with u = 4, which is the statement that fails part way.
  const std::vector<std::string> updates = {
      "MATCH (a:P) MERGE (c:City {name: a.city})",
      "MATCH (a:P) MERGE (c:City {name: a.n}) ON CREATE SET c.k = a.u ON MATCH SET c.m = a.u",
      "MATCH (a:P), (b:P) WHERE b.u = (a.u + 1) % 9 MERGE (a)-[:L]->(b) MERGE (b)-[:L]->(a)",
      "MATCH (a:P) WHERE a.u > 2 SET a.score = a.u * 2, a:Seen REMOVE a.city",
      "UNWIND [1, 2, 1, null, 3] AS i MERGE (t:Tag {id: i})",
      "MATCH (a:P) SET a.v = 10 / (a.u - 4)",
  };
  for (const std::string& update : updates) {
    for (const char* end : {" RETURN count(*) AS c", "", " RETURN count(DISTINCT a) AS c"}) {
      // The DISTINCT ending needs a variable a, which the UNWIND update does not bind; that one
      // pair is skipped, leaving 17 queries.
      if (std::string_view(end).contains("a)") && !update.contains("(a")) continue;
      const std::string query = update + end;
      std::string seen[2];
      for (int plain = 0; plain < 2; ++plain) {
        // The call hands back the previous setting, which is restored once the query has run.
        const bool before = set_plain_plan(plain == 1);
        PropertyGraph g;
        ASSERT_TRUE(run(g, setup).result);
        Outcome r = run(g, query);
        set_plain_plan(before);
        // On failure there is no result to take changes from, so the error text and the kept log
        // are compared instead.
        seen[plain] = r.result ? std::format("{} | {}", rendered(r.result->rows), whole_record(g.symbols(), r.result->changes))
                               : std::format("{} | {}", r.error(), whole_record(g.symbols(), r.kept));
        // The sizes of the store are added so that plans with equal logs but different graphs
        // still differ.
        seen[plain] += std::format(" | nodes {} rels {}", g.node_count(), g.edge_count());
      }
      EXPECT_EQ(seen[0], seen[1]) << query;
    }
  }
}

TEST(Procedures, BuiltinsThroughCall) {
  PropertyGraph g;
  ASSERT_TRUE(run(g, "CREATE (:b)-[:Z {w: 1}]->(:B), (:a {k: 1}), (:Person:b)").result);
  struct Case {
    const char* query;
    Rows rows;
  };
  // The cases share one graph because none of them writes. Names come sorted with capitals first,
  // so 'Person' precedes 'a', and b appears once although two nodes carry it. Surplus arguments to
  // db.labels change nothing, and parentheses may be left out.
  const std::vector<Case> cases = {
      {"CALL db.labels() YIELD label RETURN label", {"label='B'", "label='Person'", "label='a'", "label='b'"}},
      {"CALL db.labels(1, 'x')", {"label='B'", "label='Person'", "label='a'", "label='b'"}},
      {"CALL db.relationshipTypes", {"relationshipType='Z'"}},
      {"CALL db.propertyKeys()", {"propertyKey='k'", "propertyKey='w'"}},
      {"CALL dbms.procedures()",
       {"name='db.labels',description='List all node labels in use',mode='Read'",
        "name='db.propertyKeys',description='List all property keys in use',mode='Read'",
        "name='db.relationshipTypes',description='List all relationship types in use',mode='Read'",
        "name='dbms.procedures',description='List all registered procedures',mode='Dbms'"}},
      // A row binding Null: the procedure runs for it.
      {"OPTIONAL MATCH (n:Nope) CALL db.propertyKeys() YIELD propertyKey RETURN n, propertyKey",
       {"n=null,propertyKey='k'", "n=null,propertyKey='w'"}},
  };
  for (const Case& c : cases) {
    Outcome r = run(g, c.query);
    ASSERT_TRUE(r.result) << c.query << ": " << r.error();
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
  }
  EXPECT_EQ(run(g, "CALL db.labels() YIELD nope").error(), "Variable not found: nope");
}

TEST(Procedures, TestProceduresAreTheFallbackOfCall) {
  // The rows form a lookup table: a call yields the outputs of the rows whose x equals its
  // argument. The integer 2 and the float 2.0 both find 'b'.
  TestProcedure p;
  p.name = "test.pick";
  p.inputs = {{"x", "INTEGER", 0}};
  p.outputs = {{"y", "STRING"}};
  for (auto [x, y] : {std::pair{1, "a"}, std::pair{2, "b"}}) {
    Record r;
    r.insert("x", Value::integer(x));
    r.insert("y", Value::string(y));
    p.rows.push_back(std::move(r));
  }
  register_test_procedure(p);
  PropertyGraph g;
  ParameterMap params;
  params.emplace("x", Value::integer(1));
  struct Case {
    const char* query;
    Rows rows;
  };
  for (const Case& c : std::vector<Case>{{"CALL test.pick(2)", {"y='b'"}},
                                         {"CALL test.pick(2.0) YIELD y RETURN y", {"y='b'"}},
                                         {"CALL test.pick", {"y='a'"}},  // x from the parameters
                                         {"UNWIND [1, 2] AS v CALL test.pick(v) YIELD y RETURN v, y",
                                          {"v=1,y='a'", "v=2,y='b'"}}}) {
    Outcome r = run(g, c.query, params);
    ASSERT_TRUE(r.result) << c.query << ": " << r.error();
    EXPECT_EQ(rendered(r.result->rows), c.rows) << c.query;
  }
  // Without parentheses the argument is taken from the parameter named x, and this run passes no
  // parameters.
  EXPECT_EQ(run(g, "CALL test.pick").error(), "Invalid argument: Missing parameter for implicit argument resolution");
  Outcome listed = run(g, "CALL dbms.procedures()");
  ASSERT_TRUE(listed.result);
  // Only the four built-in procedures are listed, even while test.pick is registered.
  EXPECT_EQ(listed.result->rows.size(), 4u);
  // The registration would otherwise outlast this test. The call after it shows that the name no
  // longer resolves.
  EXPECT_TRUE(unregister_test_procedure("test.pick"));
  EXPECT_EQ(run(g, "CALL test.pick(2)").error(), "Procedure not found: test.pick");
}

// A CALL hands on unchanged the rows its procedure yields nothing for, so
// the rows after it may bind different names: here the first row leaves `b`
// free and the second binds it (to a string, which the pattern leaves free).
// The MATCH's records, planned from the first row, do not take the second.
TEST(Procedures, RowsACallLeavesUnchangedMatchAsThemselves) {
  // The table has a row for x = 2 only, so the call with v = 1 yields nothing and its row goes on
  // without b.
  TestProcedure p;
  p.name = "test.some";
  p.inputs = {{"x", "INTEGER", 0}};
  p.outputs = {{"b", "STRING"}};
  Record yielded;
  yielded.insert("x", Value::integer(2));
  yielded.insert("b", Value::string("s"));
  p.rows.push_back(std::move(yielded));
  register_test_procedure(p);
  // The condition holds for both :A nodes under either v, as 1 and 3 exceed -4 and -3. Each
  // incoming row must therefore match both relationships, giving four rows.
  const std::string_view query =
      "UNWIND [1, 2] AS v CALL test.some(v) MATCH (a:A)-[:R]->(b) WHERE a.x > v - 5 RETURN v, a.x AS ax, b.y AS by";
  for (const bool plain : {false, true}) {
    PropertyGraph g;
    ASSERT_TRUE(run(g, "CREATE (:A {x: 1})-[:R]->(:B {y: 2}), (:A {x: 3})-[:R]->(:B {y: 4})").result);
    const bool before = set_plain_plan(plain);
    Outcome r = run(g, query);
    // Restored before the ASSERT below, which leaves the test at once when it fails.
    set_plain_plan(before);
    ASSERT_TRUE(r.result) << r.error();
    Rows rows = rendered(r.result->rows);
    // The query has no ORDER BY, so the rows are sorted to keep the check independent of the order
    // a plan produces.
    std::ranges::sort(rows);
    EXPECT_EQ(rows, (Rows{"v=1,ax=1,by=2", "v=1,ax=3,by=4", "v=2,ax=1,by=2", "v=2,ax=3,by=4"}))
        << (plain ? "plain plan" : "default plan");
  }
  EXPECT_TRUE(unregister_test_procedure("test.some"));
}

}  // namespace
}  // namespace vyn
