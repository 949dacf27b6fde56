// Start nodes found through a property index give exactly the rows (and
// errors) of the label scan: two stores with the same history, one with
// indexes, run the same MATCH clauses; the case table also says whether the
// indexed store answers from an index.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../planned_registry.h"
#include "matcher_instances.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/pattern_matcher/where_pins.h"

namespace vyn {
namespace {

using matcher_test::parse_query;
using matcher_test::records_text;
using Rows = std::vector<std::string>;

constexpr std::int64_t k2p53 = std::int64_t{1} << 53;

struct Store {
  PropertyGraph g;
  FunctionRegistry functions = test_support::planned_registry();

  NodeId node(std::vector<std::string> labels, const char* key, PropertyValue v) {
    PropertyMap m;
    if (key != nullptr) m.insert_or_assign(key, std::move(v));
    m.insert_or_assign("tag", PropertyValue::string("t"));
    auto r = g.create_node(labels, std::move(m));
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? (*r)->id : 0;
  }

  // The same nodes, relationships and changes in every store.
  void fill() {
    using P = PropertyValue;
    node({"P"}, "uid", P::integer(1));                 // n1
    node({"P"}, "uid", P::floating(1.0));              // n2
    node({"P", "Q"}, "uid", P::integer(2));            // n3
    node({"P"}, "uid", P::floating(2.5));              // n4
    node({"P"}, "uid", P::string("1"));                // n5
    node({"P"}, "uid", P::boolean(true));              // n6
    node({"P"}, nullptr, P());                         // n7: no uid
    node({"P"}, "uid", P::floating(-0.0));             // n8
    node({"P"}, "uid", P::integer(0));                 // n9
    node({"P"}, "uid", P::integer(k2p53 + 1));         // n10
    node({"P"}, "uid", P::floating(9007199254740992.0));  // n11: 2^53
    node({"Q"}, "uid", P::integer(1));                 // n12: Q only
    node({"P"}, "uid", P::integer(1));                 // n13: a second 1
    node({"P"}, "uid", P::integer(40));                // n14: deleted below
    node({"P"}, "uid", P::integer(50));                // n15: changed to 51 below
    node({"P"}, "uid", P::integer(60));                // n16: loses its label below
    node({"P"}, "uid", P::list({P::integer(1)}));      // n17
    for (NodeId n = 1; n <= 4; ++n) EXPECT_TRUE(g.create_relationship(n, n + 1, "T", {}).has_value());
    EXPECT_TRUE(g.delete_node(14).has_value());
    EXPECT_TRUE(g.set_node_property(15, "uid", P::integer(51)).has_value());
    EXPECT_TRUE(g.remove_label(16, "P").has_value());
    EXPECT_TRUE(g.add_label(9, "Q").has_value());
  }

  EvalEnv<PropertyGraph> env() const { return EvalEnv<PropertyGraph>{g, functions}; }

  QueryResultOr<Records> run(const ast::Query& q, const Scope& scope) const {
    const EvalEnv<PropertyGraph> eval = env();
    Records rows = single_empty_record();
    for (const ast::Clause& c : q.parts.at(0).clauses) {
      if (c.kind() != ast::Clause::Kind::Match) break;
      auto next = execute_match_with(match_env_of(eval), c.match(), scope, false, std::move(rows));
      if (!next) return next;
      rows = std::move(*next);
    }
    return rows;
  }

  // Whether the first MATCH's first start node is looked up in an index.
  bool uses_index(const ast::Query& q, const Scope& scope) const {
    const ast::MatchClause& m = q.parts.at(0).clauses.at(0).match();
    const auto pins = m.where_clause ? where_pins(g, *m.where_clause, m.pattern, scope, functions.choices()) : std::vector<StartNodePin>{};
    const EvalEnv<PropertyGraph> eval = env();
    using Env = decltype(match_env_of(eval));
    const Env menv = match_env_of(eval);
    const NodeTest<Env> test(menv, m.pattern.parts.at(0).element.innermost_chain().start);
    // The label the scan would walk, as for_each_start_node picks it.
    const std::size_t walked =
        test.impossible() || test.labels().empty() ? 0 : match_detail::label_candidates(g, test.pattern()).second;
    const SymbolId order_label = test.impossible() || test.labels().empty() ? SymbolId{} : test.labels()[walked];
    return match_detail::index_candidates(menv, test, scope, pins, order_label).has_value();
  }
};

std::string outcome(const QueryResultOr<Records>& r) {
  if (!r) return "error: " + r.error().to_string();
  std::string out;
  for (const std::string& row : records_text(*r)) out += "[" + row + "]";
  return out;
}

TEST(IndexLookup, SameRowsAsTheScan) {
  Store plain;
  Store indexed;
  plain.fill();
  indexed.fill();
  indexed.g.create_index("P", "uid");
  EXPECT_TRUE(indexed.g.create_unique_constraint("Q", "uid"));

  ParameterMap params;
  params["one"] = Value::integer(1);
  params["fone"] = Value::floating(1.0);
  params["half"] = Value::floating(2.5);
  params["zero"] = Value::integer(0);
  params["nzero"] = Value::floating(-0.0);
  params["text"] = Value::string("1");
  params["none"] = Value();
  params["big"] = Value::integer(k2p53 + 1);
  params["fbig"] = Value::floating(9007199254740992.0);
  params["nan"] = Value::floating(std::numeric_limits<double>::quiet_NaN());
  params["list"] = Value::list({Value::integer(1)});
  params["map"] = Value::map(ValueMap{{"uid", Value::integer(1)}});
  params["row"] = Value::map(ValueMap{{"uid", Value::integer(2)}});
  const Scope scope(params);

  struct Case {
    const char* query;
    bool index;
  };
  const Case cases[] = {
      {"MATCH (n:P {uid: 1}) RETURN n", true},  // Integer 1 and Float 1.0, two nodes of 1
      {"MATCH (n:P {uid: 1.0}) RETURN n", true},
      {"MATCH (n:P {uid: $one}) RETURN n", true},
      {"MATCH (n:P {uid: $fone}) RETURN n", true},
      {"MATCH (n:P {uid: $half}) RETURN n", true},
      {"MATCH (n:P {uid: 2.5, tag: 't'}) RETURN n", true},
      {"MATCH (n:P {tag: 'x', uid: 2.5}) RETURN n", true},
      {"MATCH (n:P {uid: $zero}) RETURN n", true},  // 0, 0.0 and -0.0 are equal
      {"MATCH (n:P {uid: $nzero}) RETURN n", true},
      {"MATCH (n:P {uid: $text}) RETURN n", true},
      {"MATCH (n:P {uid: true}) RETURN n", true},
      {"MATCH (n:P {uid: 51}) RETURN n", true},  // the changed value
      {"MATCH (n:P {uid: 50}) RETURN n", true},  // the old one
      {"MATCH (n:P {uid: 40}) RETURN n", true},  // deleted
      {"MATCH (n:P {uid: 60}) RETURN n", true},  // label removed
      {"MATCH (n:Q {uid: 0}) RETURN n", true},   // label added; unique-constraint index
      {"MATCH (n:Q:P {uid: 1}) RETURN n", true},
      {"MATCH (n:P {uid: 7}) RETURN n", true},
      {"MATCH (n:P {uid: $big}) RETURN n", true},  // 2^53 + 1 and the float 2^53
      {"MATCH (n:P $map) RETURN n", true},
      {"MATCH (n:P {uid: $row.uid}) RETURN n", true},
      {"MATCH (n:P)-[:T]->(m) WHERE n.uid = 1 RETURN n", true},
      {"MATCH (n:P) WHERE $one = n.uid AND n.tag = 't' RETURN n", true},
      {"MATCH (n:P) WHERE (n.uid = $half) AND NOT n.tag IS NULL RETURN n", true},
      {"MATCH (n:P) WHERE n.uid = $row.uid RETURN n", true},
      // The scan answers: values the index texts cannot name exactly, ...
      {"MATCH (n:P {uid: null}) RETURN n", false},  // a missing property is Null
      {"MATCH (n:P {uid: $none}) RETURN n", false},
      {"MATCH (n:P {uid: $fbig}) RETURN n", false},  // equals 2^53 and 2^53 + 1
      {"MATCH (n:P {uid: $nan}) RETURN n", false},
      {"MATCH (n:P {uid: $list}) RETURN n", false},
      // ... labels and keys without an index, ...
      {"MATCH (n {uid: 1}) RETURN n", false},
      {"MATCH (n:P {tag: 't'}) RETURN n", false},
      {"MATCH (n:Missing {uid: 1}) RETURN n", false},
      // ... map entries that could fail or differ per node, ...
      {"MATCH (n:P {uid: 1, tag: toUpper('t')}) RETURN n", false},
      {"MATCH (n:P {uid: $missing}) RETURN n", false},  // fails as before
      {"MATCH (n:P {tag: 'x', uid: $missing}) RETURN n", false},
      {"MATCH (n:P $missing) RETURN n", false},
      {"MATCH (n:P $one) RETURN n", false},
      // ... and WHERE clauses that are no AND chain of safe parts.
      {"MATCH (n:P) WHERE n.uid = 1 OR n.uid = 2 RETURN n", false},
      {"MATCH (n:P) WHERE n.uid = 1 AND n.tag + 1 = 2 RETURN n", false},
      {"MATCH (n:P) WHERE n.uid = $missing RETURN n", false},
      {"MATCH (n:P) WHERE n.uid = 1 AND m.x = 1 RETURN n", false},
      {"MATCH (n:P)-[:T]->(m) WHERE n.uid = m.uid RETURN n", false},
      {"MATCH (n:P) WHERE n.uid <> 1 RETURN n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ast::Query q = parse_query(c.query);
    EXPECT_EQ(outcome(indexed.run(q, scope)), outcome(plain.run(q, scope)));
    EXPECT_EQ(indexed.uses_index(q, scope), c.index);
    EXPECT_FALSE(plain.uses_index(q, scope));
  }
}

TEST(IndexLookup, ManyHitsComeInScanOrder) {
  Store plain;
  Store indexed;
  for (Store* s : {&plain, &indexed}) {
    for (int i = 0; i < 300; ++i) s->node({"P"}, "k", PropertyValue::integer(i % 3));
    for (NodeId n = 1; n <= 300; n += 7) EXPECT_TRUE(s->g.delete_node(n).has_value());
    for (int i = 0; i < 20; ++i) s->node({"P"}, "k", PropertyValue::floating(1.0));
  }
  indexed.g.create_index("P", "k");
  const Scope scope;
  const ast::Query q = parse_query("MATCH (n:P {k: 1}) RETURN n");
  ASSERT_TRUE(indexed.uses_index(q, scope));
  auto rows = indexed.run(q, scope);
  ASSERT_TRUE(rows.has_value());
  EXPECT_GT(rows->size(), 100u);
  EXPECT_EQ(outcome(rows), outcome(plain.run(q, scope)));
}

// Comparisons seek a range of the index once its sorted view is made (the
// first seeks scan): the rows and their order are the scan's, over values of
// every kind and a label order that removals shuffled, and a change drops the
// view.
TEST(IndexLookup, RangeSeeksGiveTheScansRows) {
  Store plain;
  Store indexed;
  for (Store* s : {&plain, &indexed}) {
    s->fill();
    for (int i = 0; i < 2000; ++i) {
      s->node({"P"}, "uid", i % 2 == 0 ? PropertyValue::integer(i) : PropertyValue::floating(i + 0.5));
    }
    for (NodeId n = 20; n <= 2000; n += 9) EXPECT_TRUE(s->g.delete_node(n).has_value());
  }
  indexed.g.create_index("P", "uid");
  const Scope scope;
  struct Case {
    const char* query;
    bool seeks;
  };
  const Case cases[] = {
      {"MATCH (n:P) WHERE n.uid < 50 RETURN n", true},
      {"MATCH (n:P) WHERE n.uid >= 100 AND n.uid <= 140.5 RETURN n", true},
      {"MATCH (n:P) WHERE 3 < n.uid AND n.uid < 2 RETURN n", true},
      {"MATCH (n:P) WHERE n.uid > 1990 RETURN n", true},  // 2^53 and past it
      {"MATCH (n:P) WHERE n.uid >= '1' RETURN n", true},
      {"MATCH (n:P) WHERE n.uid > 10 RETURN n", false},  // most nodes: the scan is cheaper
      {"MATCH (n:P:Q) WHERE n.uid <= 2 RETURN n", false},  // more hits than Q has nodes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ast::Query q = parse_query(c.query);
    bool seeks = false;
    for (int i = 0; i < 4; ++i) seeks = indexed.uses_index(q, scope);
    EXPECT_EQ(seeks, c.seeks);
    EXPECT_EQ(outcome(indexed.run(q, scope)), outcome(plain.run(q, scope)));
  }
  // A change drops the view: the next seek scans again, with the new value.
  for (Store* s : {&plain, &indexed}) EXPECT_TRUE(s->g.set_node_property(3, "uid", PropertyValue::integer(-7)).has_value());
  const ast::Query q = parse_query("MATCH (n:P) WHERE n.uid < 0 RETURN n");
  EXPECT_FALSE(indexed.uses_index(q, scope));
  EXPECT_EQ(outcome(indexed.run(q, scope)), outcome(plain.run(q, scope)));
}

// An unlabelled start node followed by a relationship of rare types starts
// from the nodes the type index names: the rows are those of the scan, which
// an empty property map (the same test) keeps.
TEST(TypeIndexStart, SameRowsAsTheScan) {
  Store s;
  s.fill();
  ASSERT_TRUE(s.g.create_relationship(6, 6, "R", {}).has_value());
  ASSERT_TRUE(s.g.create_relationship(3, 1, "R", {}).has_value());
  auto gone = s.g.create_relationship(9, 2, "R", {});
  ASSERT_TRUE(gone.has_value());
  ASSERT_TRUE(s.g.delete_relationship((*gone)->id).has_value());
  ASSERT_TRUE(s.g.create_relationship(2, 9, "T", {}).has_value());
  const Scope scope;
  struct Case {
    const char* pattern;
    bool narrowed;
  };
  const Case cases[] = {
      {"(a)-[:T]->(b)", true},         {"(a)<-[:T]-(b)", true},     {"(a)-[:T]-(b)", true},
      {"(a)-[r:T|R]->(b)", true},      {"(a)-[:R]->(b)-[:T]->(c)", true}, {"p = (a)-[:R]-(a)", true},
      {"(a)-[:Missing]->(b)", true},   {"(a)-[:T*1..2]->(b)", false},     {"(a)-->(b)", false},
  };
  for (const Case& c : cases) {
    std::string narrowed = std::string("MATCH ") + c.pattern + " RETURN 1";
    std::string scanned = narrowed;
    scanned.insert(scanned.find("(a") + 2, " {}");
    SCOPED_TRACE(narrowed);
    const ast::Query q = parse_query(narrowed);
    EXPECT_EQ(outcome(s.run(q, scope)), outcome(s.run(parse_query(scanned), scope)));
    const ast::PatternChain& chain = q.parts.at(0).clauses.at(0).match().pattern.parts.at(0).element.innermost_chain();
    EXPECT_EQ(match_detail::type_index_candidates(s.g, chain.start, &chain.chain.at(0).relationship).has_value(),
              c.narrowed);
  }
  // Types as common as nodes: the scan costs no more.
  for (NodeId n = 1; n <= 13; ++n) ASSERT_TRUE(s.g.create_relationship(n, 1, "T", {}).has_value());
  const ast::Query q = parse_query("MATCH (a)-[:T]->(b) RETURN 1");
  const ast::PatternChain& chain = q.parts.at(0).clauses.at(0).match().pattern.parts.at(0).element.innermost_chain();
  EXPECT_FALSE(match_detail::type_index_candidates(s.g, chain.start, &chain.chain.at(0).relationship).has_value());
}

}  // namespace
}  // namespace vyn
