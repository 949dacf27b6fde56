// A MATCH right before the final RETURN or a WITH without WHERE streams its
// rows into that projection (folding aggregates as rows arrive); with a
// WITH * WHERE true in between the rows are gathered first. All must answer
// alike: same rows, same order, same groups in first-seen order, same
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

std::string run(PropertyGraph& g, std::string_view query) {
  auto r = execute_with_params(g, query, {});
  if (!r) return r.error().to_string();
  std::string out;
  for (const Record& row : r->rows) {
    out += row.debug_string();
    out += '\n';
  }
  return out;
}

// A small graph with repeated values (ties, shared groups) and a cycle.
PropertyGraph sample_graph() {
  PropertyGraph g;
  auto ok = execute_with_params(g,
                                "UNWIND range(0, 29) AS i "
                                "CREATE (:P {uid: i, city: ['x', 'y', 'z'][i % 3], age: i % 4})",
                                {});
  EXPECT_TRUE(ok.has_value());
  ok = execute_with_params(g,
                           "MATCH (a:P), (b:P) WHERE b.uid = (a.uid * 7 + 3) % 30 OR b.uid = (a.uid + 1) % 30 "
                           "CREATE (a)-[:K {w: a.uid % 5}]->(b)",
                           {});
  EXPECT_TRUE(ok.has_value());
  // Self-loops, parallel relationships and a second label on some nodes.
  ok = execute_with_params(g, "MATCH (p:P) WHERE p.uid % 7 = 0 CREATE (p)-[:L]->(p), (p)-[:L]->(p) SET p:Q", {});
  EXPECT_TRUE(ok.has_value());
  return g;
}

struct Case {
  const char* match;   // the reading part
  const char* ret;     // the RETURN part (or a WITH ... RETURN)
};

TEST(StreamingReturn, AnswersAsTheGatheredRows) {
  PropertyGraph g = sample_graph();
  const std::vector<Case> cases = {
      {"MATCH (p:P)", "RETURN p.city AS city, count(*) AS c"},
      {"MATCH (p:P)", "RETURN p.city AS city, collect(p.uid) AS uids, sum(p.age) AS s, max(p.uid) AS m"},
      {"MATCH (p:P)", "RETURN p.age AS age, count(DISTINCT p.city) AS cities, avg(p.uid) AS a ORDER BY age DESC"},
      {"MATCH (p:P)", "RETURN count(*) + 1 AS c, [x IN collect(p.uid) WHERE x > 25] AS big"},
      {"MATCH (p:P) WHERE p.uid > 100", "RETURN count(*) AS c, collect(p) AS none, sum(p.age) AS s"},
      {"MATCH (p:P) WHERE p.uid > 100", "RETURN p.city AS city, count(*) AS c"},
      {"MATCH (p:P)", "RETURN p.age AS age, percentileDisc(p.uid, 0.5) AS med"},
      {"MATCH (a:P)-[:K]->(b)-[:K]->(c)", "RETURN count(*) AS c"},
      {"MATCH (a:P)-[r:K]->(b)-[:K]->(c)", "RETURN a.city AS city, r.w AS w, count(*) AS c, min(c.uid) AS low"},
      {"MATCH (a:P)-[:K]->(b) WHERE a.age = b.age", "RETURN a.uid AS a, b.uid AS b"},
      {"MATCH p = (a:P {uid: 3})-[:K*1..3]->(b)", "RETURN length(p) AS l, b.uid AS b"},
      {"MATCH (a:P)-[:K]-(b:P {city: 'x'})", "RETURN a.uid AS a, count(*) AS c"},
      {"MATCH (a)-[r]-(b:Q)", "RETURN a.uid AS a, type(r) AS t, b.uid AS b"},
      {"MATCH (a:Q)<-[r]-(b)-->(c:Q:P)", "RETURN a.uid AS a, r.w AS w, b.uid AS b, c.uid AS c"},
      {"MATCH (a)-[]-()-[:L|K]-(c)", "RETURN count(*) AS c"},
      {"MATCH (a:Q)-[:L]->(b)<-[:L]-(c)", "RETURN count(*) AS c"},
      {"MATCH (a:P), (b:P {uid: 2})", "RETURN a.uid AS a, b.uid AS b ORDER BY a DESC LIMIT 3"},
      {"MATCH (p:P)", "RETURN p.age AS age ORDER BY age LIMIT 5"},
      {"MATCH (p:P)", "RETURN p.uid AS u, p.age AS age ORDER BY age DESC SKIP 2 LIMIT 6"},
      {"MATCH (p:P)", "RETURN DISTINCT p.city AS city, p.age AS age ORDER BY city LIMIT 4"},
      {"MATCH (p:P)", "RETURN *"},
      {"OPTIONAL MATCH (p:Nobody)", "RETURN p, count(*) AS c"},
      {"OPTIONAL MATCH (p:P {uid: 4})-[:K]->(q)", "RETURN p.uid AS p, q.uid AS q"},
      {"MATCH (p:P)", "RETURN p.uid + 'a' AS bad"},
      {"MATCH (p:P)", "RETURN sum(p.city) AS bad"},
      {"MATCH (p:P)", "RETURN p.city AS city, count(*) AS c LIMIT -1"},
      {"MATCH (p:P)", "WITH p.city AS city, count(*) AS c RETURN city, c ORDER BY c DESC, city"},
      {"MATCH (p:P)", "WITH p ORDER BY p.uid DESC LIMIT 4 MATCH (p)-[:K]->(q) RETURN p.uid AS p, q.uid AS q"},
      {"MATCH (p:P {uid: 99})", "WITH count(*) AS c RETURN c"},
      {"UNWIND [1, 2] AS x MATCH (p:P {uid: x})", "WITH x, p.city AS city RETURN x, city"},
  };
  for (const Case& c : cases) {
    const std::string streamed = std::string(c.match) + " " + c.ret;
    // A WITH with a WHERE gathers the rows; one without streams them too.
    const std::string gathered = std::string(c.match) + " WITH * WHERE true " + c.ret;
    const std::string through_with = std::string(c.match) + " WITH * " + c.ret;
    const std::string expected = run(g, gathered);
    EXPECT_EQ(run(g, streamed), expected) << streamed;
    EXPECT_EQ(run(g, through_with), expected) << through_with;
  }
}

// Rows that reach a streamed MATCH after SET, REMOVE and DELETE carry the
// entities as those clauses left them, exactly as gathered rows do.
TEST(StreamingReturn, SeesUpdatedAndDeletedEntitiesAsGatheredRowsDo) {
  const std::vector<Case> cases = {
      {"MATCH (n:P {uid: 1}) SET n.x = 5 WITH n MATCH (n)-[:K]->(m)", "RETURN n.x AS x, n AS node, count(*) AS c"},
      {"MATCH (n:P {uid: 1}) REMOVE n.city, n:P WITH n MATCH (n)-[r:K]->(m)", "RETURN n, r, m.uid AS m"},
      {"MATCH (n:P {uid: 2})-[r:K]->(m) SET r.w = 9 WITH n, r MATCH (n)-[s:K]->(o)", "RETURN r, s, o.uid AS o"},
      {"MATCH (n:P {uid: 2})-[r:K]->(m {uid: 3}) DELETE r WITH n, r MATCH (n)-[s:K]->(o)", "RETURN r, s, o.uid AS o"},
      {"MATCH (n:P {uid: 4}) DETACH DELETE n WITH n MATCH (m:P {uid: 5})", "RETURN n, m.uid AS m"},
      {"MATCH (n:P {uid: 4}) DETACH DELETE n WITH n MATCH (m:P {uid: 5})", "RETURN n.uid AS gone"},
  };
  for (const Case& c : cases) {
    const std::string streamed = std::string(c.match) + " " + c.ret;
    const std::string gathered = std::string(c.match) + " WITH * WHERE true " + c.ret;
    PropertyGraph first = sample_graph();
    PropertyGraph second = sample_graph();
    EXPECT_EQ(run(first, streamed), run(second, gathered)) << streamed;
  }
}

TEST(StreamingReturn, GroupsComeInFirstSeenOrder) {
  PropertyGraph g = sample_graph();
  const char* where = "MATCH (p:P) WHERE p.uid >= 25 OR p.uid < 3 ";
  // The groups in the order the scan meets their first member.
  auto members = execute_with_params(g, std::string(where) + "RETURN p.city AS city", {});
  ASSERT_TRUE(members.has_value());
  std::vector<std::string> order;
  std::vector<std::int64_t> counts;
  for (const Record& r : members->rows) {
    const std::string& city = r.get("city")->as_string();
    auto at = std::find(order.begin(), order.end(), city);
    if (at == order.end()) {
      order.push_back(city);
      counts.push_back(1);
    } else {
      ++counts[static_cast<std::size_t>(at - order.begin())];
    }
  }
  auto grouped = execute_with_params(g, std::string(where) + "RETURN p.city AS city, count(*) AS c", {});
  ASSERT_TRUE(grouped.has_value());
  ASSERT_EQ(grouped->rows.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(grouped->rows[i].get("city")->as_string(), order[i]);
    EXPECT_EQ(grouped->rows[i].get("c")->as_int(), counts[i]);
  }
}

// ORDER BY ... LIMIT keeps only the rows that can still come first; with
// many ties and more rows than it prunes at, it must give exactly the head
// of the full stable sort.
TEST(TopK, EqualsTheHeadOfTheFullSort) {
  PropertyGraph g;
  struct Case {
    const char* query;  // ends in ORDER BY ...; SKIP / LIMIT are appended
    std::size_t skip, limit;
  };
  const std::vector<Case> cases = {
      {"UNWIND range(0, 4999) AS i RETURN i % 7 AS k, i ORDER BY k", 0, 20},
      {"UNWIND range(0, 4999) AS i RETURN i % 7 AS k, i ORDER BY k DESC", 13, 9},
      {"UNWIND range(0, 4999) AS i RETURN CASE WHEN i % 5 = 0 THEN null ELSE i % 3 END AS k, i ORDER BY k DESC, i % 2",
       0, 50},
      {"UNWIND range(0, 4999) AS i RETURN CASE WHEN i % 2 = 0 THEN i % 4 ELSE toFloat(i % 4) END AS k, i ORDER BY k",
       0, 30},
      {"UNWIND range(0, 4999) AS i RETURN toString(i % 11) AS k, i ORDER BY k", 2, 2500},
      {"UNWIND range(0, 4999) AS i RETURN [i % 3] AS k, i ORDER BY k", 0, 7},
      {"UNWIND range(0, 4999) AS i RETURN i % 7 AS k, i ORDER BY k", 0, 0},
  };
  for (const Case& c : cases) {
    auto full = execute_with_params(g, c.query, {});
    ASSERT_TRUE(full.has_value()) << c.query;
    const std::string limited =
        std::string(c.query) + " SKIP " + std::to_string(c.skip) + " LIMIT " + std::to_string(c.limit);
    auto head = execute_with_params(g, limited, {});
    ASSERT_TRUE(head.has_value()) << limited;
    std::string expected;
    for (std::size_t i = c.skip; i < c.skip + c.limit && i < full->rows.size(); ++i) {
      expected += full->rows[i].debug_string() + "\n";
    }
    std::string got;
    for (const Record& r : head->rows) got += r.debug_string() + "\n";
    EXPECT_EQ(got, expected) << limited;
  }
}

TEST(TopK, LimitErrorsAfterRowErrors) {
  PropertyGraph g;
  EXPECT_EQ(run(g, "UNWIND [1, 2] AS x RETURN x ORDER BY x LIMIT -1"), run(g, "UNWIND [1, 2] AS x WITH x RETURN x ORDER BY x LIMIT -1"));
  const std::string row_error = run(g, "UNWIND [1, 'a'] AS x RETURN x * 2 AS y ORDER BY y LIMIT -1");
  EXPECT_EQ(row_error, run(g, "UNWIND [1, 'a'] AS x RETURN x * 2 AS y"));
}

// A MATCH streamed into RETURN or WITH answers `v.key` straight from the
// store records of the variables the rest of the query never needs whole
// (EntityRows): each case must answer as with the rows gathered and every
// variable bound whole.
// Keys present, missing (k on every third node, w on a quarter of the
// relationships) and of mixed kinds (v: Integer, Float, NaN, String, Null,
// -0.0). The :G nodes hold grouping keys that are equal as numbers but
// group apart (1 and 1.0, 0.0 and -0.0, [1] and [1.0]) beside lists,
// booleans and missing keys.
PropertyGraph mixed_graph() {
  PropertyGraph g;
  const char* setup[] = {
      "UNWIND range(0, 13) AS i CREATE (n:G {i: i}) "
      "SET n.g = [1, 1.0, 0.0, -0.0, [1], [1.0], true, 'x', 0.0 / 0.0, null, 1, 'x', [1], -0.0][i], "
      "n.h = [1, 'a'][i % 2]",
      "UNWIND range(0, 11) AS i CREATE (n:Q {i: i}) "
      "SET n.k = CASE i % 3 WHEN 0 THEN 'a' WHEN 1 THEN 'b' ELSE null END, "
      "n.v = [1, 2.5, 0.0 / 0.0, 'b', null, -0.0][i % 6]",
      "MATCH (a:Q), (b:Q) WHERE b.i = (a.i + 1) % 12 OR b.i = (a.i * 5) % 12 CREATE (a)-[:R {w: a.i % 4}]->(b)",
      "MATCH (:Q)-[r:R]->(:Q) WHERE r.w = 3 REMOVE r.w",
  };
  for (const char* q : setup) EXPECT_TRUE(execute_with_params(g, q, {}).has_value()) << q;
  return g;
}

TEST(EntityRows, AnswerAsWholeValues) {
  PropertyGraph g = mixed_graph();
  const std::vector<Case> cases = {
      // Only through properties; missing keys, a key no entity has.
      {"MATCH (p:Q)", "RETURN p.i AS i, p.k AS k, p.v AS v, p.nowhere AS none"},
      {"MATCH (a:Q)-[r:R]->(b)", "RETURN a.i AS a, r.w AS w, b.k AS k"},
      // Unused variables.
      {"MATCH (p:Q)", "RETURN 1 AS one"},
      {"MATCH (a:Q)-[r:R]->(b)", "RETURN count(*) + 0 AS c"},
      {"MATCH (a:Q)-[r:R]->(b)-[s:R]->(c)", "RETURN c.i AS c, count(*) AS n"},
      // Whole, and both ways.
      {"MATCH (p:Q)", "RETURN p, p.k AS k"},
      {"MATCH (a:Q)-[r:R]->(b)", "RETURN a.k AS k, b AS b, r.w AS w, type(r) AS t"},
      {"MATCH (p:Q)", "RETURN labels(p) AS l, p.i AS i, id(p) = id(p) AS same"},
      {"MATCH (p:Q)", "RETURN count(p) AS c, collect(p.k) AS ks"},
      // WHERE over Nulls, NaN and mixed kinds.
      {"MATCH (p:Q) WHERE p.v > 1", "RETURN p.i AS i, p.v AS v"},
      {"MATCH (p:Q) WHERE p.v = p.v", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.v < 'c'", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.k IS NULL OR p.v <> 1", "RETURN p.i AS i, p.k AS k"},
      {"MATCH (a:Q)-[r:R]->(b) WHERE r.w >= 2 AND b.k = 'a'", "RETURN a.i AS a, b.i AS b"},
      {"MATCH (p:Q) WHERE p.k + 1 = 2", "RETURN p.i AS i"},
      // Leading comparisons checked on the records before rows are built.
      {"MATCH (p:Q) WHERE 1 < p.v AND p.i <> 3", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.v <> 1 AND p.v >= -1 AND p.k < 'b'", "RETURN p.i AS i, p.v AS v"},
      {"MATCH (p:Q) WHERE p.nowhere IS NULL AND p.i < 3", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.nowhere = 1 OR p.i = 2", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE (p.i >= 3) AND (p.v < 'c' AND p.i < 10)", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.k = 'zz' AND toInteger([p.i]) = 1", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.k = 'a' AND toInteger([p.i]) = 1", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE toInteger([p.i]) = 1 AND p.k = 'zz'", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.nowhere = 1 AND toInteger([p.i]) = 1", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.v = null AND p.i > 1", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.v = 1 AND p.k <> 'b'", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.i > 2.5 AND 'a' = p.k AND 7 >= p.i", "RETURN p.i AS i"},
      // WHEREs made of filters only: decided on the records when each holds.
      {"MATCH (p:Q) WHERE p.i >= 2 AND p.k = 'a'", "RETURN p.i AS i, p.v AS v"},
      {"MATCH (p:Q) WHERE p.v >= 1 AND p.i < 9", "RETURN p.i AS i, p.v AS v"},
      {"MATCH (p:Q) WHERE p.k <> 'b' AND p.nowhere = 2", "RETURN p.i AS i"},
      {"MATCH (p:Q) WHERE p.v = p.v AND p.i > 0", "RETURN p.i AS i"},
      {"MATCH (a:Q)-[r:R]->(b) WHERE a.i < 6 AND r.w >= 1 AND b.k = 'b'", "RETURN a.i AS a, r.w AS w"},
      {"WITH 'b' AS `p.k` MATCH (p:Q) WHERE p.k = 'b'", "RETURN p.i AS i"},
      {"MATCH (a:Q)-[r:R]->(b) WHERE r.w = 2 AND b.i > a.i", "RETURN a.i AS a, b.i AS b"},
      {"MATCH (a:Q)-[r:R]->(b) WHERE b.k = 'b' AND r.nowhere IS NULL", "RETURN a.i AS a, b.i AS b"},
      // ORDER BY ... LIMIT, with ties and mixed keys.
      {"MATCH (p:Q)", "RETURN p.i AS i ORDER BY p.k DESC LIMIT 5"},
      {"MATCH (p:Q)", "RETURN p.i AS i, p.v AS v ORDER BY p.v, p.i DESC LIMIT 7"},
      {"MATCH (p:Q) WHERE p.i >= 2", "RETURN p.k AS k ORDER BY p.i DESC SKIP 2 LIMIT 3"},
      {"MATCH (a:Q)-[r:R]->(b)", "RETURN DISTINCT b.k AS k ORDER BY k LIMIT 2"},
      // Aggregates over the reads, and parts evaluated on a group's first row.
      {"MATCH (p:Q)", "RETURN p.k AS k, count(*) AS c, sum(p.i) AS s, collect(p.v) AS vs, max(p.i) AS m"},
      {"MATCH (p:Q)", "RETURN p.i % 2 AS par, p.i + count(*) AS x"},
      {"MATCH (a:Q)-[r:R]->(b)", "RETURN r.w AS w, count(*) AS c ORDER BY c DESC, w"},
      {"MATCH (p:Q)", "RETURN p.k AS k, count(*) AS c ORDER BY p.k"},
      // Grouping keys read from the records: kinds that group apart, lists
      // among plain values, several keys, aggregates reading the rows.
      {"MATCH (p:G)", "RETURN p.g AS g, count(*) AS c"},
      {"MATCH (p:G)", "RETURN p.h AS h, p.g AS g, count(*) AS c, collect(p.i) AS is"},
      {"MATCH (p:G)", "RETURN p.g AS g, p.nowhere AS none, min(p.i) AS low"},
      {"MATCH (p:G) WHERE p.i > 2", "WITH p.g AS g, count(*) AS c RETURN g, c"},
      {"MATCH (p:G)", "RETURN p.g AS g, p.i % 2 AS odd, count(*) AS c"},
      // Streamed into WITH, then re-bound by a later clause.
      {"MATCH (p:Q)", "WITH p.k AS k, count(*) AS c RETURN k, c"},
      {"MATCH (p:Q)", "WITH p.i AS i MATCH (p:Q) WHERE p.i = i + 1 RETURN i, p.k AS k"},
      {"MATCH (p:Q)", "WITH p.k AS p RETURN p"},
      {"MATCH (p:Q)", "WITH p.i AS i ORDER BY p.i DESC LIMIT 3 RETURN i"},
      // Names shadowed by an alias, a comprehension or a dotted column.
      {"MATCH (p:Q)", "RETURN p.i AS p ORDER BY p.i"},
      {"MATCH (p:Q)", "RETURN [p IN [1, 2] | p * 2] AS l, p.i AS i"},
      {"WITH 5 AS `p.k` MATCH (p:Q)", "RETURN p.k AS k, p.i AS i"},
      {"MATCH (p:Q)", "RETURN p.k AS `p.i`, p.i AS i ORDER BY p.i LIMIT 4"},
      // Patterns and subqueries see the variable.
      {"MATCH (p:Q)", "RETURN p.i AS i, size([(p)-->(x) | x]) AS d"},
      {"MATCH (p:Q) WHERE (p)-->(:Q {k: 'a'})", "RETURN p.i AS i"},
      // Input rows and bound variables.
      {"UNWIND [1, 2] AS x MATCH (p:Q) WHERE p.i = x", "RETURN x, p.k AS k"},
      {"MATCH (n:Q {i: 1}) WITH n MATCH (n)-[r:R]->(m)", "RETURN n.i AS n, r.w AS w, m.i AS m"},
      // Errors.
      {"MATCH (p:Q)", "RETURN p.k + 1 AS bad"},
      {"MATCH (p:Q)", "RETURN p.i AS i SKIP p.i"},
      {"MATCH (p:Q)", "RETURN p.k.x AS bad"},
      {"MATCH (p:Q) WHERE p.k.x = 1", "RETURN p.i AS i"},
  };
  for (const Case& c : cases) {
    const std::string streamed = std::string(c.match) + " " + c.ret;
    const std::string gathered = std::string(c.match) + " WITH * WHERE true " + c.ret;
    EXPECT_EQ(run(g, streamed), run(g, gathered)) << streamed;
  }
}

TEST(EntityRows, FiltersTakeParameters) {
  PropertyGraph g = mixed_graph();
  struct ParamCase {
    const char* match;
    ParameterMap params;
  };
  const std::vector<ParamCase> cases = {
      {"MATCH (p:Q) WHERE p.k = $k AND p.i >= $lo", {{"k", Value::string("a")}, {"lo", Value::integer(3)}}},
      {"MATCH (p:Q) WHERE $lo <= p.v AND p.k = $k", {{"k", Value::string("b")}, {"lo", Value::floating(1.5)}}},
      {"MATCH (p:Q) WHERE p.k = $k AND p.i >= $missing", {{"k", Value::string("a")}}},
      {"MATCH (p:Q) WHERE p.k = $k", {{"k", Value()}}},
  };
  for (const ParamCase& c : cases) {
    const std::string rest = " RETURN p.i AS i ORDER BY p.i DESC LIMIT 2";
    auto text = [&](const std::string& query) {
      auto r = execute_with_params(g, query, c.params);
      if (!r) return r.error().to_string();
      std::string out;
      for (const Record& row : r->rows) out += row.debug_string() + "\n";
      return out;
    };
    const std::string streamed = std::string(c.match) + rest;
    EXPECT_EQ(text(streamed), text(std::string(c.match) + " WITH * WHERE true" + rest)) << streamed;
  }
}

// A deleted entity bound before the MATCH keeps its last values; the thin
// variables of the MATCH read the live store.
TEST(EntityRows, DeletedEntitiesBeforeTheMatchKeepTheirValues) {
  const std::vector<Case> cases = {
      {"MATCH (n:Q {i: 4}) DETACH DELETE n WITH n MATCH (m:Q {i: 5})", "RETURN n.i AS n, m.k AS m"},
      {"MATCH (n:Q {i: 4}) SET n.k = 'z' WITH n MATCH (m:Q) WHERE m.k = 'z'", "RETURN m.i AS m, n.k AS k"},
  };
  for (const Case& c : cases) {
    const std::string streamed = std::string(c.match) + " " + c.ret;
    const std::string gathered = std::string(c.match) + " WITH * WHERE true " + c.ret;
    PropertyGraph first = mixed_graph();
    PropertyGraph second = mixed_graph();
    EXPECT_EQ(run(first, streamed), run(second, gathered)) << streamed;
  }
}

}  // namespace
}  // namespace vyn
