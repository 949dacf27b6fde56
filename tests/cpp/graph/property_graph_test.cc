/*
 * Checks PropertyGraph through small graphs whose exact ids, orders and error texts are known in
 * advance. Short helpers create nodes and relationships and turn the graph's ranges and records
 * into plain vectors that can be compared. The tests go from id counters and restores, through
 * slot reuse and list order, to deletion, labels, properties and the values copied out of the
 * store. Many expected numbers follow from the order of the calls before them, so inserting or
 * moving a creation or deletion changes the results further down. Refused calls are mostly
 * followed by checks that counts, counters and records did not move.
 */
#include "vyn/graph/property_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "vyn/graph/backend.h"

namespace vyn {
namespace {

using Labels = std::vector<std::string>;

PropertyValue I(std::int64_t i) { return PropertyValue::integer(i); }
PropertyValue S(const char* s) { return PropertyValue::string(s); }

// Returns 0 on failure, after recording it without stopping the test. No created node has id 0, as
// ids start at 1, so later checks cannot mistake it for a real node.
NodeId node(PropertyGraph& g, Labels labels = {}, PropertyMap props = {}) {
  auto r = g.create_node(labels, std::move(props));
  EXPECT_TRUE(r.has_value());
  return r ? (*r)->id : 0;
}

RelationshipId rel(PropertyGraph& g, NodeId a, NodeId b, const char* type = "T") {
  auto r = g.create_relationship(a, b, type, {});
  EXPECT_TRUE(r.has_value());
  return r ? (*r)->id : 0;
}

// Keeps the order of the walk, which the tests on slot reuse compare exactly.
std::vector<NodeId> all_node_ids(const PropertyGraph& g) {
  std::vector<NodeId> out;
  for (const NodeRecord& n : g.all_nodes()) out.push_back(n.id);
  return out;
}

std::vector<RelationshipId> all_rel_ids(const PropertyGraph& g) {
  std::vector<RelationshipId> out;
  for (const RelationshipRecord& r : g.all_relationships()) out.push_back(r.id);
  return out;
}

// Works for outgoing, incoming and combined ranges alike, as it needs only a `relationship`
// pointer in each item. Order and repeats are kept.
template <class Range>
std::vector<RelationshipId> rel_ids(const Range& range) {
  std::vector<RelationshipId> out;
  for (const auto& item : range) out.push_back(item.relationship->id);
  return out;
}

// The id must be live, as the record is used without a null check. Keys come out in stored order,
// which is what the order tests look at.
std::vector<std::string> keys(const PropertyGraph& g, NodeId id) {
  std::vector<std::string> out;
  for (const auto& e : g.get_node(id)->properties) out.emplace_back(g.symbols().name(e.key));
  return out;
}

std::vector<std::string> sorted_labels(const PropertyGraph& g, NodeId id) {
  auto out = label_names(g.symbols(), *g.get_node(id));
  std::sort(out.begin(), out.end());
  return out;
}

// Sorted so that tests need not depend on the order of the label index. Repeats are kept, so a
// node listed twice makes the comparison fail.
std::vector<NodeId> ids_by_label(const PropertyGraph& g, std::string_view label) {
  std::vector<NodeId> out;
  for (const NodeRecord* n : g.nodes_by_label(label)) out.push_back(n->id);
  std::sort(out.begin(), out.end());
  return out;
}

// ---- ids and counters ----------------------------------------------------------

TEST(PropertyGraphIds, CountersStartAtOneAndFailedCreationUsesNoId) {
  PropertyGraph g;
  NodeId a = node(g), b = node(g);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  struct Case {
    NodeId start, end, missing;
  };
  // With both ends missing, the start is the one reported: 90 and 91 give 90. The other two cases
  // miss only one end each.
  for (const Case& c : {Case{90, 91, 90}, Case{a, 91, 91}, Case{90, b, 90}}) {
    auto r = g.create_relationship(c.start, c.end, "T", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), QueryError::node_not_found(c.missing));
  }
  // Three creations have failed by now, yet the first relationship that succeeds gets id 1.
  EXPECT_EQ(rel(g, a, b), 1u);
  EXPECT_EQ(rel(g, b, a), 2u);
  EXPECT_EQ(node(g), 3u);
}

TEST(PropertyGraphIds, RestoreRaisesCountersOnlyUpwards) {
  PropertyGraph g;
  // The node counter moves to 11, one past the restored id, and the next creation takes 11.
  // Restoring 5 afterwards must leave it at 12, or later creations would run into ids in use.
  ASSERT_TRUE(g.restore_node(10, {}, {}).has_value());
  EXPECT_EQ(node(g), 11u);
  ASSERT_TRUE(g.restore_node(5, {}, {}).has_value());
  EXPECT_EQ(g.next_node_id(), 12u);
  // The relationship counter follows the same rule on its own: restoring 7 makes the next one 8,
  // and restoring 3 then leaves it at 9.
  ASSERT_EQ(g.restore_relationship(7, 5, 10, "T", {}), 7u);
  EXPECT_EQ(rel(g, 10, 5), 8u);
  ASSERT_EQ(g.restore_relationship(3, 5, 10, "T", {}), 3u);
  EXPECT_EQ(g.next_relationship_id(), 9u);
  EXPECT_EQ(g.node_count(), 3u);
  EXPECT_EQ(g.edge_count(), 3u);
}

TEST(PropertyGraphIds, RestoreRelationshipWithMissingEndChangesNothing) {
  PropertyGraph g;
  NodeId a = node(g);
  auto r = g.restore_relationship(4, 77, 78, "T", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), QueryError::node_not_found(77));
  // With the start now present, the end is the one reported. The counter staying at 1 below shows
  // that the refused id 4 did not raise it.
  r = g.restore_relationship(4, a, 78, "T", {});
  EXPECT_EQ(r.error(), QueryError::node_not_found(78));
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.get_relationship(4), nullptr);
  EXPECT_EQ(g.next_relationship_id(), 1u);
}

TEST(PropertyGraphIds, RestoreOfALiveIdReplacesTheRecord) {
  PropertyGraph g;
  ASSERT_TRUE(g.restore_node(1, Labels{"Old"}, {{"k", I(1)}}).has_value());
  ASSERT_TRUE(g.restore_node(2, {}, {}).has_value());
  ASSERT_TRUE(g.restore_relationship(1, 1, 2, "A", {{"w", I(1)}}).has_value());
  // Replay the same entries with new content.
  ASSERT_TRUE(g.restore_node(1, Labels{"New"}, {{"j", I(2)}}).has_value());
  // Swaps the ends and changes the type under the same id. The old links have to come off both
  // nodes first, and repeating the call must change nothing more: any link left behind would push
  // a degree below above 1.
  ASSERT_TRUE(g.restore_relationship(1, 2, 1, "B", {}).has_value());
  ASSERT_TRUE(g.restore_relationship(1, 2, 1, "B", {}).has_value());
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_EQ(sorted_labels(g, 1), Labels{"New"});
  EXPECT_EQ(keys(g, 1), Labels{"j"});
  EXPECT_TRUE(ids_by_label(g, "Old").empty());
  EXPECT_EQ(ids_by_label(g, "New"), std::vector<NodeId>{1});
  EXPECT_EQ(rel_type_name(g.symbols(), *g.get_relationship(1)), "B");
  EXPECT_EQ(g.relationship_endpoints(1), (std::pair<NodeId, NodeId>{2, 1}));
  EXPECT_EQ(g.degree(1), 1u);
  EXPECT_EQ(g.degree(2), 1u);
  EXPECT_EQ(all_node_ids(g), (std::vector<NodeId>{1, 2}));
}

TEST(PropertyGraphIds, ExhaustedSlotsAreAnErrorAndChangeNothing) {
  PropertyGraph g;
  // The limit holds for nodes and for relationships separately: two of each fit, and the third of
  // either is refused.
  g.set_slot_limit_for_testing(2);
  NodeId a = node(g), b = node(g);
  auto full = g.create_node(Labels{"L"}, {});
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().kind(), QueryError::Kind::Internal);
  EXPECT_EQ(g.next_node_id(), 3u);
  EXPECT_EQ(g.node_count(), 2u);
  EXPECT_TRUE(g.nodes_by_label("L").empty());
  // A restore under a new id needs a slot too. Its failure leaves the counter at 3, not 51.
  EXPECT_FALSE(g.restore_node(50, {}, {}).has_value());
  EXPECT_EQ(g.next_node_id(), 3u);
  rel(g, a, b);
  rel(g, b, a);
  EXPECT_FALSE(g.create_relationship(a, a, "T", {}).has_value());
  EXPECT_EQ(g.next_relationship_id(), 3u);
  EXPECT_EQ(g.edge_count(), 2u);
  // Replacing a live relationship reuses its own slot.
  EXPECT_TRUE(g.restore_relationship(1, a, a, "U", {}).has_value());
  EXPECT_EQ(g.edge_count(), 2u);
}

TEST(PropertyGraphIds, TheLastNodeIdIsHandedOutOnce) {
  PropertyGraph g;
  // Takes the highest id there is, so no id is left for the creation that follows. It has to fail
  // rather than wrap round or reuse the id of the live node.
  ASSERT_TRUE(g.restore_node(RecordStore::kLastId, {}, {}).has_value());
  auto next = g.create_node({}, {});
  ASSERT_FALSE(next.has_value());
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_NE(g.get_node(RecordStore::kLastId), nullptr);
}

TEST(PropertyGraphIds, IdsPastTheLastAreRefusedAndNothingChanges) {
  PropertyGraph g;
  const NodeId a = (*g.create_node({}, {}))->id;
  // Tries the first id past the last one and the largest 64-bit number, for nodes and for
  // relationships. The relationship's ends exist, so only its id can be the reason for the
  // refusal.
  for (std::uint64_t id : {RecordStore::kLastId + 1, std::uint64_t{UINT64_MAX}}) {
    auto node = g.restore_node(id, {}, {});
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().to_string(),
              std::format("Invalid argument: node id {} is out of range: ids run from 1 to 9223372036854775807", id));
    auto rel = g.restore_relationship(id, a, a, "R", {});
    ASSERT_FALSE(rel.has_value());
    EXPECT_EQ(rel.error().to_string(),
              std::format("Invalid argument: relationship id {} is out of range: ids run from 1 to "
                          "9223372036854775807",
                          id));
  }
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.next_node_id(), 2u);
  EXPECT_EQ(g.next_relationship_id(), 1u);
}

TEST(PropertyGraphValues, ALimitOnNestingRefusesDeeperValuesEverywhereAndChangesNothing) {
  // Each turn wraps the value in one more list: depth 0 is the integer 1, depth 2 is [[1]].
  auto nested = [](int depth) {
    PropertyValue v = PropertyValue::integer(1);
    for (int i = 0; i < depth; ++i) v = PropertyValue::list(PropertyList{std::move(v)});
    return v;
  };
  auto map_of = [](PropertyValue v) {
    PropertyMap m;
    m.insert_or_assign("p", std::move(v));
    return m;
  };
  PropertyGraph g;
  const NodeId a = (*g.create_node({}, {}))->id;
  const RelationshipId r = (*g.create_relationship(a, a, "R", {}))->id;
  // The node and the relationship are made before the limit is set, so the setters and
  // replacements below have live targets.
  g.limit_value_nesting(3);
  const std::string refusal =
      "Invalid argument: property value nested deeper than 3 levels of lists and maps: a graph kept in a "
      "directory could not write it to its files";
  // Depth 4 is one past the limit. Each way of writing a property is tried, creation included, and
  // all must give the same text.
  EXPECT_EQ(g.create_node({}, map_of(nested(4))).error().to_string(), refusal);
  EXPECT_EQ(g.create_relationship(a, a, "R", map_of(nested(4))).error().to_string(), refusal);
  EXPECT_EQ(g.set_node_property(a, "p", nested(4)).error().to_string(), refusal);
  EXPECT_EQ(g.set_relationship_property(r, "p", nested(4)).error().to_string(), refusal);
  EXPECT_EQ(g.replace_node_properties(a, map_of(nested(4))).error().to_string(), refusal);
  EXPECT_EQ(g.replace_relationship_properties(r, map_of(nested(4))).error().to_string(), refusal);
  EXPECT_EQ(g.node_count(), 1u);
  EXPECT_EQ(g.edge_count(), 1u);
  EXPECT_TRUE(g.get_node(a)->properties.empty());
  EXPECT_TRUE(g.get_relationship(r)->properties.empty());
  // As deep as the limit, and a map of lists, are taken.
  PropertyMap inner;
  // A map counts as a level like a list, so two levels of lists inside a map come to exactly 3.
  inner.insert_or_assign("l", nested(2));
  EXPECT_TRUE(g.set_node_property(a, "p", nested(3)).has_value());
  EXPECT_TRUE(g.set_relationship_property(r, "p", PropertyValue::map(std::move(inner))).has_value());
}

// ---- slots and orders ------------------------------------------------------------

TEST(PropertyGraphOrder, AllNodesFollowsSlotsWithLastVacatedReusedFirst) {
  // In the second case nodes 1, 2, 3 sit in slots 0, 1, 2. Deleting 2 and then 3 vacates slot 1
  // and then slot 2, so node 4 takes slot 2 and node 5 takes slot 1, and the walk gives 1, 5, 4.
  // In the last case node 4 takes slot 2 and the empty slots 0 and 1 are skipped.
  struct Case {
    int created;
    std::vector<NodeId> deleted;
    int created_after;
    std::vector<NodeId> expected;
  };
  const Case cases[] = {
      {3, {2}, 1, {1, 4, 3}},
      {3, {2, 3}, 2, {1, 5, 4}},
      {4, {2, 3}, 2, {1, 6, 5, 4}},
      {3, {1, 2, 3}, 1, {4}},
  };
  for (const Case& c : cases) {
    PropertyGraph g;
    for (int i = 0; i < c.created; ++i) node(g);
    for (NodeId id : c.deleted) ASSERT_TRUE(g.delete_node(id).has_value());
    for (int i = 0; i < c.created_after; ++i) node(g);
    EXPECT_EQ(all_node_ids(g), c.expected);
    // A deleted id stays gone although its slot now holds another node.
    for (NodeId id : c.deleted) EXPECT_EQ(g.get_node(id), nullptr);
  }
}

TEST(PropertyGraphOrder, RelationshipListsRunNewestFirst) {
  PropertyGraph g;
  NodeId a = node(g), b = node(g);
  // The declarations run left to right, so this is also the order in which the relationships are
  // linked. The lists below show it reversed.
  RelationshipId r1 = rel(g, a, b), r2 = rel(g, a, b), loop = rel(g, a, a), back = rel(g, b, a);
  EXPECT_EQ(rel_ids(g.outgoing_relationships(a)), (std::vector<RelationshipId>{loop, r2, r1}));
  EXPECT_EQ(rel_ids(g.incoming_relationships(b)), (std::vector<RelationshipId>{r2, r1}));
  EXPECT_EQ(rel_ids(g.incoming_relationships(a)), (std::vector<RelationshipId>{back, loop}));
  // The out list comes first and then the in list, each newest first. The self-loop is in both, so
  // it appears twice.
  EXPECT_EQ(rel_ids(g.node_relationships(a)), (std::vector<RelationshipId>{loop, r2, r1, back, loop}));
  auto attached = g.node_relationships(a);
  // Entry 1 is r2, going out from a, and entry 3 is `back`, coming in from b. Start and end keep
  // the relationship's own direction, whichever node the list was asked for.
  EXPECT_EQ(attached[1].start, a);
  EXPECT_EQ(attached[1].end, b);
  EXPECT_EQ(attached[3].start, b);
  EXPECT_EQ(attached[3].end, a);
  for (const auto& adj : g.outgoing_relationships(a))
    EXPECT_EQ(adj.other, adj.relationship->id == loop ? a : b);
  // Three outgoing and two incoming entries; the self-loop counts once in each direction.
  EXPECT_EQ(g.degree(a), 5u);
  ASSERT_TRUE(g.delete_relationship(r2).has_value());
  EXPECT_EQ(rel_ids(g.outgoing_relationships(a)), (std::vector<RelationshipId>{loop, r1}));
  // For a node that does not exist, degree and lists are empty rather than an error.
  EXPECT_EQ(g.degree(99), 0u);
  EXPECT_TRUE(g.outgoing_relationships(99).empty());
  EXPECT_TRUE(g.node_relationships(99).empty());
  EXPECT_EQ(g.relationship_endpoints(r2), std::nullopt);
}

// ---- deletion ----------------------------------------------------------------------

TEST(PropertyGraphDelete, NodeWithAnyRelationshipIsRefusedUnchanged) {
  struct Case {
    const char* name;
    bool incoming, self_loop;
  };
  for (const Case& c : {Case{"incoming", true, false}, Case{"self-loop", false, true}}) {
    PropertyGraph g;
    NodeId a = node(g, {"L"}), b = node(g);
    // Each case makes exactly one relationship, which is why one edge is expected below. The
    // incoming case leaves a's out list empty, so a check of outgoing relationships alone would
    // let the deletion through.
    if (c.incoming) rel(g, b, a);
    if (c.self_loop) rel(g, a, a);
    auto r = g.delete_node(a);
    ASSERT_FALSE(r.has_value()) << c.name;
    // The text names node 1 because a is the first node of a new graph.
    EXPECT_EQ(r.error().to_string(),
              "Constraint violation: Cannot delete node 1 because it still has relationships. Use DETACH DELETE to "
              "remove relationships.");
    EXPECT_NE(g.get_node(a), nullptr);
    EXPECT_EQ(g.edge_count(), 1u);
    EXPECT_EQ(ids_by_label(g, "L"), std::vector<NodeId>{a});
  }
}

TEST(PropertyGraphDelete, DetachRemovesEachRelationshipOnceAndFreesSlotsInOrder) {
  PropertyGraph g;
  NodeId a = node(g), b = node(g);
  RelationshipId r1 = rel(g, a, b), r2 = rel(g, a, b), r3 = rel(g, b, a), loop = rel(g, a, a);
  EXPECT_EQ(all_rel_ids(g), (std::vector<RelationshipId>{r1, r2, r3, loop}));
  auto removed = g.detach_delete_node(a);
  ASSERT_TRUE(removed.has_value());
  // The result carries the removed node itself, so its data can still be read after the node has
  // left the graph.
  EXPECT_EQ(removed->id, a);
  EXPECT_EQ(g.edge_count(), 0u);
  for (RelationshipId r : {r1, r2, r3, loop}) EXPECT_EQ(g.get_relationship(r), nullptr);
  // Gathered: out-list loop, r2, r1, then in-list r3 (loop again, skipped).
  // Freed slots come back in reverse: r3's, r1's, r2's, loop's.
  NodeId c = node(g);
  RelationshipId n5 = rel(g, b, c), n6 = rel(g, b, c), n7 = rel(g, b, c), n8 = rel(g, b, c);
  // Slots: r1=0, r2=1, r3=2, loop=3; n5->2, n6->0, n7->1, n8->3.
  EXPECT_EQ(all_rel_ids(g), (std::vector<RelationshipId>{n6, n7, n5, n8}));
  // A second removal is an error and not a silent success, even though the slots of a and r1 are
  // in use again by now.
  EXPECT_EQ(g.detach_delete_node(a).error(), QueryError::node_not_found(a));
  EXPECT_EQ(g.delete_relationship(r1).error(), QueryError::relationship_not_found(r1));
}

// ---- labels and properties -------------------------------------------------------

TEST(PropertyGraphLabels, LabelSetAndIndexStayExact) {
  PropertyGraph g;
  // A label given twice is stored once, and the index lists the node once.
  NodeId a = node(g, {"A", "A", "B"});
  EXPECT_EQ(sorted_labels(g, a), (Labels{"A", "B"}));
  EXPECT_EQ(ids_by_label(g, "A"), std::vector<NodeId>{a});
  // Removing a label the node lacks gives false; only a missing node is an error, as the last
  // lines show.
  EXPECT_EQ(g.remove_label(a, "C"), false);
  EXPECT_EQ(g.remove_label(a, "a"), false);  // exact byte comparison
  EXPECT_EQ(g.remove_label(a, "A"), true);
  EXPECT_TRUE(ids_by_label(g, "A").empty());
  ASSERT_TRUE(g.add_label(a, "C").has_value());
  // Adding a label the node already has succeeds and leaves the set as it is.
  ASSERT_TRUE(g.add_label(a, "C").has_value());
  EXPECT_EQ(sorted_labels(g, a), (Labels{"B", "C"}));
  EXPECT_TRUE(ids_by_label(g, "Never").empty());
  // Deleting the node must also take it out of the index of each label it still has, here B.
  ASSERT_TRUE(g.delete_node(a).has_value());
  EXPECT_TRUE(ids_by_label(g, "B").empty());
  EXPECT_EQ(g.add_label(a, "X").error(), QueryError::node_not_found(a));
  EXPECT_EQ(g.remove_label(a, "B").error(), QueryError::node_not_found(a));
}

TEST(PropertyGraphProperties, OrderIsInsertionOrder) {
  PropertyGraph g;
  NodeId a = node(g, {}, {{"x", I(1)}, {"y", I(2)}, {"z", I(3)}});
  // Overwriting keeps the key's place, while removing and setting again moves it to the end: x, y,
  // z becomes y, z and then y, z, x.
  ASSERT_TRUE(g.set_node_property(a, "y", S("new")).has_value());
  EXPECT_EQ(keys(g, a), (Labels{"x", "y", "z"}));
  auto old = g.remove_node_property(a, "x");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, std::optional<PropertyValue>(I(1)));
  EXPECT_EQ(keys(g, a), (Labels{"y", "z"}));
  ASSERT_TRUE(g.set_node_property(a, "x", I(4)).has_value());
  EXPECT_EQ(keys(g, a), (Labels{"y", "z", "x"}));
  EXPECT_EQ(*find_property(g.symbols(), g.get_node(a)->properties, "y"), S("new"));
  // An absent key on a live node is a success holding no value, which differs from the error for a
  // missing node or relationship.
  EXPECT_EQ(g.remove_node_property(a, "absent").value(), std::nullopt);
  EXPECT_EQ(g.set_node_property(42, "k", I(1)).error(), QueryError::node_not_found(42));
  EXPECT_EQ(g.remove_node_property(42, "k").error(), QueryError::node_not_found(42));
  EXPECT_EQ(g.set_relationship_property(42, "k", I(1)).error(), QueryError::relationship_not_found(42));
  EXPECT_EQ(g.remove_relationship_property(42, "k").error(), QueryError::relationship_not_found(42));
}

TEST(PropertyGraphProperties, ManyKeysKeepOrderAndLookup) {
  PropertyGraph g;
  NodeId a = node(g);
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(g.set_node_property(a, "k" + std::to_string(i), I(i)).has_value());
  // Removes k0, k3 up to k57, 20 of the 60 keys. Setting k0 again puts it at the end, giving 41
  // keys with k1 in front.
  for (int i = 0; i < 60; i += 3) ASSERT_TRUE(g.remove_node_property(a, "k" + std::to_string(i)).has_value());
  ASSERT_TRUE(g.set_node_property(a, "k0", I(100)).has_value());
  auto ks = keys(g, a);
  ASSERT_EQ(ks.size(), 41u);
  EXPECT_EQ(ks.front(), "k1");
  EXPECT_EQ(ks.back(), "k0");
  // Copies (a removed record, a path) look keys up on their own.
  RecordProperties copy = g.get_node(a)->properties;
  RecordProperties small;
  // Sets a property directly by key number 0, with no name looked up in the graph.
  small.set(0, I(1));
  RecordProperties assigned = small;
  // The target already holds an entry, so the assignment has to replace its contents and whatever
  // it uses to find keys.
  assigned = copy;
  // Empties the node's own properties before the copies are read, so a copy still leaning on the
  // live record would fail the lookups below.
  ASSERT_TRUE(g.replace_node_properties(a, {}).has_value());
  for (const RecordProperties* props : {&copy, &assigned}) {
    // Starts at 1 because k0 was set again and is present, though 0 is a multiple of 3 like the
    // keys that were removed.
    for (int i = 1; i < 60; ++i) {
      const PropertyValue* v = find_property(g.symbols(), *props, "k" + std::to_string(i));
      if (i % 3 == 0) {
        EXPECT_EQ(v, nullptr);
      } else {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, I(i));
      }
    }
  }
  // Now the other way round, a single entry over many. Size and lookup must both reflect the small
  // set, with nothing left of the 40 keys and more held before.
  assigned = small;
  EXPECT_EQ(assigned.size(), 1u);
  EXPECT_EQ(*assigned.find(0), I(1));
}

// Equal short texts of different nodes may share one payload; a change of
// one node's value never shows in another's.
TEST(PropertyGraphProperties, EqualTextsStayIndependentValues) {
  PropertyGraph g;
  const std::string long_text(100, 'x');
  // One short and one long text, the same in both nodes, so that equal values exist in the graph
  // before either node changes.
  NodeId a = node(g, {}, {{"city", S("Oslo")}, {"t", PropertyValue::string(long_text)}});
  NodeId b = node(g, {}, {{"city", S("Oslo")}, {"t", PropertyValue::string(long_text)}});
  ASSERT_TRUE(g.set_node_property(a, "city", S("Bergen")).has_value());
  // Replaces a's whole map, which also drops its `city`. Node b must still read both of its first
  // values.
  ASSERT_TRUE(g.replace_node_properties(a, {{"t", S("short")}}).has_value());
  EXPECT_EQ(*find_property(g.symbols(), g.get_node(b)->properties, "city"), S("Oslo"));
  EXPECT_EQ(*find_property(g.symbols(), g.get_node(b)->properties, "t"), PropertyValue::string(long_text));
  EXPECT_EQ(*find_property(g.symbols(), g.get_node(a)->properties, "t"), S("short"));
}

// ---- values out of the store ---------------------------------------------------------

TEST(PropertyGraphValues, NodeRelationshipAndPathValues) {
  PropertyGraph g;
  NodeId a = node(g, {"P"}, {{"name", S("x")}}), b = node(g);
  // `transform` turns the returned record pointer into its id, and the leading `*` relies on the
  // creation having succeeded.
  RelationshipId r = *g.create_relationship(a, b, "KNOWS", {{"w", I(2)}}).transform([](auto* p) { return p->id; });
  NodeValue nv = make_node_value(g, *g.get_node(a));
  EXPECT_EQ(nv.id, a);
  EXPECT_EQ(nv.labels, Labels{"P"});
  ASSERT_EQ(nv.properties.size(), 1u);
  // The value carries the key as text, where the record holds a symbol that only the graph's
  // symbol table can turn into a name.
  EXPECT_EQ(nv.properties.entry_at(0).key, "name");
  RelationshipValue rv = make_relationship_value(g, *g.get_relationship(r));
  EXPECT_EQ(rv.rel_type, "KNOWS");
  EXPECT_EQ(rv.start_node_id, a);
  EXPECT_EQ(rv.end_node_id, b);
  // The only relationship runs from a to b, so the path has one step: two nodes and one
  // relationship.
  PathValue pv = make_path_value(g, *g.shortest_path(a, b));
  ASSERT_EQ(pv.nodes.size(), 2u);
  ASSERT_EQ(pv.relationships.size(), 1u);
  EXPECT_EQ(pv.relationships[0].start_node_id, a);
  // Turns the symbol keys back into names, so the result can be searched by "w" without the graph.
  PropertyMap back = to_property_map(g.symbols(), g.get_relationship(r)->properties);
  ASSERT_NE(back.find("w"), nullptr);
  EXPECT_EQ(*back.find("w"), I(2));
}

}  // namespace
}  // namespace vyn
