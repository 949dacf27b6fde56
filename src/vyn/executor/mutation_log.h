// MutationLog: the change record of a clause, a query part, a statement or a
// whole script: which nodes and relationships were created and deleted,
// which properties were written, which labels added and removed, and how
// many of each.
//
// Updating clauses fill a record of their own (DELETE writes into the record
// it is handed); the clause loop merges the clause records into its own, the
// statement runner merges the parts of a UNION, and the query pipeline
// combines statements with `merge_statement`. Readers: the pipeline's undo
// list (created ids), the statistics, the write-ahead log of a persistent
// graph (which takes the sets in the order created_nodes,
// created_relationships, deleted_nodes, deleted_relationships,
// changed_node_properties, changed_relationship_properties, added_labels,
// removed_labels).
//
// The sets are unordered; their iteration order is free but stable for an
// unchanged set. Property keys and labels are symbols of the store the
// statement runs on (its symbols() name them). Owned by one query on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>

#include "vyn/graph/storage/symbols.h"

namespace vyn {

// A node or relationship id together with a property key or label, as a
// symbol of the store's name table (graph/storage/symbols.h).
struct IdSymbol {
  std::uint64_t id = 0;
  SymbolId symbol = 0;
  friend bool operator==(const IdSymbol&, const IdSymbol&) = default;
};

namespace mutation_log_detail {

// One slot of a FlatSet's table: an id and a tag. Tag 0 marks a free slot,
// 1 an erased one (probes go on past it), anything else a key (its codec
// says how).
struct Slot {
  std::uint64_t id;
  std::uint32_t tag;
};
inline constexpr std::uint32_t kFree = 0;
inline constexpr std::uint32_t kErased = 1;

// The table behind FlatSet, of keys already made slots: an open-addressing
// table (linear probing, at most 5/8 full with erased slots counted), so
// that recording a change costs a hash and a probe, with no allocation per
// entry. Iteration walks the table: its order is free but stable for an
// unchanged set.
//
// No single insert stalls a clause that logs millions of changes (the
// clause looks for Ctrl-C only between inserts):
// - A table is zero memory from the system (a free slot is all zero), so a
//   large one costs its pages as inserts first touch them, not a fill of
//   hundreds of MiB up front.
// - A full table hands its keys to a larger one a few slots per insert
//   (kMoveStep), not all at once. While they move, a key is in the new
//   table or in the old one's part not yet moved, never both.
// An erased key leaves its slot marked until the table is next rebuilt.
class SlotSet {
  // A table of slots, all free when made.
  class Table {
   public:
    Table() = default;
    explicit Table(std::size_t size);
    Table(const Table& other);
    Table& operator=(const Table& other) { return *this = Table(other); }
    Table(Table&& other) noexcept
        : slots_(std::exchange(other.slots_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Table& operator=(Table&& other) noexcept {
      std::swap(slots_, other.slots_);
      std::swap(size_, other.size_);
      return *this;
    }
    ~Table();
    Slot* data() const { return slots_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Slot& operator[](std::size_t at) const { return slots_[at]; }

   private:
    Slot* slots_ = nullptr;
    std::size_t size_ = 0;  // 0 or a power of two
  };

 public:
  // Walks the keys' slots: the table's, then the old table's not yet moved.
  class iterator {
   public:
    iterator() = default;
    const Slot& operator*() const { return *at_; }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    friend class SlotSet;
    // Walks [at, end), then [then, then_end).
    iterator(const Slot* at, const Slot* end, const Slot* then, const Slot* then_end)
        : at_(at), end_(end), then_(then), then_end_(then_end) {
      skip();
    }
    void skip() {
      for (;;) {
        while (at_ != end_ && at_->tag <= kErased) ++at_;
        if (at_ != end_ || then_ == then_end_) return;
        at_ = std::exchange(then_, then_end_);
        end_ = then_end_;
      }
    }
    const Slot* at_ = nullptr;
    const Slot* end_ = nullptr;
    const Slot* then_ = nullptr;
    const Slot* then_end_ = nullptr;
  };

  SlotSet() = default;
  SlotSet(const SlotSet&) = default;
  SlotSet& operator=(const SlotSet&) = default;
  // The source is left empty.
  SlotSet(SlotSet&& other) noexcept { *this = std::move(other); }
  SlotSet& operator=(SlotSet&& other) noexcept {
    if (this != &other) {
      slots_ = std::exchange(other.slots_, {});
      old_ = std::exchange(other.old_, {});
      moved_ = std::exchange(other.moved_, 0);
      size_ = std::exchange(other.size_, 0);
      erased_ = std::exchange(other.erased_, 0);
    }
    return *this;
  }

  // True when `key` was not in the set yet. REQUIRES: key.tag > kErased.
  bool insert(Slot key);
  bool contains(Slot key) const;
  // How many went (0 or 1).
  std::size_t erase(Slot key);
  // Erases the key `at` points to; the iterator to the next one.
  iterator erase(iterator at);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(std::size_t count);
  void shrink_to_fit();
  void clear() { *this = SlotSet(); }
  void merge(const SlotSet& other);
  iterator begin() const;
  iterator end() const;
  friend bool operator==(const SlotSet& a, const SlotSet& b);

 private:
  static std::size_t hash(Slot key) noexcept;
  // The smallest table holding `count` keys at most 5/8 full.
  static std::size_t capacity_for(std::size_t count);
  // The slots of the old table one insert moves at most (an insert must
  // move two for the old table to be empty before the new one is full).
  static constexpr std::size_t kMoveStep = 64;
  // Moves the keys into a table of `capacity` slots at once.
  void rehash(std::size_t capacity);
  // Starts moving the keys into a table of `capacity` slots, after what an
  // earlier growth left to move.
  void grow(std::size_t capacity);
  // Moves the next `slots` slots of the old table (all: SIZE_MAX).
  void move_old(std::size_t slots);
  // The old table's slot holding `key` in its part not yet moved, or null.
  Slot* old_slot(Slot key, std::size_t hash) const;

  Table slots_;
  // While the table grows: the table before, whose slots from moved_ on
  // have still to go to slots_ (keys are only marked erased there, so that
  // its probes still work).
  Table old_;
  std::size_t moved_ = 0;
  std::size_t size_ = 0;    // keys in both tables
  std::size_t erased_ = 0;  // slots of slots_ marked erased
};

// A set of keys over SlotSet: `Codec` turns a key into a slot (encode, a
// tag above kErased) and back (decode).
template <class Key, class Codec>
class FlatSet {
 public:
  class iterator {
   public:
    using value_type = Key;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    Key operator*() const { return Codec::decode(*at_); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++at_;
      return was;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    friend class FlatSet;
    explicit iterator(SlotSet::iterator at) : at_(at) {}
    SlotSet::iterator at_;
  };
  using const_iterator = iterator;
  using value_type = Key;

  FlatSet() = default;
  FlatSet(std::initializer_list<Key> keys) {
    reserve(keys.size());
    for (const Key& key : keys) insert(key);
  }

  // True when `key` was not in the set yet.
  bool insert(const Key& key) { return set_.insert(Codec::encode(key)); }
  bool contains(const Key& key) const { return set_.contains(Codec::encode(key)); }
  std::size_t erase(const Key& key) { return set_.erase(Codec::encode(key)); }
  iterator erase(iterator at) { return iterator(set_.erase(at.at_)); }
  std::size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  // Room for `count` keys in all without growing.
  void reserve(std::size_t count) { set_.reserve(count); }
  // Gives back the room a larger reserve left unused.
  void shrink_to_fit() { set_.shrink_to_fit(); }
  // Removes every key `drop` holds true for; how many went.
  template <class Drop>
  std::size_t erase_if(Drop drop) {
    std::size_t gone = 0;
    for (auto at = begin(); at != end();) {
      if (drop(*at)) {
        at = erase(at);
        ++gone;
      } else {
        ++at;
      }
    }
    return gone;
  }
  // Unites `other` into this set.
  void merge(const FlatSet& other) { set_.merge(other.set_); }

  iterator begin() const { return iterator(set_.begin()); }
  iterator end() const { return iterator(set_.end()); }

  // The same keys, whatever the table's layout.
  friend bool operator==(const FlatSet& a, const FlatSet& b) { return a.set_ == b.set_; }

 private:
  SlotSet set_;
};

// A pair's slot: the symbol plus two (Symbols::kMaxId leaves room).
struct IdSymbolCodec {
  static_assert(Symbols::kMaxId <= 0xFFFFFFFFu - 2);
  static Slot encode(IdSymbol pair) { return Slot{pair.id, pair.symbol + 2}; }
  static IdSymbol decode(const Slot& slot) { return IdSymbol{slot.id, slot.tag - 2}; }
};
struct IdCodec {
  static Slot encode(std::uint64_t id) { return Slot{id, 2}; }
  static std::uint64_t decode(const Slot& slot) { return slot.id; }
};

}  // namespace mutation_log_detail

// A set of IdSymbol pairs, and one of node or relationship ids, kept flat
// (mutation_log_detail::SlotSet).
using IdSymbolSet = mutation_log_detail::FlatSet<IdSymbol, mutation_log_detail::IdSymbolCodec>;
using IdSet = mutation_log_detail::FlatSet<std::uint64_t, mutation_log_detail::IdCodec>;
using NameSet = std::unordered_set<std::string>;

struct MutationLog {
  NameSet added_label_names;    // labels set by SET, and the labels of created nodes
  NameSet removed_label_names;  // labels removed by REMOVE, and of deleted nodes not created here
  IdSet created_nodes;
  IdSet created_relationships;
  IdSet deleted_nodes;
  IdSet deleted_relationships;
  IdSymbolSet changed_node_properties;          // (node id, property key)
  IdSymbolSet changed_relationship_properties;  // (relationship id, property key)
  IdSymbolSet added_labels;                     // (node id, label) set by SET
  IdSymbolSet removed_labels;                   // (node id, label) removed by REMOVE

  std::uint64_t nodes_created = 0;
  std::uint64_t nodes_deleted = 0;
  std::uint64_t relationships_created = 0;
  std::uint64_t relationships_deleted = 0;
  // Derived from the set sizes by `derive_counters`; current only right
  // after it ran (the end of a CREATE, SET or MERGE clause and of a clause
  // loop).
  std::uint64_t properties_set = 0;
  std::uint64_t labels_added = 0;
  std::uint64_t labels_removed = 0;

  // Unites every set of `other` into this record and adds its four entity
  // counters; properties_set, labels_added and labels_removed stay.
  void merge(const MutationLog& other);
  // The same, taking the entries of `other` instead of copying them (a set
  // still empty here takes other's whole); `other` is left unspecified.
  void merge(MutationLog&& other);

  // The pipeline's rule across statements: unites the sets and adds all
  // seven counters.
  void merge_statement(const MutationLog& other);
  void merge_statement(MutationLog&& other);

  // properties_set = both property sets' sizes; labels_added and
  // labels_removed = the sizes of the label-name sets.
  void derive_counters();

  // True when no set holds anything and every counter is 0.
  bool empty() const;
};

}  // namespace vyn
