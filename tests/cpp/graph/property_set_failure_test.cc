// Memory running out while a property is set on a node under property
// indexes, or its whole map replaced, or while an index is made, at every allocation in turn
// (FailingAllocation): the call throws std::bad_alloc and leaves the
// record and every index exactly as they were. The same call then
// succeeds and leaves the store as a store where it never failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "creation_failure.h"
#include "vyn/graph/property_graph.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using testing::at_every_allocation;
using testing::run_failing_at;
// A store and its nodes (gtest's Test has a member named Setup).
using Store = testing::Setup<PropertyGraph>;

PropertyValue I(std::int64_t i) { return PropertyValue::integer(i); }

// The values the indexes are asked about.
std::vector<PropertyValue> probed_values() {
  std::vector<PropertyValue> values;
  for (std::int64_t i : {0, 1, 2, 3, 5, 10, 20, 29, 99}) values.push_back(I(i));
  values.push_back(PropertyValue::list({I(1), I(2)}));
  values.push_back(PropertyValue::string("a text of some length, not kept inline"));
  values.push_back(testing::deep_list(testing::kDeepLevels));
  values.push_back(testing::deep_list(testing::kDeepLevels + 1));
  values.push_back(testing::deep_mixed(testing::kDeepLevels));
  return values;
}

// Every node with its labels and properties, what the indexes of
// (:A {n}), (:B {n}) and (:B {k}) find for each probed value, and queries
// that look values up and count ranges.
std::string state(PropertyGraph& g) {
  std::string out = testing::node_records(g);
  out += "\n";
  for (const auto& [label, key] : {std::pair{"A", "n"}, std::pair{"B", "n"}, std::pair{"B", "k"}}) {
    out += std::string(label) + "." + key + (g.has_index(label, key) ? " indexed:" : " not indexed:");
    const auto l = g.symbols().find(label);
    const auto k = g.symbols().find(key);
    if (!l || !k) continue;
    for (const PropertyValue& v : probed_values()) {
      std::vector<const NodeRecord*> found;
      EXPECT_TRUE(g.append_indexed_values(*l, *k, std::span(&v, 1), *l, found));
      if (found.empty()) continue;
      out += " " + v.debug_string() + " ->";
      for (const NodeRecord* n : found) out += " " + std::to_string(n->id);
    }
    out += "\n";
  }
  for (const std::string& q :
       {std::string("MATCH (x:A {n: 2}) RETURN count(*) AS c"), std::string("MATCH (x:B {n: 99}) RETURN count(*) AS c"),
        std::string("MATCH (x:A) WHERE x.n >= 5 RETURN count(*) AS c"),
        std::string("MATCH (x:B) WHERE x.k = [1, 2] RETURN count(*) AS c"),
        "MATCH (x:B) WHERE x.k = " + testing::deep_list_text(testing::kDeepLevels) + " RETURN count(*) AS c"}) {
    const auto rows = execute_with_params(g, q, {});
    EXPECT_TRUE(rows.has_value()) << q;
    if (rows) {
      for (const Record& row : rows->rows) out += " " + row.debug_string();
    }
    out += " |";
  }
  return out;
}

struct Case {
  const char* name;
  // Queries run on a graph of nodes 0 (:A), 1 (:B), 2 (:A:B) and 3 (none),
  // with `n` properties 0 to 3, under indexes on (:A {n}), (:B {n}) and
  // (:B {k}).
  std::vector<const char*> setup;
  int on;  // the node, by n
  const char* key;
  PropertyValue value;
  // Whether the node's whole map is replaced, by {key: value, z: 1},
  // instead of the one key set.
  bool whole = false;
};

// Gives node 2 a value under (:B {k}) nested deeper than a walk of a value
// holds in place, and node 1 an equal one.
const std::string kDeepK = "MATCH (x) WHERE x.n IN [1, 2] SET x.k = " + testing::deep_list_text(testing::kDeepLevels);

const Case kCases[] = {
    {"a value new to one index and held under the other", {}, 2, "n", I(1)},
    {"a value another node holds", {}, 0, "n", I(2)},
    {"a key the node did not have", {}, 1, "k", PropertyValue::list({I(1), I(2)})},
    {"a value whose slots must grow",
     {"CREATE (:A:B {n: 5}), (:A:B {n: 5}), (:A:B {n: 5})"},
     2,
     "n",
     I(5)},
    {"a value that grows the index", {"UNWIND range(20, 29) AS i CREATE (:A {n: i})"}, 0, "n", I(99)},
    {"a value of a key under one index only",
     {},
     2,
     "k",
     PropertyValue::string("a text of some length, not kept inline")},
    {"a whole map that changes one indexed key and drops another",
     {"MATCH (x {n: 2}) SET x.k = [1, 2]"},
     2,
     "n",
     I(10),
     true},
    {"a whole map that keeps the indexed value", {}, 2, "n", I(2), true},
    {"a whole map whose value grows the index", {"UNWIND range(20, 29) AS i CREATE (:A {n: i})"}, 0, "n", I(99), true},
    {"a deeply nested value for another", {kDeepK.c_str()}, 2, "k", testing::deep_list(testing::kDeepLevels + 1)},
    {"a deeply nested value for a number", {kDeepK.c_str()}, 2, "k", I(5)},
    {"a whole map that drops a deeply nested value", {kDeepK.c_str()}, 1, "n", I(10), true},
    {"a whole map with the deeply nested value another node holds",
     {kDeepK.c_str()},
     2,
     "k",
     testing::deep_list(testing::kDeepLevels),
     true},
    {"a whole map with a deeply nested list of maps",
     {kDeepK.c_str()},
     1,
     "k",
     testing::deep_mixed(testing::kDeepLevels),
     true},
};

// The case's change of node `id`.
QueryResultOr<void> change(PropertyGraph& g, NodeId id, const Case& c) {
  if (!c.whole) return g.set_node_property(id, c.key, c.value);
  PropertyMap map;
  map.push_back_unique(c.key, c.value);
  map.push_back_unique("z", I(1));
  return g.replace_node_properties(id, std::move(map));
}

void set_up(Store& s, const Case& c) {
  ASSERT_NO_FATAL_FAILURE(testing::set_up(s, c.setup));
  s.g.create_index("A", "n");
  s.g.create_index("B", "n");
  s.g.create_index("B", "k");
}

TEST(PropertySetFailure, LeavesTheRecordAndItsIndexesAsTheyWereAtEveryAllocation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Store reference;
    ASSERT_NO_FATAL_FAILURE(set_up(reference, c));
    const std::string before_change = state(reference.g);
    ASSERT_TRUE(change(reference.g, reference.nodes[c.on], c).has_value());
    const std::string changed = state(reference.g);
    ASSERT_NE(changed, before_change);

    at_every_allocation<PropertyGraph>(
        [&](Store& s) { set_up(s, c); },
        [&](Store& s, std::uint64_t k, bool& fired) {
          const std::string before = state(s.g);
          ASSERT_NO_FATAL_FAILURE(run_failing_at(
              k, fired, [&] { ASSERT_TRUE(change(s.g, s.nodes[c.on], c).has_value()); }));
          if (fired) {
            ASSERT_EQ(state(s.g), before);
            ASSERT_TRUE(change(s.g, s.nodes[c.on], c).has_value());
          }
          ASSERT_EQ(state(s.g), changed);
        });
  }
}

// An index made over nodes that are there: none at all when memory runs
// out on the way.
TEST(PropertySetFailure, AnIndexIsMadeWholeOrNotAtAllAtEveryAllocation) {
  const Case c{"index creation", {"UNWIND range(20, 29) AS i CREATE (:A {n: i})"}, 0, "n", I(0)};
  Store reference;
  ASSERT_NO_FATAL_FAILURE(testing::set_up(reference, c.setup));
  reference.g.create_index("A", "n");
  const std::string changed = state(reference.g);
  at_every_allocation<PropertyGraph>(
      [&](Store& s) { testing::set_up(s, c.setup); },
      [&](Store& s, std::uint64_t k, bool& fired) {
        const std::string before = state(s.g);
        ASSERT_NO_FATAL_FAILURE(run_failing_at(k, fired, [&] { s.g.create_index("A", "n"); }));
        if (fired) {
          ASSERT_EQ(state(s.g), before);
          s.g.create_index("A", "n");
        }
        ASSERT_EQ(state(s.g), changed);
      });
}

}  // namespace
}  // namespace vyn
