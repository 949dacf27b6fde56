// Memory running out while a relationship is created, at every allocation
// on the way in turn (FailingAllocation): the creation throws
// std::bad_alloc and leaves the store exactly as it was: no relationship
// placed, both ends' lists as before, the counts by type and by the labels
// at the ends as before (what MATCH ()-[:T]->() RETURN count(*) and a walk
// with label tests read), and no id used up. The same creation then
// succeeds and leaves the store as a store where it never failed. The bulk
// load of the record stores creates none instead of throwing, and the
// items' properties come back for the one-by-one creation that follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "../failing_allocation.h"
#include "vyn/graph/stores.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using testing::FailingAllocation;

// More allocations than any one creation makes: a loop that gets here has
// missed that the failure no longer fires.
constexpr std::uint64_t kMostAllocations = 10000;

// Everything a reader can see of the relationships of `g`: each in slot
// order with its type and properties, each node's lists in order, the
// counts through the type index, and the answers of queries that count by
// type and test labels at the ends (the walker may skip a label test where
// the counts say every relationship of the type has the label there),
// against a scan that reads every relationship.
template <class S>
std::string state(S& g, const std::vector<NodeId>& nodes) {
  std::string out = "relationships:";
  for (const RelationshipRecord& r : g.all_relationships()) {
    out += " " + std::to_string(r.id) + ":" + std::string(g.symbols().name(r.rel_type)) + "{";
    for (const auto& [k, v] : r.properties) {
      out += std::string(g.symbols().name(k)) + "=";
      v.append_debug_string(out);
    }
    out += "}";
  }
  out += "\ncount " + std::to_string(g.edge_count()) + "\n";
  for (NodeId n : nodes) {
    out += "node " + std::to_string(n) + " out";
    for (const auto& a : g.outgoing_relationships(n)) out += " " + std::to_string(a.relationship->id);
    out += " in";
    for (const auto& a : g.incoming_relationships(n)) out += " " + std::to_string(a.relationship->id);
    out += "\n";
  }
  if constexpr (requires { g.next_relationship_id(); }) {
    out += "next id " + std::to_string(g.next_relationship_id()) + "\n";
  }
  for (const std::string type : {"K", "T", "S"}) {
    out += type + ": " + std::to_string(g.relationship_count_of_types(std::vector<std::string>{type})) + " | ";
    const std::string r = "[:" + type + "]";
    for (const std::string& q : {"MATCH ()-" + r + "->() RETURN count(*) AS c",
                                 "MATCH (:A)-" + r + "->() RETURN count(*) AS c",
                                 "MATCH ()-" + r + "->(:B) RETURN count(*) AS c",
                                 "MATCH (x:A)-" + r + "->(y:B) RETURN x.n AS x, y.n AS y ORDER BY x, y",
                                 "MATCH (x)-[q]->(y) WHERE type(q) = '" + type +
                                     "' RETURN count(*) AS c, count(CASE WHEN x:A THEN 1 END) AS a, "
                                     "count(CASE WHEN y:B THEN 1 END) AS b"}) {
      const auto rows = execute_with_params(g, q, {});
      EXPECT_TRUE(rows.has_value()) << q;
      if (rows) {
        for (const Record& row : rows->rows) out += row.debug_string() + " ";
      }
      out += "| ";
    }
    out += "\n";
  }
  return out;
}

// A store in the state a case starts from, with the ids of its nodes.
template <class S>
struct Setup {
  S g;
  std::vector<NodeId> nodes;
};

struct Case {
  const char* name;
  // Queries run on a graph of nodes 0 (:A), 1 (:B), 2 (:A:B) and 3 (none),
  // with `n` properties 0 to 3.
  std::vector<const char*> setup;
  int start, end;  // the nodes, by n, of the relationship created
  const char* type;
};

const Case kCases[] = {
    {"the first relationship of all", {}, 0, 1, "T"},
    {"the first of its type", {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K]->(b), (b)-[:K]->(a)"}, 0, 1, "T"},
    {"another of a counted type",
     {"MATCH (a {n: 0}), (b {n: 1}), (c {n: 2}) CREATE (a)-[:T]->(b), (c)-[:T]->(b), (a)-[:K]->(c)"},
     2,
     1,
     "T"},
    {"a self-loop of a new type", {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K]->(b)"}, 2, 2, "S"},
    {"one whose start's lists must grow",
     {"MATCH (a {n: 0}), (b {n: 1}), (d {n: 3}) CREATE (a)-[:K]->(b), (a)-[:K]->(d), (d)-[:K]->(a), (a)-[:K]->(a)"},
     0,
     3,
     "T"},
    {"into the place of a deleted one",
     {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K {w: 1}]->(b), (a)-[:K {w: 2}]->(b), (b)-[:T]->(a)",
      "MATCH ()-[r {w: 1}]->() DELETE r"},
     1,
     0,
     "T"},
    {"after the last one was deleted",
     {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K]->(b), (b)-[:S]->(a)", "MATCH ()-[r:S]->() DELETE r"},
     2,
     0,
     "S"},
};

template <class S>
void set_up(Setup<S>& s, const Case& c) {
  for (int i = 0; i < 4; ++i) {
    static const std::vector<std::vector<std::string>> kLabels = {{"A"}, {"B"}, {"A", "B"}, {}};
    PropertyMap props;
    props.push_back_unique("n", PropertyValue::integer(i));
    auto n = s.g.create_node(kLabels[i], std::move(props));
    ASSERT_TRUE(n.has_value());
    s.nodes.push_back((*n)->id);
  }
  for (const char* q : c.setup) ASSERT_TRUE(execute_with_params(s.g, q, {}).has_value()) << q;
}

template <class S>
auto create(Setup<S>& s, const Case& c) {
  PropertyMap props;
  props.push_back_unique("w", PropertyValue::integer(7));
  return s.g.create_relationship(s.nodes[c.start], s.nodes[c.end], c.type, std::move(props));
}

// For k = 0, 1, ...: sets up a store for `c` and calls step(store, k,
// state before, fired), which makes allocation k of what it tests fail and
// sets `fired` when it did; until one does not fire: every allocation of
// the step fails in turn.
template <class S, class Step>
void at_every_allocation(const Case& c, Step&& step) {
  std::uint64_t k = 0;
  for (bool fired = true; fired; ++k) {
    ASSERT_LT(k, kMostAllocations);
    SCOPED_TRACE("allocation " + std::to_string(k));
    Setup<S> s;
    ASSERT_NO_FATAL_FAILURE(set_up(s, c));
    const std::string before = state(s.g, s.nodes);
    fired = false;
    ASSERT_NO_FATAL_FAILURE(step(s, k, before, fired));
  }
  EXPECT_GT(k, 1u);  // some allocation failed
}

template <class S>
class RelationshipCreationFailure : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, DigraphStore, NetworKitBackend>;
TYPED_TEST_SUITE(RelationshipCreationFailure, Stores);

TYPED_TEST(RelationshipCreationFailure, LeavesTheStoreAsItWasAtEveryAllocation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Where the creation never fails.
    Setup<TypeParam> reference;
    ASSERT_NO_FATAL_FAILURE(set_up(reference, c));
    ASSERT_TRUE(create(reference, c).has_value());
    const std::string created = state(reference.g, reference.nodes);

    at_every_allocation<TypeParam>(c, [&](Setup<TypeParam>& s, std::uint64_t k, const std::string& before,
                                          bool& fired) {
      bool threw = false;
      {
        FailingAllocation failing(k);
        try {
          ASSERT_TRUE(create(s, c).has_value());
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        fired = failing.fired();
      }
      ASSERT_EQ(threw, fired);
      if (fired) {
        ASSERT_EQ(state(s.g, s.nodes), before);
        // The same creation, now with memory, as where it never failed.
        ASSERT_TRUE(create(s, c).has_value());
      }
      ASSERT_EQ(state(s.g, s.nodes), created);
    });
  }
}

// The bulk loads of the record stores: create_relationships into a graph
// with relationships, restore_relationships into one without. Memory
// running out in the pass makes it create none, with the store as it was,
// and the caller then creates the items one by one, as the Python
// bulk_create_relationships and the snapshot loader do.
template <class S>
class BulkRelationshipFailure : public ::testing::Test {};
using RecordStores = ::testing::Types<PropertyGraph, DigraphStore>;
TYPED_TEST_SUITE(BulkRelationshipFailure, RecordStores);

TYPED_TEST(BulkRelationshipFailure, CreatesNoneAndKeepsThePropertiesAtEveryAllocation) {
  struct BulkCase {
    const char* name;
    bool restore;
    std::vector<const char*> setup;
  };
  const BulkCase cases[] = {
      {"creation", false, {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K]->(b)"}},
      {"restore", true, {}},
  };
  for (const BulkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Case base{c.name, c.setup, 0, 0, "T"};
    // Items of a counted type and of two new ones, a self-loop among them.
    // With `fail_at`, that allocation of the bulk pass fails (`fired`), and
    // `after_pass` is the state the pass left when it created none.
    auto load = [&](Setup<TypeParam>& s, std::optional<std::uint64_t> fail_at, bool& fired,
                    std::string& after_pass) {
      const std::vector<std::pair<int, int>> ends = {{0, 1}, {2, 1}, {2, 2}, {3, 0}, {0, 2}};
      const char* const types[] = {"K", "T", "T", "S", "K"};
      std::vector<RecordProperties> props;
      std::vector<typename TypeParam::NewRelationship> items;
      std::vector<typename TypeParam::RestoredRelationship> restored;
      for (std::size_t i = 0; i < ends.size(); ++i) {
        PropertyMap p;
        p.push_back_unique("w", PropertyValue::integer(static_cast<std::int64_t>(i)));
        props.push_back(s.g.make_properties(std::move(p)));
        const NodeId a = s.nodes[ends[i].first], b = s.nodes[ends[i].second];
        const SymbolId t = s.g.intern(types[i]);
        items.push_back({a, b, t});
        restored.push_back({10 + 3 * i, a, b, t});
      }
      std::size_t bulk = 0;
      {
        std::optional<FailingAllocation> failing;
        if (fail_at) failing.emplace(*fail_at);
        try {
          bulk = c.restore ? s.g.restore_relationships(restored, props) : s.g.create_relationships(items, props);
        } catch (const std::bad_alloc&) {
          ADD_FAILURE() << "the bulk pass threw";
        }
        fired = failing && failing->fired();
      }
      if (bulk == 0) after_pass = state(s.g, s.nodes);
      for (std::size_t i = bulk; i < items.size(); ++i) {
        const bool ok = c.restore ? s.g.restore_relationship(restored[i].id, items[i].start, items[i].end,
                                                             items[i].type, std::move(props[i]))
                                        .has_value()
                                  : s.g.create_relationship(items[i].start, items[i].end, items[i].type,
                                                            std::move(props[i]))
                                        .has_value();
        ASSERT_TRUE(ok);
      }
      if (fired) {
        EXPECT_EQ(bulk, 0u);
      }
      if (!fail_at) {
        EXPECT_EQ(bulk, ends.size());  // the pass pays: the case tests it
      }
    };
    Setup<TypeParam> reference;
    ASSERT_NO_FATAL_FAILURE(set_up(reference, base));
    bool fired = false;
    std::string after_pass;
    ASSERT_NO_FATAL_FAILURE(load(reference, std::nullopt, fired, after_pass));
    const std::string loaded = state(reference.g, reference.nodes);

    at_every_allocation<TypeParam>(base, [&](Setup<TypeParam>& s, std::uint64_t k, const std::string& before,
                                             bool& fired) {
      std::string after_pass;
      ASSERT_NO_FATAL_FAILURE(load(s, k, fired, after_pass));
      if (fired) {
        ASSERT_EQ(after_pass, before);
      }
      ASSERT_EQ(state(s.g, s.nodes), loaded);
    });
  }
}

}  // namespace
}  // namespace vyn
