#include "vyn/graph/property_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <iterator>
#include <string>

#include "vyn/result/sort.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace {

// The entries one change made in the property indexes, each (index, what
// add() did), to take them back should the change fail: in place for the
// few indexes a change meets, on the heap past that. Taking one back
// allocates nothing. Each index is met once, so no entry made moves
// another (an index's positions stay until it changes again).
class IndexChanges {
 public:
  struct Change {
    PropertyIndex* index;
    PropertyIndex::Added added;
    // change_indexed: the key, the value added (none: the old one only
    // goes) and the entry of the value the record held (kNone: none).
    SymbolId key = 0;
    const PropertyValue* value = nullptr;
    std::size_t old_at = PropertyIndex::kNone;
  };

  // Room for `most` changes (std::bad_alloc when memory runs out).
  explicit IndexChanges(std::size_t most) {
    if (most > kInPlace) more_.reserve(most);
  }
  // REQUIRES: fewer than the `most` given.
  Change& push(PropertyIndex* index) {
    if (size_ < kInPlace) {
      in_place_[size_] = Change{index, {}, 0, nullptr, PropertyIndex::kNone};
    } else {
      more_.push_back(Change{index, {}, 0, nullptr, PropertyIndex::kNone});  // reserved
    }
    return at(size_++);
  }
  std::size_t size() const { return size_; }
  Change& at(std::size_t i) { return i < kInPlace ? in_place_[i] : more_[i - kInPlace]; }
  // Takes back the slot added under every change, last first.
  void undo(SlotIndex slot) noexcept {
    for (std::size_t i = size_; i-- > 0;) {
      const Change& c = at(i);
      if (c.added.added) c.index->remove_at(c.added.at, slot);
    }
  }

 private:
  static constexpr std::size_t kInPlace = 4;
  std::array<Change, kInPlace> in_place_;
  std::vector<Change> more_;
  std::size_t size_ = 0;
};

std::string violation_message(std::string_view label, std::string_view key, const PropertyValue& value) {
  std::string m = "Unique constraint on (:";
  m.append(label).append(" {").append(key).append("}) violated: value ");
  value.append_debug_string(m);
  m.append(" already exists");
  return m;
}

}  // namespace

// ---- index upkeep ------------------------------------------------------------

std::optional<PropertyGraph::PairKey> PropertyGraph::find_pair(std::string_view label, std::string_view key) const {
  auto l = symbols().find(label);
  auto k = symbols().find(key);
  if (!l || !k) return std::nullopt;
  return pair_key(*l, *k);
}

void PropertyGraph::unindex_value(PropertyIndex& index, const PropertyValue& value, SlotIndex slot) noexcept {
  forget_range_views();
  index.remove_held(value, slot);
}

void PropertyGraph::index_node(SlotIndex slot) {
  const LabelSet& labels = node_at(slot).labels;
  index_labels(slot, std::span(labels.begin(), labels.size()));
}

void PropertyGraph::index_labels(SlotIndex slot, std::span<const SymbolId> labels) {
  if (property_indexes_.empty()) return;
  const NodeRecord& rec = node_at(slot);
  // Each index meets the node once (one value a key): should memory run
  // out, the entries made are taken back by position, no value hashed
  // again, and the exception goes on.
  IndexChanges made(std::min(labels.size() * rec.properties.size(), property_indexes_.size()));
  try {
    for (SymbolId l : labels)
      for (const auto& [k, v] : rec.properties)
        if (auto it = property_indexes_.find(pair_key(l, k)); it != property_indexes_.end()) {
          forget_range_views();
          IndexChanges::Change& c = made.push(&it->second);
          c.added = it->second.add(v, slot);
        }
  } catch (...) {
    made.undo(slot);
    throw;
  }
}

void PropertyGraph::unindex_node(SlotIndex slot) noexcept {
  if (property_indexes_.empty()) return;
  const NodeRecord& rec = node_at(slot);
  for (SymbolId l : rec.labels)
    for (const auto& [k, v] : rec.properties)
      if (auto it = property_indexes_.find(pair_key(l, k)); it != property_indexes_.end())
        unindex_value(it->second, v, slot);
}

std::optional<QueryError> PropertyGraph::conflict(SymbolId label, SymbolId key, const PropertyValue& value,
                                                  SlotIndex self) const {
  PairKey pk = pair_key(label, key);
  if (!unique_constraints_.contains(pk)) return std::nullopt;
  auto idx = property_indexes_.find(pk);
  if (idx == property_indexes_.end()) return std::nullopt;  // index dropped: nothing refused
  const PropertyIndex::Entry* e = idx->second.entry_of(value);
  if (e == nullptr || !e->held_by_other_than(self)) return std::nullopt;
  return QueryError::constraint_violation(violation_message(symbols().name(label), symbols().name(key), value));
}

// ---- creation and deletion ---------------------------------------------------

void PropertyGraph::index_new_node(RecordStore& store, SlotIndex slot) {
  static_cast<PropertyGraph&>(store).index_node(slot);
}

QueryResultOr<const NodeRecord*> PropertyGraph::create_node(std::span<const std::string> labels,
                                                            PropertyMap properties) {
  return RecordStore::create_node(labels, std::move(properties), &index_new_node);
}

QueryResultOr<const NodeRecord*> PropertyGraph::restore_node(NodeId id, std::span<const std::string> labels,
                                                             PropertyMap properties) {
  return RecordStore::restore_node(id, labels, std::move(properties), &index_new_node, &reindex_restored_node);
}

void PropertyGraph::reindex_restored_node(RecordStore& store, SlotIndex slot, const LabelSet& labels,
                                          const RecordProperties& properties) {
  static_cast<PropertyGraph&>(store).reindex_node(slot, labels, properties);
}

void PropertyGraph::reindex_node(SlotIndex slot, const LabelSet& labels, const RecordProperties& properties) {
  if (property_indexes_.empty()) return;
  // As change_indexed, over every index the node meets before or after
  // (each once): room for the new value and the entry of the old one
  // first, then the new entries (taken back should memory run out), then,
  // unable to fail, the old entries that no new value kept.
  const NodeRecord& rec = node_at(slot);
  const auto value_in = [](const LabelSet& ls, const RecordProperties& ps, SymbolId l,
                           SymbolId k) -> const PropertyValue* { return ls.contains(l) ? ps.find(k) : nullptr; };
  IndexChanges changes(
      std::min(rec.labels.size() * rec.properties.size() + labels.size() * properties.size(), property_indexes_.size()));
  const auto meet = [&](SymbolId l, SymbolId k) {
    const auto it = property_indexes_.find(pair_key(l, k));
    if (it == property_indexes_.end()) return;
    forget_range_views();
    const PropertyValue* old = value_in(rec.labels, rec.properties, l, k);
    const PropertyValue* now = value_in(labels, properties, l, k);
    if (now != nullptr) it->second.reserve_one();
    IndexChanges::Change& c = changes.push(&it->second);
    c.value = now;
    c.old_at = old != nullptr ? it->second.find_held(*old, slot) : PropertyIndex::kNone;
  };
  for (SymbolId l : rec.labels)
    for (const auto& [k, v] : rec.properties) meet(l, k);
  for (SymbolId l : labels)
    for (const auto& [k, v] : properties)
      if (value_in(rec.labels, rec.properties, l, k) == nullptr) meet(l, k);  // else met above
  try {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      IndexChanges::Change& c = changes.at(i);
      if (c.value != nullptr) c.added = c.index->add(*c.value, slot);
    }
  } catch (...) {
    changes.undo(slot);
    throw;
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const IndexChanges::Change& c = changes.at(i);
    if (c.old_at != PropertyIndex::kNone && c.old_at != c.added.at) c.index->remove_at(c.old_at, slot);
  }
}

void PropertyGraph::unindex_gone_node(RecordStore& store, SlotIndex slot) {
  static_cast<PropertyGraph&>(store).unindex_node(slot);
}

QueryResultOr<NodeRecord> PropertyGraph::delete_node(NodeId id) { return RecordStore::delete_node(id, &unindex_gone_node); }

QueryResultOr<NodeRecord> PropertyGraph::detach_delete_node(NodeId id) {
  return RecordStore::detach_delete_node(id, &unindex_gone_node);
}

// ---- properties and labels -------------------------------------------------------

template <class F>
QueryResultOr<void> PropertyGraph::change_indexed(SlotIndex slot, std::span<const KeyChange> keys,
                                                  F&& change_record) {
  // First each index gets room for the new value and the entry of the old
  // one is found: that changes no entry, and no entry moves after it until
  // the old entries go. Then the new entries are made and the record
  // changes, each of which may fail (the new entries are then taken back).
  // Last the old entries go, which cannot fail.
  const NodeRecord& rec = node_at(slot);
  IndexChanges changes(std::min(rec.labels.size() * keys.size(), property_indexes_.size()));
  for (SymbolId l : rec.labels)
    for (const KeyChange& key : keys)
      if (auto it = property_indexes_.find(pair_key(l, key.key)); it != property_indexes_.end()) {
        forget_range_views();
        if (key.value != nullptr) it->second.reserve_one();
        const PropertyValue* old = rec.properties.find(key.key);
        IndexChanges::Change& c = changes.push(&it->second);
        c.key = key.key;
        c.value = key.value;
        c.old_at = old != nullptr ? it->second.find(*old) : PropertyIndex::kNone;
      }
  try {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      IndexChanges::Change& c = changes.at(i);
      if (c.value != nullptr) c.added = c.index->add(*c.value, slot);
    }
    if (auto done = change_record(); !done) {
      changes.undo(slot);
      return done;
    }
  } catch (...) {
    changes.undo(slot);
    throw;
  }
  const NodeRecord& changed = node_at(slot);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const IndexChanges::Change& c = changes.at(i);
    // The key shares its payload with the value stored, which the record
    // store may have swapped for an equal one it already holds.
    if (c.value != nullptr) {
      if (const PropertyValue* stored = changed.properties.find(c.key)) c.index->share_key(c.added.at, *stored);
    }
    // An old value with the new one's key keeps its entry.
    if (c.old_at != PropertyIndex::kNone && c.old_at != c.added.at) c.index->remove_at(c.old_at, slot);
  }
  return {};
}

QueryResultOr<void> PropertyGraph::set_node_property(NodeId id, std::string_view key, PropertyValue value) {
  return set_node_property(id, intern(key), std::move(value));
}

QueryResultOr<void> PropertyGraph::set_node_property(NodeId id, SymbolId k, PropertyValue value) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  if (auto ok = check_nesting(value); !ok) return ok;
  // A constraint lives on an index (conflict() refuses nothing without
  // one), so a key no index covers needs none of this.
  if (!key_indexed(k)) {
    graph_.node(slot)->properties.set(k, std::move(value));
    return {};
  }
  for (SymbolId l : node_at(slot).labels)
    if (auto err = conflict(l, k, value, slot)) return std::unexpected(std::move(*err));
  const KeyChange changed{k, &value};
  return change_indexed(slot, std::span(&changed, 1), [&]() -> QueryResultOr<void> {
    graph_.node(slot)->properties.set(k, std::move(value));
    return {};
  });
}

QueryResultOr<std::optional<PropertyValue>> PropertyGraph::remove_node_property(NodeId id, std::string_view key) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  auto k = symbols().find(key);
  if (!k) return std::optional<PropertyValue>();
  NodeRecord& rec = *graph_.node(slot);
  if (!key_indexed(*k)) return rec.properties.remove(*k);
  // Nothing here allocates: a removal cannot fail half way.
  if (const PropertyValue* old = rec.properties.find(*k)) {
    for (SymbolId l : rec.labels)
      if (auto it = property_indexes_.find(pair_key(l, *k)); it != property_indexes_.end())
        unindex_value(it->second, *old, slot);
  }
  return rec.properties.remove(*k);
}

QueryResultOr<void> PropertyGraph::replace_node_properties(NodeId id, PropertyMap properties) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  if (auto ok = check_nesting(properties); !ok) return ok;
  const NodeRecord& rec = node_at(slot);
  if (!unique_constraints_.empty()) {
    for (SymbolId l : rec.labels)
      for (const auto& entry : properties) {
        auto k = symbols().find(entry.key);
        if (!k) continue;  // a key never seen has no constraint
        if (auto err = conflict(l, *k, entry.value, slot)) return std::unexpected(std::move(*err));
      }
  }
  if (property_indexes_.empty()) return RecordStore::replace_node_properties(id, std::move(properties));
  // Every indexed key the map sets, then every other indexed key the node
  // has, which the map takes away.
  std::vector<KeyChange> keys;
  for (const auto& entry : properties)
    if (auto k = symbols().find(entry.key); k && key_indexed(*k)) keys.push_back(KeyChange{*k, &entry.value});
  const std::size_t set = keys.size();
  for (const auto& [k, v] : rec.properties) {
    const auto same_key = [&](const KeyChange& c) { return c.key == k; };
    if (key_indexed(k) && std::none_of(keys.begin(), keys.begin() + set, same_key)) keys.push_back(KeyChange{k, nullptr});
  }
  return change_indexed(slot, keys, [&] { return RecordStore::replace_node_properties(id, std::move(properties)); });
}

QueryResultOr<void> PropertyGraph::add_label(NodeId id, std::string_view label) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  SymbolId l = intern(label);
  const NodeRecord& rec = node_at(slot);
  if (rec.labels.contains(l)) return {};
  for (const auto& [k, v] : rec.properties)
    if (auto err = conflict(l, k, v, slot)) return std::unexpected(std::move(*err));
  return RecordStore::add_label(id, label, [](RecordStore& store, SlotIndex s, SymbolId added) {
    static_cast<PropertyGraph&>(store).index_labels(s, std::span(&added, 1));
  });
}

QueryResultOr<bool> PropertyGraph::remove_label(NodeId id, std::string_view label) {
  return RecordStore::remove_label(id, label, [](RecordStore& store, SlotIndex s, SymbolId removed) {
    auto& g = static_cast<PropertyGraph&>(store);
    for (const auto& [k, v] : g.node_at(s).properties)
      if (auto it = g.property_indexes_.find(pair_key(removed, k)); it != g.property_indexes_.end())
        g.unindex_value(it->second, v, s);
  });
}

// ---- schema ------------------------------------------------------------------------

void PropertyGraph::create_index(std::string_view label, std::string_view key) {
  SymbolId l = intern(label);
  SymbolId k = intern(key);
  const PairKey pk = pair_key(l, k);
  if (property_indexes_.contains(pk)) return;
  // Made aside and put in place whole: when memory runs out, no index
  // (and no part of one) is left behind.
  PropertyIndex index;
  for (SlotIndex slot : nodes_by_label(l).slots())
    if (const PropertyValue* v = node_at(slot).properties.find(k)) index.add(*v, slot);
  if (indexes_of_key_.size() <= k) indexes_of_key_.resize(std::size_t{k} + 1, 0);
  forget_range_views();
  property_indexes_.emplace(pk, std::move(index));
  ++indexes_of_key_[k];
}

void PropertyGraph::drop_index(std::string_view label, std::string_view key) {
  forget_range_views();
  if (auto pk = find_pair(label, key); pk && property_indexes_.erase(*pk) != 0) {
    --indexes_of_key_[static_cast<SymbolId>(*pk & 0xFFFFFFFFu)];
  }
}

QueryResultOr<void> PropertyGraph::create_unique_constraint(std::string_view label, std::string_view key) {
  create_index(label, key);
  unique_constraints_.insert(pair_key(intern(label), intern(key)));
  return {};
}

QueryResultOr<void> PropertyGraph::drop_unique_constraint(std::string_view label, std::string_view key) {
  if (auto pk = find_pair(label, key)) unique_constraints_.erase(*pk);
  return {};
}

bool PropertyGraph::has_index(std::string_view label, std::string_view key) const {
  auto pk = find_pair(label, key);
  return pk && property_indexes_.contains(*pk);
}

bool PropertyGraph::has_unique_constraint(std::string_view label, std::string_view key) const {
  auto pk = find_pair(label, key);
  return pk && unique_constraints_.contains(*pk);
}

bool PropertyGraph::append_indexed_values(SymbolId label, SymbolId key, std::span<const PropertyValue> values,
                                          SymbolId order_label, std::vector<const NodeRecord*>& out) const {
  auto idx = property_indexes_.find(pair_key(label, key));
  if (idx == property_indexes_.end()) return true;
  std::vector<SlotIndex> slots;
  for (const PropertyValue& value : values) {
    if (const PropertyIndex::Entry* e = idx->second.entry_of(value)) e->append_slots(slots);
  }
  if (values.size() > 1) {
    // Equal values (1 and 1.0, or a repeat) find a node twice.
    std::ranges::sort(slots);
    slots.erase(std::ranges::unique(slots).begin(), slots.end());
  }
  return in_label_order(order_label, slots, out);
}

namespace {

constexpr double kExactDoubles = 9007199254740992.0;  // 2^53

// Where a number lies against a bound: as the < operator compares them
// (a NaN value lies nowhere; callers keep NaN bounds out).
std::partial_ordering against(const PropertyValue& value, const PropertyValue& bound) {
  return partial_cmp(value.to_value(), bound.to_value());
}

double number_of(const PropertyValue& v) {
  return v.is(PropertyKind::Integer) ? static_cast<double>(v.as_int()) : v.as_float();
}

// Whether `c` (a value against a bound) keeps the value on the bound's
// inner side.
bool inside_lower(std::partial_ordering c, bool inclusive) { return c > 0 || (inclusive && c == 0); }
bool inside_upper(std::partial_ordering c, bool inclusive) { return c < 0 || (inclusive && c == 0); }

}  // namespace

bool PropertyGraph::build_range_view(const PropertyIndex& index, RangeView& view) {
  for (const Entry& e : index.buckets()) {
    if (e.empty()) continue;
    if (!runtime::keep_going()) return false;
    const PropertyValue& value = e.value();
    if (value.is(PropertyKind::String)) {
      view.strings.emplace_back(std::string_view(value.as_string()), &e);
    } else if (value.is(PropertyKind::Integer) || value.is(PropertyKind::Float)) {
      const double d = number_of(value);
      if (std::isnan(d)) continue;  // no comparison holds for NaN
      if (std::fabs(d) < kExactDoubles) {
        view.numbers.emplace_back(d, &e);
      } else {
        view.wide_numbers.push_back(&e);
      }
    }
  }
  // Interrupted, the comparisons call everything equal and the sorts run
  // out at once.
  bool stopped = false;
  stable_sort_by(view.numbers, [&](const auto& a, const auto& b) -> int {
    if (stopped || (stopped = !runtime::keep_going())) return 0;
    return a.first < b.first ? -1 : (b.first < a.first ? 1 : 0);
  });
  stable_sort_by(view.strings, [&](const auto& a, const auto& b) -> int {
    if (stopped || (stopped = !runtime::keep_going())) return 0;
    return a.first.compare(b.first);
  });
  view.built = !stopped;
  return view.built;
}

const PropertyGraph::RangeView* PropertyGraph::range_view(PairKey pk, const PropertyIndex& index,
                                                          std::size_t scan) const {
  std::lock_guard lock(range_views_->mutex);
  RangeView& view = range_views_->views[pk];
  if (view.built) return &view;
  // Sorting costs a few scans of the values: scan until the scans so far
  // would have paid for it.
  view.scanned += scan;
  if (view.scanned < 2 * index.size()) return nullptr;
  if (!build_range_view(index, view)) {
    const std::uint64_t scanned = view.scanned;
    view = RangeView();
    view.scanned = scanned;
    return nullptr;  // interrupted: the caller's scan stops at once
  }
  return &view;
}

namespace {

// The entries of a sorted column of a range view between the range's
// bounds, as a pair of iterators.
template <class Column, class KeyOfBound>
auto between(const Column& column, const IndexRange& range, KeyOfBound key_of_bound) {
  auto key_of = [](const auto& e) { return e.first; };
  auto first = column.begin();
  auto last = column.end();
  if (range.lower) {
    const auto b = key_of_bound(range.lower->value);
    first = range.lower->inclusive ? std::ranges::lower_bound(column, b, {}, key_of)
                                   : std::ranges::upper_bound(column, b, {}, key_of);
  }
  if (range.upper) {
    const auto b = key_of_bound(range.upper->value);
    last = range.upper->inclusive ? std::ranges::upper_bound(column, b, {}, key_of)
                                  : std::ranges::lower_bound(column, b, {}, key_of);
  }
  return std::pair{first, std::max(first, last)};
}

std::string_view text_of(const PropertyValue& v) { return std::string_view(v.as_string()); }

}  // namespace

bool PropertyGraph::append_indexed_range(SymbolId label, SymbolId key, const IndexRange& range,
                                         SymbolId order_label, std::vector<const NodeRecord*>& out) const {
  const PairKey pk = pair_key(label, key);
  auto idx = property_indexes_.find(pk);
  if (idx == property_indexes_.end() || !range_views_) return false;
  const std::size_t scan = label_size(order_label);
  const RangeView* view = range_view(pk, idx->second, scan);
  if (view == nullptr) return false;
  std::vector<const Entry*> hits;
  std::size_t count = 0;
  auto take = [&](const Entry& e) {
    hits.push_back(&e);
    count += e.size();
  };
  // The entries between the bounds, or false when they are more than a
  // quarter of the walked label (every value holds a node at least, so
  // such a range is wide before its nodes are counted).
  auto take_between = [&](const auto& column, auto key_of_bound) {
    const auto [first, last] = between(column, range, key_of_bound);
    if (last - first > static_cast<std::ptrdiff_t>(scan / 4)) return false;
    for (auto it = first; it < last; ++it) take(*it->second);
    return true;
  };
  if (range.kind == IndexRange::Kind::String) {
    if (!take_between(view->strings, text_of)) return false;
  } else {
    if (!take_between(view->numbers, number_of)) return false;
    for (const Entry* e : view->wide_numbers) {
      if (range.lower && !inside_lower(against(e->value(), range.lower->value), range.lower->inclusive)) continue;
      if (range.upper && !inside_upper(against(e->value(), range.upper->value), range.upper->inclusive)) continue;
      take(*e);
    }
  }
  // A wide range is found faster by the scan, which reads the nodes in
  // order anyway.
  if (count > scan / 4) return false;
  std::vector<SlotIndex> slots;
  slots.reserve(count);
  for (const Entry* e : hits) e->append_slots(slots);
  return in_label_order(order_label, slots, out);
}

bool PropertyGraph::walk_indexed_range(SymbolId label, SymbolId key, const IndexRange& range, bool descending,
                                       SymbolId order_label, const IndexedGroupVisit& visit) const {
  const PairKey pk = pair_key(label, key);
  auto idx = property_indexes_.find(pk);
  if (idx == property_indexes_.end() || !range_views_) return false;
  const RangeView* view = range_view(pk, idx->second, label_size(order_label));
  // Numbers past 2^53 are not in the view's order.
  if (view == nullptr || (range.kind == IndexRange::Kind::Number && !view->wide_numbers.empty())) return false;
  std::vector<SlotIndex> slots;
  std::vector<const NodeRecord*> group;
  // Equal keys lie side by side: each run of them is one group, its nodes
  // in label order.
  auto walk = [&](const auto& column, auto key_of_bound) {
    const auto [first, last] = between(column, range, key_of_bound);
    auto from = first;
    auto to = last;
    while (from < to) {
      auto lo = from, hi = to;
      if (descending) {
        lo = std::prev(to);
        while (lo > from && std::prev(lo)->first == lo->first) --lo;
        to = lo;
      } else {
        hi = std::next(from);
        while (hi < to && hi->first == from->first) ++hi;
        from = hi;
      }
      slots.clear();
      group.clear();
      for (auto it = lo; it < hi; ++it) it->second->append_slots(slots);
      if (!in_label_order(order_label, slots, group)) return;  // interrupted: the caller fails
      if (!group.empty() && !visit(group)) return;
    }
  };
  if (range.kind == IndexRange::Kind::String) {
    walk(view->strings, text_of);
  } else {
    walk(view->numbers, number_of);
  }
  return true;
}

QueryResultOr<void> PropertyGraph::check_unique_constraints(std::span<const std::string> labels,
                                                            const PropertyMap& properties) const {
  if (unique_constraints_.empty()) return {};
  for (const auto& label : labels) {
    auto l = symbols().find(label);
    if (!l) continue;
    for (const auto& entry : properties) {
      auto k = symbols().find(entry.key);
      if (!k) continue;
      if (auto err = conflict(*l, *k, entry.value, NO_SLOT)) return std::unexpected(std::move(*err));
    }
  }
  return {};
}

}  // namespace vyn
