// Memory running out while a node is deleted (with DETACH, its
// relationships too), a relationship is deleted, a label is removed, or a
// node's properties are set or replaced where more than the record
// changes, at every allocation on the way in turn (FailingAllocation): the
// call throws std::bad_alloc and leaves the store exactly as it was: the
// records, the members of every label in their order and the label bits,
// the id maps, the property indexes, and the counts by type and by the
// labels at the ends of relationships. The same call then succeeds and
// leaves the store as a store where it never failed. A property removal
// makes no allocation at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "creation_failure.h"
#include "vyn/graph/stores.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using testing::FailingAllocation;
using testing::Setup;
using testing::state;
using testing::whole_or_not_at_all;

enum class Op { kDelete, kDetachDelete, kDeleteRelationship, kRemoveLabel, kSetProperty, kReplaceProperties };

struct Case {
  const char* name;
  bool indexed;  // property indexes on (:A {n}), (:B {n}), (:B {k}) and (:C {n})
  // Queries run on a graph of nodes 0 (:A), 1 (:B), 2 (:A:B) and 3 (none),
  // with `n` properties 0 to 3, relationships 0-[:T]->1, 2-[:T]->0 and
  // 0-[:K]->0, and the label C on every node (its members in slot order, a
  // form that the removal of any member but the last leaves).
  std::vector<const char*> setup;
  Op op;
  int on;                       // the node changed or deleted, or the start of the relationship deleted, by n
  int to = 0;                   // kDeleteRelationship: the end of the relationship deleted
  const char* label = nullptr;  // kRemoveLabel
  const char* key = nullptr;    // kSetProperty
};

// Gives nodes 1 to 3 the label B and, under (:B {k}), a value nested
// deeper than a walk of a value holds in place.
const std::string kDeepUnderB =
    "MATCH (x) WHERE x.n > 0 SET x:B, x.k = " + testing::deep_list_text(testing::kDeepLevels);
// Gives node 2 such a value under (:A {n}), (:B {n}) and (:C {n}).
const std::string kDeepN = "MATCH (x {n: 2}) SET x.n = " + testing::deep_list_text(testing::kDeepLevels);

const Case kCases[] = {
    {"a node without relationships, not the last one",
     false,
     {"MATCH (d {n: 3}) SET d:A", "CREATE (:C {n: 4})"},
     Op::kDelete,
     3},
    {"the same under property indexes",
     true,
     {"MATCH (d {n: 3}) SET d:A", "CREATE (:C {n: 4})"},
     Op::kDelete,
     3},
    {"a node with relationships out, in and to itself", false, {}, Op::kDetachDelete, 0},
    {"a node with a relationship, under property indexes", true, {}, Op::kDetachDelete, 2},
    {"a relationship not the last one created", false, {}, Op::kDeleteRelationship, 0, 1},
    {"a relationship whose slot is not the last one freed",
     false,
     {"MATCH (b {n: 1}), (d {n: 3}) CREATE (b)-[:S]->(d)", "MATCH ()-[r:S]->() DELETE r"},
     Op::kDeleteRelationship,
     2,
     0},
    {"a label that the nodes carry in slot order", false, {}, Op::kRemoveLabel, 1, 0, "C"},
    {"a label under property indexes", true, {}, Op::kRemoveLabel, 2, 0, "C"},
    {"a value under three indexes", true, {}, Op::kSetProperty, 2, 0, nullptr, "n"},
    {"a new key under an index", true, {}, Op::kSetProperty, 2, 0, nullptr, "k"},
    {"a node's properties replaced under indexes", true, {}, Op::kReplaceProperties, 2},
    {"a node holding a deeply nested indexed value", true, {kDeepUnderB.c_str()}, Op::kDelete, 3},
    {"a node with relationships holding a deeply nested indexed value",
     true,
     {kDeepUnderB.c_str()},
     Op::kDetachDelete,
     2},
    {"a label over a deeply nested indexed value", true, {kDeepN.c_str()}, Op::kRemoveLabel, 2, 0, "C"},
    {"a deeply nested indexed value set anew", true, {kDeepUnderB.c_str()}, Op::kSetProperty, 1, 0, nullptr, "k"},
    {"a map with a deeply nested indexed value replaced", true, {kDeepUnderB.c_str()}, Op::kReplaceProperties, 3},
};

template <class S>
void set_up(Setup<S>& s, const Case& c) {
  std::vector<const char*> queries = {
      "MATCH (a {n: 0}), (b {n: 1}), (c {n: 2}) CREATE (a)-[:T]->(b), (c)-[:T]->(a), (a)-[:K]->(a)",
      "MATCH (x) SET x:C"};
  queries.insert(queries.end(), c.setup.begin(), c.setup.end());
  ASSERT_NO_FATAL_FAILURE(testing::set_up(s, queries));
  if (c.indexed) {
    s.g.create_index("A", "n");
    s.g.create_index("B", "n");
    s.g.create_index("B", "k");
    s.g.create_index("C", "n");
  }
}

// The id of the relationship from node `from` to node `to` (by n).
template <class S>
RelationshipId relationship_between(Setup<S>& s, int from, int to) {
  for (const auto& a : s.g.outgoing_relationships(s.nodes[from])) {
    if (a.other == s.nodes[to]) return a.relationship->id;
  }
  ADD_FAILURE() << "no relationship from " << from << " to " << to;
  return 0;
}

PropertyValue new_value(const char* key) {
  // Lists: a value that takes memory of its own, so that the set has
  // allocations to fail even where the indexes and the record have room.
  return key == std::string("k") ? PropertyValue::list({PropertyValue::integer(1), PropertyValue::integer(2)})
                                 : PropertyValue::list({PropertyValue::integer(10)});
}

template <class S>
void change(Setup<S>& s, const Case& c) {
  const NodeId node = s.nodes[c.on];
  switch (c.op) {
    case Op::kDelete:
      ASSERT_TRUE(s.g.delete_node(node).has_value());
      return;
    case Op::kDetachDelete:
      ASSERT_TRUE(s.g.detach_delete_node(node).has_value());
      return;
    case Op::kDeleteRelationship: {
      const RelationshipId r = relationship_between(s, c.on, c.to);
      ASSERT_TRUE(s.g.delete_relationship(r).has_value());
      return;
    }
    case Op::kRemoveLabel: {
      const auto removed = s.g.remove_label(node, c.label);
      ASSERT_TRUE(removed.has_value());
      ASSERT_TRUE(*removed);
      return;
    }
    case Op::kSetProperty:
      ASSERT_TRUE(s.g.set_node_property(node, std::string_view(c.key), new_value(c.key)).has_value());
      return;
    case Op::kReplaceProperties: {
      PropertyMap props;
      props.push_back_unique("n", new_value("n"));
      props.push_back_unique("k", new_value("k"));
      ASSERT_TRUE(s.g.replace_node_properties(node, std::move(props)).has_value());
      return;
    }
  }
}

// Whether the case changes more than the record in the store: a property
// set is tested where property indexes keep the value too.
template <class S>
bool runs_on(const Case& c) {
  return c.op != Op::kSetProperty || std::is_same_v<S, PropertyGraph>;
}

template <class S>
class RemovalFailure : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, DigraphStore, NetworKitBackend>;
TYPED_TEST_SUITE(RemovalFailure, Stores);

TYPED_TEST(RemovalFailure, LeavesTheStoreAsItWasAtEveryAllocation) {
  for (const Case& c : kCases) {
    if (!runs_on<TypeParam>(c)) continue;
    SCOPED_TRACE(c.name);
    whole_or_not_at_all<TypeParam>([&](Setup<TypeParam>& s) { set_up(s, c); },
                                   [&](Setup<TypeParam>& s) { change(s, c); });
  }
}

// A property removal takes the value out of the record and, in the
// property graph, the node out of the indexes of its labels under that key,
// none of which allocates: it cannot fail half way. So for a value nested
// deeper than a walk of a value holds in place, which another node holds
// too, and for a list of maps as deep.
TYPED_TEST(RemovalFailure, RemovesAPropertyWithoutAllocating) {
  const Case c{"", true, {"MATCH ()-[r:T]->() SET r.w = 1", kDeepUnderB.c_str()}, Op::kDelete, 2};
  Setup<TypeParam> s;
  ASSERT_NO_FATAL_FAILURE(set_up(s, c));
  const RelationshipId r = relationship_between(s, 0, 1);
  ASSERT_TRUE(s.g.set_node_property(s.nodes[3], std::string_view("k"), testing::deep_mixed(testing::kDeepLevels)));
  std::optional<FailingAllocation> failing(std::in_place, 0);
  const auto node_value = s.g.remove_node_property(s.nodes[2], "n");
  const auto deep_value = s.g.remove_node_property(s.nodes[2], "k");
  const auto mixed_value = s.g.remove_node_property(s.nodes[3], "k");
  const auto relationship_value = s.g.remove_relationship_property(r, "w");
  EXPECT_FALSE(failing->fired());
  failing.reset();
  ASSERT_TRUE(node_value.has_value() && node_value->has_value());
  EXPECT_EQ((*node_value)->as_int(), 2);
  ASSERT_TRUE(deep_value.has_value() && deep_value->has_value());
  EXPECT_EQ((*deep_value)->debug_string(), testing::deep_list(testing::kDeepLevels).debug_string());
  ASSERT_TRUE(mixed_value.has_value() && mixed_value->has_value());
  EXPECT_EQ((*mixed_value)->debug_string(), testing::deep_mixed(testing::kDeepLevels).debug_string());
  ASSERT_TRUE(relationship_value.has_value() && relationship_value->has_value());
  EXPECT_EQ((*relationship_value)->as_int(), 1);
  // Looked for through the indexes, where the store has them, and by a scan.
  const std::string deep = testing::deep_list_text(testing::kDeepLevels);
  const struct {
    std::string query;
    int count;
  } reads[] = {
      {"MATCH (x:A) WHERE x.n = 2 RETURN count(*) AS c", 0},
      {"MATCH (x:C) WHERE x.n >= 2 RETURN count(*) AS c", 1},
      {"MATCH ()-[q:T]->() WHERE q.w = 1 RETURN count(*) AS c", 1},
      {"MATCH (x:B) WHERE x.k = " + deep + " RETURN count(*) AS c", 1},
  };
  for (const auto& [query, count] : reads) {
    const auto rows = execute_with_params(s.g, query, {});
    ASSERT_TRUE(rows.has_value()) << query;
    ASSERT_EQ(rows->rows.size(), 1u) << query;
    EXPECT_EQ(rows->rows[0].debug_string(),
              "Record { columns: [\"c\"], values: {\"c\": Integer(" + std::to_string(count) + ")} }")
        << query;
  }
}

}  // namespace
}  // namespace vyn
