// NetworKitBackend: the store behind the Python class NetworKitGraph. The
// structure of the graph lives in a directed AdjacencyGraph (one index per
// node, one edge per relationship, tagged with the relationship's slot and
// type: the id is kept once, in the slot, not in both list entries); ids,
// labels, types, properties and endpoints live in maps beside it. The graph algorithms run on that AdjacencyGraph directly,
// translating ids through id_to_index / index_to_id.
//
// - Ids: node ids count from 1, relationship ids from 0 up to
//   kLastRelationshipId; neither is handed out twice, and running out of
//   either is an Internal error, never a wrap. Node indices are reused after deletions.
// - Orders: outgoing / incoming lists follow the adjacency lists (creation
//   order, changed by swap-removal on deletion); all_nodes follows node
//   indices and all_relationships relationship slots (both reused, so fixed
//   by the history of changes but not id order); nodes_by_label has no
//   defined order.
// - Deleting a node that still has relationships fails with a Delete error
//   (not the ConstraintViolation of the record stores).
// - No schema: no property indexes and no unique constraints.
//
// Failures are QueryError values; a failing operation changes nothing. Records handed out by pointer or in ranges are valid
// until the next change. Not thread-safe; owned by one object.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/records.h"
#include "vyn/graph/storage/id_map.h"
#include "vyn/graph/storage/label_members.h"
#include "vyn/graph/storage/stable_graph.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// Seed-free hash of integer ids: the id times 0xf1357aea2e62a9c5, rotated
// left by 26 bits. Table order then depends only on the table's history.
struct FxHash {
  std::size_t operator()(std::uint64_t key) const {
    const std::uint64_t h = key * 0xf1357aea2e62a9c5ULL;
    return static_cast<std::size_t>((h << 26) | (h >> 38));
  }
};

class NetworKitBackend : public WithoutSchema {
 public:
  using NodeIndex = vyn::NodeIndex;

  // A node's out-list or in-list read by slot, as AdjacentSlot entries
  // (relationship slot, other end's node index, type). Entry k is the
  // list's (size - 1 - k)-th: like the record stores' arrays, whose lists
  // run newest first, the entries read from the back follow the list.
  class SlotList {
   public:
    explicit SlotList(std::span<const AdjacencyEntry> entries) : entries_(entries) {}
    std::size_t size() const { return entries_.size(); }
    AdjacentSlot operator[](std::size_t k) const {
      const AdjacencyEntry& e = entries_[entries_.size() - 1 - k];
      const std::uint64_t tag = e.tag();
      return AdjacentSlot{static_cast<SlotIndex>(tag), static_cast<SlotIndex>(e.neighbour),
                          static_cast<std::uint32_t>(tag >> 32)};
    }

   private:
    std::span<const AdjacencyEntry> entries_;
  };

  // The last relationship id handed out.
  static constexpr RelationshipId kLastRelationshipId = std::numeric_limits<RelationshipId>::max() - 1;

  NetworKitBackend();
  NetworKitBackend(const NetworKitBackend&) = delete;
  NetworKitBackend& operator=(const NetworKitBackend&) = delete;
  NetworKitBackend(NetworKitBackend&&) = default;
  NetworKitBackend& operator=(NetworKitBackend&&) = default;

  // ---- creation ----------------------------------------------------------
  // A new node with the next node id; repeated labels count once.
  QueryResultOr<const NodeRecord*> create_node(std::span<const std::string> labels, PropertyMap properties);
  // As create_node; used when a dump is loaded (fresh ids).
  QueryResultOr<const NodeRecord*> import_node(std::span<const std::string> labels, PropertyMap properties) {
    return create_node(labels, std::move(properties));
  }
  // NodeNotFound names the start when it is absent, else the end; a failed
  // call uses up no id. Self-loops and parallel relationships are fine.
  QueryResultOr<const RelationshipRecord*> create_relationship(NodeId start, NodeId end, std::string_view type,
                                                               PropertyMap properties);

  // ---- deletion ----------------------------------------------------------
  // NodeNotFound, or a Delete error while the node has relationships.
  QueryResultOr<NodeRecord> delete_node(NodeId id);
  // Deletes the node's relationships (out-list, then in-list; a self-loop
  // once), then the node.
  QueryResultOr<NodeRecord> detach_delete_node(NodeId id);
  QueryResultOr<RelationshipRecord> delete_relationship(RelationshipId id);

  // ---- properties and labels --------------------------------------------
  QueryResultOr<void> set_node_property(NodeId id, std::string_view key, PropertyValue value);
  QueryResultOr<void> set_relationship_property(RelationshipId id, std::string_view key, PropertyValue value);
  // The same with the key as a symbol (intern()).
  QueryResultOr<void> set_node_property(NodeId id, SymbolId key, PropertyValue value);
  QueryResultOr<void> set_relationship_property(RelationshipId id, SymbolId key, PropertyValue value);
  QueryResultOr<std::optional<PropertyValue>> remove_node_property(NodeId id, std::string_view key);
  QueryResultOr<std::optional<PropertyValue>> remove_relationship_property(RelationshipId id, std::string_view key);
  QueryResultOr<void> replace_node_properties(NodeId id, PropertyMap properties);
  QueryResultOr<void> replace_relationship_properties(RelationshipId id, PropertyMap properties);
  QueryResultOr<void> add_label(NodeId id, std::string_view label);
  // True when the node carried the label.
  QueryResultOr<bool> remove_label(NodeId id, std::string_view label);

  // ---- lookups -----------------------------------------------------------
  const NodeRecord* get_node(NodeId id) const;
  const RelationshipRecord* get_relationship(RelationshipId id) const;
  std::optional<std::pair<NodeId, NodeId>> relationship_endpoints(RelationshipId id) const;
  std::vector<const NodeRecord*> nodes_by_label(std::string_view label) const;
  bool has_nodes_with_label(std::string_view label) const;
  // The live nodes among `slots` that carry `label`, appended to `out` in
  // the order nodes_by_label gives them (`slots` keeps only those); false,
  // with nothing appended, when interrupted.
  bool in_label_order(SymbolId label, std::vector<SlotIndex>& slots, std::vector<const NodeRecord*>& out) const;
  // The live relationships of any of `types`, through the type index.
  std::uint64_t relationship_count_of_types(std::span<const std::string> types) const;
  // The nodes at the start (`starts`) and at the end (`ends`) of the
  // relationships of any of `types`, each once, in index order (all_nodes').
  std::vector<const NodeRecord*> nodes_with_relationship_types(std::span<const std::string> types, bool starts,
                                                               bool ends) const;
  // In index order. A scan over every node mostly walks from each, so
  // reading a record asks the cache for the adjacency lists of the node
  // kScanAhead indices on (a hint only).
  auto all_nodes() const {
    return node_slots_ | std::views::filter([](const StoredNode& slot) { return slot.record.id != 0; }) |
           std::views::transform([this](const StoredNode& slot) -> const NodeRecord& {
             prefetch_lists(index_of(slot) + kScanAhead);
             return slot.record;
           });
  }
  auto all_relationships() const {
    return relationship_slots_ |
           std::views::filter([](const StoredRelationship& slot) { return slot.start != NO_SLOT; }) |
           std::views::transform([](const StoredRelationship& slot) -> const RelationshipRecord& {
             return slot.record;
           });
  }
  // (other node id, relationship) in adjacency-list order; empty for an
  // absent id.
  std::vector<AdjacentRelationship> outgoing_relationships(NodeId id) const;
  std::vector<AdjacentRelationship> incoming_relationships(NodeId id) const;
  // The outgoing list as (id, target), then the incoming one as (source, id).
  std::vector<AttachedRelationship> node_relationships(NodeId id) const;
  // Out-list plus in-list length (a self-loop counts 2); 0 when absent.
  std::uint64_t degree(NodeId id) const;
  std::uint64_t node_count() const { return graph_.node_count(); }
  std::uint64_t edge_count() const { return graph_.edge_count(); }

  // ---- slot-level reads, for walks over many nodes --------------------------
  // A walk resolves its start ids once and then follows the adjacency lists
  // by node index and relationship slot: each list entry carries the
  // relationship's slot and type (the graph's edge tag) and each node index
  // its labels as bits, so a step reads neither an id map nor a record
  // unless a test needs the record. Valid until the next change.
  // The index of a live node, or NO_SLOT.
  SlotIndex node_slot(NodeId id) const { return node_index_.find(id); }
  // REQUIRES: a live node index.
  SlotList out_adjacency(SlotIndex node) const { return SlotList(graph_.out_edges(node)); }
  SlotList in_adjacency(SlotIndex node) const { return SlotList(graph_.in_edges(node)); }
  // REQUIRES: a live node index / relationship slot.
  const NodeRecord& node_at(SlotIndex node) const { return node_slots_[node].record; }
  const RelationshipRecord& relationship_at(SlotIndex slot) const { return relationship_slots_[slot].record; }
  // Labels as bits: the first kLabelBits label symbols ever put on a node
  // get a bit each. label_bit: the bit of a label, 0 when it has none (then
  // read the record); label_bits: the bits of a live node index.
  static constexpr std::size_t kLabelBits = 64;
  std::uint64_t label_bit(SymbolId label) const {
    return label < label_bit_of_.size() ? label_bit_of_[label] : 0;
  }
  std::uint64_t label_bits(SlotIndex node) const { return node < label_bits_.size() ? label_bits_[node] : 0; }
  // How many live nodes have the label.
  std::size_t label_size(SymbolId label) const {
    return label < label_index_.size() ? label_index_[label].size() : 0;
  }

  // ---- shortest paths (outgoing relationships, unit cost) ---------------
  // The path of a breadth-first search in adjacency order; between two
  // nodes it takes the first relationship of the out-list. None for an
  // absent id or an unreachable end; a node to itself is that node alone.
  std::optional<RecordPath> shortest_path(NodeId start, NodeId end) const;
  // Every shortest path, ordered by the predecessor lists read from the end
  // backwards (predecessors and parallel relationships in discovery order),
  // so the first is shortest_path's. A result of several paths with more
  // than kMaxShortestPathNodes nodes in all fails with a Path error.
  QueryResultOr<std::vector<RecordPath>> all_shortest_paths(NodeId start, NodeId end) const;
  static constexpr std::uint64_t kMaxShortestPathNodes = 2'000'000;

  // ---- schema: none (WithoutSchema's commands) ----------------------------
  // No unique constraints, so no node is ever refused.
  QueryResultOr<void> check_unique_constraints(std::span<const std::string>, const PropertyMap&) const { return {}; }
  // No property indexes either.
  bool has_property_indexes() const { return false; }
  bool has_index(SymbolId, SymbolId) const { return false; }
  bool append_indexed_range(SymbolId, SymbolId, const IndexRange&, SymbolId, std::vector<const NodeRecord*>&) const {
    return false;
  }
  bool append_indexed_values(SymbolId, SymbolId, std::span<const PropertyValue>, SymbolId,
                             std::vector<const NodeRecord*>&) const {
    return false;
  }

  // ---- the topology, for the graph algorithms ---------------------------
  const AdjacencyGraph& graph() const { return graph_; }
  std::optional<NodeIndex> id_to_index(NodeId id) const;
  std::optional<NodeId> index_to_id(NodeIndex index) const;
  // The node id at every index below the graph's index_bound (0 at a free
  // index).
  std::span<const NodeId> index_to_id_table() const { return index_to_id_; }

  // ---- names -------------------------------------------------------------
  const Symbols& symbols() const { return symbols_; }
  SymbolId intern(std::string_view name) { return symbols_.intern(name); }

  // For tests: the ids the next node and relationship get.
  void set_next_ids_for_testing(NodeId node, RelationshipId relationship);

 private:
  // A free node index holds a default StoredNode (record id 0: node ids
  // start at 1), a free relationship slot a default StoredRelationship
  // (start NO_SLOT); neither holds heap memory. A node's index is its place
  // in node_slots_. A relationship keeps the node indices of its ends
  // (index_to_id_ gives their ids).
  struct StoredNode {
    NodeRecord record;
  };
  struct StoredRelationship {
    RelationshipRecord record;
    SlotIndex start = NO_SLOT;
    SlotIndex end = NO_SLOT;
  };

  static constexpr NodeIndex kScanAhead = 8;
  void prefetch_lists(NodeIndex index) const {
    if (index >= graph_.index_bound()) return;
    __builtin_prefetch(graph_.out_edges(index).data());
    __builtin_prefetch(graph_.in_edges(index).data());
  }

  NodeIndex index_of(const StoredNode& node) const { return static_cast<NodeIndex>(&node - node_slots_.data()); }
  StoredNode* find_node(NodeId id);
  const StoredNode* find_node(NodeId id) const;
  StoredRelationship* find_relationship(RelationshipId id);
  const StoredRelationship* find_relationship(RelationshipId id) const;
  RecordProperties intern_properties(PropertyMap properties);
  std::vector<AdjacentRelationship> adjacent(NodeId id, bool out) const;
  RecordPath build_path(std::span<const NodeIndex> nodes, std::span<const RelationshipId> relationships) const;
  // Room for the removal of `node` from the label index, the id map and
  // the graph: vacate_node then cannot fail. std::bad_alloc leaves the
  // store as it was.
  void ready_to_remove_node(const StoredNode& node);
  // Takes `node`, made ready for it (ready_to_remove_node) and without
  // relationships, out of the label index, the id map and the graph; its
  // record.
  NodeRecord vacate_node(StoredNode& node);
  // Room for the removal of the relationships in `slots`, in that order:
  // vacate_relationship of each then cannot fail. std::bad_alloc leaves
  // the store as it was.
  void ready_to_remove_relationships(std::span<const SlotIndex> slots);
  // Takes the relationship in `slot`, made ready for it, out of the graph,
  // the type index and the id map and frees its slot; its record.
  RelationshipRecord vacate_relationship(SlotIndex slot);
  // The label index entry and the label bit of one label on one node.
  void index_label(const StoredNode& node, SymbolId label);
  void unindex_label(const StoredNode& node, SymbolId label);
  bool holds_type(SlotIndex slot, SymbolId type) const {
    const StoredRelationship& r = relationship_slots_[slot];
    return r.start != NO_SLOT && r.record.rel_type == type;
  }
  // The graph's tag of a relationship's edge: its slot, its type above.
  static std::uint64_t edge_tag(SlotIndex slot, SymbolId type) { return std::uint64_t{type} << 32 | slot; }
  // The relationship of a list entry of the graph, through the slot in its
  // tag.
  const StoredRelationship& relationship_of(const AdjacencyEntry& e) const {
    return relationship_slots_[static_cast<SlotIndex>(e.tag())];
  }
  RelationshipId relationship_id_of(const AdjacencyEntry& e) const { return relationship_of(e).record.id; }

  AdjacencyGraph graph_;
  // Nodes by node index (reused as the graph reuses indices), found by id
  // through node_index_.
  std::vector<StoredNode> node_slots_;
  IdMap node_index_;
  std::vector<NodeId> index_to_id_;  // by index; 0 for a free index
  // Relationships in slots reused most recently freed first, found by id
  // through relationship_slot_.
  std::vector<StoredRelationship> relationship_slots_;
  std::vector<SlotIndex> free_relationship_slots_;
  IdMap relationship_slot_;
  std::vector<LabelMembers> label_index_;  // node indices, by label symbol
  TypeIndex rel_type_index_;  // relationship slots
  std::vector<std::uint64_t> label_bits_;    // by node index
  std::vector<std::uint64_t> label_bit_of_;  // by label symbol; 0 = no bit
  std::size_t label_bits_used_ = 0;
  NodeId next_node_id_ = 1;
  RelationshipId next_relationship_id_ = 0;
  Symbols symbols_;
};

}  // namespace vyn
