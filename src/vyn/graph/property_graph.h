// PropertyGraph: the default in-memory store (Python class Graph and the
// module function execute). A RecordStore plus property indexes and unique
// constraints on (label, property key) pairs, which the schema statements
// create and drop and the CREATE clause consults through
// check_unique_constraints().
//
// Index entries are keyed by value keys (value_key.h), which agree with the
// PropertyValue debug texts: 5 and 5.0 are different values, all NaNs one.
// Only node properties are indexed. Besides the uniqueness test, the
// pattern matcher reads the indexes to find start nodes (append_indexed_values,
// append_indexed_range).
//
// Every record operation is RecordStore's; the ones that change an indexed
// value (property set and remove, whole-map replace, label add and remove,
// node creation, restore and deletion) are redefined here to keep the
// indexes exact. The engine calls them on a PropertyGraph (it is written
// for the concrete store type), never through a RecordStore reference,
// which would leave the indexes behind. Where a unique constraint is in
// force, set_node_property, replace_node_properties and add_label refuse a
// value that another node already holds under that (label, key), with the
// constraint's ConstraintViolation, and change nothing. Direct creation,
// import and restore do not test constraints (the CREATE clause calls
// check_unique_constraints first).
//
// Schema state is not persisted. Not thread-safe; owned by one object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyn/graph/property_index.h"
#include "vyn/graph/records.h"
#include "vyn/graph/storage/record_store.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {

class PropertyGraph : public RecordStore {
 public:
  PropertyGraph() = default;
  PropertyGraph(const PropertyGraph&) = delete;
  PropertyGraph& operator=(const PropertyGraph&) = delete;
  PropertyGraph(PropertyGraph&&) = default;
  PropertyGraph& operator=(PropertyGraph&&) = default;

  // ---- the record operations that keep the indexes (see RecordStore) -------
  QueryResultOr<const NodeRecord*> create_node(std::span<const std::string> labels, PropertyMap properties);
  QueryResultOr<const NodeRecord*> import_node(std::span<const std::string> labels, PropertyMap properties) {
    return create_node(labels, std::move(properties));
  }
  QueryResultOr<const NodeRecord*> restore_node(NodeId id, std::span<const std::string> labels,
                                                PropertyMap properties);
  QueryResultOr<NodeRecord> delete_node(NodeId id);
  QueryResultOr<NodeRecord> detach_delete_node(NodeId id);
  // Under property indexes the record and its index entries change
  // together: std::bad_alloc leaves both as they were (so also in
  // replace_node_properties).
  QueryResultOr<void> set_node_property(NodeId id, std::string_view key, PropertyValue value);
  // The same with the key as a symbol (intern()). A key no index covers
  // costs no index or constraint lookup.
  QueryResultOr<void> set_node_property(NodeId id, SymbolId key, PropertyValue value);
  using RecordStore::set_relationship_property;
  QueryResultOr<std::optional<PropertyValue>> remove_node_property(NodeId id, std::string_view key);
  QueryResultOr<void> replace_node_properties(NodeId id, PropertyMap properties);
  QueryResultOr<void> add_label(NodeId id, std::string_view label);
  QueryResultOr<bool> remove_label(NodeId id, std::string_view label);

  // ---- schema ------------------------------------------------------------
  // Builds the index from the nodes under the label unless it exists;
  // when memory runs out (std::bad_alloc), no index is left.
  void create_index(std::string_view label, std::string_view key);
  void drop_index(std::string_view label, std::string_view key);
  // Creates the index if missing, then records the constraint. Existing
  // duplicates are not tested. Never fails.
  QueryResultOr<void> create_unique_constraint(std::string_view label, std::string_view key);
  // The index stays. Never fails.
  QueryResultOr<void> drop_unique_constraint(std::string_view label, std::string_view key);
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
  // Range seek (see GraphReads). Served from a sorted view of the index's
  // values, made once the scans the caller made instead since the last
  // change of an index cost about as much as making it (a graph changed
  // between every two range queries keeps scanning, as it did before);
  // every index change drops the views.
  bool append_indexed_range(SymbolId label, SymbolId key, const IndexRange& range, SymbolId order_label,
                            std::vector<const NodeRecord*>& out) const;
  // Ordered range seek: the live nodes of (label, key)'s index whose value
  // lies in the range, handed to `visit` in the order of their values
  // (greatest first when `descending`) as the < operator orders them, one
  // group of equal values (1 and 1.0 alike) at a time, each group in the
  // order nodes_by_label gives for `order_label`; `visit` returns false to
  // stop. False, with nothing visited, when the store cannot walk so now
  // (no sorted view yet, or numbers too wide for it): the caller scans.
  using IndexedGroupVisit = std::function<bool(std::span<const NodeRecord* const>)>;
  bool walk_indexed_range(SymbolId label, SymbolId key, const IndexRange& range, bool descending,
                          SymbolId order_label, const IndexedGroupVisit& visit) const;
  // Equality seek (see GraphReads): the hits are put in label order by
  // their positions, so a seek costs its hits, not a walk of the label.
  bool append_indexed_values(SymbolId label, SymbolId key, std::span<const PropertyValue> values,
                             SymbolId order_label, std::vector<const NodeRecord*>& out) const;

 private:
  using PairKey = std::uint64_t;  // label symbol << 32 | key symbol

  static PairKey pair_key(SymbolId label, SymbolId key) { return (PairKey{label} << 32) | key; }
  std::optional<PairKey> find_pair(std::string_view label, std::string_view key) const;

  // The property index entries of the node at `slot` under each of its
  // labels, or of `labels` only: all of them, or, when memory runs out,
  // none (std::bad_alloc goes on).
  void index_node(SlotIndex slot);
  void index_labels(SlotIndex slot, std::span<const SymbolId> labels);
  // index_node, as the record store calls its owner's indexes.
  static void index_new_node(RecordStore& store, SlotIndex slot);
  void unindex_node(SlotIndex slot) noexcept;
  // The node at `slot` under `labels` and `properties` instead of its own
  // in every index, whole or not at all (a restore in place).
  void reindex_node(SlotIndex slot, const LabelSet& labels, const RecordProperties& properties);
  static void reindex_restored_node(RecordStore& store, SlotIndex slot, const LabelSet& labels,
                                    const RecordProperties& properties);
  void unindex_value(PropertyIndex& index, const PropertyValue& value, SlotIndex slot) noexcept;
  // A key whose value a change of a record sets (to `value`) or takes away
  // (null).
  struct KeyChange {
    SymbolId key;
    const PropertyValue* value;
  };
  // Runs `change_record`, which changes the values of `keys` (each named
  // once) in the record at `slot`, and changes the property index entries
  // of those keys to match: when it fails, or memory runs out on the way
  // (std::bad_alloc goes on), neither the record nor an index changes.
  template <class F>
  QueryResultOr<void> change_indexed(SlotIndex slot, std::span<const KeyChange> keys, F&& change_record);
  // The violation when (label, key) is constrained and a node other than
  // `self` holds `value` there.
  std::optional<QueryError> conflict(SymbolId label, SymbolId key, const PropertyValue& value, SlotIndex self) const;

  // Whether some property index (and so perhaps a constraint) covers `key`.
  bool key_indexed(SymbolId key) const { return key < indexes_of_key_.size() && indexes_of_key_[key] != 0; }

  // unindex_node, as the record store calls its owner's indexes.
  static void unindex_gone_node(RecordStore& store, SlotIndex slot);

  std::unordered_map<PairKey, PropertyIndex> property_indexes_;
  std::unordered_set<PairKey> unique_constraints_;
  // By key symbol: how many property indexes have that key.
  std::vector<std::uint32_t> indexes_of_key_;

  // The sorted view of one index for range seeks: its numeric values below
  // 2^53 in magnitude (exact as doubles, so Integers and Floats order as
  // the < operator orders them) and its Strings, each with its entry; the
  // wider numbers are tested one by one. The pointers point into the
  // index, which no change reaches while the view lives (every change
  // drops the views first).
  using Entry = PropertyIndex::Entry;
  struct RangeView {
    std::uint64_t scanned = 0;  // label members scanned instead, since the last change
    bool built = false;
    std::vector<std::pair<double, const Entry*>> numbers;
    std::vector<const Entry*> wide_numbers;
    std::vector<std::pair<std::string_view, const Entry*>> strings;
  };
  // Readers may seek at once: the views are made under the mutex. Behind a
  // pointer so that the graph stays movable.
  struct RangeViews {
    std::mutex mutex;
    std::unordered_map<PairKey, RangeView> views;
  };
  std::unique_ptr<RangeViews> range_views_ = std::make_unique<RangeViews>();
  void forget_range_views() {
    if (range_views_ && !range_views_->views.empty()) range_views_->views.clear();
  }
  // False when interrupted (the view is then not made).
  static bool build_range_view(const PropertyIndex& index, RangeView& view);
  // The sorted view of (label, key)'s index where it is made, or made now
  // because the scans of `scan` label members it saved have paid for it;
  // null otherwise (the caller scans).
  const RangeView* range_view(PairKey pk, const PropertyIndex& index, std::size_t scan) const;
};

}  // namespace vyn
