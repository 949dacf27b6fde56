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
#include <vector>

#include "vyn/graph/storage/symbols.h"

namespace vyn {

// A node or relationship id together with a property key or label, as a
// symbol of the store's name table (graph/storage/symbols.h).
struct IdSymbol {
  std::uint64_t id = 0;
  SymbolId symbol = 0;
  friend bool operator==(const IdSymbol&, const IdSymbol&) = default;
};

// A set of IdSymbol pairs kept flat: one open-addressing table of the pairs
// themselves (linear probing, at most 5/8 full), so that recording a change
// costs a hash and a probe, with no allocation per entry. Iteration walks
// the table: its order is free but stable for an unchanged set.
class IdSymbolSet {
 public:
  class iterator {
   public:
    using value_type = IdSymbol;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    const IdSymbol& operator*() const { return *at_; }
    const IdSymbol* operator->() const { return at_; }
    iterator& operator++() {
      ++at_;
      skip();
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const iterator&, const iterator&) = default;

   private:
    friend class IdSymbolSet;
    iterator(const IdSymbol* at, const IdSymbol* end) : at_(at), end_(end) { skip(); }
    void skip() {
      while (at_ != end_ && at_->symbol == kEmpty) ++at_;
    }
    const IdSymbol* at_ = nullptr;
    const IdSymbol* end_ = nullptr;
  };
  using const_iterator = iterator;
  using value_type = IdSymbol;

  IdSymbolSet() = default;
  IdSymbolSet(std::initializer_list<IdSymbol> pairs);
  IdSymbolSet(const IdSymbolSet&) = default;
  IdSymbolSet& operator=(const IdSymbolSet&) = default;
  // The source is left empty.
  IdSymbolSet(IdSymbolSet&& other) noexcept
      : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)) {
    other.slots_.clear();
  }
  IdSymbolSet& operator=(IdSymbolSet&& other) noexcept {
    if (this != &other) {
      slots_ = std::move(other.slots_);
      size_ = std::exchange(other.size_, 0);
      other.slots_.clear();
    }
    return *this;
  }

  // True when `pair` was not in the set yet.
  bool insert(IdSymbol pair);
  bool contains(IdSymbol pair) const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Room for `count` pairs in all without growing.
  void reserve(std::size_t count);
  // Gives back the room a larger reserve left unused.
  void shrink_to_fit();
  void clear();
  // Removes every pair `drop` holds true for; how many went.
  template <class Drop>
  std::size_t erase_if(Drop drop) {
    std::vector<IdSymbol> kept;
    for (const IdSymbol& pair : *this) {
      if (!drop(pair)) kept.push_back(pair);
    }
    const std::size_t gone = size_ - kept.size();
    if (gone == 0) return 0;
    clear();
    reserve(kept.size());
    for (const IdSymbol& pair : kept) insert(pair);
    return gone;
  }
  // Unites `other` into this set.
  void merge(const IdSymbolSet& other);

  iterator begin() const { return iterator(slots_.data(), slots_.data() + slots_.size()); }
  iterator end() const { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }

  // The same pairs, whatever the table's layout.
  friend bool operator==(const IdSymbolSet& a, const IdSymbolSet& b);

 private:
  // No symbol reaches it (Symbols::kMaxId is below): marks a free slot.
  static constexpr SymbolId kEmpty = 0xFFFFFFFFu;
  static std::size_t hash(IdSymbol pair) noexcept;
  // The smallest table holding `count` pairs at most 5/8 full.
  static std::size_t capacity_for(std::size_t count);
  // Moves the pairs into a table of `capacity` slots.
  void rehash(std::size_t capacity);

  std::vector<IdSymbol> slots_;  // size 0 or a power of two
  std::size_t size_ = 0;
};

using IdSet = std::unordered_set<std::uint64_t>;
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
