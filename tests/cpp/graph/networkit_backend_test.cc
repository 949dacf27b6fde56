/*
 * Drives a NetworKitBackend through its public calls and checks ids, deletion, list order, labels,
 * properties and path searches. Small helpers create nodes and relationships and turn ranges and
 * paths into plain values that can be compared. Every test builds its own store, so ids start
 * afresh and the expected numbers follow from the order of creation: nodes from 1, relationships
 * from 0. Failures are expected as error values, checked by their text or kind.
 */
#include "vyn/graph/networkit_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "vyn/graph/backend.h"

namespace vyn {
namespace {

using Labels = std::vector<std::string>;

// Returns 0 after recording a failure; no node has that id, since they count from 1.
NodeId node(NetworKitBackend& g, Labels labels = {}, PropertyMap props = {}) {
  auto r = g.create_node(labels, std::move(props));
  EXPECT_TRUE(r.has_value());
  return r ? (*r)->id : 0;
}

// The 0 returned on failure is also the first relationship's id, so a failed creation shows in the
// recorded expectation and not in the value.
RelationshipId rel(NetworKitBackend& g, NodeId a, NodeId b, const char* type = "T") {
  auto r = g.create_relationship(a, b, type, {});
  EXPECT_TRUE(r.has_value());
  return r ? (*r)->id : 0;
}

// Keeps the order of the range, because the order tests compare the lists exactly.
template <class Range>
std::vector<RelationshipId> rel_ids(const Range& range) {
  std::vector<RelationshipId> out;
  for (const auto& item : range) out.push_back(item.relationship->id);
  return out;
}

// Sorts the ids, so callers test which nodes have the label and not the order they are listed in.
std::vector<NodeId> label_ids(const NetworKitBackend& g, const char* label) {
  std::vector<NodeId> out;
  for (const NodeRecord* n : g.nodes_by_label(label)) out.push_back(n->id);
  std::sort(out.begin(), out.end());
  return out;
}

// The node must exist: get_node gives null for an absent id, and the result is dereferenced
// unchecked. Keys come out in stored order.
std::vector<std::string> keys(const NetworKitBackend& g, NodeId id) {
  std::vector<std::string> out;
  for (const auto& e : g.get_node(id)->properties) out.emplace_back(g.symbols().name(e.key));
  return out;
}

// A path as "1 r0 2 r1 3".
std::string text(const RecordPath& p) {
  // A path has one node more than it has relationships, so at(i + 1) throws if the node list is
  // too short. A path of a single node gives just its id.
  std::string out = std::to_string(p.nodes.at(0).id);
  for (std::size_t i = 0; i < p.relationships.size(); ++i)
    out += " r" + std::to_string(p.relationships[i].id) + " " + std::to_string(p.nodes.at(i + 1).id);
  return out;
}

TEST(NetworKitBackendIds, NodesCountFromOneRelationshipsFromZeroAndNeitherIsReused) {
  NetworKitBackend g;
  EXPECT_EQ(g.node_count(), 0u);
  NodeId a = node(g), b = node(g);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(g.get_node(0), nullptr);
  // A failed creation names the start first and uses up no id.
  auto missing = g.create_relationship(98, 99, "T", {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(), "Node not found: 98");
  EXPECT_EQ(g.create_relationship(a, 99, "T", {}).error().to_string(), "Node not found: 99");
  EXPECT_EQ(rel(g, a, b), 0u);
  EXPECT_NE(g.get_relationship(0), nullptr);
  EXPECT_EQ(rel(g, a, b), 1u);
  ASSERT_TRUE(g.delete_relationship(1).has_value());
  EXPECT_EQ(rel(g, a, b), 2u);
  // Node 2's index is reused by node 3, but its id is not.
  auto b_index = g.id_to_index(b);
  // Relationships 0 and 2 both end at b and go with it, which is why the edge count below is 0.
  ASSERT_TRUE(g.detach_delete_node(b).has_value());
  NodeId c = node(g);
  EXPECT_EQ(c, 3u);
  EXPECT_EQ(g.id_to_index(c), b_index);
  EXPECT_EQ(g.index_to_id(*b_index), c);
  EXPECT_EQ(g.get_node(b), nullptr);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.edge_count(), 0u);
}

TEST(NetworKitBackendIds, RunningOutOfIdsIsAnErrorNotAWrap) {
  NetworKitBackend g;
  NodeId a = node(g);
  // Leaves exactly one id of each kind: the next creation must succeed with it and the one after
  // must fail.
  g.set_next_ids_for_testing(std::numeric_limits<NodeId>::max(), NetworKitBackend::kLastRelationshipId);
  EXPECT_EQ(node(g), std::numeric_limits<NodeId>::max());
  auto no_node = g.create_node({}, {});
  ASSERT_FALSE(no_node.has_value());
  EXPECT_EQ(no_node.error().kind(), QueryError::Kind::Internal);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(rel(g, a, a), NetworKitBackend::kLastRelationshipId);
  auto no_rel = g.create_relationship(a, a, "T", {});
  ASSERT_FALSE(no_rel.has_value());
  EXPECT_EQ(no_rel.error().kind(), QueryError::Kind::Internal);
  EXPECT_EQ(g.edge_count(), 1u);
  // Had the id wrapped, the refused relationship would be found under 0.
  EXPECT_EQ(g.get_relationship(0), nullptr);
}

TEST(NetworKitBackendDelete, NodeWithAnyRelationshipIsRefusedWithADeleteError) {
  struct Case {
    const char* name;
    bool incoming;  // else a self-loop
  };
  for (const Case& c : {Case{"only incoming", true}, Case{"self-loop", false}}) {
    SCOPED_TRACE(c.name);
    NetworKitBackend g;
    NodeId a = node(g), b = node(g);
    RelationshipId r = c.incoming ? rel(g, a, b) : rel(g, b, b);
    // A self-loop counts once as outgoing and once as incoming, so it gives a degree of 2 and is
    // listed twice.
    EXPECT_EQ(g.degree(b), c.incoming ? 1u : 2u);
    EXPECT_EQ(g.node_relationships(b).size(), c.incoming ? 1u : 2u);
    auto refused = g.delete_node(b);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(),
              "Delete error: Cannot delete node 2 because it still has relationships. Use DETACH DELETE.");
    EXPECT_NE(g.get_node(b), nullptr);
    EXPECT_NE(g.get_relationship(r), nullptr);
    auto removed = g.detach_delete_node(b);
    ASSERT_TRUE(removed.has_value());
    // The removed node is handed back by the call, so its id can be read after the store has
    // dropped it.
    EXPECT_EQ(removed->id, b);
    EXPECT_EQ(g.get_relationship(r), nullptr);
    EXPECT_EQ(g.edge_count(), 0u);
    EXPECT_EQ(g.node_count(), 1u);
    EXPECT_TRUE(g.outgoing_relationships(a).empty());
  }
}

TEST(NetworKitBackendDelete, MissingIdsAreNotFoundForEveryChange) {
  NetworKitBackend g;
  const std::string node_missing = "Node not found: 7";
  const std::string rel_missing = "Relationship not found: 7";
  EXPECT_EQ(g.delete_node(7).error().to_string(), node_missing);
  EXPECT_EQ(g.detach_delete_node(7).error().to_string(), node_missing);
  EXPECT_EQ(g.set_node_property(7, "k", PropertyValue::integer(1)).error().to_string(), node_missing);
  EXPECT_EQ(g.remove_node_property(7, "k").error().to_string(), node_missing);
  EXPECT_EQ(g.replace_node_properties(7, {}).error().to_string(), node_missing);
  EXPECT_EQ(g.add_label(7, "L").error().to_string(), node_missing);
  EXPECT_EQ(g.remove_label(7, "L").error().to_string(), node_missing);
  EXPECT_EQ(g.delete_relationship(7).error().to_string(), rel_missing);
  EXPECT_EQ(g.set_relationship_property(7, "k", PropertyValue::integer(1)).error().to_string(), rel_missing);
  EXPECT_EQ(g.remove_relationship_property(7, "k").error().to_string(), rel_missing);
  EXPECT_EQ(g.replace_relationship_properties(7, {}).error().to_string(), rel_missing);
  // Reads of an absent id answer with zero or nothing, where the changes above answer with an
  // error.
  EXPECT_EQ(g.degree(7), 0u);
  EXPECT_FALSE(g.relationship_endpoints(7).has_value());
  EXPECT_TRUE(g.outgoing_relationships(7).empty());
  EXPECT_TRUE(g.incoming_relationships(7).empty());
  EXPECT_TRUE(g.node_relationships(7).empty());
}

TEST(NetworKitBackendOrder, ListsFollowCreationChangedBySwapRemoval) {
  NetworKitBackend g;
  NodeId a = node(g), b = node(g), c = node(g), d = node(g);
  rel(g, a, b);
  rel(g, a, c);
  rel(g, a, d);
  rel(g, b, a);
  EXPECT_EQ(rel_ids(g.outgoing_relationships(a)), (std::vector<RelationshipId>{0, 1, 2}));
  // The last entry moves into the gap: {0, 1, 2} without 0 becomes {2, 1}, not {1, 2}.
  ASSERT_TRUE(g.delete_relationship(0).has_value());
  EXPECT_EQ(rel_ids(g.outgoing_relationships(a)), (std::vector<RelationshipId>{2, 1}));
  // Outgoing relationships come first, then incoming ones: 2 and 1 leave a, and 3 arrives from b.
  EXPECT_EQ(rel_ids(g.node_relationships(a)), (std::vector<RelationshipId>{2, 1, 3}));
  EXPECT_EQ(g.relationship_endpoints(3), (std::pair<NodeId, NodeId>{b, a}));
  // Parallel relationships keep their own entries.
  rel(g, c, d);
  rel(g, c, d);
  // Relationships 4 and 5 join the same two nodes, so the right entry must be picked by
  // relationship and not by neighbour.
  ASSERT_TRUE(g.delete_relationship(5).has_value());
  EXPECT_EQ(rel_ids(g.outgoing_relationships(c)), (std::vector<RelationshipId>{4}));
  EXPECT_EQ(rel_ids(g.incoming_relationships(d)), (std::vector<RelationshipId>{2, 4}));
  // Both iterations yield every live record once.
  std::vector<NodeId> nodes;
  for (const NodeRecord& n : g.all_nodes()) nodes.push_back(n.id);
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, (std::vector<NodeId>{1, 2, 3, 4}));
  std::vector<RelationshipId> rels;
  for (const RelationshipRecord& r : g.all_relationships()) rels.push_back(r.id);
  std::sort(rels.begin(), rels.end());
  EXPECT_EQ(rels, (std::vector<RelationshipId>{1, 2, 3, 4}));
}

TEST(NetworKitBackendLabels, LabelSetAndIndexStayExact) {
  NetworKitBackend g;
  // A label given twice is kept once, so the node ends up with two labels.
  NodeId a = node(g, {"A", "A", "B"});
  NodeId b = node(g, {"A"});
  EXPECT_EQ(g.get_node(a)->labels.size(), 2u);
  EXPECT_EQ(label_ids(g, "A"), (std::vector<NodeId>{a, b}));
  ASSERT_TRUE(g.add_label(a, "A").has_value());
  EXPECT_EQ(g.get_node(a)->labels.size(), 2u);
  // The value tells whether the node had the label; removing one it lacks is no error.
  EXPECT_EQ(g.remove_label(a, "C").value(), false);
  EXPECT_EQ(g.remove_label(a, "A").value(), true);
  EXPECT_EQ(label_ids(g, "A"), (std::vector<NodeId>{b}));
  ASSERT_TRUE(g.delete_node(b).has_value());
  EXPECT_TRUE(label_ids(g, "A").empty());
  // A label whose last member is gone must count as having no nodes, just like a name never used.
  EXPECT_FALSE(g.has_nodes_with_label("A"));
  EXPECT_TRUE(g.has_nodes_with_label("B"));
  EXPECT_TRUE(label_ids(g, "Never").empty());
}

TEST(NetworKitBackendProperties, OrderIsInsertionOrder) {
  NetworKitBackend g;
  NodeId a = node(g);
  ASSERT_TRUE(g.set_node_property(a, "a", PropertyValue::integer(1)).has_value());
  ASSERT_TRUE(g.set_node_property(a, "b", PropertyValue::integer(2)).has_value());
  // Setting a key that is present changes its value in place, so a stays ahead of b.
  ASSERT_TRUE(g.set_node_property(a, "a", PropertyValue::integer(3)).has_value());
  EXPECT_EQ(keys(g, a), (std::vector<std::string>{"a", "b"}));
  auto old = g.remove_node_property(a, "a");
  // The outer layer tells whether the call succeeded, the inner one whether the key was there.
  // Removing the key a second time therefore succeeds with an empty inner value.
  ASSERT_TRUE(old.has_value() && old->has_value());
  EXPECT_EQ(**old, PropertyValue::integer(3));
  EXPECT_FALSE(g.remove_node_property(a, "a")->has_value());
  // Once removed, the key has lost its place and comes back at the end.
  ASSERT_TRUE(g.set_node_property(a, "a", PropertyValue::integer(4)).has_value());
  EXPECT_EQ(keys(g, a), (std::vector<std::string>{"b", "a"}));
}

TEST(NetworKitBackendPaths, ScenarioTable) {
  struct Case {
    const char* name;
    int nodes;
    std::vector<std::pair<NodeId, NodeId>> edges;  // relationships 0, 1, ...
    NodeId from, to;
    const char* shortest;  // nullptr: none
    // Compared in order, not just as a set. Where paths exist, the first entry is also the one
    // shortest_path must return.
    std::vector<std::string> all;
  };
  // In the case where paths multiply, two ways from 1 to 4 times two ways from 4 to 7 give four
  // paths. They are grouped by their last relationship: both that end in r6 come before both that
  // end in r7.
  const Case cases[] = {
      // a=1 b=2 c=3 d=4: the out-lists run oldest first.
      {"diamond", 4, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}, 1, 4, "1 r0 2 r2 4", {"1 r0 2 r2 4", "1 r1 3 r3 4"}},
      {"node to itself", 1, {{1, 1}}, 1, 1, "1", {"1"}},
      {"against the direction", 2, {{2, 1}}, 1, 2, nullptr, {}},
      {"along the direction", 2, {{2, 1}}, 2, 1, "2 r0 1", {"2 r0 1"}},
      {"absent start", 2, {{1, 2}}, 9, 2, nullptr, {}},
      {"absent end", 2, {{1, 2}}, 1, 9, nullptr, {}},
      {"parallel relationships", 2, {{1, 2}, {1, 2}}, 1, 2, "1 r0 2", {"1 r0 2", "1 r1 2"}},
      {"shorter route wins", 3, {{1, 2}, {2, 3}, {1, 3}}, 1, 3, "1 r2 3", {"1 r2 3"}},
      {"paths multiply", 7, {{1, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}, 1, 7,
       "1 r0 2 r2 4 r4 5 r6 7",
       {"1 r0 2 r2 4 r4 5 r6 7", "1 r1 3 r3 4 r4 5 r6 7", "1 r0 2 r2 4 r5 6 r7 7", "1 r1 3 r3 4 r5 6 r7 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NetworKitBackend g;
    // Ids run from 1 to c.nodes, which is what the edge pairs in the table refer to; 9 is absent
    // in every case.
    for (int i = 0; i < c.nodes; ++i) node(g);
    for (auto [a, b] : c.edges) rel(g, a, b);
    auto one = g.shortest_path(c.from, c.to);
    if (c.shortest == nullptr) {
      EXPECT_FALSE(one.has_value());
    } else {
      ASSERT_TRUE(one.has_value());
      EXPECT_EQ(text(*one), c.shortest);
    }
    // With no path this still has a value, an empty list, whereas shortest_path has none.
    auto all = g.all_shortest_paths(c.from, c.to);
    ASSERT_TRUE(all.has_value());
    std::vector<std::string> texts;
    for (const RecordPath& p : *all) texts.push_back(text(p));
    EXPECT_EQ(texts, c.all);
  }
}

}  // namespace
}  // namespace vyn
