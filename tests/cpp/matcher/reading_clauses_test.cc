/*
 * Runs reading clauses against small graphs and checks the resulting rows, answers or error texts:
 * MATCH and OPTIONAL MATCH, the YIELD of a CALL, and EXISTS subqueries. A Fixture holds the graph
 * and the functions; a test fills the graph first, and the expected texts name nodes and
 * relationships by creation order, so the first node is n1. MATCH tests pass rows from clause to
 * clause through run_matches, YIELD tests hand ready-made rows to apply_yield_with, and EXISTS
 * tests evaluate a RETURN item. Errors travel inside the returned result, so a result is checked
 * before its value is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../planned_registry.h"
#include "matcher_instances.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/clauses/yield.h"
#include "vyn/executor/exists/exists_subquery.h"

namespace vyn {
namespace {

using matcher_test::parse_query;
using matcher_test::records_text;
using matcher_test::TestGraph;
using Rows = std::vector<std::string>;

PropertyMap props(std::initializer_list<std::pair<std::string, PropertyValue>> entries) {
  PropertyMap m;
  // A key listed twice keeps its last value, because insert_or_assign overwrites.
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return m;
}

// The store with the real evaluator.
struct Fixture {
  TestGraph tg;
  FunctionRegistry functions = test_support::planned_registry();
  EvalEnv<PropertyGraph> eval_env() const { return EvalEnv<PropertyGraph>{tg.g, functions}; }

  // Runs the leading MATCH / OPTIONAL MATCH clauses of `query` from one
  // empty row, as the clause loop does.
  QueryResultOr<Records> run_matches(std::string_view query, Scope scope = Scope(), Records rows = single_empty_record()) {
    // The query must outlive the loop, since the clauses are read from it by reference.
    const ast::Query q = parse_query(query);
    const auto env = eval_env();
    for (const ast::Clause& c : q.parts.at(0).clauses) {
      // Stops at the first clause of another kind, so the RETURN 1 that ends the test queries
      // completes the text but is not run.
      if (c.kind() != ast::Clause::Kind::Match && c.kind() != ast::Clause::Kind::OptionalMatch) break;
      // The optional flag decides what becomes of an input row without a match: it comes out once
      // with nulls, or it is dropped.
      auto next = execute_match_with(match_env_of(env), c.match(), scope, c.kind() == ast::Clause::Kind::OptionalMatch,
                                     std::move(rows));
      // Passes a failure on unchanged; the rows behind next may be read only after this check.
      if (!next) return next;
      rows = std::move(*next);
      // Calling front() on an empty vector is undefined, hence the guard. The first output row
      // replaces the top of the scope before the next clause runs; later rows are carried only in
      // the records.
      if (!rows.empty()) scope.reset_top(rows.front());
    }
    return rows;
  }

  // The value of the first RETURN item of `query` in `scope`.
  QueryResultOr<Value> evaluate(std::string_view query, const Scope& scope = Scope()) {
    const ast::Query q = parse_query(query);
    // Takes the last clause to be the RETURN, so the query text has to end in one. The item's
    // alias plays no part in the value.
    const ast::Clause& ret = q.parts.at(0).clauses.back();
    return evaluate_expression(eval_env(), ret.return_().projection.items.items.at(0).expression, scope);
  }
};

TEST(MatchClause, RowsAndNullFilling) {
  Fixture f;
  f.tg.node({"A"}, props({{"name", PropertyValue::string("a1")}}));  // n1
  f.tg.node({"A"}, props({{"name", PropertyValue::string("a2")}}));  // n2
  f.tg.node({"B"});                                                  // n3
  f.tg.rel(1, 3);                                                    // r1
  struct Case {
    const char* query;
    Rows rows;
  };
  // In the first case n1 reaches n3 over r1, while n2 has no relationship and survives with r and
  // b null. The pattern (a)-->(a) needs a self-loop, which no node has; as a is already bound, no
  // name is left to fill. With plain MATCH, b:Missing finds nothing, so both rows of a disappear.
  const Case cases[] = {
      {"MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) RETURN 1", {"a=n1 r=r1 b=n3", "a=n2 r=null b=null"}},
      {"OPTIONAL MATCH p = (x:B)-[r]->(y) RETURN 1", {"p=null x=null r=null y=null"}},
      {"MATCH (a:A) OPTIONAL MATCH (a)-->(a) RETURN 1", {"a=n1", "a=n2"}},
      // A WHERE that rejects every match leaves the filled row; it is not
      // evaluated on that row.
      {"MATCH (a:A) OPTIONAL MATCH (a)-[r]->(b) WHERE b.name = 'none' RETURN 1",
       {"a=n1 r=null b=null", "a=n2 r=null b=null"}},
      {"MATCH (a:A) WHERE a.name = 'a2' RETURN 1", {"a=n2"}},
      {"MATCH (a:A) MATCH (b:Missing) RETURN 1", {}},
      // USING hints change nothing.
      {"MATCH (a:A) USING SCAN a:A RETURN 1", {"a=n1", "a=n2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto rows = f.run_matches(c.query);
    ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
    // Labelled start nodes come in no defined order.
    Rows got = records_text(*rows);
    Rows want = c.rows;
    // Both sides are sorted, so the comparison checks which rows appear and how often, but not
    // their order.
    std::ranges::sort(got);
    std::ranges::sort(want);
    EXPECT_EQ(got, want);
  }
}

TEST(MatchClause, NoInputRowsNoMatching) {
  Fixture f;
  // With a node in the graph the pattern has a candidate, so only the lack of input rows keeps
  // nosuch() from being evaluated.
  f.tg.node();
  auto rows = f.run_matches("MATCH (n {x: nosuch()}) RETURN 1", Scope(), Records{});
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());
}

TEST(MatchClause, WhereKeepsTruthyRows) {
  Fixture f;
  const std::pair<const char*, PropertyValue> values[] = {
      {"zero", PropertyValue::integer(0)},      {"one", PropertyValue::integer(1)},
      {"fzero", PropertyValue::floating(0.0)},  {"nzero", PropertyValue::floating(-0.0)},
      {"nan", PropertyValue::floating(std::nan(""))}, {"empty", PropertyValue::string("")},
      {"text", PropertyValue::string("t")},     {"nolist", PropertyValue::list({})},
      {"list", PropertyValue::list({PropertyValue::integer(0)})},
  };
  // Each node carries its own name next to the tested value, so a failure shows which value was
  // kept or dropped wrongly.
  for (const auto& [name, v] : values) f.tg.node({}, props({{"name", PropertyValue::string(name)}, {"x", v}}));
  // This node has no x at all, so n.x is null and the row must be dropped.
  f.tg.node({}, props({{"name", PropertyValue::string("missing")}}));
  auto rows = f.run_matches("MATCH (n) WHERE n.x RETURN 1");
  ASSERT_TRUE(rows.has_value());
  Rows names;
  for (const Record& r : *rows) names.push_back(r.get("n")->as_node().properties.find("name")->as_string());
  // Zero of either sign, the empty string, the empty list and the missing property are dropped.
  // NaN counts as true, and so does a list whose only element is 0. The names are not sorted here,
  // so the rows must also come in creation order.
  EXPECT_EQ(names, (Rows{"one", "nan", "text", "list"}));
  auto all = f.run_matches("MATCH (n) WHERE n RETURN 1");
  ASSERT_TRUE(all.has_value());
  // A node is true in itself, whatever its properties: nine from the table plus the one without x
  // make 10.
  EXPECT_EQ(all->size(), 10u);
}

TEST(MatchClause, RowsKeepTheMatchersBindingsAndMatchValuesWin) {
  Fixture f;
  f.tg.node();
  f.tg.node();
  f.tg.rel(1, 2);
  auto rows = f.run_matches("MATCH (a)-[r]->(b) RETURN 1");
  ASSERT_TRUE(rows.has_value());
  // The second argument makes the text include the matcher's own double-underscore names, which
  // the other calls leave out. Their place among a, r and b is part of the expectation.
  EXPECT_EQ(records_text(*rows, true),
            Rows{"a=n1 __last_node__=n2 __path_start_node__=n1 __path_relationships__=[r1] r=r1 b=n2"});
  // A name the input row binds keeps its position and takes the match's value.
  Record input;
  input.insert("b", Value::integer(7));
  input.insert("x", Value::integer(1));
  // The scope is empty here; b reaches the matcher through the input record alone.
  auto merged = f.run_matches("MATCH (b) RETURN 1", Scope(), Records{input});
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(records_text(*merged), (Rows{}));  // b bound to an Integer: no start node
  Record second;
  second.insert("x", Value::integer(1));
  auto fresh = f.run_matches("MATCH (b)-->(c) RETURN 1", Scope(), Records{second});
  ASSERT_TRUE(fresh.has_value());
  // Here b is free, so the match binds it. The input's x stays in front and the new names follow
  // in pattern order.
  EXPECT_EQ(records_text(*fresh), (Rows{"x=1 b=n1 c=n2"}));
}

TEST(MatchClause, AnErrorEndsTheClause) {
  Fixture f;
  f.tg.node({}, props({{"x", PropertyValue::integer(1)}}));
  f.tg.node({}, props({{"x", PropertyValue::integer(0)}}));
  // The node with x = 1 passes through ELSE, the one with x = 0 calls the unknown function. The
  // whole clause must then fail, without returning the row that passed.
  auto rows = f.run_matches("MATCH (n) WHERE CASE WHEN n.x = 0 THEN nosuch() ELSE true END RETURN 1");
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().to_string(), "Unknown function: nosuch");
}

TEST(YieldClause, ProjectionRenamingAndWhere) {
  Fixture f;
  // These rows stand for the procedure's output. The CALL in each query is only parsed, so its
  // name has no influence on the result.
  Records procedure_rows;
  for (const char* label : {"Apple", "Banana", "Avocado"}) {
    Record r;
    r.insert("label", Value::string(label));
    r.insert("extra", Value::integer(1));
    procedure_rows.push_back(r);
  }
  struct Case {
    const char* query;
    Rows rows;
    // Null means that the query must succeed; cases that expect rows leave it out.
    const char* error = nullptr;
  };
  // When two items take the same name the later one wins, so label AS x, extra AS x leaves x=1.
  // WHERE sees the renamed columns. Unlike the WHERE of MATCH, it keeps a row only for a true
  // boolean: WHERE 1 drops all three rows here, while a MATCH keeps a node whose x is 1. An
  // unknown name is an error both as an item and in WHERE.
  const Case cases[] = {
      {"CALL db.labels() YIELD * RETURN 1",
       {"label=\"Apple\" extra=1", "label=\"Banana\" extra=1", "label=\"Avocado\" extra=1"}},
      {"CALL db.labels() YIELD label AS name RETURN 1", {"name=\"Apple\"", "name=\"Banana\"", "name=\"Avocado\""}},
      {"CALL db.labels() YIELD label AS x, extra AS x RETURN 1", {"x=1", "x=1", "x=1"}},
      {"CALL db.labels() YIELD label AS l WHERE l STARTS WITH 'A' RETURN 1", {"l=\"Apple\"", "l=\"Avocado\""}},
      {"CALL db.labels() YIELD label WHERE 1 RETURN 1", {}},
      {"CALL db.labels() YIELD label WHERE null RETURN 1", {}},
      {"CALL db.labels() YIELD label WHERE true RETURN 1", {"label=\"Apple\"", "label=\"Banana\"", "label=\"Avocado\""}},
      {"CALL db.labels() YIELD nothing RETURN 1", {}, "Variable not found: nothing"},
      {"CALL db.labels() YIELD label WHERE missing RETURN 1", {}, "Variable not found: missing"},
  };
  const auto env = f.eval_env();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ast::Query q = parse_query(c.query);
    // Refers into q, which therefore has to live until the rows are compared. Dereferencing
    // yield_items requires that the query has a YIELD.
    const ast::YieldClause& y = *q.parts.at(0).clauses.at(0).call().yield_items;
    auto rows = apply_yield_with(match_env_of(env), procedure_rows, y, Scope());
    if (c.error) {
      ASSERT_FALSE(rows.has_value());
      EXPECT_EQ(rows.error().to_string(), c.error);
      // A failed result holds no rows, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(rows.has_value()) << rows.error().to_string();
    // Compared unsorted: YIELD keeps the order of the procedure's rows.
    EXPECT_EQ(records_text(*rows), c.rows);
  }
  // No procedure rows: nothing is checked or evaluated.
  const ast::Query q = parse_query("CALL db.labels() YIELD nothing WHERE 1/0 RETURN 1");
  // With a row present, the unknown name alone would be an error, as the table above shows; with
  // none the result is empty and successful.
  auto none = apply_yield_with(match_env_of(env), Records{}, *q.parts.at(0).clauses.at(0).call().yield_items, Scope());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(ExistsSubquery, Answers) {
  Fixture f;
  f.tg.node({"Person"}, props({{"name", PropertyValue::string("ann")}, {"age", PropertyValue::integer(40)}}));  // n1
  f.tg.node({"Person"}, props({{"name", PropertyValue::string("bob")}, {"age", PropertyValue::integer(20)}}));  // n2
  f.tg.node({"Car"});                                                                                           // n3
  // The only relationship: ann (n1) owns the car (n3) and bob (n2) owns nothing, so the same
  // pattern answers true for one and false for the other.
  f.tg.rel(1, 3, "OWNS");
  const Value ann(make_node_value(f.tg.g, *f.tg.g.get_node(1)));
  const Value bob(make_node_value(f.tg.g, *f.tg.g.get_node(2)));
  struct Case {
    const char* expression;
    // A null pointer leaves p unbound, which is not the same as binding it to a null value.
    const Value* p;  // the caller's p, or none
    const char* answer;  // "true", "false" or the error text
  };
  // Some answers depend on the data. After WITH 1 AS one, p is free again and matches ann, so the
  // answer is true although the caller's p is bob. The two Person nodes share one label list, so
  // DISTINCT leaves one row and SKIP 1 removes it; their names differ, so there SKIP 1 leaves a
  // row. Clauses after RETURN are not reached, hence the CREATE there is not refused. In a UNION
  // the second part is still run when the first already has a row, so its DELETE is refused.
  const Case cases[] = {
      {"EXISTS { (p)-[:OWNS]->(:Car) }", &ann, "true"},
      {"EXISTS { (p)-[:OWNS]->(:Car) }", &bob, "false"},
      {"EXISTS { (p)-[:OWNS]->(c) WHERE c:Car }", &ann, "true"},
      // A part without RETURN yields its rows.
      {"EXISTS { MATCH (p)-[:OWNS]->(:Car) }", &ann, "true"},
      {"EXISTS { MATCH (p)-[:OWNS]->(:Car) }", &bob, "false"},
      {"EXISTS { MATCH (n) WHERE n.age > 30 }", nullptr, "true"},
      {"EXISTS { MATCH (n) WHERE n.age > 50 RETURN n }", nullptr, "false"},
      {"EXISTS { MATCH (p)-[:OWNS]->(:Car) RETURN p }", &ann, "true"},
      // The WHERE of MATCH inside EXISTS keeps a row as the main loop's does.
      {"EXISTS { MATCH (n:Person) WHERE n.age RETURN n }", nullptr, "true"},
      {"EXISTS { MATCH (a:Missing) RETURN a UNION MATCH (b:Car) RETURN b }", nullptr, "true"},
      {"EXISTS { MATCH (a:Missing) RETURN a UNION ALL MATCH (b:Missing) RETURN b }", nullptr, "false"},
      // OPTIONAL MATCH without a match passes the row on, with Nulls.
      {"EXISTS { MATCH (n:Car) OPTIONAL MATCH (n)-->(m) RETURN n }", nullptr, "true"},
      {"EXISTS { MATCH (n:Car) OPTIONAL MATCH (n)-->(m) WITH m WHERE m IS NULL RETURN m }", nullptr, "true"},
      // A MATCH that receives no rows gives none.
      {"EXISTS { WITH 1 AS one WHERE one = 2 MATCH (c:Car) RETURN c }", nullptr, "false"},
      // After a WITH the caller's row variables are gone from the scope.
      {"EXISTS { WITH 1 AS one MATCH (p)-[:OWNS]->(c) RETURN c }", &bob, "true"},
      {"EXISTS { RETURN 1 MATCH (n:Missing) }", nullptr, "true"},
      {"EXISTS { MATCH (n) RETURN n CREATE (m) }", nullptr, "true"},
      // Mutating clauses are refused when reached, whatever the rows.
      {"EXISTS { MATCH (n:Missing) SET n.x = 1 RETURN n }", nullptr,
       "Internal error: Mutating clause in read-only EXISTS subquery"},
      {"EXISTS { CREATE (n) }", nullptr, "Internal error: Mutating clause in read-only EXISTS subquery"},
      {"EXISTS { MATCH (a:Car) RETURN a UNION MATCH (n) DELETE n }", nullptr,
       "Internal error: Mutating clause in read-only EXISTS subquery"},
      // FOREACH and CALL are passed over; UNWIND gives a row per element.
      {"EXISTS { MATCH (n:Car) FOREACH (x IN [1] | CREATE (:T)) RETURN n }", nullptr, "true"},
      {"EXISTS { UNWIND [1, 2] AS x RETURN x }", nullptr, "true"},
      {"EXISTS { UNWIND [] AS x RETURN x }", nullptr, "false"},
      // An aggregating RETURN gives its row, over no rows too.
      {"EXISTS { MATCH (n) RETURN count(*) }", nullptr, "true"},
      {"EXISTS { MATCH (n:Missing) RETURN count(*) }", nullptr, "true"},
      {"EXISTS { MATCH (n:Missing) RETURN n.name AS name, count(*) }", nullptr, "false"},
      // DISTINCT, SKIP and LIMIT keep the rows they keep in a query.
      {"EXISTS { MATCH (n:Person) WITH DISTINCT n.name AS name SKIP 5 LIMIT 0 RETURN name }", nullptr, "false"},
      {"EXISTS { MATCH (n:Person) WITH DISTINCT n.name AS name SKIP 1 RETURN name }", nullptr, "true"},
      {"EXISTS { MATCH (n:Person) RETURN DISTINCT labels(n) AS l SKIP 1 }", nullptr, "false"},
      {"EXISTS { MATCH (n:Person) RETURN n ORDER BY n.age LIMIT 0 }", nullptr, "false"},
      // The caller's row is seen up to the first WITH and in its WHERE.
      {"EXISTS { MATCH (c:Car) WITH c WHERE p.age > 30 RETURN c }", &ann, "true"},
      {"EXISTS { MATCH (c:Car) WITH c WHERE p.age > 30 RETURN c }", &bob, "false"},
      {"EXISTS { MATCH (n:Person) WITH n WHERE n.age > 30 RETURN n }", nullptr, "true"},
      {"EXISTS { MATCH (n:Person) WITH n WHERE n.age > 50 RETURN n }", nullptr, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Scope scope;
    // Binds p as an outer variable, so the subquery's pattern starts from that node instead of
    // searching for one.
    if (c.p) scope.bind("p", *c.p);
    auto v = f.evaluate(std::string("RETURN ") + c.expression + " AS x", scope);
    // Folds boolean, other value and error into one text, so that a single column of the table can
    // state the expected outcome.
    const std::string got = v ? (v->is_bool() ? (v->as_bool() ? "true" : "false") : v->debug_string())
                              : v.error().to_string();
    EXPECT_EQ(got, c.answer);
  }
}

TEST(ExistsSubquery, AggregatingWith) {
  Fixture f;
  f.tg.node({"P"}, props({{"age", PropertyValue::integer(30)}, {"team", PropertyValue::string("x")}}));
  f.tg.node({"P"}, props({{"age", PropertyValue::integer(40)}, {"team", PropertyValue::string("x")}}));
  f.tg.node({"P"}, props({{"age", PropertyValue::integer(50)}, {"team", PropertyValue::string("y")}}));
  // The two maps hold equal entries in opposite order, to show that order counts when values are
  // told apart.
  const PropertyValue ab = PropertyValue::map({{"a", PropertyValue::integer(1)}, {"b", PropertyValue::integer(2)}});
  const PropertyValue ba = PropertyValue::map({{"b", PropertyValue::integer(2)}, {"a", PropertyValue::integer(1)}});
  // The three Q nodes have v = 1, 1.0, 1 and m = ab, ba, ab. Grouping by v gives counts of 2 and
  // 1, and both DISTINCT checks end with two values.
  f.tg.node({"Q"}, props({{"v", PropertyValue::integer(1)}, {"m", ab}}));
  f.tg.node({"Q"}, props({{"v", PropertyValue::floating(1.0)}, {"m", ba}}));
  f.tg.node({"Q"}, props({{"v", PropertyValue::integer(1)}, {"m", ab}}));
  struct Case {
    const char* expression;
    const char* answer;
  };
  // The numbers follow from ages 30, 40 and 50 in teams x, x and y: sum 120, average 40, spread
  // 20, and a group of two for x. For percentileCont at 0.25 the position is 0.25 * 2 = 0.5,
  // halfway between 30 and 40, so 35. For stdevp the squares 100 + 0 + 100 over 3 give a root of
  // about 8.165. Over no rows a lone count still yields a row with 0, but with a grouping key
  // there is no group and so no row.
  const Case cases[] = {
      // Only aggregates over no rows: one row.
      {"EXISTS { MATCH (x:Missing) WITH count(x) AS c RETURN c }", "true"},
      {"EXISTS { MATCH (x:Missing) WITH count(x) AS c WHERE c > 0 RETURN c }", "false"},
      {"EXISTS { MATCH (x:Missing) WITH x.team AS t, count(x) AS c RETURN c }", "false"},
      {"EXISTS { WITH count(*) AS c WHERE c = 1 RETURN c }", "true"},
      {"EXISTS { MATCH (p:P) WITH count(*) AS c WHERE c = 3 RETURN c }", "true"},
      {"EXISTS { MATCH (p:P) WITH p.team AS t, count(*) AS c WHERE c = 2 RETURN t }", "true"},
      {"EXISTS { MATCH (p:P) WITH p.team AS t, count(*) AS c WHERE c = 3 RETURN t }", "false"},
      {"EXISTS { MATCH (p:P) WITH sum(p.age) AS s WHERE s = 120 RETURN s }", "true"},
      {"EXISTS { MATCH (p:P) WITH avg(p.age) AS a WHERE a = 40.0 RETURN a }", "true"},
      {"EXISTS { MATCH (p:P) WITH max(p.age) AS m, min(p.age) AS n WHERE m - n = 20 RETURN m }", "true"},
      {"EXISTS { MATCH (p:P) WITH collect(DISTINCT p.team) AS t WHERE t[1] IS NOT NULL AND t[2] IS NULL RETURN t }", "true"},
      {"EXISTS { MATCH (p:P) WITH count(DISTINCT p.team) AS t WHERE t = 2 RETURN t }", "true"},
      // Groups and DISTINCT follow value texts: 1 and 1.0 differ, so do maps in another order.
      {"EXISTS { MATCH (q:Q) WITH q.v AS v, count(*) AS c WHERE c = 2 RETURN v }", "true"},
      {"EXISTS { MATCH (q:Q) WITH count(DISTINCT q.v) AS c WHERE c = 2 RETURN c }", "true"},
      {"EXISTS { MATCH (q:Q) WITH collect(DISTINCT q.m) AS l WHERE size(l) = 2 RETURN l }", "true"},
      {"EXISTS { MATCH (p:P) WITH percentileDisc(p.age, 0.5) AS m WHERE m = 40.0 RETURN m }", "true"},
      {"EXISTS { MATCH (p:P) WITH percentileCont(p.age, 0.25) AS m WHERE m = 35.0 RETURN m }", "true"},
      {"EXISTS { MATCH (p:P) WITH stdevp(p.age) AS s WHERE s > 8.1 AND s < 8.2 RETURN s }", "true"},
      {"EXISTS { MATCH (p:P) WITH sum(p.team) AS s RETURN s }", "Type error: sum() requires numeric values, got STRING"},
      {"EXISTS { MATCH (p:P) WITH percentileCont(p.age) AS m RETURN m }",
       "Invalid argument: percentileCont requires a percentile argument"},
      // An aggregate inside an expression is folded as in a query.
      {"EXISTS { MATCH (p:P) WITH count(p) + 1 AS c WHERE c = 4 RETURN c }", "true"},
      {"EXISTS { MATCH (x:Missing) WITH count(x) + 1 AS c WHERE c = 1 RETURN c }", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // No scope is passed, so p in these patterns is always a new variable of the subquery.
    auto v = f.evaluate(std::string("RETURN ") + c.expression + " AS x");
    const std::string got = v ? (v->is_bool() ? (v->as_bool() ? "true" : "false") : v->debug_string())
                              : v.error().to_string();
    EXPECT_EQ(got, c.answer);
  }
}

}  // namespace
}  // namespace vyn

namespace vyn {
namespace {

TEST(ExistsSubquery, DeeplyNestedSubqueriesNeverOverflowTheStack) {
  Fixture f;
  // One node gives every level a row, so its WHERE is evaluated and the nesting is really entered;
  // on an empty graph the outermost MATCH would end it.
  f.tg.node();
  for (int depth : {10, 300, 3000}) {
    SCOPED_TRACE(depth);
    std::string text = "RETURN ";
    // Depth 2 builds EXISTS { MATCH (n) WHERE EXISTS { MATCH (n) WHERE true RETURN n } RETURN n }.
    for (int i = 0; i < depth; ++i) text += "EXISTS { MATCH (n) WHERE ";
    text += "true";
    for (int i = 0; i < depth; ++i) text += " RETURN n }";
    text += " AS x";
    auto statements = ast::parse_statements(text);
    if (!statements) continue;  // the parser's own nesting limit
    // The expression below is reached through this reference, so statements has to stay alive
    // until the evaluation is done.
    const ast::Query& q = std::get<ast::Query>(statements->front().node);
    auto v = evaluate_expression(f.eval_env(), q.parts[0].clauses[0].return_().projection.items.items[0].expression,
                                 Scope());
    // An error is accepted as well as a value. What matters is that evaluation returns at all.
    if (v) {
      EXPECT_TRUE(v->is_bool());
    }
  }
}

}  // namespace
}  // namespace vyn
