// Memory running out while a node is created, restored under its own id
// (a new one, or a live one whose labels and properties it replaces) or
// given a label, at every allocation on the way in turn
// (FailingAllocation): the call throws std::bad_alloc and leaves the store
// exactly as it was: no node placed, no id used up, the members of every
// label and the label bits as before, the property indexes as before, and
// the counts by the labels at the ends of relationships as before. The
// same call then succeeds and leaves the store as a store where it never
// failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "creation_failure.h"
#include "vyn/graph/stores.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using testing::Setup;
using testing::state;
using testing::whole_or_not_at_all;

// kRestoreLive: a restore under the id of a live node, which replaces its
// labels and properties in place.
enum class Op { kCreate, kRestore, kRestoreLive, kAddLabel };

struct Case {
  const char* name;
  bool empty;    // a store without nodes; else the nodes and relationships below
  bool indexed;  // property indexes on (:A {n}), (:B {n}) and (:B {k})
  // Queries run on a graph of nodes 0 (:A), 1 (:B), 2 (:A:B) and 3 (none),
  // with `n` properties 0 to 3, and relationships between them.
  std::vector<const char*> setup;
  Op op;
  std::vector<std::string> labels;  // of the node made, or the label added
  bool properties;                  // more than `n` on the node made
  int on;                           // kAddLabel, kRestoreLive: the node changed, by its first n
};

// Gives node 2 a value under (:B {k}) nested deeper than a walk of a value
// holds in place.
const std::string kDeepK = "MATCH (x {n: 2}) SET x.k = " + testing::deep_list_text(testing::kDeepLevels);

const Case kCases[] = {
    {"the first node of all", true, false, {}, Op::kCreate, {"A"}, false, 0},
    {"one with labels the store has", false, false, {}, Op::kCreate, {"B", "A"}, false, 0},
    {"one with a label new to the store", false, false, {}, Op::kCreate, {"A", "New"}, false, 0},
    {"one with three labels, one new", false, false, {}, Op::kCreate, {"A", "B", "C"}, false, 0},
    {"one with properties and no label", false, false, {}, Op::kCreate, {}, true, 0},
    {"into the slot of a deleted node", false, false, {"MATCH (d {n: 3}) DELETE d"}, Op::kCreate, {"B"}, true, 0},
    {"one under property indexes", false, true, {}, Op::kCreate, {"A", "B"}, true, 0},
    {"one restored under its own id", false, false, {}, Op::kRestore, {"A", "New"}, true, 0},
    {"one restored under property indexes", false, true, {}, Op::kRestore, {"B", "C"}, true, 0},
    {"a live node restored with labels lost and gained", false, false, {}, Op::kRestoreLive, {"B", "New"}, true, 2},
    {"a live node restored under property indexes", false, true, {}, Op::kRestoreLive, {"B", "C"}, true, 2},
    {"a live node restored with its labels and indexed value",
     false,
     true,
     {"MATCH (x {n: 2}) SET x.n = 10"},
     Op::kRestoreLive,
     {"A", "B"},
     false,
     2},
    {"a live node restored over a deeply nested indexed value",
     false,
     true,
     {kDeepK.c_str()},
     Op::kRestoreLive,
     {"A", "B"},
     true,
     2},
    {"a label added to a node with relationships", false, false, {}, Op::kAddLabel, {"B"}, false, 0},
    {"a label new to the store added", false, false, {}, Op::kAddLabel, {"New"}, false, 2},
    {"a label added under property indexes", false, true, {}, Op::kAddLabel, {"B"}, false, 0},
};

template <class S>
void set_up(Setup<S>& s, const Case& c) {
  if (c.empty) return;
  std::vector<const char*> queries = {
      "MATCH (a {n: 0}), (b {n: 1}), (c {n: 2}) CREATE (a)-[:T]->(b), (c)-[:T]->(a), (a)-[:K]->(a)"};
  queries.insert(queries.end(), c.setup.begin(), c.setup.end());
  ASSERT_NO_FATAL_FAILURE(testing::set_up(s, queries));
  if (c.indexed) {
    s.g.create_index("A", "n");
    s.g.create_index("B", "n");
    s.g.create_index("B", "k");
  }
}

// Whether the store can make the case's change.
template <class S>
bool supports(const Case& c) {
  return (c.op != Op::kRestore && c.op != Op::kRestoreLive) ||
         requires(S g) { g.restore_node(NodeId{}, {}, PropertyMap{}); };
}

template <class S>
void change(Setup<S>& s, const Case& c) {
  PropertyMap props;
  props.push_back_unique("n", PropertyValue::integer(10));
  if (c.properties) {
    props.push_back_unique("k", PropertyValue::list({PropertyValue::integer(1), PropertyValue::integer(2)}));
    props.push_back_unique("s", PropertyValue::string("a text of some length, not kept inline"));
    props.push_back_unique("f", PropertyValue::floating(1.5));
  }
  switch (c.op) {
    case Op::kCreate:
      ASSERT_TRUE(s.g.create_node(c.labels, std::move(props)).has_value());
      return;
    case Op::kRestore:
      if constexpr (requires { s.g.restore_node(NodeId{}, c.labels, std::move(props)); }) {
        ASSERT_TRUE(s.g.restore_node(40, c.labels, std::move(props)).has_value());
      }
      return;
    case Op::kRestoreLive:
      if constexpr (requires { s.g.restore_node(NodeId{}, c.labels, std::move(props)); }) {
        ASSERT_TRUE(s.g.restore_node(s.nodes[c.on], c.labels, std::move(props)).has_value());
      }
      return;
    case Op::kAddLabel:
      ASSERT_TRUE(s.g.add_label(s.nodes[c.on], c.labels.front()).has_value());
      return;
  }
}

template <class S>
class NodeCreationFailure : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, DigraphStore, NetworKitBackend>;
TYPED_TEST_SUITE(NodeCreationFailure, Stores);

TYPED_TEST(NodeCreationFailure, LeavesTheStoreAsItWasAtEveryAllocation) {
  for (const Case& c : kCases) {
    if (!supports<TypeParam>(c)) continue;
    SCOPED_TRACE(c.name);
    whole_or_not_at_all<TypeParam>([&](Setup<TypeParam>& s) { set_up(s, c); },
                                   [&](Setup<TypeParam>& s) { change(s, c); });
  }
}

}  // namespace
}  // namespace vyn
