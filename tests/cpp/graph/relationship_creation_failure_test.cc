// Memory running out while a relationship is created, at every allocation
// on the way in turn (FailingAllocation): the creation throws
// std::bad_alloc and leaves the store exactly as it was: no relationship
// placed, both ends' lists as before, the counts by type and by the labels
// at the ends as before (what MATCH ()-[:T]->() RETURN count(*) and a walk
// with label tests read), and no id used up. The same creation then
// succeeds and leaves the store as a store where it never failed; so too
// for a restore under the id of a live relationship, which replaces it. The bulk
// load of the record stores creates none instead of throwing, and the
// items' properties come back for the one-by-one creation that follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "creation_failure.h"
#include "vyn/graph/stores.h"
#include "vyn/lib/pipeline.h"

namespace vyn {
namespace {

using testing::at_every_allocation;
using testing::FailingAllocation;
using testing::relationship_state;
using testing::run_failing_at;
using testing::Setup;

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
  testing::set_up(s, c.setup);
}

template <class S>
auto create(Setup<S>& s, const Case& c) {
  PropertyMap props;
  props.push_back_unique("w", PropertyValue::integer(7));
  return s.g.create_relationship(s.nodes[c.start], s.nodes[c.end], c.type, std::move(props));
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
    const std::string created = relationship_state(reference.g, reference.nodes);

    at_every_allocation<TypeParam>(
        [&](Setup<TypeParam>& s) { set_up(s, c); },
        [&](Setup<TypeParam>& s, std::uint64_t k, bool& fired) {
          const std::string before = relationship_state(s.g, s.nodes);
          ASSERT_NO_FATAL_FAILURE(run_failing_at(k, fired, [&] { ASSERT_TRUE(create(s, c).has_value()); }));
          if (fired) {
            ASSERT_EQ(relationship_state(s.g, s.nodes), before);
            // The same creation, now with memory, as where it never failed.
            ASSERT_TRUE(create(s, c).has_value());
          }
          ASSERT_EQ(relationship_state(s.g, s.nodes), created);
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
      if (bulk == 0) after_pass = relationship_state(s.g, s.nodes);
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
    const std::string loaded = relationship_state(reference.g, reference.nodes);

    at_every_allocation<TypeParam>(
        [&](Setup<TypeParam>& s) { set_up(s, base); },
        [&](Setup<TypeParam>& s, std::uint64_t k, bool& fired) {
          const std::string before = relationship_state(s.g, s.nodes);
          std::string after_pass;
          ASSERT_NO_FATAL_FAILURE(load(s, k, fired, after_pass));
          if (fired) {
            ASSERT_EQ(after_pass, before);
          }
          ASSERT_EQ(relationship_state(s.g, s.nodes), loaded);
        });
  }
}

// A relationship restored under the id of a live one (the log's replay
// over a snapshot that holds it): the new one in place of the old one or,
// should memory run out on the way, the store as it was. So too in a store
// whose edge slots have run out (the slot limit set at the store's last
// slot), where the new one can only take the old one's slot.
template <class S>
class LiveRelationshipRestoreFailure : public ::testing::Test {};
TYPED_TEST_SUITE(LiveRelationshipRestoreFailure, RecordStores);

TYPED_TEST(LiveRelationshipRestoreFailure, ReplacesItWholeOrNotAtAllAtEveryAllocation) {
  // The live one is the relationship of type K; the case's ends and type
  // are those of the one restored under its id.
  const Case cases[] = {
      {"by one between other nodes, of a new type",
       {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K {w: 1}]->(b), (b)-[:T]->(a)"},
       2,
       3,
       "S"},
      {"by the same", {"MATCH (a {n: 0}), (b {n: 1}) CREATE (a)-[:K {w: 1}]->(b), (b)-[:T]->(a)"}, 0, 1, "K"},
      {"the only one of its type, by a self-loop of a counted type",
       {"MATCH (a {n: 0}), (b {n: 1}) CREATE (b)-[:T]->(a), (a)-[:K {w: 1}]->(b), (a)-[:T]->(a)"},
       1,
       1,
       "T"},
      {"from the middle of its ends' lists, by one from a node without relationships",
       {"MATCH (a {n: 0}), (b {n: 1}), (d {n: 3}) CREATE (a)-[:T]->(b), (a)-[:K {w: 1}]->(b), (a)-[:T]->(d), "
        "(d)-[:T]->(b)"},
       2,
       0,
       "S"},
      {"the only one of its ends, by one between them the other way",
       {"MATCH (a {n: 0}), (b {n: 1}), (c {n: 2}), (d {n: 3}) CREATE (a)-[:T]->(b), (d)-[:K {w: 1}]->(c)"},
       2,
       3,
       "K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto restore = [&](Setup<TypeParam>& s) {
      RelationshipId live = 0;
      for (const RelationshipRecord& r : s.g.all_relationships())
        if (s.g.symbols().name(r.rel_type) == "K") live = r.id;
      ASSERT_NE(live, 0u);
      PropertyMap props;
      props.push_back_unique("w", PropertyValue::integer(7));
      const auto done = s.g.restore_relationship(live, s.nodes[c.start], s.nodes[c.end], c.type, std::move(props));
      ASSERT_TRUE(done.has_value());
      EXPECT_EQ(*done, live);
    };
    for (const bool full : {false, true}) {
      SCOPED_TRACE(full ? "no slot free" : "slots free");
      testing::whole_or_not_at_all<TypeParam>(
          [&](Setup<TypeParam>& s) {
            set_up(s, c);
            if (full) s.g.set_slot_limit_for_testing(s.g.graph().edge_bound());
          },
          restore);
    }
  }
}

}  // namespace
}  // namespace vyn
