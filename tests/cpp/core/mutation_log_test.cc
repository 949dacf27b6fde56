#include "vyn/executor/mutation_log.h"

#include <gtest/gtest.h>

#include "vyn/executor/rollback.h"

#include <map>
#include <set>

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

TEST(MutationLog, SetsUniteAndDerivedCountersCountDistinctEntries) {
  MutationLog a, b;
  a.changed_node_properties.insert({7, "name"});
  b.changed_node_properties.insert({7, "name"});
  b.changed_relationship_properties.insert({7, "name"});
  for (std::uint64_t id : {1, 2, 3}) b.added_labels.insert({id, "A"});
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
  bool delete_node(std::uint64_t id) { return detach_delete_node(id); }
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

}  // namespace
}  // namespace vyn
