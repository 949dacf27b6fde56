// The stores' slot-level reads against a plain model and against their own
// id-level reads: after every operation of each sequence, every node's
// out-entries and in-entries (read from the back) must list the model's
// relationships with the right other end and type (the record stores newest
// first; the NetworKit store in its own list order), exactly as
// outgoing_relationships / incoming_relationships list them, and the label
// bits must match the labels, and the type index the relationships of each
// type (and, in the record stores, which labels every one of them has at an
// end).
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vyn/graph/stores.h"

namespace vyn {
namespace {

struct Op {
  enum Kind { Node, Rel, DeleteRel, DeleteNode, Detach, RestoreRel, AddLabel, RemoveLabel, RestoreNode, Reserve, Bulk };
  Kind kind;
  int a = 0;  // node: index among the nodes created so far; rel: index among the relationships
  int b = 0;  // the end node of Rel / RestoreRel / Reserve (room for 3 relationships a -> b)
              // Bulk: a -> b (type name), b -> a ("U"), a -> a (type name) in one bulk load
  std::string name = "T";  // type or label
  bool fails = false;      // expected to be refused (and to change nothing)
};

struct ModelRel {
  RelationshipId id;
  NodeId start, end;
  std::string type;
  std::uint64_t added;
};

struct Model {
  std::map<NodeId, std::set<std::string>> nodes;
  std::vector<ModelRel> rels;  // live ones
  std::uint64_t clock = 0;

  // (relationship id, other end id, type), newest first.
  std::vector<std::tuple<RelationshipId, NodeId, std::string>> list(NodeId n, bool out) const {
    std::vector<const ModelRel*> mine;
    for (const ModelRel& r : rels)
      if ((out ? r.start : r.end) == n) mine.push_back(&r);
    std::ranges::sort(mine, [](const ModelRel* x, const ModelRel* y) { return x->added > y->added; });
    std::vector<std::tuple<RelationshipId, NodeId, std::string>> v;
    for (const ModelRel* r : mine) v.emplace_back(r->id, out ? r->end : r->start, r->type);
    return v;
  }
  bool has_rels(NodeId n) const {
    return std::ranges::any_of(rels, [&](const ModelRel& r) { return r.start == n || r.end == n; });
  }
};

// The slot reads of every live node equal its id reads, entry by entry, and
// its label bits equal its labels.
template <class S>
void check_slot_reads(const S& g) {
  for (const NodeRecord& node : g.all_nodes()) {
    const SlotIndex slot = g.node_slot(node.id);
    ASSERT_NE(slot, NO_SLOT) << node.id;
    ASSERT_EQ(&g.node_at(slot), &node);
    for (bool out : {true, false}) {
      std::vector<std::tuple<RelationshipId, NodeId, SymbolId>> by_slot, by_id;
      const auto entries = out ? g.out_adjacency(slot) : g.in_adjacency(slot);
      for (std::size_t i = entries.size(); i-- > 0;) {
        const AdjacentSlot a = entries[i];
        by_slot.emplace_back(g.relationship_at(a.edge).id, g.node_at(a.other).id, a.tag);
      }
      for (const AdjacentRelationship& a : out ? g.outgoing_relationships(node.id) : g.incoming_relationships(node.id))
        by_id.emplace_back(a.relationship->id, a.other, a.relationship->rel_type);
      ASSERT_EQ(by_slot, by_id) << "node " << node.id << (out ? " out" : " in");
    }
    for (SymbolId l = 0; l < g.symbols().size(); ++l) {
      const std::uint64_t bit = g.label_bit(l);
      if (bit == 0) continue;
      ASSERT_EQ((g.label_bits(slot) & bit) != 0, node.labels.contains(l)) << "node " << node.id;
    }
  }
}

// The type index: counts and the nodes at either end of each type, in
// all_nodes order.
template <class S>
void check_type_index(const S& g, const Model& m) {
  for (const std::string type : {"T", "U"}) {
    std::set<NodeId> starts, ends;
    std::uint64_t count = 0;
    for (const ModelRel& r : m.rels) {
      if (r.type != type) continue;
      ++count;
      starts.insert(r.start);
      ends.insert(r.end);
    }
    const std::vector<std::string> types{type};
    ASSERT_EQ(g.relationship_count_of_types(types), count) << type;
    for (bool at_start : {true, false}) {
      std::vector<NodeId> got;
      for (const NodeRecord* n : g.nodes_with_relationship_types(types, at_start, !at_start)) got.push_back(n->id);
      std::vector<NodeId> in_scan_order;
      for (const NodeRecord& n : g.all_nodes()) {
        if ((at_start ? starts : ends).contains(n.id)) in_scan_order.push_back(n.id);
      }
      ASSERT_EQ(got, in_scan_order) << type;
    }
    // Whether every relationship of the type has a label at one end.
    if constexpr (requires { g.every_end_labelled(SymbolId{}, true, std::uint64_t{}); }) {
      const auto type_symbol = g.symbols().find(type);
      for (const char* label : {"A", "B"}) {
        const auto label_symbol = g.symbols().find(label);
        if (!type_symbol || !label_symbol) continue;
        for (bool at_start : {true, false}) {
          const bool all = std::ranges::all_of(m.rels, [&](const ModelRel& r) {
            return r.type != type || m.nodes.at(at_start ? r.start : r.end).contains(label);
          });
          ASSERT_EQ(g.every_end_labelled(*type_symbol, at_start, g.label_bit(*label_symbol)), all)
              << type << " " << label << (at_start ? " at the start" : " at the end");
        }
      }
    }
  }
}

template <class S>
void check(const S& g, const Model& m) {
  ASSERT_NO_FATAL_FAILURE(check_slot_reads(g));
  ASSERT_EQ(g.node_count(), m.nodes.size());
  ASSERT_EQ(g.edge_count(), m.rels.size());
  for (const auto& [id, labels] : m.nodes) {
    const SlotIndex slot = g.node_slot(id);
    ASSERT_NE(slot, NO_SLOT) << id;
    for (bool out : {true, false}) {
      std::vector<std::tuple<RelationshipId, NodeId, std::string>> got;
      const auto entries = out ? g.out_adjacency(slot) : g.in_adjacency(slot);
      for (std::size_t i = entries.size(); i-- > 0;) {
        const AdjacentSlot& a = entries[i];
        const RelationshipRecord& rel = g.relationship_at(a.edge);
        ASSERT_EQ(rel.rel_type, a.tag);
        got.emplace_back(rel.id, g.node_at(a.other).id, std::string(g.symbols().name(a.tag)));
      }
      auto want = m.list(id, out);
      if constexpr (std::same_as<S, NetworKitBackend>) {  // its own order, checked against the id reads
        std::ranges::sort(got);
        std::ranges::sort(want);
      }
      ASSERT_EQ(got, want) << "node " << id << (out ? " out" : " in");
    }
    for (const char* label : {"A", "B"}) {
      auto symbol = g.symbols().find(label);
      if (!symbol) continue;
      const std::uint64_t bit = g.label_bit(*symbol);
      ASSERT_NE(bit, 0u) << label;
      ASSERT_EQ((g.label_bits(slot) & bit) != 0, labels.contains(label)) << "node " << id << " " << label;
    }
  }
  ASSERT_NO_FATAL_FAILURE(check_type_index(g, m));
}

// Stores that bring back stored ids (the record stores).
template <class S>
constexpr bool kRestores = requires(S& g) { g.restore_node(NodeId{1}, std::vector<std::string>{}, PropertyMap{}); };

template <class S>
void run(const std::vector<Op>& ops) {
  S g;
  Model m;
  std::vector<NodeId> nodes;
  std::vector<RelationshipId> rels;
  for (std::size_t step = 0; step < ops.size(); ++step) {
    SCOPED_TRACE(step);
    const Op& op = ops[step];
    bool ok = true;
    switch (op.kind) {
      case Op::Node: {
        auto r = g.create_node(std::vector<std::string>{op.name}, {});
        ASSERT_TRUE(r.has_value());
        nodes.push_back((*r)->id);
        m.nodes[(*r)->id] = {op.name};
        break;
      }
      case Op::Rel: {
        auto r = g.create_relationship(nodes[op.a], nodes[op.b], op.name, {});
        ok = r.has_value();
        if (ok) {
          rels.push_back((*r)->id);
          m.rels.push_back(ModelRel{(*r)->id, nodes[op.a], nodes[op.b], op.name, ++m.clock});
        }
        break;
      }
      case Op::DeleteRel:
        ok = g.delete_relationship(rels[op.a]).has_value();
        if (ok) std::erase_if(m.rels, [&](const ModelRel& r) { return r.id == rels[op.a]; });
        break;
      case Op::DeleteNode:
        ok = g.delete_node(nodes[op.a]).has_value();
        ASSERT_EQ(ok, !m.has_rels(nodes[op.a]));
        if (ok) m.nodes.erase(nodes[op.a]);
        break;
      case Op::Detach:
        ok = g.detach_delete_node(nodes[op.a]).has_value();
        if (ok) {
          std::erase_if(m.rels, [&](const ModelRel& r) { return r.start == nodes[op.a] || r.end == nodes[op.a]; });
          m.nodes.erase(nodes[op.a]);
        }
        break;
      case Op::RestoreRel:  // the relationship `a` again, now from node b to itself
        if constexpr (kRestores<S>) {
          ok = g.restore_relationship(rels[op.a], nodes[op.b], nodes[op.b], op.name, {}).has_value();
          if (ok) {
            std::erase_if(m.rels, [&](const ModelRel& r) { return r.id == rels[op.a]; });
            m.rels.push_back(ModelRel{rels[op.a], nodes[op.b], nodes[op.b], op.name, ++m.clock});
          }
        }
        break;
      case Op::AddLabel:
        ok = g.add_label(nodes[op.a], op.name).has_value();
        if (ok) m.nodes[nodes[op.a]].insert(op.name);
        break;
      case Op::RemoveLabel:
        ok = g.remove_label(nodes[op.a], op.name).has_value();
        if (ok) m.nodes[nodes[op.a]].erase(op.name);
        break;
      case Op::Reserve: {  // a hint: changes nothing that can be read
        const std::vector<std::pair<NodeId, NodeId>> ends(3, {nodes[op.a], nodes[op.b]});
        if constexpr (requires { g.reserve_relationship_ends(ends); }) g.reserve_relationship_ends(ends);
        break;
      }
      case Op::Bulk: {  // what the store's bulk pass does not create is created one by one
        const std::vector<std::tuple<NodeId, NodeId, std::string>> items = {
            {nodes[op.a], nodes[op.b], op.name}, {nodes[op.b], nodes[op.a], "U"}, {nodes[op.a], nodes[op.a], op.name}};
        std::size_t done = 0;
        RelationshipId first = 0;
        if constexpr (requires { g.create_relationships({}, {}); }) {
          first = g.next_relationship_id();
          std::vector<RecordStore::NewRelationship> bulk;
          for (const auto& [s, t, type] : items) bulk.push_back({s, t, g.intern(type)});
          std::vector<RecordProperties> props(bulk.size());
          done = g.create_relationships(bulk, props);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
          const auto& [s, t, type] = items[i];
          RelationshipId id = first + i;
          if (i >= done) {
            auto r = g.create_relationship(s, t, type, {});
            ASSERT_TRUE(r.has_value());
            id = (*r)->id;
          }
          rels.push_back(id);
          m.rels.push_back(ModelRel{id, s, t, type, ++m.clock});
        }
        break;
      }
      case Op::RestoreNode:  // in place: new labels, same relationships
        if constexpr (kRestores<S>) {
          ok = g.restore_node(nodes[op.a], std::vector<std::string>{op.name}, {}).has_value();
          if (ok) m.nodes[nodes[op.a]] = {op.name};
        }
        break;
    }
    ASSERT_EQ(ok, !op.fails);
    ASSERT_NO_FATAL_FAILURE(check(g, m));
  }
}

using O = Op;
const std::vector<std::vector<Op>> kSequences = {
    // Parallel relationships of several types; removal from the middle, the
    // oldest and the newest keeps the others' order.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Rel, 0, 1, "T"}, {O::Rel, 0, 1, "T"}, {O::Rel, 0, 1, "U"},
     {O::Rel, 0, 1, "T"}, {O::DeleteRel, 1}, {O::DeleteRel, 0}, {O::DeleteRel, 3}, {O::DeleteRel, 2}},
    // Self-loops sit in both arrays of their node; detach removes them once.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "A"}, {O::Rel, 0, 0, "T"}, {O::Rel, 0, 1, "T"}, {O::Rel, 0, 0, "U"},
     {O::Rel, 1, 0, "T"}, {O::DeleteRel, 0}, {O::DeleteNode, 0, 0, "T", true}, {O::Detach, 0}},
    // Both directions between two nodes; a node with relationships is not
    // deleted; its slot is reused by a new node with empty arrays.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Rel, 0, 1}, {O::Rel, 1, 0}, {O::Rel, 1, 1},
     {O::DeleteNode, 1, 0, "T", true}, {O::Detach, 1}, {O::Node, 0, 0, "B"}, {O::Rel, 2, 0}, {O::DeleteRel, 3},
     {O::DeleteNode, 2}, {O::Node, 0, 0, "A"}},
    // A hub past the arrays' inline room: growth, then removal down to none.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Rel, 0, 1}, {O::Rel, 0, 1}, {O::Rel, 1, 0}, {O::Rel, 0, 1},
     {O::Rel, 0, 0}, {O::Rel, 0, 1}, {O::Rel, 1, 0}, {O::DeleteRel, 0}, {O::DeleteRel, 5}, {O::DeleteRel, 3},
     {O::DeleteRel, 1}, {O::DeleteRel, 6}, {O::DeleteRel, 2}, {O::DeleteRel, 4}, {O::Rel, 1, 0}},
    // Restoring a live relationship moves it (newest) and may change its
    // ends and type; restoring a node in place keeps its relationships.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Rel, 0, 1}, {O::Rel, 1, 0}, {O::Rel, 0, 1},
     {O::RestoreRel, 0, 1, "U"}, {O::RestoreRel, 2, 0, "T"}, {O::RestoreNode, 1, 0, "A"}, {O::Detach, 0}},
    // Arrays grown ahead by a bulk load: filled inline and past the
    // reserved room, self-loops reserved in both arrays, removals, more
    // adds, a reservation for a deleted node (passed over) and one on top
    // of entries already there.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Node, 0, 0, "A"}, {O::Reserve, 0, 1}, {O::Reserve, 1, 1},
     {O::Rel, 0, 1}, {O::Rel, 1, 1}, {O::Rel, 0, 1}, {O::Rel, 0, 1}, {O::Rel, 1, 1}, {O::Rel, 0, 1},
     {O::Rel, 1, 0}, {O::Rel, 0, 1}, {O::DeleteRel, 2}, {O::DeleteRel, 0}, {O::Rel, 0, 1}, {O::Detach, 2},
     {O::Reserve, 2, 0}, {O::Reserve, 0, 1}, {O::Rel, 0, 1}, {O::Rel, 0, 0}, {O::Detach, 1}, {O::Reserve, 0, 0},
     {O::Rel, 0, 0}},
    // Bulk loads: into nodes without relationships, on top of entries of
    // the same and of other types (arrays widened for their own tags),
    // after removals (vacated slots are reused one by one), then more adds.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Bulk, 0, 1, "T"}, {O::Bulk, 0, 1, "T"}, {O::Rel, 1, 0},
     {O::Bulk, 1, 0, "V"}, {O::Node, 0, 0, "C"}, {O::Bulk, 2, 2, "U"}, {O::DeleteRel, 1}, {O::Bulk, 0, 2, "T"},
     {O::Rel, 2, 0}, {O::DeleteRel, 4}, {O::Detach, 1}, {O::Bulk, 2, 0, "T"}},
    // Labels: bits follow add, remove, delete and reuse.
    {{O::Node, 0, 0, "A"}, {O::AddLabel, 0, 0, "B"}, {O::RemoveLabel, 0, 0, "A"}, {O::Node, 0, 0, "A"},
     {O::DeleteNode, 0}, {O::Node, 0, 0, "B"}, {O::AddLabel, 2, 0, "A"}, {O::RemoveLabel, 2, 0, "B"}},
    // Labels of nodes with relationships (a self-loop among them): which
    // labels every relationship of a type has at an end follows each label
    // put on or taken off, and a node restored in place with others.
    {{O::Node, 0, 0, "A"}, {O::Node, 0, 0, "A"}, {O::Node, 0, 0, "B"}, {O::Rel, 0, 1, "T"}, {O::Rel, 1, 1, "T"},
     {O::Rel, 0, 2, "U"}, {O::AddLabel, 2, 0, "A"}, {O::RemoveLabel, 1, 0, "A"}, {O::AddLabel, 1, 0, "A"},
     {O::Rel, 0, 2, "T"}, {O::RemoveLabel, 2, 0, "A"}, {O::DeleteRel, 3}, {O::AddLabel, 0, 0, "B"},
     {O::RestoreNode, 1, 0, "B"}, {O::Bulk, 1, 0, "T"}, {O::Detach, 1}, {O::RemoveLabel, 2, 0, "B"}},
};

TEST(AdjacencyArrays, PropertyGraphFollowsTheModel) {
  for (std::size_t i = 0; i < kSequences.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_FATAL_FAILURE(run<PropertyGraph>(kSequences[i]));
  }
}

TEST(AdjacencyArrays, DigraphStoreFollowsTheModel) {
  for (std::size_t i = 0; i < kSequences.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NO_FATAL_FAILURE(run<DigraphStore>(kSequences[i]));
  }
}

// Many removals leave most of the type index behind and rebuild it; the
// relationships created afterwards reuse the vacated slots with the same
// and the other type, restored ones replace theirs in place (the record
// stores): counts and end nodes stay exact throughout.
TEST(AdjacencyArrays, TypeIndexFollowsManyRemovalsAndReuses) {
  std::vector<Op> ops;
  for (int n = 0; n < 6; ++n) ops.push_back({O::Node, 0, 0, "A"});
  for (int r = 0; r < 200; ++r) ops.push_back({O::Rel, r % 6, (r * 5 + 1) % 6, r % 3 == 0 ? "U" : "T"});
  for (int r = 0; r < 200; ++r) {
    if (r % 9 != 4) ops.push_back({O::DeleteRel, (r * 7) % 200});  // each once: 7 is prime to 200
  }
  for (int r = 0; r < 80; ++r) ops.push_back({O::Rel, (r + 1) % 6, r % 6, r % 2 == 0 ? "U" : "T"});
  ops.push_back({O::RestoreRel, 204, 2, "U"});
  ops.push_back({O::Detach, 3});
  ASSERT_NO_FATAL_FAILURE(run<PropertyGraph>(ops));
  ASSERT_NO_FATAL_FAILURE(run<DigraphStore>(ops));
  ASSERT_NO_FATAL_FAILURE(run<NetworKitBackend>(ops));  // passes over the restore
}

// A side refuses to grow past 2^32 - 1 entries and both stay as they were;
// growing one side keeps the other's entries.
TEST(AdjacencyArrays, GrowthIsChecked) {
  NodeAdjacency a;
  a.reserve(1, 1, /*exact=*/false, AdjacentSlots::kOwnTags);  // entries with tags of their own
  a.push_out(AdjacentSlot{7, 8, 9});
  a.push_in(AdjacentSlot{1, 2, 3});
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  EXPECT_THROW(a.reserve(std::numeric_limits<std::uint64_t>::max(), 0, false), std::length_error);
  EXPECT_THROW(a.reserve(0, kMax, true), std::length_error);
  ASSERT_EQ(a.out().size(), 1u);
  EXPECT_EQ(a.out()[0].edge, 7u);
  ASSERT_EQ(a.in().size(), 1u);
  EXPECT_EQ(a.in()[0].edge, 1u);
  a.reserve(3, 0, /*exact=*/true);  // room for 4, then doubling
  for (SlotIndex e = 10; e < 20; ++e) {
    a.reserve(1, 1, false);
    a.push_out(AdjacentSlot{e, e, e});
    a.push_in(AdjacentSlot{e + 100, e, e});
  }
  ASSERT_EQ(a.out().size(), 11u);
  EXPECT_EQ(a.out()[10].edge, 19u);
  ASSERT_EQ(a.in().size(), 11u);
  EXPECT_EQ(a.in()[0].edge, 1u);
  EXPECT_EQ(a.in()[10].edge, 119u);
  a.erase_out(7);
  a.erase_in(1);
  EXPECT_EQ(a.out()[0].edge, 10u);
  EXPECT_EQ(a.in()[0].edge, 110u);
}

// A node's entries keep one shared tag until one with another tag comes;
// then every entry keeps its own, in order, through growth and removal. An
// empty block reserved without a tag takes the first entry's.
TEST(AdjacencyArrays, SharedTagUntilAnotherComes) {
  const auto entries = [](AdjacentSlots side) {
    std::vector<std::tuple<SlotIndex, SlotIndex, std::uint32_t>> out;
    for (std::size_t i = 0; i < side.size(); ++i) out.emplace_back(side[i].edge, side[i].other, side[i].tag);
    return out;
  };
  using Entries = std::vector<std::tuple<SlotIndex, SlotIndex, std::uint32_t>>;
  NodeAdjacency a;
  a.reserve(2, 1, /*exact=*/true);  // a bulk load's room, no tag yet
  for (SlotIndex e : {1u, 2u}) {
    a.reserve(1, 0, false, 5);
    a.push_out(AdjacentSlot{e, 10 + e, 5});
  }
  a.reserve(0, 1, false, 5);
  a.push_in(AdjacentSlot{3, 13, 5});
  EXPECT_EQ(entries(a.out()), (Entries{{1, 11, 5}, {2, 12, 5}}));
  a.reserve(1, 0, false, 7);  // another tag: the entries take their own
  a.push_out(AdjacentSlot{4, 14, 7});
  a.reserve(0, 1, false, 5);
  a.push_in(AdjacentSlot{5, 15, 5});
  EXPECT_EQ(entries(a.out()), (Entries{{1, 11, 5}, {2, 12, 5}, {4, 14, 7}}));
  EXPECT_EQ(entries(a.in()), (Entries{{3, 13, 5}, {5, 15, 5}}));
  a.erase_out(2);
  a.erase_in(3);
  EXPECT_EQ(entries(a.out()), (Entries{{1, 11, 5}, {4, 14, 7}}));
  EXPECT_EQ(entries(a.in()), (Entries{{5, 15, 5}}));
  // The tag that stands for "each entry its own" is a tag like the others.
  NodeAdjacency b;
  b.reserve(1, 0, false, 5);
  b.push_out(AdjacentSlot{1, 2, 5});
  b.reserve(1, 0, false, AdjacentSlots::kOwnTags);
  b.push_out(AdjacentSlot{3, 4, AdjacentSlots::kOwnTags});
  EXPECT_EQ(entries(b.out()), (Entries{{1, 2, 5}, {3, 4, AdjacentSlots::kOwnTags}}));
}

// The sequences without restores (the NetworKit store has none): its lists
// swap-remove, so deletions also reorder what the slot reads must follow.
TEST(AdjacencyArrays, NetworKitStoreFollowsTheModel) {
  for (std::size_t i = 0; i < kSequences.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::ranges::any_of(kSequences[i], [](const Op& op) {
          return op.kind == Op::RestoreRel || op.kind == Op::RestoreNode;
        }))
      continue;
    ASSERT_NO_FATAL_FAILURE(run<NetworKitBackend>(kSequences[i]));
  }
}

// Moving a store moves its arrays (heap and inline alike) intact.
TEST(AdjacencyArrays, SurviveAMoveOfTheStore) {
  PropertyGraph g;
  NodeId a = (*g.create_node(std::vector<std::string>{"A"}, {}))->id;
  NodeId b = (*g.create_node(std::vector<std::string>{"A"}, {}))->id;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(g.create_relationship(a, b, "T", {}).has_value());
  ASSERT_TRUE(g.create_relationship(b, a, "T", {}).has_value());
  PropertyGraph moved = std::move(g);
  EXPECT_EQ(moved.out_adjacency(moved.node_slot(a)).size(), 5u);
  EXPECT_EQ(moved.out_adjacency(moved.node_slot(b)).size(), 1u);
  EXPECT_EQ(moved.in_adjacency(moved.node_slot(a)).size(), 1u);
}

}  // namespace
}  // namespace vyn
