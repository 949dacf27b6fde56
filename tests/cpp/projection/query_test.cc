// WITH and RETURN end to end: query texts through the pipeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

// The rows as "a=<debug>, b=<debug>" joined with " | ", or the error text.
std::string run(PropertyGraph& g, std::string_view query, ParameterMap params = {}) {
  auto r = execute_with_params(g, query, std::move(params));
  // An error comes back as text in place of the rows, so one expected string can hold either
  // outcome.
  if (!r) return r.error().to_string();
  // Stays empty when the result has no rows, as for a CREATE without RETURN, so the setup calls
  // below compare with "" to prove that they succeeded.
  std::string out;
  for (std::size_t i = 0; i < r->rows.size(); ++i) {
    if (i > 0) out += " | ";
    const Record& row = r->rows[i];
    // Columns come in the record's own order, so the expected strings pin that order too. The
    // names are taken from the row itself, which is why the lookup below is dereferenced without a
    // check.
    for (std::size_t c = 0; c < row.columns().size(); ++c) {
      if (c > 0) out += ", ";
      out += row.columns()[c] + "=" + row.get(row.columns()[c])->debug_string();
    }
  }
  return out;
}

// `expected` is the whole text that run() gives: the joined rows, the full error message, or ""
// for no rows.
struct Case {
  const char* query;
  const char* expected;
};

TEST(ProjectionQueries, Table) {
  // Aggregates alone over no rows still give one row (count 0, empty list), but a grouping key
  // beside them gives none. For 1 to 4, percentileCont at 0.5 interpolates to 2.5 while
  // percentileDisc picks the member 3, printed as 3.0. The large sum is 2^53 + 1, which a double
  // cannot hold, so it must be added up as integers. SKIP 1 LIMIT 2 over 5, 4, 3, 2, 1 leaves 4
  // and 3 for collect.
  const std::vector<Case> cases = {
      {"UNWIND [3, 1, 2] AS x RETURN x ORDER BY x DESC", "x=Integer(3) | x=Integer(2) | x=Integer(1)"},
      {"UNWIND ['b', 'a', 'b'] AS x RETURN x, count(*) AS c ORDER BY c DESC, x",
       "x=String(\"b\"), c=Integer(2) | x=String(\"a\"), c=Integer(1)"},
      {"UNWIND [] AS x RETURN count(*) AS c, collect(x) AS l", "c=Integer(0), l=List([])"},
      {"UNWIND [] AS x RETURN x, count(*) AS c", ""},
      {"UNWIND [1, 2, 3, 4] AS x RETURN percentileCont(x, 0.5) AS p, percentileDisc(x, 0.5) AS d",
       "p=Float(2.5), d=Float(3.0)"},
      {"UNWIND [1, 1, 2] AS x RETURN sum(DISTINCT x) AS s, count(DISTINCT x) AS c, avg(DISTINCT x) AS a",
       "s=Integer(3), c=Integer(2), a=Float(1.5)"},
      {"UNWIND [9007199254740993, 0] AS x RETURN sum(x) AS s", "s=Integer(9007199254740993)"},
      {"UNWIND [[1, 2], [3], [4, 5, 6]] AS tags WITH tags, count(*) AS c RETURN tags ORDER BY size(tags) DESC",
       "tags=List([Integer(4), Integer(5), Integer(6)]) | tags=List([Integer(1), Integer(2)]) | "
       "tags=List([Integer(3)])"},
      {"UNWIND [[1, 2], [3], [4, 5, 6]] AS t RETURN t AS tags, count(*) AS c ORDER BY size(tags)",
       "tags=List([Integer(3)]), c=Integer(1) | tags=List([Integer(1), Integer(2)]), c=Integer(1) | "
       "tags=List([Integer(4), Integer(5), Integer(6)]), c=Integer(1)"},
      {"UNWIND [date('1999-01-01'), date('2001-01-01')] AS d RETURN max(d) > date('2000-01-01') AS later",
       "later=Boolean(true)"},
      {"UNWIND [{x: 1}, {x: 2}] AS a RETURN collect(a.x) = [1, 2] AS same", "same=Boolean(true)"},
      {"UNWIND [1, 2, 3, 4, 5] AS x WITH x ORDER BY x DESC SKIP 1 LIMIT 2 RETURN collect(x) AS l",
       "l=List([Integer(4), Integer(3)])"},
      {"UNWIND [1, 2] AS x RETURN x SKIP -1", "Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
      {"UNWIND [1, 2] AS x RETURN x LIMIT 1.0",
       "Invalid argument: Syntax error: LIMIT requires an integer value, got float"},
      {"UNWIND [1, 2] AS x RETURN x LIMIT 'a'", "Invalid argument: LIMIT: Expected integer, got STRING"},
      {"UNWIND [1, 1.0, 1] AS x RETURN DISTINCT x", "x=Integer(1) | x=Float(1.0)"},
      {"UNWIND [null, 2, 'a', [1]] AS x RETURN x ORDER BY x",
       "x=List([Integer(1)]) | x=String(\"a\") | x=Integer(2) | x=Null"},
      {"UNWIND [1, 2, 3] AS x WITH x WHERE x > 1 RETURN sum(x) AS s", "s=Integer(5)"},
  };
  for (const Case& c : cases) {
    PropertyGraph g;
    EXPECT_EQ(run(g, c.query), c.expected) << c.query;
  }
}

TEST(ProjectionQueries, GroupedOverNodes) {
  PropertyGraph g;
  ASSERT_EQ(run(g, "CREATE (:P {name: 'a', city: 'x'}), (:P {name: 'b', city: 'y'}), (:P {name: 'c', city: 'x'})"),
            "");
  // collect(q) gathers the one new node and head takes it out again; labels must still accept it,
  // so a node has to come through aggregation as a node.
  auto r = execute_with_params(g, "UNWIND [1] AS one CREATE (q:Q {n: 1}) RETURN labels(head(collect(q))) AS l",
                               ParameterMap{});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->rows.front().get("l")->debug_string(), "List([String(\"Q\")])");
}

TEST(ProjectionQueries, SetAndMergeEndToEnd) {
  // In the MERGE over [1, 1, 2] the first row creates the node and the second matches it and sets
  // `new` to false, yet the first row still shows true: a returned row keeps the values of its own
  // turn. The second relationship MERGE finds r, hence the equal ids.
  const std::vector<Case> cases = {
      {"CREATE (n:P {a: 1}) SET n.b = n.a + 1, n.a = 5 RETURN n.a AS a, n.b AS b", "a=Integer(5), b=Integer(2)"},
      {"CREATE (n:P {a: 1}) SET n = {z: 0}, n:Q RETURN keys(n) AS k, labels(n) AS l",
       "k=List([String(\"z\")]), l=List([String(\"P\"), String(\"Q\")])"},
      {"UNWIND [1, 1, 2] AS k MERGE (n:K {k: k}) ON CREATE SET n.new = true ON MATCH SET n.new = false "
       "RETURN n.k AS k, n.new AS new",
       "k=Integer(1), new=Boolean(true) | k=Integer(1), new=Boolean(false) | k=Integer(2), new=Boolean(true)"},
      {"MERGE (a:A {k: 1}) MERGE (b:B {k: 2}) MERGE (a)-[r:R]->(b) MERGE (a)-[s:R]->(b) RETURN id(r) = id(s) AS same",
       "same=Boolean(true)"},
      {"MERGE (n:P {k: null})",
       "Constraint violation: Semantic error: Cannot merge node with null property value for key 'k'"},
      {"CREATE (n) SET n.p = {a: 1}", "Type error: Cannot store map as property value"},
  };
  for (const Case& c : cases) {
    // These cases write, so each needs an empty graph: a leftover node could turn a later MERGE
    // from a create into a match.
    PropertyGraph g;
    EXPECT_EQ(run(g, c.query), c.expected) << c.query;
  }
  PropertyGraph g;
  ASSERT_EQ(run(g, "CREATE CONSTRAINT ON (p:P) ASSERT p.email IS UNIQUE"), "");
  ASSERT_EQ(run(g, "CREATE (:P {email: 'a'}), (:P {email: 'b'})"), "");
  // MERGE matches the 'b' node, then SET tries to give it the email the other node holds. Only the
  // 21 characters of the error prefix are compared.
  EXPECT_EQ(run(g, "MERGE (p:P {email: 'b'}) SET p.email = 'a'").substr(0, 21), "Constraint violation:");
  EXPECT_EQ(run(g, "MERGE (p:P {email: 'b'}) RETURN p.email AS e"), "e=String(\"b\")");
  // Still the two nodes of the setup: both MERGE calls matched and created nothing.
  EXPECT_EQ(g.node_count(), 2u);
}

}  // namespace
}  // namespace vyn
