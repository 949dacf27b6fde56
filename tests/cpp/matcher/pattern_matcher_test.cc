#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "matcher_instances.h"

namespace vyn {
namespace {

using matcher_test::parse_pattern;
using matcher_test::records_text;
using matcher_test::TestEnv;
using matcher_test::TestGraph;

using Rows = std::vector<std::string>;

PropertyMap props(std::initializer_list<std::pair<std::string, PropertyValue>> entries) {
  PropertyMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return m;
}

struct Case {
  const char* pattern;
  Rows rows;                  // expected records (hidden names left out)
  const char* error = nullptr;  // expected error text instead
};

void run_cases(const TestGraph& tg, const std::vector<Case>& cases, const Scope& scope = Scope()) {
  TestEnv env{&tg.g};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto result = match_pattern_with(env, parse_pattern(c.pattern), scope);
    if (c.error != nullptr) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().to_string(), c.error);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(records_text(*result), c.rows);
  }
}

// n1, n2; r1: n1->n2, r2: n1->n1 (self-loop), r3: n2->n1.
TEST(PatternMatcher, OneHopInEachDirectionWithSelfLoops) {
  TestGraph tg;
  tg.node();
  tg.node();
  tg.rel(1, 2);
  tg.rel(1, 1);
  tg.rel(2, 1);
  run_cases(tg, {
                    // Adjacency is newest first.
                    {"(x)-[r]->(y)", {"x=n1 r=r2 y=n1", "x=n1 r=r1 y=n2", "x=n2 r=r3 y=n1"}},
                    {"(x)<-[r]-(y)", {"x=n1 r=r3 y=n2", "x=n1 r=r2 y=n1", "x=n2 r=r1 y=n1"}},
                    // Both: the out-list, then the in-list entries not listed yet.
                    {"(x)-[r]-(y)",
                     {"x=n1 r=r2 y=n1", "x=n1 r=r1 y=n2", "x=n1 r=r3 y=n2", "x=n2 r=r3 y=n1", "x=n2 r=r1 y=n1"}},
                    // An end variable equal to the start variable keeps only self-loops.
                    {"(x)-[r]->(x)", {"x=n1 r=r2"}},
                    {"(x)-[r:T]->(y:Missing)", {}},
                    {"(x)-[r:t]->(y)", {}},
                    {"(x)-[r:U|T]->(y {})", {"x=n1 r=r2 y=n1", "x=n1 r=r1 y=n2", "x=n2 r=r3 y=n1"}},
                    // A relationship is used once per chain.
                    {"(a)-[r1]->(b)-[r2]->(c)",
                     {"a=n1 r1=r2 b=n1 r2=r1 c=n2", "a=n1 r1=r1 b=n2 r2=r3 c=n1", "a=n2 r1=r3 b=n1 r2=r2 c=n1",
                      "a=n2 r1=r3 b=n1 r2=r1 c=n2"}},
                    {"(a)-[r]->(b)-[r]->(c)", {}},
                });
}

TEST(PatternMatcher, HiddenBindingsAndColumnOrder) {
  TestGraph tg;
  tg.node();
  tg.node();
  tg.rel(1, 2);
  TestEnv env{&tg.g};
  auto result = match_pattern_with(env, parse_pattern("(a)-[r]->(b)"), Scope());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(records_text(*result, true),
            Rows{"a=n1 __last_node__=n2 __path_start_node__=n1 __path_relationships__=[r1] r=r1 b=n2"});
  auto anonymous = match_pattern_with(env, parse_pattern("()"), Scope());
  ASSERT_TRUE(anonymous.has_value());
  EXPECT_EQ(records_text(*anonymous, true),
            (Rows{"__last_node__=n1 __path_start_node__=n1", "__last_node__=n2 __path_start_node__=n2"}));
}

TEST(PatternMatcher, SingleRelationshipCannotServeTwoUndirectedSteps) {
  TestGraph tg;
  tg.node();
  tg.node();
  tg.rel(1, 2);
  run_cases(tg, {{"(a)-[r1]-(b)-[r2]-(c)", {}}, {"()-[r1]->(), ()-[r2]->()", {"r1=r1 r2=r1"}}});
}

// s=n1 (label S), a=n2, b=n3, c=n4; r1: s->a, r2: s->b, r3: a->c.
TEST(PatternMatcher, VariableLengthBoundsAndOrder) {
  TestGraph tg;
  tg.node({"S"});
  tg.node();
  tg.node();
  tg.node();
  tg.rel(1, 2);
  tg.rel(1, 3);
  tg.rel(2, 4);
  run_cases(tg, {
                    // Depth first, a path before its extensions, last candidate
                    // (the oldest relationship) first.
                    {"(s:S)-[rs*1..2]->(x)", {"s=n1 rs=[r1] x=n2", "s=n1 rs=[r1 r3] x=n4", "s=n1 rs=[r2] x=n3"}},
                    {"(s:S)-[rs*]->(x)", {"s=n1 rs=[r1] x=n2", "s=n1 rs=[r1 r3] x=n4", "s=n1 rs=[r2] x=n3"}},
                    {"(s:S)-[rs*0..]->(x)",
                     {"s=n1 rs=[] x=n1", "s=n1 rs=[r1] x=n2", "s=n1 rs=[r1 r3] x=n4", "s=n1 rs=[r2] x=n3"}},
                    {"(s:S)-[rs*0]->(x)", {"s=n1 rs=[] x=n1"}},
                    {"(s:S)-[rs*3..1]->(x)", {}},
                    {"(s:S)-[rs*..0]->(x)", {}},
                    {"(s:S)-[rs*1]->(x)", {"s=n1 rs=[r1] x=n2", "s=n1 rs=[r2] x=n3"}},
                    {"(s:S)-[rs*2]->(x)", {"s=n1 rs=[r1 r3] x=n4"}},
                    // Only the end node is tested against the end pattern.
                    {"(s:S)-[rs*0..2]->(x:S)", {"s=n1 rs=[] x=n1"}},
                    {"(x)<-[rs*2..]-(s)", {"x=n4 rs=[r3 r1] s=n1"}},
                });
}

// x=n1, y=n2; r1: x->y, r2: y->x.
TEST(PatternMatcher, VariableLengthOnATwoNodeCycle) {
  TestGraph tg;
  tg.node({"X"});
  tg.node();
  tg.rel(1, 2);
  tg.rel(2, 1);
  run_cases(tg, {
                    {"(a:X)-[rs*]->(b)", {"a=n1 rs=[r1] b=n2", "a=n1 rs=[r1 r2] b=n1"}},
                    // Both: [r1 r2] is [r2 r1] reversed with the same ends.
                    {"(a:X)-[rs*]-(b)", {"a=n1 rs=[r2] b=n2", "a=n1 rs=[r2 r1] b=n1", "a=n1 rs=[r1] b=n2"}},
                    // The relationships of the variable-length step stay on the chain:
                    // the later step may not take r1 again.
                    {"(a:X)-->(b)-[*1]->(c)-->(d)", {}},
                    {"p = (a:X)-->(b)-[*1]->(c)", {"a=n1 b=n2 c=n1 p=<n1 r1 n2 r2 n1>"}},
                });
}

// a=n1, b=n2, c=n3; r1: a->b, r2: b->c, r3: c->a.
TEST(PatternMatcher, UndirectedVariableLengthOnATriangle) {
  TestGraph tg;
  tg.node({"A"});
  tg.node();
  tg.node();
  tg.rel(1, 2);
  tg.rel(2, 3);
  tg.rel(3, 1);
  run_cases(tg, {{"(a:A)-[p*]-(x)",
                  {"a=n1 p=[r3] x=n3", "a=n1 p=[r3 r2] x=n2", "a=n1 p=[r3 r2 r1] x=n1", "a=n1 p=[r1] x=n2",
                   "a=n1 p=[r1 r2] x=n3"}},
                 {"(a:A)-[p*3]->(x)", {"a=n1 p=[r1 r2 r3] x=n1"}}});
}

TEST(PatternMatcher, PathVariables) {
  TestGraph tg;
  tg.node({"A"});
  tg.node();
  tg.node();
  tg.rel(1, 2);
  tg.rel(2, 3);
  tg.rel(1, 1);
  run_cases(tg, {
                    // The path variable is bound last; paths follow the matched
                    // direction and include anonymous nodes.
                    {"p = (a:A)", {"a=n1 p=<n1>"}},
                    {"p = (a:A)-[*0..1]->(b)", {"a=n1 b=n1 p=<n1>", "a=n1 b=n2 p=<n1 r1 n2>", "a=n1 b=n1 p=<n1 r3 n1>"}},
                    {"p = (a:A)-->()-->(c)", {"a=n1 c=n2 p=<n1 r3 n1 r1 n2>", "a=n1 c=n3 p=<n1 r1 n2 r2 n3>"}},
                    {"p = (b)<-[r]-(a:A)", {"b=n1 r=r3 a=n1 p=<n1 r3 n1>", "b=n2 r=r1 a=n1 p=<n2 r1 n1>"}},
                });
}

TEST(PatternMatcher, JoinsArePairsAgreeingOnSharedVariables) {
  TestGraph tg;
  tg.node({"P"});  // n1
  tg.node({"P"});  // n2
  tg.node({"C"});  // n3
  tg.node({"C"});  // n4
  tg.rel(1, 2, "KNOWS");
  tg.rel(2, 3, "LIVES");
  tg.rel(1, 4, "LIVES");
  run_cases(tg, {
                    {"(a), (b)",
                     {"a=n1 b=n1", "a=n1 b=n2", "a=n1 b=n3", "a=n1 b=n4", "a=n2 b=n1", "a=n2 b=n2", "a=n2 b=n3",
                      "a=n2 b=n4", "a=n3 b=n1", "a=n3 b=n2", "a=n3 b=n3", "a=n3 b=n4", "a=n4 b=n1", "a=n4 b=n2",
                      "a=n4 b=n3", "a=n4 b=n4"}},
                    {"(a)-[:KNOWS]->(b), (b)-[:LIVES]->(c)", {"a=n1 b=n2 c=n3"}},
                    {"(a)-[:KNOWS]->(b), (a)-[:LIVES]->(c)", {"a=n1 b=n2 c=n4"}},
                    {"(a:P)-[:KNOWS]->(b:C), (c:C)", {}},
                });
}

TEST(PatternMatcher, JoinNeverComparesDoubleUnderscoreNames) {
  TestGraph tg;
  tg.node({"P"});
  tg.node({"P"});
  tg.node({"C"});
  TestEnv env{&tg.g};
  auto r = match_pattern_with(env, parse_pattern("(__n:P), (__n:C)"), Scope());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  for (const Record& rec : *r) EXPECT_EQ(rec.get("__n")->as_node().id, 3u);
}

TEST(PatternMatcher, PartWithoutMatches) {
  TestGraph tg;
  tg.node({"A"});
  TestEnv env{&tg.g};
  auto run = [&](const char* p) {
    auto r = match_pattern_with(env, parse_pattern(p), Scope());
    EXPECT_TRUE(r.has_value());
    return r ? records_text(*r, true) : Rows{"error"};
  };
  // A match binds every part: one part without matches leaves none.
  EXPECT_EQ(run("(a:B)"), Rows{});
  EXPECT_EQ(run("(b:B), (a:A)"), Rows{});
  EXPECT_EQ(run("(a:A), (b:B)"), Rows{});
  EXPECT_EQ(run("(a:A)-->(b), (c:B)"), Rows{});
  // The match stops at its first empty part: the second part's error never
  // arises.
  auto stopped = match_pattern_with(env, parse_pattern("(b:B), (a {x: 1/0})"), Scope());
  ASSERT_TRUE(stopped.has_value());
  EXPECT_TRUE(stopped->empty());
}

TEST(PatternMatcher, PropertyConditions) {
  TestGraph tg;
  tg.node({}, props({{"x", PropertyValue::floating(1.0)}}));               // n1
  tg.node({}, props({{"x", PropertyValue::integer(2)}, {"y", PropertyValue::string("s")}}));  // n2
  tg.node();                                                                  // n3
  tg.rel(1, 2, "T", props({{"w", PropertyValue::integer(1)}}));              // r1
  tg.rel(2, 3, "T", props({{"w", PropertyValue::integer(2)}}));              // r2
  run_cases(tg, {
                    {"(n {x: 1})", {"n=n1"}},
                    {"(n {x: 1.5})", {}},
                    {"(n {x: null})", {"n=n3"}},
                    {"(n {x: 2, y: 's'})", {"n=n2"}},
                    {"(n {y: '1'})", {}},
                    {"(a)-[r {w: 1.0}]->(b)", {"a=n1 r=r1 b=n2"}},
                    {"(a)-[r {v: null}]->(b)", {"a=n1 r=r1 b=n2", "a=n2 r=r2 b=n3"}},
                    // The property map applies to every hop of a variable-length step.
                    {"(a {x: 1})-[r* {w: 1}]->(b)", {"a=n1 r=[r1] b=n2"}},
                    // A failing expression fails only when a candidate reaches it.
                    {"(n {x: 2, y: 1/0})", {}, "Division by zero"},
                    {"(n {x: 5, y: 1/0})", {}},
                    {"(a)-[r:U {w: 1/0}]->(b)", {}},
                    {"(a)-[r {w: 1/0}]->(b)", {}, "Division by zero"},
                });
}

TEST(PatternMatcher, ParameterPropertyMaps) {
  TestGraph tg;
  tg.node({}, props({{"x", PropertyValue::integer(1)}}));  // n1
  tg.node({}, props({{"x", PropertyValue::integer(2)}}));  // n2
  tg.rel(1, 2, "T", props({{"w", PropertyValue::integer(1)}}));
  tg.rel(2, 1, "T", props({{"w", PropertyValue::integer(2)}}));
  ParameterMap params;
  params["p"] = Value::map(ValueMap{{"x", Value::integer(2)}});
  params["w"] = Value::map(ValueMap{{"w", Value::integer(1)}});
  params["empty"] = Value::map(ValueMap{});
  params["list"] = Value::list({Value::integer(1)});
  params["two"] = Value::integer(2);
  run_cases(tg,
            {
                {"(n $p)", {"n=n2"}},
                {"(n $empty)", {"n=n1", "n=n2"}},
                {"(n {x: $two})", {"n=n2"}},
                // A missing or non-map parameter never means "no condition".
                {"(n $missing)", {}, "Variable not found: parameter $missing"},
                {"(n $list)", {}, "Type error: Property map parameter $list must be a map, got LIST"},
                {"(a)-[r $two]->(b)", {}, "Type error: Property map parameter $two must be a map, got INTEGER"},
                {"(a)-[r $w]->(b)", {"a=n1 r=r1 b=n2"}},
                // ... also on every hop of a variable-length step.
                {"(a {x: 1})-[r* $w]->(b)", {"a=n1 r=[r1] b=n2"}},
                {"(a {x: 1})-[r*]->(b)", {"a=n1 r=[r1] b=n2", "a=n1 r=[r1 r2] b=n1"}},
            },
            Scope(std::move(params)));
}

TEST(PatternMatcher, VariablesBoundInTheScope) {
  TestGraph tg;
  tg.node({"A"});  // n1
  tg.node();       // n2
  tg.node();       // n3
  tg.rel(1, 2);    // r1
  tg.rel(1, 3);    // r2
  tg.rel(2, 3);    // r3
  TestEnv env{&tg.g};
  const Value n1(make_node_value(tg.g, *tg.g.get_node(1)));
  const Value n3(make_node_value(tg.g, *tg.g.get_node(3)));
  const Value r1(make_relationship_value(tg.g, *tg.g.get_relationship(1)));
  const Value r2(make_relationship_value(tg.g, *tg.g.get_relationship(2)));
  const Value r3(make_relationship_value(tg.g, *tg.g.get_relationship(3)));
  struct Bound {
    const char* pattern;
    std::vector<std::pair<std::string, Value>> bindings;
    Rows rows;
  };
  const std::vector<Bound> cases = {
      // A bound start node is the only candidate; its record holds it alone.
      {"(a)-->(b)", {{"a", n1}}, {"a=n1 b=n3", "a=n1 b=n2"}},
      {"(a:Missing)", {{"a", n1}}, {}},
      {"(a)", {{"a", Value()}}, {}},
      {"(a)", {{"a", Value::integer(1)}}, {}},
      // A bound relationship or end node restricts a one-hop step.
      {"(a)-[r]->(b)", {{"r", r1}}, {"a=n1 r=r1 b=n2"}},
      {"(a)-[r]->(b)", {{"r", Value()}}, {"a=n1 r=r2 b=n3", "a=n1 r=r1 b=n2", "a=n2 r=r3 b=n3"}},
      {"(a)-[r]->(b)", {{"b", n3}}, {"a=n1 r=r2 b=n3", "a=n2 r=r3 b=n3"}},
      {"(a)-[*]->(b)", {{"b", n3}}, {"a=n1 b=n3", "a=n1 b=n3", "a=n2 b=n3"}},
      // A relationship list is walked instead of searched.
      {"(a)-[rs*]->(b)", {{"rs", Value::list({r1, r3})}}, {"a=n1 rs=[r1 r3] b=n3"}},
      {"(a)-[rs*5]->(b:Missing)", {{"rs", Value::list({r1})}}, {}},
      {"(a)<-[rs*]-(b)", {{"rs", Value::list({r3, r1})}}, {"a=n3 rs=[r3 r1] b=n1"}},
      // ... and an end variable already bound is compared, not rebound.
      {"(a)-[rs*]->(b)", {{"rs", Value::list({r1, r3})}, {"b", n1}}, {}},
      {"(a)-[rs*]->(b)", {{"rs", Value::list({r1, r3})}, {"b", n3}}, {"a=n1 rs=[r1 r3] b=n3"}},
      // Relationships bound to later steps are not taken by a variable-length step.
      {"(a:A)-[*]->(b)-[r]->(c)", {{"r", r3}}, {"a=n1 b=n2 r=r3 c=n3"}},
      {"(a:A)-[rs*]->(b)-[r]->(c)", {{"r", r2}}, {}},
  };
  for (const Bound& c : cases) {
    SCOPED_TRACE(c.pattern);
    Scope scope;
    for (const auto& [k, v] : c.bindings) scope.bind(k, v);
    auto result = match_pattern_with(env, parse_pattern(c.pattern), scope);
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
    EXPECT_EQ(records_text(*result), c.rows);
  }
}

// Diamond: x=n1 -> y1=n2 (r1), x -> y2=n3 (r2), y1 -> z=n4 (r3), y2 -> z (r4).
TEST(PatternMatcher, ShortestPathsOnTheDiamond) {
  TestGraph tg;
  tg.node({"X"});
  tg.node();
  tg.node();
  tg.node({"Z"});
  tg.rel(1, 2);
  tg.rel(1, 3);
  tg.rel(2, 4);
  tg.rel(3, 4);
  run_cases(tg, {
                    {"p = shortestPath((a:X)-[*]->(b:Z))", {"a=n1 b=n4 p=<n1 r2 n3 r4 n4>"}},
                    {"p = allShortestPaths((a:X)-[*]->(b:Z))",
                     {"a=n1 b=n4 p=<n1 r2 n3 r4 n4>", "a=n1 b=n4 p=<n1 r1 n2 r3 n4>"}},
                    // Relationship patterns restrict nothing and bind nothing.
                    {"p = shortestPath((b:Z)<-[r:U*5]-(a:X))", {}},
                    {"p = shortestPath((a:X)<-[r:U*5]-(b:Z))", {"a=n1 b=n4 p=<n1 r2 n3 r4 n4>"}},
                    {"shortestPath((a:X)-[*]->(m:Missing)-[*]->(b:Z))", {"a=n1 b=n4"}},
                    // The same variable at both ends: only a node with itself.
                    {"p = shortestPath((a)-[*]->(a))", {"a=n1 p=<n1>", "a=n2 p=<n2>", "a=n3 p=<n3>", "a=n4 p=<n4>"}},
                    {"p = shortestPath((a))", {}, "Path error: shortestPath requires at least one relationship"},
                    {"allShortestPaths((a:Missing))", {}, "Path error: shortestPath requires at least one relationship"},
                });
}

TEST(PatternMatcher, ShortestPathRelationshipValues) {
  TestGraph tg;
  tg.node({"X"});
  tg.node({"Y"});
  tg.rel(1, 2, "T", props({{"w", PropertyValue::integer(3)}, {"l", PropertyValue::list({PropertyValue::integer(1)})}}));
  TestEnv env{&tg.g};
  auto r = match_pattern_with(env, parse_pattern("p = shortestPath((a:X)-[*]->(b:Y))"), Scope());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 1u);
  const PathValue& p = r->front().get("p")->as_path();
  ASSERT_EQ(p.relationships.size(), 1u);
  const RelationshipValue& rel = p.relationships[0];
  EXPECT_EQ(rel.start_node_id, 1u);
  EXPECT_EQ(rel.end_node_id, 2u);
  EXPECT_EQ(rel.rel_type, "T");
  EXPECT_EQ(Value::map(rel.properties).debug_string(), R"(Map({"w": Integer(3), "l": List([Integer(1)])}))");
}

TEST(PatternMatcher, DeepVariableLengthSearchUsesNoRecursion) {
  // A chain of 20 000 relationships: one path per length, found without
  // deepening the call stack.
  TestGraph tg;
  constexpr int kNodes = 20001;
  tg.node({"S"});
  for (int i = 1; i < kNodes; ++i) {
    tg.node();
    tg.rel(static_cast<NodeId>(i), static_cast<NodeId>(i + 1));
  }
  TestEnv env{&tg.g};
  auto r = match_pattern_with(env, parse_pattern("(s:S)-[*19999..]->(x)"), Scope());
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(r->back().get("x")->as_node().id, static_cast<NodeId>(kNodes));
}

}  // namespace
}  // namespace vyn
