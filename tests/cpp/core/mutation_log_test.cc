#include "vyn/executor/mutation_log.h"

#include <gtest/gtest.h>

#include "vyn/executor/rollback.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vyn {
namespace {

TEST(MutationLog, NewIsEmpty) {
  MutationLog log;
  EXPECT_TRUE(log.empty());
}

TEST(MutationLog, MergeAddsEntityCountersButNotDerivedOnes) {
  MutationLog into;
  into.nodes_created = 1;
  into.properties_set = 5;
  MutationLog other;
  other.nodes_created = 2;
  other.relationships_deleted = 1;
  other.properties_set = 3;
  other.labels_added = 4;
  into.merge(other);
  EXPECT_EQ(into.nodes_created, 3u);
  EXPECT_EQ(into.relationships_deleted, 1u);
  EXPECT_EQ(into.properties_set, 5u);
  EXPECT_EQ(into.labels_added, 0u);
  // The other record stays usable.
  EXPECT_EQ(other.nodes_created, 2u);

  MutationLog whole;
  whole.merge_statement(other);
  whole.merge_statement(other);
  EXPECT_EQ(whole.properties_set, 6u);
  EXPECT_EQ(whole.labels_added, 8u);
  EXPECT_EQ(whole.nodes_created, 4u);
}

// Merging a record that is given up (moved) must leave exactly what merging
// a copy leaves, into an empty record and into one with overlapping entries.
TEST(MutationLog, MergingByMoveEqualsMergingByCopy) {
  auto sample = [](std::uint64_t base) {
    MutationLog log;
    log.added_label_names = {"A", "B" + std::to_string(base)};
    log.removed_label_names = {"R"};
    log.created_nodes = {base, base + 1};
    log.created_relationships = {base};
    log.deleted_nodes = {base + 2};
    log.deleted_relationships = {base + 3};
    log.changed_node_properties = {{base, 0}, {1, 1}};
    log.changed_relationship_properties = {{base, 2}};
    log.added_labels = {{base, 3}};
    log.removed_labels = {{base, 4}};
    log.nodes_created = 2;
    log.nodes_deleted = 1;
    log.relationships_created = 1;
    log.relationships_deleted = 1;
    log.properties_set = 3;
    log.labels_added = 2;
    log.labels_removed = 1;
    return log;
  };
  auto same = [](const MutationLog& a, const MutationLog& b) {
    return a.added_label_names == b.added_label_names && a.removed_label_names == b.removed_label_names &&
           a.created_nodes == b.created_nodes && a.created_relationships == b.created_relationships &&
           a.deleted_nodes == b.deleted_nodes && a.deleted_relationships == b.deleted_relationships &&
           a.changed_node_properties == b.changed_node_properties &&
           a.changed_relationship_properties == b.changed_relationship_properties &&
           a.added_labels == b.added_labels && a.removed_labels == b.removed_labels &&
           a.nodes_created == b.nodes_created && a.nodes_deleted == b.nodes_deleted &&
           a.relationships_created == b.relationships_created &&
           a.relationships_deleted == b.relationships_deleted && a.properties_set == b.properties_set &&
           a.labels_added == b.labels_added && a.labels_removed == b.labels_removed;
  };
  for (bool statement : {false, true}) {
    for (bool empty_target : {true, false}) {
      MutationLog by_copy = empty_target ? MutationLog{} : sample(1);
      MutationLog by_move = empty_target ? MutationLog{} : sample(1);
      const MutationLog other = sample(10);
      MutationLog given = other;
      if (statement) {
        by_copy.merge_statement(other);
        by_move.merge_statement(std::move(given));
      } else {
        by_copy.merge(other);
        by_move.merge(std::move(given));
      }
      EXPECT_TRUE(same(by_copy, by_move)) << "statement " << statement << ", empty target " << empty_target;
    }
  }
}

TEST(MutationLog, SetsUniteAndDerivedCountersCountDistinctEntries) {
  MutationLog a, b;
  a.changed_node_properties.insert({7, 0});
  b.changed_node_properties.insert({7, 0});
  b.changed_relationship_properties.insert({7, 0});
  for (std::uint64_t id : {1, 2, 3}) b.added_labels.insert({id, 1});
  b.added_label_names.insert("A");
  b.created_nodes.insert(9);
  a.merge(b);
  a.merge(MutationLog{});
  a.derive_counters();
  EXPECT_EQ(a.changed_node_properties.size(), 1u);
  EXPECT_EQ(a.properties_set, 2u);
  EXPECT_EQ(a.added_labels.size(), 3u);
  EXPECT_EQ(a.labels_added, 1u);
  EXPECT_EQ(a.created_nodes, IdSet{9});
}

// A store stand-in that records the calls and fails for unknown ids.
struct FakeStore {
  std::set<std::uint64_t> nodes, rels;
  std::vector<std::string> calls;
  bool detach_delete_node(std::uint64_t id) {
    calls.push_back("n" + std::to_string(id));
    return nodes.erase(id) == 1;
  }
  bool delete_relationship(std::uint64_t id) {
    calls.push_back("r" + std::to_string(id));
    return rels.erase(id) == 1;
  }
};

TEST(Rollback, WalksNewestFirstAndIgnoresFailures) {
  FakeStore store{{1, 3}, {10}, {}};
  std::vector<UndoOp> undo{UndoDeleteNode{1}, UndoDeleteNode{2}, UndoDeleteRelationship{10},
                           UndoDeleteNode{3}, UndoDeleteRelationship{11}};
  rollback_mutations(std::span<const UndoOp>(undo), store);
  EXPECT_EQ(store.calls, (std::vector<std::string>{"r11", "n3", "r10", "n2", "n1"}));
  EXPECT_TRUE(store.nodes.empty());
  EXPECT_TRUE(store.rels.empty());
}

TEST(Rollback, EmptyListChangesNothing) {
  FakeStore store{{1}, {}, {}};
  rollback_mutations(std::span<const UndoOp>(), store);
  EXPECT_TRUE(store.calls.empty());
}


// The flat pair set against a reference set: growth through many rehashes,
// repeats, extreme ids and symbols, removal, equality whatever the order of
// insertion, room given back, and a moved-from set left empty.
TEST(IdSymbolSet, AgreesWithAReferenceSet) {
  std::set<std::pair<std::uint64_t, SymbolId>> reference;
  IdSymbolSet set;
  std::uint64_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    // Few ids and symbols, so that pairs repeat; a few extreme ones.
    std::uint64_t id = (x >> 33) % 3000;
    SymbolId symbol = static_cast<SymbolId>((x >> 20) % 5);
    if (i % 997 == 0) id = ~std::uint64_t{0} - (x % 3);
    if (i % 1009 == 0) symbol = Symbols::kMaxId;
    const bool fresh = reference.emplace(id, symbol).second;
    ASSERT_EQ(set.insert({id, symbol}), fresh) << i;
    // Also while the table grows in steps (its pairs in two tables): every
    // pair walked once, found, and kept by a copy.
    if (i % 1013 == 0 || i == 19999) {
      std::set<std::pair<std::uint64_t, SymbolId>> walked;
      for (const IdSymbol& p : set) ASSERT_TRUE(walked.emplace(p.id, p.symbol).second) << i;
      ASSERT_EQ(walked, reference) << i;
      ASSERT_EQ(set.size(), reference.size()) << i;
      ASSERT_TRUE(set.contains({id, symbol})) << i;
      const IdSymbolSet copy = set;
      ASSERT_EQ(copy, set) << i;
    }
  }
  EXPECT_FALSE(set.contains({3001, 0}));
  EXPECT_FALSE(set.contains({0, 6}));

  IdSymbolSet backwards;
  backwards.reserve(reference.size());
  for (auto it = reference.rbegin(); it != reference.rend(); ++it) backwards.insert({it->first, it->second});
  EXPECT_EQ(set, backwards);

  const auto odd = static_cast<std::size_t>(std::ranges::count_if(reference, [](const auto& p) { return p.first % 2 == 1; }));
  EXPECT_EQ(backwards.erase_if([](const IdSymbol& p) { return p.id % 2 == 1; }), odd);
  EXPECT_EQ(backwards.size(), reference.size() - odd);
  EXPECT_NE(set, backwards);
  for (const auto& [id, symbol] : reference) EXPECT_EQ(backwards.contains({id, symbol}), id % 2 == 0);

  // Room reserved for many more pairs than came is given back; the pairs stay.
  backwards.reserve(1 << 20);
  for (const auto& [id, symbol] : reference) EXPECT_EQ(backwards.contains({id, symbol}), id % 2 == 0);
  backwards.shrink_to_fit();
  EXPECT_EQ(backwards.size(), reference.size() - odd);
  for (const auto& [id, symbol] : reference) EXPECT_EQ(backwards.contains({id, symbol}), id % 2 == 0);
  EXPECT_TRUE(backwards.insert({3001, 0}));
  IdSymbolSet none;
  none.reserve(1000);
  none.shrink_to_fit();
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.insert({1, 1}));

  IdSymbolSet taken = std::move(set);
  EXPECT_EQ(taken.size(), reference.size());
  EXPECT_TRUE(set.empty());  // NOLINT(bugprone-use-after-move): a moved-from set is empty
  EXPECT_EQ(set.begin(), set.end());
  EXPECT_TRUE(set.insert({1, 1}));
}

// The flat id set against a reference set, with erasure mixed in: keys
// erased from either table while it grows in steps, erased and inserted
// again, erased while walking (what the pipeline does to created ids that
// vanished), copies and equality, and extreme ids.
TEST(IdSet, AgreesWithAReferenceSetWhileKeysComeAndGo) {
  std::set<std::uint64_t> reference;
  IdSet set;
  std::uint64_t x = 7;
  for (int i = 0; i < 60000; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    std::uint64_t id = (x >> 33) % 20000;
    if (i % 977 == 0) id = ~std::uint64_t{0} - (x % 3);
    if ((x >> 20) % 3 == 0) {
      ASSERT_EQ(set.erase(id), reference.erase(id)) << i;
    } else {
      ASSERT_EQ(set.insert(id), reference.insert(id).second) << i;
    }
    if (i % 1013 != 0 && i != 59999) continue;
    std::set<std::uint64_t> walked;
    for (std::uint64_t v : set) ASSERT_TRUE(walked.insert(v).second) << i;
    ASSERT_EQ(walked, reference) << i;
    ASSERT_EQ(set.size(), reference.size()) << i;
    IdSet copy = set;
    ASSERT_EQ(copy, set) << i;
    std::size_t odd = 0;
    for (auto it = copy.begin(); it != copy.end();) {
      if (*it % 2 == 1) {
        it = copy.erase(it);
        ++odd;
      } else {
        ++it;
      }
    }
    ASSERT_EQ(odd, static_cast<std::size_t>(std::ranges::count_if(reference, [](std::uint64_t v) { return v % 2 == 1; })));
    for (std::uint64_t v : reference) ASSERT_EQ(copy.contains(v), v % 2 == 0) << i;
    ASSERT_EQ(copy.size(), reference.size() - odd);
    ASSERT_EQ(copy == set, odd == 0);
  }
  EXPECT_FALSE(set.contains(20001));
}

}  // namespace
}  // namespace vyn
