// The records that the graph stores keep and hand out: NodeRecord,
// RelationshipRecord, their property map RecordProperties, the adjacency
// items of a node's relationship lists and RecordPath (a shortest path as
// record copies).
//
// Names inside records are interned: labels, relationship types and property
// keys are SymbolIds of the owning store's Symbols table (store.symbols()).
// Read them through the store (see graph/backend.h for name-level helpers);
// a record is meaningful only together with the store it came from.
//
// Records handed out by reference or pointer are valid until the next change
// of the store; copies (RecordPath, removed records) are independent values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/storage/small_array.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/result/value.h"

namespace vyn {

using NodeId = std::uint64_t;
using RelationshipId = std::uint64_t;

// The labels of a node: a set of label symbols, kept in the order they were
// first added (callers may rely only on set semantics). Two labels sit
// inside the set (most nodes carry one or two: no allocation per node),
// more on the heap.
class LabelSet {
 public:
  bool contains(SymbolId label) const { return std::find(begin(), end(), label) != end(); }
  // True when the label was new. std::bad_alloc when memory is out
  // (nothing changes then).
  bool insert(SymbolId label) {
    if (contains(label)) return false;
    ids_.reserve_one();
    ids_.push_back(label);
    return true;
  }
  // True when the label was there.
  bool erase(SymbolId label) {
    const SymbolId* it = std::find(begin(), end(), label);
    if (it == end()) return false;
    ids_.erase_at(static_cast<std::uint32_t>(it - begin()));
    return true;
  }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const SymbolId* begin() const { return ids_.begin(); }
  const SymbolId* end() const { return ids_.end(); }
  friend bool operator==(const LabelSet& a, const LabelSet& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  SmallArray<SymbolId, 2> ids_;
};

// An insertion-ordered map from property key symbol to PropertyValue. A new
// key goes last; setting an existing key keeps its place; removing a key
// keeps the order of the others. Lookup scans the (usually few) entries;
// large maps keep a hash index beside them, on the heap, so that the map in
// every record costs a vector and a pointer.
class RecordProperties {
 public:
  struct Entry {
    SymbolId key;
    PropertyValue value;
  };

  RecordProperties() = default;
  RecordProperties(const RecordProperties& other)
      : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
  RecordProperties& operator=(const RecordProperties& other) {
    if (this != &other) *this = RecordProperties(other);
    return *this;
  }
  RecordProperties(RecordProperties&&) noexcept = default;
  RecordProperties& operator=(RecordProperties&&) noexcept = default;
  ~RecordProperties() = default;

  const PropertyValue* find(SymbolId key) const {
    std::size_t i = position(key);
    return i == kNone ? nullptr : &entries_[i].value;
  }
  PropertyValue* find(SymbolId key) {
    std::size_t i = position(key);
    return i == kNone ? nullptr : &entries_[i].value;
  }
  bool contains(SymbolId key) const { return position(key) != kNone; }

  // Puts `value` under `key`; returns the value it replaced, if any.
  std::optional<PropertyValue> set(SymbolId key, PropertyValue value) {
    std::size_t i = position(key);
    if (i != kNone) {
      std::optional<PropertyValue> old(std::move(entries_[i].value));
      entries_[i].value = std::move(value);
      return old;
    }
    entries_.push_back(Entry{key, std::move(value)});
    if (index_) {
      (*index_)[key] = static_cast<std::uint32_t>(entries_.size() - 1);
    } else if (entries_.size() >= kIndexFrom) {
      rebuild_index();
    }
    return std::nullopt;
  }

  // Removes `key`; returns its value, or none when absent.
  std::optional<PropertyValue> remove(SymbolId key) {
    std::size_t i = position(key);
    if (i == kNone) return std::nullopt;
    std::optional<PropertyValue> old(std::move(entries_[i].value));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild_index();
    return old;
  }

  void clear() {
    entries_.clear();
    index_.reset();
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Entries in insertion order. Values may be changed in place; keys not.
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexFrom = 24;

  std::size_t position(SymbolId key) const {
    if (index_) {
      auto it = index_->find(key);
      return it == index_->end() ? kNone : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].key == key) return i;
    return kNone;
  }
  void rebuild_index() {
    index_.reset();
    if (entries_.size() < kIndexFrom) return;
    auto index = std::make_unique<Index>();
    for (std::size_t i = 0; i < entries_.size(); ++i) (*index)[entries_[i].key] = static_cast<std::uint32_t>(i);
    index_ = std::move(index);
  }

  using Index = std::unordered_map<SymbolId, std::uint32_t>;
  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;  // none for small maps
};

// A stored node.
struct NodeRecord {
  NodeId id = 0;
  LabelSet labels;
  RecordProperties properties;
};

// A stored relationship. Its endpoints live in the store's edge slot; ask the
// store's relationship_endpoints().
struct RelationshipRecord {
  RelationshipId id = 0;
  SymbolId rel_type = 0;
  RecordProperties properties;
};

// One entry of a node's outgoing or incoming list: the node at the other end
// and the relationship (a pointer into the store).
struct AdjacentRelationship {
  NodeId other;
  const RelationshipRecord* relationship;
};

// One entry of node_relationships(): the relationship with both ends.
struct AttachedRelationship {
  NodeId start;
  NodeId end;
  const RelationshipRecord* relationship;
};

// A path found by a shortest-path search, as copies of its records:
// relationship i leads from nodes[i] to nodes[i + 1].
struct RecordPath {
  std::vector<NodeRecord> nodes;
  std::vector<RelationshipRecord> relationships;
};

}  // namespace vyn
