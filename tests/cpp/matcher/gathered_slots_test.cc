// The matcher (Expander and the chain walker) follows a store's adjacency
// arrays by slot. IdReadGraph is a PropertyGraph whose slot reads are made
// of its id reads alone, so matching it is the oracle of matching the
// store's own slots: both roads must give the same records in the same
// order (hidden bindings and whole values included) and the same errors,
// and counting the matches without building them must agree with listing
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "matcher_instances.h"
#include "vyn/executor/pattern_matcher/join.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using matcher_test::KeepRecords;
using matcher_test::parse_pattern;
using matcher_test::TestEnv;

// The slot reads over get_node, get_relationship and the outgoing /
// incoming lists: a node's slot is its id, a relationship's slot its id,
// an adjacency array is the list reversed (the last listed first), and no
// label has a bit, so every label test reads the record. The reads stay
// calls (noinline): the walker flattens its own reads, and these lists and
// checks inlined into every one of them made this file take minutes to
// compile.
struct IdReadGraph : PropertyGraph {
  [[gnu::noinline]] SlotIndex node_slot(NodeId id) const { return get_node(id) != nullptr ? slot(id) : NO_SLOT; }
  [[gnu::noinline]] std::vector<AdjacentSlot> out_adjacency(SlotIndex node) const {
    return entries(outgoing_relationships(node));
  }
  [[gnu::noinline]] std::vector<AdjacentSlot> in_adjacency(SlotIndex node) const {
    return entries(incoming_relationships(node));
  }
  [[gnu::noinline]] const NodeRecord& node_at(SlotIndex node) const { return *get_node(node); }
  [[gnu::noinline]] const RelationshipRecord& relationship_at(SlotIndex rel) const { return *get_relationship(rel); }
  std::uint64_t label_bit(SymbolId) const { return 0; }
  std::uint64_t label_bits(SlotIndex) const { return 0; }

 private:
  static SlotIndex slot(std::uint64_t id) {
    EXPECT_LT(id, NO_SLOT);
    return static_cast<SlotIndex>(id);
  }
  template <class List>
  static std::vector<AdjacentSlot> entries(const List& list) {
    std::vector<AdjacentSlot> out;
    for (const AdjacentRelationship& a : list) {
      out.push_back(AdjacentSlot{slot(a.relationship->id), slot(a.other), a.relationship->rel_type});
    }
    std::ranges::reverse(out);
    return out;
  }
};
static_assert(MatchableGraph<IdReadGraph>);

// The test evaluator over the id reads. The store's own slots are matched
// through TestEnv, whose matcher the other matcher tests share.
struct IdReadEnv {
  const IdReadGraph* store;
  const IdReadGraph& graph() const { return *store; }
  EngineChoices decided = statement_choices();
  QueryResultOr<Value> evaluate(const ast::Expression& e, const Scope& scope) const {
    return TestEnv{store}.evaluate(e, scope);
  }
  const EngineChoices& choices() const { return decided; }
};
static_assert(MatchEnv<IdReadEnv>);

TestEnv env_of(const PropertyGraph& g) { return TestEnv{&g}; }
IdReadEnv env_of(const IdReadGraph& g) { return IdReadEnv{&g}; }

PropertyMap props(std::initializer_list<std::pair<std::string, PropertyValue>> entries) {
  PropertyMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return m;
}

// Every record in full, or the error.
std::string text(const QueryResultOr<Records>& r) {
  if (!r) return "error: " + r.error().to_string();
  std::string out;
  for (const Record& record : *r) out += record.debug_string() + "\n";
  return out;
}

template <class G>
std::string gathered(const G& g, const ast::Pattern& pattern, const Scope& scope) {
  return text(match_pattern_with(env_of(g), pattern, scope));
}

// The records handed out one by one, or the error.
template <class G>
QueryResultOr<Records> stream(const G& g, const ast::Pattern& pattern, const Scope& scope) {
  Records records;
  auto r = match_pattern_each(env_of(g), pattern, scope, KeepRecords{&records});
  if (!r) return std::unexpected(std::move(r.error()));
  return records;
}

template <class G>
std::string streamed(const G& g, const ast::Pattern& pattern, const Scope& scope) {
  return text(stream(g, pattern, scope));
}

// The number of matches counted without building them, and as listed.
template <class G>
std::string counted(const G& g, const ast::Pattern& pattern, const Scope& scope) {
  auto n = count_pattern_matches(env_of(g), pattern, scope);
  return n ? std::to_string(*n) : "error: " + n.error().to_string();
}
template <class G>
std::string listed(const G& g, const ast::Pattern& pattern, const Scope& scope) {
  auto r = match_pattern_with(env_of(g), pattern, scope);
  return r ? std::to_string(r->size()) : "error: " + r.error().to_string();
}

// Labels A and B (n3 both), parallel relationships of two types, two
// self-loops on n1, relationships both ways between n2 and n4, properties
// on some relationships; then a node and two relationships deleted and
// their slots reused, so slot order and id order differ.
struct Sample {
  IdReadGraph g;
  Value deleted_node, deleted_rel, live_node, live_rel;

  Sample() {
    auto node = [&](std::vector<std::string> labels, PropertyMap p = {}) {
      return (*g.create_node(labels, std::move(p)))->id;
    };
    auto rel = [&](NodeId a, NodeId b, const char* type, PropertyMap p = {}) {
      return (*g.create_relationship(a, b, type, std::move(p)))->id;
    };
    const NodeId n1 = node({"A"}, props({{"x", PropertyValue::integer(1)}}));
    const NodeId n2 = node({"B"}, props({{"x", PropertyValue::integer(2)}}));
    const NodeId n3 = node({"A", "B"}, props({{"x", PropertyValue::integer(2)}}));
    const NodeId n4 = node({});
    const NodeId gone = node({"A"});
    rel(n1, n2, "T", props({{"w", PropertyValue::integer(1)}}));
    rel(n1, n2, "T");
    rel(n1, n2, "U", props({{"w", PropertyValue::integer(1)}}));
    rel(n1, n1, "T");
    rel(n1, n1, "U");
    rel(n2, n4, "T");
    rel(n4, n2, "T", props({{"w", PropertyValue::integer(2)}}));
    rel(n2, n3, "U");
    rel(n3, n1, "T");
    const RelationshipId doomed = rel(n4, n3, "T");
    rel(gone, n1, "T");
    rel(n3, gone, "U");
    live_node = Value(make_node_value(g, *g.get_node(n2)));
    live_rel = Value(make_relationship_value(g, *g.get_relationship(1)));
    deleted_node = Value(make_node_value(g, *g.get_node(gone)));
    deleted_rel = Value(make_relationship_value(g, *g.get_relationship(doomed)));
    EXPECT_TRUE(g.detach_delete_node(gone).has_value());
    EXPECT_TRUE(g.delete_relationship(doomed).has_value());
    // Into the vacated slots.
    const NodeId n6 = node({"B"});
    rel(n6, n3, "T");
    rel(n4, n6, "U");
  }
};

const std::vector<const char*> kCases = {
    // One hop, every direction, types, labels, property maps.
    "(a)-[r]->(b)",
    "(a)<-[r]-(b)",
    "(a)-[r]-(b)",
    "(a:A)-[r:T]-(b:B)",
    "(a)-[r:T|U {w: 1}]->(b {x: 2})",
    "(a:A:B)<-[r:U]-(b:B)",
    "(a)-[r:Missing]->(b)",
    "(a)-->(b:Missing)",
    // Several steps: no relationship twice on a path (self-loops, parallel
    // relationships, undirected steps back along the same one).
    "(a)-[r1]-(b)-[r2]-(c)",
    "(a:A)-[r1]->(b)<-[r2]-(c)",
    "(a)-[r1]-(a)-[r2]-(a)",
    "p = (a)-->(b)-->(c)-->(d)",
    // Variable length: bounds, zero length, directions, end tests.
    "(a:A)-[rs*0..3]->(b)",
    "(a)-[rs:T*1..2]-(b:B)",
    "p = (a:A)-[*2..4]-(b)",
    "(a)<-[rs*2]-(b {x: 2})",
    "(a)-[rs*..3]->(a)",
    "(a)-[rs:T|U*1..3 {w: 1}]->(b)",
    "(a:A)-[*1..2]-(b)-[r]-(c)",
    "(a)-[r]->(b)-[rs*1..2]-(c)",
    "(a)-[rs*0..1]-(b:Missing)",
    // Several parts, joined.
    "(a:A)-->(b), (b)-[r]->(c)",
    "(a)-[r:U]->(b), (c:B)-[*1..2]-(a)",
    "(a:A)-[:Missing]->(b), (c:B)",
    "(a:Missing)-->(b)",
    "(a:A)-[r*1..2]->(b:B)",
    // Errors surface alike.
    "(a)-[r {w: 1 / 0}]->(b)",
    "(a)-->(b {x: 1 / 0})",
    "(a)-[*1..2 {w: 1 / 0}]->(b)",
};

TEST(GatheredSlots, SlotAndIdReadsAgree) {
  const Sample s;
  const PropertyGraph& by_slot = s.g;
  std::size_t matched = 0;
  for (const char* c : kCases) {
    SCOPED_TRACE(c);
    const ast::Pattern pattern = parse_pattern(c);
    const std::string expected = gathered(s.g, pattern, Scope());
    if (!expected.empty() && !expected.starts_with("error")) ++matched;
    EXPECT_EQ(gathered(by_slot, pattern, Scope()), expected);
    EXPECT_EQ(streamed(by_slot, pattern, Scope()), streamed(s.g, pattern, Scope()));
    EXPECT_EQ(counted(by_slot, pattern, Scope()), listed(by_slot, pattern, Scope()));
    EXPECT_EQ(counted(s.g, pattern, Scope()), listed(s.g, pattern, Scope()));
  }
  EXPECT_GE(matched, kCases.size() - 9);  // all but the Missing and error cases find matches
}

// Variables bound before the match, deleted entities among them: a deleted
// start has no relationships, a deleted relationship matches nothing.
TEST(GatheredSlots, BoundAndDeletedEntitiesAgree) {
  const Sample s;
  const PropertyGraph& by_slot = s.g;
  const std::vector<std::pair<const char*, std::vector<std::pair<std::string, Value>>>> cases = {
      {"(d)-->(x)", {{"d", s.deleted_node}}},
      {"(d)-[*0..2]-(x)", {{"d", s.deleted_node}}},
      {"(x)-[*1..2]-(d)", {{"d", s.deleted_node}}},
      {"(a)-[dr]->(b)", {{"dr", s.deleted_rel}}},
      {"(a)-[r]->(b)-[*1..3]-(c)", {{"r", s.live_rel}}},
      {"(a)-[*1..3]-(n)", {{"n", s.live_node}}},
      {"(n)-[r]-(m)", {{"n", s.live_node}, {"r", s.live_rel}}},
      {"(a)-[rs*]->(b)", {{"rs", Value::list({s.live_rel})}}},
      {"(a)-[rs*]-(b)", {{"rs", Value::list({s.deleted_rel})}}},
      {"(a)-[*1..2]->(b)-[r]->(c)", {{"r", s.live_rel}}},
  };
  for (const auto& [text, bindings] : cases) {
    SCOPED_TRACE(text);
    Scope scope;
    for (const auto& [name, value] : bindings) scope.bind(name, value);
    const ast::Pattern pattern = parse_pattern(text);
    EXPECT_EQ(gathered(by_slot, pattern, scope), gathered(s.g, pattern, scope));
    EXPECT_EQ(streamed(by_slot, pattern, scope), streamed(s.g, pattern, scope));
    EXPECT_EQ(counted(by_slot, pattern, scope), listed(by_slot, pattern, scope));
    EXPECT_EQ(counted(s.g, pattern, scope), listed(s.g, pattern, scope));
  }
}

// A relationship value carries the endpoints of the stored relationship
// whichever way it was walked, gathered or streamed, on either road.
template <class G>
std::size_t check_endpoints(const G& g, const std::string& records_of) {
  std::size_t seen = 0;
  auto check = [&](const Value& v) {
    const RelationshipValue& rel = v.as_relationship();
    const auto ends = g.relationship_endpoints(rel.id);
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(rel.start_node_id, ends->first) << rel.id;
    EXPECT_EQ(rel.end_node_id, ends->second) << rel.id;
    ++seen;
  };
  for (const char* text : {"(a)-[rs*1..3]-(b)", "(a)-[r]-(b)<-[s]-(c)-[t]->(d)"}) {
    SCOPED_TRACE(text);
    auto r = stream(g, parse_pattern(text), Scope());
    EXPECT_TRUE(r.has_value());
    Records records = r ? std::move(*r) : Records();
    if (records_of == "gathered") {
      auto all = match_pattern_with(env_of(g), parse_pattern(text), Scope());
      EXPECT_TRUE(all.has_value());
      if (all) records = std::move(*all);
    }
    for (const Record& record : records) {
      for (const std::string& column : record.columns()) {
        const Value* v = record.get(column);
        if (v->is_relationship()) check(*v);
        if (!v->is_list()) continue;
        for (const Value& item : v->as_list()) check(item);
      }
    }
  }
  return seen;
}

TEST(GatheredSlots, RelationshipValuesKeepTheirDirection) {
  const Sample s;
  const PropertyGraph& by_slot = s.g;
  for (const char* road : {"gathered", "streamed"}) {
    SCOPED_TRACE(road);
    EXPECT_GT(check_endpoints(by_slot, road), 100u);
    EXPECT_GT(check_endpoints(s.g, road), 100u);
  }
}

// Joining parts through the hash table on node and relationship ids pairs
// the records the nested loop pairs, in its order; other shared values go
// through the loop.
Records nested_loop_join(const Records& left, const Records& right) {
  Records out;
  for (const Record& l : left) {
    for (const Record& r : right) {
      bool agree = true;
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Value* mine = r.name_at(i).starts_with("__") ? nullptr : l.get(r.name_at(i));
        if (mine != nullptr && !(*mine == r.value_at(i))) agree = false;
      }
      if (!agree) continue;
      Record merged = l;
      for (std::size_t i = 0; i < r.size(); ++i) merged.insert(r.name_at(i), r.value_at(i));
      out.push_back(std::move(merged));
    }
  }
  return out;
}

TEST(GatheredSlots, JoinsPairAsTheNestedLoop) {
  // Enough matches on both sides for the hash table.
  EngineChoices hashed;
  hashed.hash_join = true;
  PropertyGraph g;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(g.create_node(std::vector<std::string>{i % 2 == 0 ? "A" : "B"}, {}).has_value());
  }
  for (NodeId i = 1; i <= 40; ++i) {
    ASSERT_TRUE(g.create_relationship(i, (i * 7 + 3) % 40 + 1, "T", {}).has_value());
    ASSERT_TRUE(g.create_relationship(i, i % 40 + 1, "U", {}).has_value());
    if (i % 5 == 0) {
      ASSERT_TRUE(g.create_relationship(i, i, "T", {}).has_value());
    }
    if (i % 4 == 0) {
      ASSERT_TRUE(g.create_relationship(i, i % 40 + 1, "U", {}).has_value());
    }
  }
  const Value node(make_node_value(g, *g.get_node(3)));
  const Value rel(make_relationship_value(g, *g.get_relationship(3)));
  auto matches = [&](const char* pattern) {
    return *match_pattern_with(TestEnv{&g}, parse_pattern(pattern), Scope());
  };
  const std::vector<std::pair<const char*, const char*>> parts = {
      {"(a:A)-->(b)", "(b)-[r]->(c)"},   {"(a)-[r]->(b)", "(c)-[r]-(d)"},     {"(a)", "(a)-->(a)"},
      {"(a)-[r]-(b)", "(b)-[s]-(a)"},     {"(a:A)-[*1..2]-(b)", "(b)<--(c:B)"}, {"(a:Missing)", "(a)"},
      {"(a)-[:U]->(b)", "(c)-[:T]->(d)"},
  };
  for (const auto& [first, second] : parts) {
    SCOPED_TRACE(std::string(first) + ", " + second);
    const Records left = matches(first);
    const Records right = matches(second);
    EXPECT_EQ(text(join_records(left, right, hashed)), text(nested_loop_join(left, right)));
  }
  // Shared values that are not all entities, and names not bound alike.
  Record one, two, other_kind, fewer;
  one.insert("a", node);
  one.insert("x", Value::integer(1));
  two.insert("a", node);
  two.insert("x", Value::floating(1.0));
  other_kind.insert("a", rel);
  other_kind.insert("x", Value());
  fewer.insert("a", node);
  Records mixed, same_names;
  for (int i = 0; i < 20; ++i) {
    for (const Record* r : {&one, &two, &other_kind, &fewer}) mixed.push_back(*r);
    for (const Record* r : {&one, &two, &other_kind}) same_names.push_back(*r);
  }
  const Records only_a(80, fewer);
  for (const Records* left : {&std::as_const(mixed), &std::as_const(same_names), &only_a}) {
    EXPECT_EQ(text(join_records(*left, mixed, hashed)), text(nested_loop_join(*left, mixed)));
    EXPECT_EQ(text(join_records(mixed, *left, hashed)), text(nested_loop_join(mixed, *left)));
    EXPECT_EQ(text(join_records(*left, only_a, hashed)), text(nested_loop_join(*left, only_a)));
  }
}

// A pattern predicate counts the matches without building them; it must
// answer (and fail) as the gathered matches of a pattern comprehension do.
TEST(GatheredSlots, PatternPredicatesAnswerAsTheGatheredMatches) {
  PropertyGraph g;
  for (const char* setup : {
           "UNWIND range(0, 9) AS i CREATE (:P {i: i})",
           "MATCH (a:P), (b:P) WHERE b.i = (a.i * 3 + 1) % 10 OR b.i = (a.i + 2) % 10 CREATE (a)-[:K {w: a.i % 3}]->(b)",
           "MATCH (p:P) WHERE p.i % 4 = 0 CREATE (p)-[:L]->(p) SET p:Q",
       }) {
    ASSERT_TRUE(execute_with_params(g, setup, {}).has_value()) << setup;
  }
  auto run = [&](const std::string& query) {
    auto r = execute_with_params(g, query, {});
    if (!r) return r.error().to_string();
    std::string out;
    for (const Record& row : r->rows) out += row.debug_string() + "\n";
    return out;
  };
  for (const char* pattern : {
           "(a)-[:K]->()", "(a)-[:L]->(a)", "(a)<-[:K {w: 2}]-(:Q)", "(a)-[*2..3]-(:Q)", "(a)-[:K]->()-[:K]->(a)",
           "(a)-[r:K]->(b)-[r2]-(c:Q)", "(a)-[:K {w: toInteger([a.i])}]->()", "(a)-[*1..2 {w: toInteger([1])}]->()",
           "(a)-[:Missing]->()", "(a)-->(:P {i: a.i + 1})",
       }) {
    SCOPED_TRACE(pattern);
    const std::string predicate = run(std::string("MATCH (a:P) WHERE ") + pattern + " RETURN a.i AS i");
    const std::string gathered =
        run(std::string("MATCH (a:P) WHERE size([") + pattern + " | 1]) > 0 RETURN a.i AS i");
    EXPECT_EQ(predicate, gathered);
  }
}

}  // namespace
}  // namespace vyn
