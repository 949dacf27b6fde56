// PropertyGraph: the default in-memory store (Python class Graph and the
// module function execute). A RecordStore plus property indexes and unique
// constraints on (label, property key) pairs, which the schema statements
// create and drop and the CREATE clause consults through
// check_unique_constraints().
//
// Index entries are keyed by value keys (value_key.h), which agree with the
// PropertyValue debug texts: 5 and 5.0 are different values, all NaNs one.
// Only node properties are indexed. Besides the uniqueness test, the
// pattern matcher reads the indexes to find start nodes (append_indexed_nodes).
//
// Every operation that changes an indexed value keeps the indexes exact:
// property set and remove, whole-map replace, label add and remove, node
// creation, restore and deletion, and in-place edits through get_node_mut()
// (re-indexed when the NodeEdit ends). Where a unique constraint is in force,
// set_node_property, replace_node_properties and add_label refuse a value
// that another node already holds under that (label, key), with the
// constraint's ConstraintViolation, and change nothing. Direct creation,
// import and restore do not test constraints (the CREATE clause calls
// check_unique_constraints first), nor do in-place edits.
//
// Schema state is not persisted. Not thread-safe; owned by one object.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyn/graph/records.h"
#include "vyn/graph/storage/record_store.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {

class PropertyGraph {
 public:
  // Keeps property indexes and unique constraints (the SchemaStore trait).
  static constexpr bool kSupportsSchema = true;

  // In-place access to a node's properties, for callers that edit a record
  // directly (the query engine writes through set_node_property and
  // replace_node_properties instead). The node leaves the property indexes
  // while the edit lives and re-enters them when it ends. Tests as false
  // when there is no node. Change only `properties` through it; keys are
  // symbols (intern()).
  class NodeEdit {
   public:
    NodeEdit() = default;
    NodeEdit(const NodeEdit&) = delete;
    NodeEdit& operator=(const NodeEdit&) = delete;
    NodeEdit(NodeEdit&& o) noexcept : g_(std::exchange(o.g_, nullptr)), slot_(o.slot_), rec_(std::exchange(o.rec_, nullptr)) {}
    NodeEdit& operator=(NodeEdit&& o) noexcept {
      if (this != &o) {
        finish();
        g_ = std::exchange(o.g_, nullptr);
        slot_ = o.slot_;
        rec_ = std::exchange(o.rec_, nullptr);
      }
      return *this;
    }
    ~NodeEdit() { finish(); }

    explicit operator bool() const { return rec_ != nullptr; }
    NodeRecord* operator->() const { return rec_; }
    NodeRecord& operator*() const { return *rec_; }
    NodeRecord* get() const { return rec_; }

   private:
    friend class PropertyGraph;
    NodeEdit(PropertyGraph* g, SlotIndex slot, NodeRecord* rec) : g_(g), slot_(slot), rec_(rec) {}
    void finish();

    PropertyGraph* g_ = nullptr;
    SlotIndex slot_ = NO_SLOT;
    NodeRecord* rec_ = nullptr;
  };

  PropertyGraph() = default;
  PropertyGraph(const PropertyGraph&) = delete;
  PropertyGraph& operator=(const PropertyGraph&) = delete;
  PropertyGraph(PropertyGraph&&) = default;
  PropertyGraph& operator=(PropertyGraph&&) = default;

  // ---- creation (see RecordStore for ids and failures) -------------------
  // Room for that many more nodes and relationships (see RecordStore).
  void reserve(std::size_t nodes, std::size_t relationships) { store_.reserve(nodes, relationships); }
  void reserve_relationship_ends(std::span<const std::pair<NodeId, NodeId>> ends) {
    store_.reserve_relationship_ends(ends);
  }
  void prefetch_relationship_slots(NodeId start, NodeId end) const { store_.prefetch_relationship_slots(start, end); }
  void prefetch_relationship_arrays(NodeId start, NodeId end) const {
    store_.prefetch_relationship_arrays(start, end);
  }
  QueryResultOr<const NodeRecord*> create_node(std::span<const std::string> labels, PropertyMap properties);
  QueryResultOr<const NodeRecord*> import_node(std::span<const std::string> labels, PropertyMap properties) {
    return create_node(labels, std::move(properties));
  }
  // A live id is replaced in place (labels and properties; relationships stay).
  QueryResultOr<const NodeRecord*> restore_node(NodeId id, std::span<const std::string> labels,
                                                PropertyMap properties);
  QueryResultOr<const RelationshipRecord*> create_relationship(NodeId start, NodeId end, std::string_view type,
                                                               PropertyMap properties) {
    return store_.create_relationship(start, end, type, std::move(properties));
  }
  QueryResultOr<RelationshipId> restore_relationship(RelationshipId id, NodeId start, NodeId end,
                                                     std::string_view type, PropertyMap properties) {
    return store_.restore_relationship(id, start, end, type, std::move(properties));
  }

  // ---- deletion ----------------------------------------------------------
  QueryResultOr<NodeRecord> delete_node(NodeId id);
  QueryResultOr<NodeRecord> detach_delete_node(NodeId id);
  QueryResultOr<RelationshipRecord> delete_relationship(RelationshipId id) { return store_.delete_relationship(id); }

  // ---- properties and labels --------------------------------------------
  QueryResultOr<void> set_node_property(NodeId id, std::string_view key, PropertyValue value);
  QueryResultOr<void> set_relationship_property(RelationshipId id, std::string_view key, PropertyValue value) {
    return store_.set_relationship_property(id, key, std::move(value));
  }
  QueryResultOr<std::optional<PropertyValue>> remove_node_property(NodeId id, std::string_view key);
  QueryResultOr<std::optional<PropertyValue>> remove_relationship_property(RelationshipId id, std::string_view key) {
    return store_.remove_relationship_property(id, key);
  }
  QueryResultOr<void> replace_node_properties(NodeId id, PropertyMap properties);
  QueryResultOr<void> replace_relationship_properties(RelationshipId id, PropertyMap properties) {
    return store_.replace_relationship_properties(id, std::move(properties));
  }
  QueryResultOr<void> add_label(NodeId id, std::string_view label);
  QueryResultOr<bool> remove_label(NodeId id, std::string_view label);

  // ---- lookups -----------------------------------------------------------
  const NodeRecord* get_node(NodeId id) const { return store_.get_node(id); }
  const RelationshipRecord* get_relationship(RelationshipId id) const { return store_.get_relationship(id); }
  NodeEdit get_node_mut(NodeId id);
  RelationshipRecord* get_relationship_mut(RelationshipId id) { return store_.get_relationship_mut(id); }
  std::optional<std::pair<NodeId, NodeId>> relationship_endpoints(RelationshipId id) const {
    return store_.relationship_endpoints(id);
  }
  RecordStore::LabelRange nodes_by_label(std::string_view label) const { return store_.nodes_by_label(label); }
  RecordStore::LabelRange nodes_by_label(SymbolId label) const { return store_.nodes_by_label(label); }
  bool has_nodes_with_label(std::string_view label) const { return store_.has_nodes_with_label(label); }
  std::uint64_t relationship_count_of_types(std::span<const std::string> types) const {
    return store_.relationship_count_of_types(types);
  }
  std::vector<const NodeRecord*> nodes_with_relationship_types(std::span<const std::string> types, bool starts,
                                                               bool ends) const {
    return store_.nodes_with_relationship_types(types, starts, ends);
  }
  RecordStore::NodeRange all_nodes() const { return store_.all_nodes(); }
  RecordStore::RelationshipRange all_relationships() const { return store_.all_relationships(); }
  RecordStore::AdjacencyRange outgoing_relationships(NodeId id) const { return store_.outgoing_relationships(id); }
  RecordStore::AdjacencyRange incoming_relationships(NodeId id) const { return store_.incoming_relationships(id); }
  std::vector<AttachedRelationship> node_relationships(NodeId id) const { return store_.node_relationships(id); }
  std::uint64_t degree(NodeId id) const { return store_.degree(id); }
  std::uint64_t node_count() const { return store_.node_count(); }
  std::uint64_t edge_count() const { return store_.edge_count(); }
  NodeId next_node_id() const { return store_.next_node_id(); }
  RelationshipId next_relationship_id() const { return store_.next_relationship_id(); }

  // ---- slot-level reads (see RecordStore) ----------------------------------
  SlotIndex node_slot(NodeId id) const { return store_.node_slot(id); }
  std::span<const AdjacentSlot> out_adjacency(SlotIndex node) const { return store_.out_adjacency(node); }
  std::span<const AdjacentSlot> in_adjacency(SlotIndex node) const { return store_.in_adjacency(node); }
  const NodeRecord& node_at(SlotIndex node) const { return store_.node_at(node); }
  const RelationshipRecord& relationship_at(SlotIndex edge) const { return store_.relationship_at(edge); }
  std::uint64_t label_bit(SymbolId label) const { return store_.label_bit(label); }
  std::uint64_t label_bits(SlotIndex node) const { return store_.label_bits(node); }

  // ---- shortest paths ----------------------------------------------------
  std::optional<RecordPath> shortest_path(NodeId start, NodeId end) const { return store_.shortest_path(start, end); }
  QueryResultOr<std::vector<RecordPath>> all_shortest_paths(NodeId start, NodeId end) const {
    return store_.all_shortest_paths(start, end);
  }

  // ---- schema ------------------------------------------------------------
  // Builds the index from the nodes under the label unless it exists.
  void create_index(std::string_view label, std::string_view key);
  void drop_index(std::string_view label, std::string_view key);
  // Creates the index if missing, then records the constraint. Existing
  // duplicates are not tested.
  void create_unique_constraint(std::string_view label, std::string_view key);
  // The index stays.
  void drop_unique_constraint(std::string_view label, std::string_view key);
  // Whether a node with these labels (in the order written) and properties
  // would break a unique constraint; the first violation is reported.
  QueryResultOr<void> check_unique_constraints(std::span<const std::string> labels,
                                               const PropertyMap& properties) const;
  bool has_index(std::string_view label, std::string_view key) const;
  bool has_unique_constraint(std::string_view label, std::string_view key) const;

  // ---- property index reads ----------------------------------------------
  bool has_property_indexes() const { return !property_indexes_.empty(); }
  // Whether (label, key), as symbols, has a property index.
  bool has_index(SymbolId label, SymbolId key) const { return property_indexes_.contains(pair_key(label, key)); }
  // Appends the live nodes that the (label, key) index holds under the key
  // of `value`, in no defined order; nothing when the pair has no index.
  void append_indexed_nodes(SymbolId label, SymbolId key, const PropertyValue& value,
                            std::vector<const NodeRecord*>& out) const;

  // The slot container (see RecordStore::graph()). Read only.
  const RecordStore::Graph& graph() const { return store_.graph(); }

  // ---- names -------------------------------------------------------------
  const Symbols& symbols() const { return store_.symbols(); }
  SymbolId intern(std::string_view name) { return store_.intern(name); }

  void set_slot_limit_for_testing(std::size_t limit) { store_.set_slot_limit_for_testing(limit); }

 private:
  using PairKey = std::uint64_t;  // label symbol << 32 | key symbol
  // Keys share their payloads with the stored values they were taken from.
  using PropertyIndex = std::unordered_map<PropertyValue, std::unordered_set<SlotIndex>, DebugKeyHash, DebugKeyEq>;

  static PairKey pair_key(SymbolId label, SymbolId key) { return (PairKey{label} << 32) | key; }
  std::optional<PairKey> find_pair(std::string_view label, std::string_view key) const;

  void index_node(SlotIndex slot);
  void unindex_node(SlotIndex slot);
  void index_value(PropertyIndex& index, const PropertyValue& value, SlotIndex slot);
  void unindex_value(PropertyIndex& index, const PropertyValue& value, SlotIndex slot);
  // The violation when (label, key) is constrained and a node other than
  // `self` holds `value` there.
  std::optional<QueryError> conflict(SymbolId label, SymbolId key, const PropertyValue& value, SlotIndex self) const;

  RecordStore store_;
  std::unordered_map<PairKey, PropertyIndex> property_indexes_;
  std::unordered_set<PairKey> unique_constraints_;
};

}  // namespace vyn
