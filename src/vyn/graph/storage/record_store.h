// RecordStore: nodes and relationships with ids, labels, types and
// properties in a StableGraph, found by id through two id maps and by
// label or type through two indexes. It is the common body of the record
// stores, which derive from it: PropertyGraph (which adds property indexes
// and unique constraints, redefining the node operations that change them)
// and DigraphStore. It satisfies GraphBackend on its own; its index
// commands do nothing and its constraint commands are refused
// (WithoutSchema).
//
// Observable orders:
// - all_nodes / all_relationships: ascending slot order; vacated slots are
//   reused most recently vacated first, so a new node can come before older
//   ones.
// - outgoing / incoming lists: newest relationship first (the adjacency
//   arrays read backwards; a delete keeps the others' order); node_relationships
//   gives the out-list, then the in-list (a self-loop appears in both).
// - nodes_by_label: no defined order (in fact the order the nodes got the
//   label, a node leaving it giving its place to the label's last one; one
//   history of changes gives one order).
// - nodes_with_relationship_types: ascending slot order, as all_nodes.
//
// Ids: node and relationship ids count from 1, separately, and are never
// handed out twice by creation; restore_* bring back stored ids and raise
// the counters past them.
//
// Failures are QueryError values; a failing operation changes nothing.
// Records handed out by pointer or in ranges are valid until the next change.
// Not thread-safe; owned by one object.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyn/graph/backend.h"
#include "vyn/graph/records.h"
#include "vyn/graph/storage/id_map.h"
#include "vyn/graph/storage/label_members.h"
#include "vyn/graph/storage/stable_graph.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/graph/storage/type_end_labels.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

class PropertyGraph;

class RecordStore : public WithoutSchema {
 public:
  using Graph = StableGraph<NodeRecord, RelationshipRecord>;

  // Live records of one kind in ascending slot order.
  template <class Record, bool Nodes>
  class SlotRange {
   public:
    class iterator {
     public:
      using value_type = Record;
      using difference_type = std::ptrdiff_t;
      using reference = const Record&;
      iterator() = default;
      iterator(const Graph* g, SlotIndex i) : g_(g), i_(i) { skip(); }
      const Record& operator*() const { return *get(); }
      const Record* operator->() const { return get(); }
      iterator& operator++() {
        ++i_;
        skip();
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

     private:
      const Record* get() const {
        if constexpr (Nodes) return g_->node(i_);
        else return g_->edge(i_);
      }
      SlotIndex bound() const {
        if constexpr (Nodes) return g_->node_bound();
        else return g_->edge_bound();
      }
      void skip() {
        while (i_ < bound() && get() == nullptr) ++i_;
      }
      const Graph* g_ = nullptr;
      SlotIndex i_ = 0;
    };
    explicit SlotRange(const Graph* g) : g_(g) {}
    iterator begin() const { return iterator(g_, 0); }
    iterator end() const {
      if constexpr (Nodes) return iterator(g_, g_->node_bound());
      else return iterator(g_, g_->edge_bound());
    }

   private:
    const Graph* g_;
  };
  using NodeRange = SlotRange<NodeRecord, true>;
  using RelationshipRange = SlotRange<RelationshipRecord, false>;

  // The live nodes of one label as record pointers, read from the label
  // index in place (nothing is copied): valid until the next change.
  class LabelRange {
   public:
    class iterator {
     public:
      using value_type = const NodeRecord*;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const Graph* g, const SlotIndex* at) : g_(g), at_(at) {}
      const NodeRecord* operator*() const { return &g_->node_at(*at_); }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++at_;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

     private:
      const Graph* g_ = nullptr;
      const SlotIndex* at_ = nullptr;
    };
    LabelRange() = default;
    LabelRange(const Graph* g, std::span<const SlotIndex> slots) : g_(g), slots_(slots) {}
    iterator begin() const { return iterator(g_, slots_.data()); }
    iterator end() const { return iterator(g_, slots_.data() + slots_.size()); }
    std::size_t size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    // The members' node slots, in the range's order.
    std::span<const SlotIndex> slots() const { return slots_; }

   private:
    const Graph* g_ = nullptr;
    std::span<const SlotIndex> slots_;
  };

  // A node's out-list or in-list as (other node id, relationship), newest
  // first. An absent node gives an empty range.
  class AdjacencyRange {
   public:
    class iterator {
     public:
      using value_type = AdjacentRelationship;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const Graph* g, AdjacentSlots entries, std::size_t at) : g_(g), entries_(entries), at_(at) {}
      AdjacentRelationship operator*() const {
        const AdjacentSlot a = entries_[at_ - 1];
        return AdjacentRelationship{g_->node(a.other)->id, g_->edge(a.edge)};
      }
      iterator& operator++() {
        --at_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        --at_;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

     private:
      const Graph* g_ = nullptr;
      AdjacentSlots entries_;
      std::size_t at_ = 0;  // one past the entry to read
    };
    AdjacencyRange(const Graph* g, SlotIndex node, bool out)
        : g_(g),
          entries_(node == NO_SLOT ? AdjacentSlots() : (out ? g->out_adjacency(node) : g->in_adjacency(node))) {}
    iterator begin() const { return iterator(g_, entries_, entries_.size()); }
    iterator end() const { return iterator(g_, entries_, 0); }
    bool empty() const { return entries_.empty(); }

   private:
    const Graph* g_;
    AdjacentSlots entries_;
  };

  RecordStore() = default;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  RecordStore(RecordStore&&) = default;
  RecordStore& operator=(RecordStore&&) = default;

  // ---- creation ----------------------------------------------------------
  // A new node with the next node id; repeated labels count once. Fails only
  // when the node slot space is exhausted.
  // Room for that many more nodes and relationships before a bulk load (a
  // hint; never fails).
  void reserve(std::size_t nodes, std::size_t relationships) { graph_.reserve(nodes, relationships); }
  // Before a bulk load of relationships with these (start, end) ids: grows
  // the adjacency arrays of every node named once, to hold all its new
  // entries, instead of doubling them along the way. A hint: absent ids
  // are passed over, and when memory is short, or the load is small against
  // the graph, the arrays grow as usual.
  void reserve_relationship_ends(std::span<const std::pair<NodeId, NodeId>> ends);
  QueryResultOr<const NodeRecord*> create_node(std::span<const std::string> labels, PropertyMap properties) {
    return create_node(labels, std::move(properties), nullptr);
  }
  // As create_node; used when a dump is loaded (fresh ids).
  QueryResultOr<const NodeRecord*> import_node(std::span<const std::string> labels, PropertyMap properties) {
    return create_node(labels, std::move(properties));
  }
  // Stores a node under its own id and raises the id counter past it. When
  // a node with that id is live, its labels and properties are replaced in
  // place (it keeps its slot and relationships): the log's replay over a
  // snapshot that already holds the node relies on it. Either way the
  // restore is whole or not at all: should memory run out on the way
  // (std::bad_alloc), the store is left as it was (a name aside, which
  // stays in the name table).
  QueryResultOr<const NodeRecord*> restore_node(NodeId id, std::span<const std::string> labels,
                                                PropertyMap properties) {
    return restore_node(id, labels, std::move(properties), nullptr, nullptr);
  }
  // A new relationship with the next relationship id, at the front of the
  // start's out-list and the end's in-list. NodeNotFound names the start
  // when it is absent, else the end; a failed call uses up no id.
  QueryResultOr<const RelationshipRecord*> create_relationship(NodeId start, NodeId end, std::string_view type,
                                                               PropertyMap properties);
  // As create_relationship, with the type as a symbol (intern()) and the
  // properties as made by make_properties().
  QueryResultOr<const RelationshipRecord*> create_relationship(NodeId start, NodeId end, SymbolId type,
                                                               RecordProperties properties);
  // One relationship for create_relationships.
  struct NewRelationship {
    NodeId start;
    NodeId end;
    SymbolId type;  // from intern()
  };
  // A bulk load: creates the leading `items` (with `properties[i]`, taken)
  // as that many create_relationship calls would, in one pass that grows
  // every node's arrays once; returns how many it created (ids from
  // next_relationship_id() on). It stops before the first item whose ends
  // are not both live, and creates none when the pass does not pay (a load
  // small against the graph, vacated relationship slots to reuse) or could
  // not be made (memory, slot or id space short): the caller creates the
  // rest one by one, which reports any failure where it happens.
  // REQUIRES: properties.size() == items.size().
  std::size_t create_relationships(std::span<const NewRelationship> items, std::span<RecordProperties> properties);
  // The stored form of a property map, its keys entered in the name table.
  RecordProperties make_properties(PropertyMap properties) { return intern_properties(std::move(properties)); }
  // Stores a relationship under its own id; raises the counter past it. A
  // live relationship with that id is replaced: the new one is stored (in
  // another slot) before the old one goes or, where no slot is free except
  // the old one's, takes that slot in place. Whole or not at all, as
  // restore_node.
  QueryResultOr<RelationshipId> restore_relationship(RelationshipId id, NodeId start, NodeId end,
                                                     std::string_view type, PropertyMap properties);
  // As above, with the type as a symbol (intern()) and the properties as
  // made by make_properties().
  QueryResultOr<RelationshipId> restore_relationship(RelationshipId id, NodeId start, NodeId end, SymbolId type,
                                                     RecordProperties properties);
  // One relationship for restore_relationships.
  struct RestoredRelationship {
    RelationshipId id;
    NodeId start;
    NodeId end;
    SymbolId type;  // from intern()
  };
  // A bulk restore into a store that holds no relationship yet (opening a
  // snapshot): stores the leading `items` under their ids (with
  // `properties[i]`, taken) as that many restore_relationship calls would,
  // in the one pass of create_relationships; returns how many it stored.
  // It stops before the first item whose ends are not both live or whose
  // id is the last one (no id would be left after it), and stores none when
  // the store holds relationships or the pass does not pay: the caller
  // restores the rest one by one. REQUIRES: distinct ids;
  // properties.size() == items.size().
  std::size_t restore_relationships(std::span<const RestoredRelationship> items,
                                    std::span<RecordProperties> properties);

  // ---- deletion ----------------------------------------------------------
  // NodeNotFound, or ConstraintViolation while the node has relationships.
  QueryResultOr<NodeRecord> delete_node(NodeId id) { return delete_node(id, nullptr); }
  // Removes the node's relationships (out-list, then in-list) and the node.
  QueryResultOr<NodeRecord> detach_delete_node(NodeId id) { return detach_delete_node(id, nullptr); }
  QueryResultOr<RelationshipRecord> delete_relationship(RelationshipId id);

  // ---- properties and labels --------------------------------------------
  QueryResultOr<void> set_node_property(NodeId id, std::string_view key, PropertyValue value);
  QueryResultOr<void> set_relationship_property(RelationshipId id, std::string_view key, PropertyValue value);
  // The same with the key as a symbol (intern()), for a writer that sets
  // one key on many entities and interns it once.
  QueryResultOr<void> set_node_property(NodeId id, SymbolId key, PropertyValue value);
  QueryResultOr<void> set_relationship_property(RelationshipId id, SymbolId key, PropertyValue value);
  QueryResultOr<std::optional<PropertyValue>> remove_node_property(NodeId id, std::string_view key);
  QueryResultOr<std::optional<PropertyValue>> remove_relationship_property(RelationshipId id, std::string_view key);
  // Replaces the whole property map (SET n = {...}).
  QueryResultOr<void> replace_node_properties(NodeId id, PropertyMap properties);
  QueryResultOr<void> replace_relationship_properties(RelationshipId id, PropertyMap properties);
  QueryResultOr<void> add_label(NodeId id, std::string_view label) { return add_label(id, label, nullptr); }
  // True when the node carried the label.
  QueryResultOr<bool> remove_label(NodeId id, std::string_view label) { return remove_label(id, label, nullptr); }

  // ---- lookups -----------------------------------------------------------
  const NodeRecord* get_node(NodeId id) const;
  const RelationshipRecord* get_relationship(RelationshipId id) const;
  std::optional<std::pair<NodeId, NodeId>> relationship_endpoints(RelationshipId id) const;
  LabelRange nodes_by_label(std::string_view label) const;
  LabelRange nodes_by_label(SymbolId label) const {
    if (label >= label_index_.size()) return LabelRange();
    return LabelRange(&graph_, label_index_[label].slots());
  }
  // Whether any live node carries `label`; constant time.
  bool has_nodes_with_label(std::string_view label) const;
  // The live relationships of any of `types`, through the type index.
  std::uint64_t relationship_count_of_types(std::span<const std::string> types) const;
  // The nodes at the start (`starts`) and at the end (`ends`) of the
  // relationships of any of `types`, each once, in ascending slot order.
  std::vector<const NodeRecord*> nodes_with_relationship_types(std::span<const std::string> types, bool starts,
                                                               bool ends) const;
  // No property indexes (PropertyGraph keeps them over a RecordStore).
  bool has_property_indexes() const { return false; }
  bool has_index(SymbolId, SymbolId) const { return false; }
  bool append_indexed_range(SymbolId, SymbolId, const IndexRange&, SymbolId, std::vector<const NodeRecord*>&) const {
    return false;
  }
  bool append_indexed_values(SymbolId, SymbolId, std::span<const PropertyValue>, SymbolId,
                             std::vector<const NodeRecord*>&) const {
    return false;
  }
  // The live nodes in `slots` that carry `label`, appended in the order
  // nodes_by_label(label) gives them (`slots` keeps only those); false,
  // with nothing appended, when interrupted.
  bool in_label_order(SymbolId label, std::vector<SlotIndex>& slots, std::vector<const NodeRecord*>& out) const;
  NodeRange all_nodes() const { return NodeRange(&graph_); }
  RelationshipRange all_relationships() const { return RelationshipRange(&graph_); }
  AdjacencyRange outgoing_relationships(NodeId id) const { return AdjacencyRange(&graph_, slot_of_node(id), true); }
  AdjacencyRange incoming_relationships(NodeId id) const { return AdjacencyRange(&graph_, slot_of_node(id), false); }
  std::vector<AttachedRelationship> node_relationships(NodeId id) const;
  // Out-list plus in-list length (a self-loop counts 2); 0 when absent.
  std::uint64_t degree(NodeId id) const;
  std::uint64_t node_count() const { return graph_.node_count(); }
  std::uint64_t edge_count() const { return graph_.edge_count(); }
  NodeId next_node_id() const { return next_node_id_; }
  RelationshipId next_relationship_id() const { return next_relationship_id_; }

  // ---- slot-level reads, for walks over many nodes --------------------------
  // A walk resolves its start ids once and then follows the adjacency
  // arrays by slot: no id lookup and no record read per step unless a test
  // needs the record. Slots are valid until the next change.
  // The slot of a live node, or NO_SLOT.
  SlotIndex node_slot(NodeId id) const { return slot_of_node(id); }
  // The adjacency arrays of a live node slot, oldest first; an entry's tag
  // is the relationship's type symbol.
  AdjacentSlots out_adjacency(SlotIndex node) const { return graph_.out_adjacency(node); }
  AdjacentSlots in_adjacency(SlotIndex node) const { return graph_.in_adjacency(node); }
  // Starts loading a live node slot's adjacency arrays into cache, for a
  // walk that reads them a little later.
  void prefetch_adjacency(SlotIndex node) const noexcept { graph_.prefetch_adjacency(node); }
  // REQUIRES: live slots.
  const NodeRecord& node_at(SlotIndex node) const { return graph_.node_at(node); }
  const RelationshipRecord& relationship_at(SlotIndex edge) const { return graph_.edge_at(edge); }
  // Labels as bits: the first kLabelBits label symbols ever put on a node
  // get a bit each. label_bit: the bit of a label, 0 when it has none (then
  // read the record); label_bits: the bits of a live node slot.
  static constexpr std::size_t kLabelBits = 64;
  std::uint64_t label_bit(SymbolId label) const {
    return label < label_bit_of_.size() ? label_bit_of_[label] : 0;
  }
  std::uint64_t label_bits(SlotIndex node) const { return node < label_bits_.size() ? label_bits_[node] : 0; }
  // How many live nodes have the label.
  std::size_t label_size(SymbolId label) const {
    return label < label_index_.size() ? label_index_[label].size() : 0;
  }
  // Whether every live relationship of `type` has a node carrying the label
  // bit `bit` at its start (`at_start`) or its end: a walk along the type
  // need not test that label there. True where the type has none.
  bool every_end_labelled(SymbolId type, bool at_start, std::uint64_t bit) const {
    return end_labels_.all(type, at_start ? TypeEndLabels::kStart : TypeEndLabels::kEnd, bit);
  }
  // How many live relationships of `type` have a node carrying the label
  // bit `bit` (one bit) at their start (`at_start`) or end; with `bit` 0,
  // how many there are.
  std::uint64_t count_end_labelled(SymbolId type, bool at_start, std::uint64_t bit) const {
    return end_labels_.count(type, at_start ? TypeEndLabels::kStart : TypeEndLabels::kEnd, bit);
  }

  // ---- shortest paths (outgoing relationships, unit cost) ---------------
  // One shortest path, breadth-first with newest-first neighbours; none for
  // an absent id or an unreachable end; a node to itself is that node alone.
  std::optional<RecordPath> shortest_path(NodeId start, NodeId end) const;
  // Every shortest path, in the order of the predecessor lists read from the
  // end backwards; empty for an absent id or an unreachable end. The number
  // of shortest paths can grow exponentially with the graph: a result of
  // several paths with more than kMaxShortestPathNodes nodes in all fails
  // with a Path error instead of exhausting memory and time.
  QueryResultOr<std::vector<RecordPath>> all_shortest_paths(NodeId start, NodeId end) const;
  static constexpr std::uint64_t kMaxShortestPathNodes = 2'000'000;

  // ---- schema: none here (PropertyGraph redefines these and WithoutSchema's
  // commands): no node is ever refused.
  QueryResultOr<void> check_unique_constraints(std::span<const std::string>, const PropertyMap&) const { return {}; }

  // The slot container, for whole-graph readers (the converted graphs of
  // the algorithms): node and edge slots in ascending index, endpoints by
  // slot. Read only.
  const Graph& graph() const { return graph_; }

  // ---- names -------------------------------------------------------------
  const Symbols& symbols() const { return symbols_; }
  SymbolId intern(std::string_view name) { return symbols_.intern(name); }

  // For tests: pretend the slot index space ends after `limit` slots.
  void set_slot_limit_for_testing(std::size_t limit) { graph_.set_slot_limit_for_testing(limit); }

  // ---- ids and values the store takes ---------------------------------------
  // The largest node or relationship id: an id is an Integer in queries, so
  // a larger one would read as negative. Restoring a larger id is refused
  // (InvalidArgument naming it), and creation ends there ("no node id left").
  static constexpr std::uint64_t kLastId = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // From now on every creation, property set and property replacement
  // refuses (InvalidArgument, nothing changed) a value whose lists and maps
  // nest deeper than `levels` (a list of scalars is one level); 0: no limit.
  // Set by the owner of a store whose every value must be writable to a file.
  void limit_value_nesting(std::size_t levels) { max_nesting_ = levels; }

 protected:
  // An owner's own indexes (PropertyGraph's property indexes), kept by the
  // forms of create_node, restore_node and add_label below, which call
  // them last: the node at `slot`, or its label `label`, is entered in
  // them. One that throws leaves them as they were.
  using IndexNode = void (*)(RecordStore& store, SlotIndex slot);
  using IndexLabel = void (*)(RecordStore& store, SlotIndex slot, SymbolId label);
  // As the public forms, with the owner's indexes (none for nullptr). The
  // creation of a node, its restore (under a new id or a live one), and the
  // addition of a label, are whole or not at all: should memory run out on
  // the way (std::bad_alloc), in the owner's indexes too, the store is left
  // as it was and the exception goes on.
  QueryResultOr<const NodeRecord*> create_node(std::span<const std::string> labels, PropertyMap properties,
                                               IndexNode index);
  // `reindex`, for the restore of a live node in place: the node at `slot`,
  // still as it was, is to be entered in the owner's indexes under
  // `labels` and `properties` instead. It is called last of what can fail
  // and must itself be whole or not at all; once it returns, nothing fails.
  using ReindexNode = void (*)(RecordStore& store, SlotIndex slot, const LabelSet& labels,
                               const RecordProperties& properties);
  QueryResultOr<const NodeRecord*> restore_node(NodeId id, std::span<const std::string> labels,
                                                PropertyMap properties, IndexNode index, ReindexNode reindex);
  QueryResultOr<void> add_label(NodeId id, std::string_view label, IndexLabel index);
  // The owner's indexes again, for the forms of delete_node,
  // detach_delete_node and remove_label below, which call them once room
  // is made for the whole removal and before their first change: the node
  // at `slot`, or its label `label`, is taken out of them. The deletion of
  // a node, with its relationships, and the removal of a label are whole
  // or not at all: should memory run out (std::bad_alloc), it runs out
  // before anything has changed, and the exception goes on.
  using UnindexNode = void (*)(RecordStore& store, SlotIndex slot);
  using UnindexLabel = void (*)(RecordStore& store, SlotIndex slot, SymbolId label);
  QueryResultOr<NodeRecord> delete_node(NodeId id, UnindexNode unindex);
  QueryResultOr<NodeRecord> detach_delete_node(NodeId id, UnindexNode unindex);
  QueryResultOr<bool> remove_label(NodeId id, std::string_view label, UnindexLabel unindex);

  SlotIndex slot_of_node(NodeId id) const;
  SlotIndex slot_of_relationship(RelationshipId id) const;
  // The refusal of values nested deeper than limit_value_nesting allows.
  QueryResultOr<void> check_nesting(const PropertyValue& value) const;
  QueryResultOr<void> check_nesting(const PropertyMap& properties) const;
  QueryResultOr<void> check_nesting(const RecordProperties& properties) const;

  Graph graph_;

 private:
  RecordProperties intern_properties(PropertyMap properties);
  // The one pass of create_relationships and restore_relationships: places
  // the leading items whose ends are live, with ids id_of(i), from edge
  // slot edge_bound() on, and enters them in the id map (map_ids(first
  // slot, how many): id_of(i) to slot first + i) and the indexes; how many,
  // or 0, with the store as it was, when the pass could not be made.
  // REQUIRES: none of the ids mapped.
  template <class Item, class IdOf, class MapIds>
  std::size_t append_relationships(std::span<const Item> items, std::span<RecordProperties> properties,
                                   IdOf&& id_of, MapIds&& map_ids);
  // Gives a short string value the payload of an equal text stored
  // recently (see shared_texts_).
  void share_text(PropertyValue& value);
  // Places `rec`, whose id is not mapped, and enters it in the id map, the
  // label index and the owner's indexes (`index`); its slot. Should memory
  // run out on the way, takes it back out of them and out of the graph and
  // throws on.
  QueryResultOr<SlotIndex> add_new_node(NodeRecord rec, IndexNode index);
  // Gives the live node at `slot` these labels and properties in place
  // (restore_node), whole or not at all.
  void replace_node(SlotIndex slot, LabelSet labels, RecordProperties properties, ReindexNode reindex);
  // Takes back index_label(slot, l) for each of `labels`, the last changes
  // to the label index, and the label bits handed out since `bits_used`
  // had been.
  void take_back_labels(SlotIndex slot, std::span<const SymbolId> labels, std::size_t bits_used) noexcept;
  void index_labels(SlotIndex slot, const LabelSet& labels);
  void unindex_labels(SlotIndex slot, const LabelSet& labels);
  // The label index entry and the label bit of one label on one node.
  void index_label(SlotIndex slot, SymbolId label);
  void unindex_label(SlotIndex slot, SymbolId label);
  // The end counts of the relationships of the node at `slot`, whose label
  // bit `bit` comes (`gained`) or goes.
  void count_end_labels(SlotIndex slot, std::uint64_t bit, bool gained);
  // The type index entry and the end counts of a live edge slot, both or,
  // when memory runs out, neither.
  void index_type(SlotIndex e, SymbolId type) { index_type(e, type, graph_.edge_bound()); }
  // `bound`: one past the highest edge slot indexed after this one.
  void index_type(SlotIndex e, SymbolId type, SlotIndex bound) {
    index_type(e, type, bound, graph_.source(e), graph_.target(e));
  }
  // Counted with the label bits of the nodes in `source` and `target` (the
  // ends the edge is about to have) instead of those of its ends.
  void index_type(SlotIndex e, SymbolId type, SlotIndex bound, SlotIndex source, SlotIndex target);
  // Takes back index_type(e, type), the last change to the type index.
  void take_back_type(SlotIndex e, SymbolId type) noexcept {
    take_back_type(type, graph_.source(e), graph_.target(e));
  }
  // The same for an entry counted with the ends `source` and `target`.
  void take_back_type(SymbolId type, SlotIndex source, SlotIndex target) noexcept;
  // Enters the relationship that graph_.add_edge just placed in slot `e`
  // in the id map (under `id`, which it does not hold) and the indexes.
  // Should memory run out on the way, takes it back out of them and out
  // of the graph (`bound`: edge_bound() before the add) and throws on: a
  // creation that fails leaves the store as it was.
  void enter_new_edge(SlotIndex e, RelationshipId id, SlotIndex bound);
  void unindex_type(SlotIndex e, SymbolId type) { unindex_type(type, graph_.source(e), graph_.target(e)); }
  // The same for an entry counted with the ends `source` and `target`.
  void unindex_type(SymbolId type, SlotIndex source, SlotIndex target);
  // Puts a relationship of `type` from the node slot `source` to `target`,
  // with `properties`, in place of the live one in slot `e`, under its id:
  // the slot keeps its id and the new relationship comes last in its ends'
  // lists, as if the old one had gone and the new one had taken its slot.
  // Whole or not at all: should memory run out, the store is left as it
  // was and the exception goes on.
  void replace_edge(SlotIndex e, SlotIndex source, SlotIndex target, SymbolId type, RecordProperties properties);
  bool holds_type(SlotIndex e, SymbolId type) const {
    return graph_.contains_edge(e) && graph_.edge_at(e).rel_type == type;
  }
  // Unhooks a live edge slot from the maps and the graph; returns its record.
  // Only the erase of its id can fail (std::bad_alloc, before any change),
  // and not once the id map is ready for it (IdMap::ready_to_erase).
  RelationshipRecord release_edge(SlotIndex e);
  // Room for the removal of the node at `slot`, under `id`, from the label
  // index, the id map and the graph: vacate_node then cannot fail.
  // std::bad_alloc leaves the store as it was.
  void ready_to_remove_node(SlotIndex slot, NodeId id);
  // Takes the node at `slot`, made ready for it (ready_to_remove_node) and
  // without relationships, out of the label index and the id map and
  // vacates its slot; its record.
  NodeRecord vacate_node(SlotIndex slot, NodeId id);
  RecordPath build_path(std::span<const SlotIndex> nodes, std::span<const SlotIndex> edges) const;

  IdMap node_ids_;
  IdMap relationship_ids_;
  std::vector<LabelMembers> label_index_;  // by label symbol
  // The edge slots of each type (see TypeIndex).
  TypeIndex rel_type_index_;
  // The label bits at the ends of each type's relationships.
  TypeEndLabels end_labels_;
  // Recent short texts of stored strings, one per hash slot, so that
  // repeated values (a city, a category) share one payload: less memory,
  // and a scan reading them touches one copy. Bounded: a text pushed out
  // only stops being shared with later values.
  static constexpr std::size_t kSharedTexts = 1024, kSharedTextMax = 64;
  std::vector<SharedString> shared_texts_;
  std::vector<std::uint64_t> label_bits_;   // by node slot
  std::vector<std::uint64_t> label_bit_of_;  // by label symbol; 0 = no bit
  std::size_t label_bits_used_ = 0;
  NodeId next_node_id_ = 1;  // past kLastId: no id left
  RelationshipId next_relationship_id_ = 1;
  std::size_t max_nesting_ = 0;
  Symbols symbols_;
};

}  // namespace vyn
