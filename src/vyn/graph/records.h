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
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/storage/block_pool.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/result/value.h"

namespace vyn {

using NodeId = std::uint64_t;
using RelationshipId = std::uint64_t;

// The labels of a node: a set of label symbols, kept in the order they were
// first added (callers may rely only on set semantics). The set is 8 bytes:
// two labels sit inside it (most nodes carry one or two: no allocation per
// node), more go to a heap block behind a pointer flagged in the top bit
// (label symbols stay below 2^31 - 1, so an inline pair never has it).
class LabelSet {
 public:
  LabelSet() = default;
  LabelSet(const LabelSet& other) {
    if (!other.on_heap()) {
      local_[0] = other.local_[0];
      local_[1] = other.local_[1];
      return;
    }
    const Block* from = other.block();
    Block* to = allocate(from->size);
    to->size = from->size;
    std::copy_n(ids(from), from->size, ids(to));
    set_block(to);
  }
  LabelSet& operator=(const LabelSet& other) {
    if (this != &other) *this = LabelSet(other);
    return *this;
  }
  LabelSet(LabelSet&& other) noexcept : local_{other.local_[0], other.local_[1]} { other.reset(); }
  LabelSet& operator=(LabelSet&& other) noexcept {
    if (this != &other) {
      release();
      local_[0] = other.local_[0];
      local_[1] = other.local_[1];
      other.reset();
    }
    return *this;
  }
  ~LabelSet() { release(); }

  bool contains(SymbolId label) const { return std::find(begin(), end(), label) != end(); }
  // True when the label was new. std::bad_alloc when memory is out
  // (nothing changes then); std::length_error for a symbol of 2^31 - 1 or
  // more, which no name table hands out.
  bool insert(SymbolId label) {
    if (label >= kEmpty) throw std::length_error("label symbol out of range");
    if (contains(label)) return false;
    if (!on_heap()) {
      if (local_[0] == kEmpty) {
        local_[0] = label;
        return true;
      }
      if (local_[1] == kEmpty) {
        local_[1] = label;
        return true;
      }
      Block* b = allocate(4);
      b->size = 3;
      ids(b)[0] = local_[0];
      ids(b)[1] = local_[1];
      ids(b)[2] = label;
      set_block(b);
      return true;
    }
    Block* b = block();
    if (b->size == b->capacity) {
      if (b->capacity > std::numeric_limits<std::uint32_t>::max() / 2) throw std::length_error("label set is full");
      Block* grown = allocate(2 * b->capacity);
      grown->size = b->size;
      std::copy_n(ids(b), b->size, ids(grown));
      ::operator delete(b);
      set_block(grown);
      b = grown;
    }
    ids(b)[b->size++] = label;
    return true;
  }
  // True when the label was there.
  bool erase(SymbolId label) {
    if (!on_heap()) {
      if (local_[0] == label && label != kEmpty) {
        local_[0] = local_[1];
        local_[1] = kEmpty;
        return true;
      }
      if (local_[1] == label && label != kEmpty) {
        local_[1] = kEmpty;
        return true;
      }
      return false;
    }
    Block* b = block();
    SymbolId* first_id = ids(b);
    SymbolId* it = std::find(first_id, first_id + b->size, label);
    if (it == first_id + b->size) return false;
    std::copy(it + 1, first_id + b->size, it);
    if (--b->size <= 2) {  // back inside
      const SymbolId first = first_id[0], second = b->size == 2 ? first_id[1] : kEmpty;
      ::operator delete(b);
      local_[0] = first;
      local_[1] = second;
    }
    return true;
  }
  std::size_t size() const {
    if (on_heap()) return block()->size;
    return (local_[0] != kEmpty ? 1 : 0) + (local_[1] != kEmpty ? 1 : 0);
  }
  bool empty() const { return size() == 0; }
  const SymbolId* begin() const { return on_heap() ? ids(block()) : local_; }
  const SymbolId* end() const { return begin() + size(); }
  friend bool operator==(const LabelSet& a, const LabelSet& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr SymbolId kEmpty = 0x7FFFFFFFu;  // an unused inline place
  static constexpr std::uint64_t kHeapBit = std::uint64_t{1} << 63;
  // The heap block: this header, then `capacity` ids.
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  static SymbolId* ids(Block* b) { return reinterpret_cast<SymbolId*>(b + 1); }
  static const SymbolId* ids(const Block* b) { return reinterpret_cast<const SymbolId*>(b + 1); }
  static Block* allocate(std::uint32_t capacity) {
    return ::new (::operator new(sizeof(Block) + std::size_t{capacity} * sizeof(SymbolId))) Block{0, capacity};
  }
  std::uint64_t word() const { return std::uint64_t{local_[1]} << 32 | local_[0]; }
  bool on_heap() const { return (local_[1] & 0x80000000u) != 0; }
  Block* block() const { return reinterpret_cast<Block*>(static_cast<std::uintptr_t>(word() & ~kHeapBit)); }
  void set_block(Block* b) {
    const std::uint64_t w = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b)) | kHeapBit;
    local_[0] = static_cast<SymbolId>(w);
    local_[1] = static_cast<SymbolId>(w >> 32);
  }
  void reset() { local_[0] = local_[1] = kEmpty; }
  void release() {
    if (on_heap()) ::operator delete(block());
    reset();
  }

  SymbolId local_[2] = {kEmpty, kEmpty};
};
static_assert(sizeof(LabelSet) == 8);

// An insertion-ordered map from property key symbol to PropertyValue. A new
// key goes last; setting an existing key keeps its place; removing a key
// keeps the order of the others. The map is one pointer in its record (an
// empty map allocates nothing); its entries live in one block behind it, from property_blocks()
// (graph/storage/block_pool.h), sized exactly when the count is known up front (reserve) and
// doubled otherwise. Lookup scans the (usually few) entries; a block of
// kIndexFrom entries or more also keeps a hash index from key to position.
class RecordProperties {
 public:
  struct Entry {
    SymbolId key;
    PropertyValue value;
  };

  RecordProperties() = default;
  RecordProperties(const RecordProperties& other) {
    if (other.empty()) return;
    reserve(other.size());
    for (const Entry& e : other) append(e.key, e.value);
  }
  RecordProperties& operator=(const RecordProperties& other) {
    if (this != &other) *this = RecordProperties(other);
    return *this;
  }
  RecordProperties(RecordProperties&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  RecordProperties& operator=(RecordProperties&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~RecordProperties() { release(); }

  // Asks the processor to start loading the entries (a walk that will read
  // them soon hides the wait).
  void prefetch() const noexcept {
    if (block_ != nullptr) __builtin_prefetch(block_);
  }

  const PropertyValue* find(SymbolId key) const {
    const std::size_t i = position(key);
    return i == kNone ? nullptr : &entries()[i].value;
  }
  PropertyValue* find(SymbolId key) {
    const std::size_t i = position(key);
    return i == kNone ? nullptr : &entries()[i].value;
  }
  bool contains(SymbolId key) const { return position(key) != kNone; }

  // Room for `count` entries in all, allocated exactly once. std::bad_alloc
  // when memory is out (nothing changes then).
  void reserve(std::size_t count) {
    if (count > capacity()) regrow(count);
  }

  // Puts `value` under `key`; returns the value it replaced, if any.
  // std::bad_alloc when memory is out (nothing changes then).
  std::optional<PropertyValue> set(SymbolId key, PropertyValue value) {
    const std::size_t i = position(key);
    if (i != kNone) {
      std::optional<PropertyValue> old(std::move(entries()[i].value));
      entries()[i].value = std::move(value);
      return old;
    }
    if (size() == capacity()) regrow(std::max<std::size_t>(2 * capacity(), 1));
    append(key, std::move(value));
    return std::nullopt;
  }

  // Removes `key`; returns its value, or none when absent. Cannot fail (a
  // hash index that finds no memory is dropped: the scan finds every key).
  std::optional<PropertyValue> remove(SymbolId key) {
    const std::size_t i = position(key);
    if (i == kNone) return std::nullopt;
    Entry* e = entries();
    std::optional<PropertyValue> old(std::move(e[i].value));
    const std::size_t n = size();
    for (std::size_t k = i; k + 1 < n; ++k) {
      e[k].key = e[k + 1].key;
      e[k].value = std::move(e[k + 1].value);
    }
    std::destroy_at(&e[n - 1]);
    --block_->size;
    if (index() != nullptr) rebuild_index();
    return old;
  }

  void clear() { release(); }
  std::size_t size() const { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const { return size() == 0; }
  // Entries in insertion order. Values may be changed in place; keys not.
  const Entry* begin() const { return entries(); }
  const Entry* end() const { return entries() + size(); }
  Entry* begin() { return entries(); }
  Entry* end() { return entries() + size(); }

 private:
  using Index = std::unordered_map<SymbolId, std::uint32_t>;
  // The block: this header, then `capacity` entries (the first `size`
  // live), then, when capacity reaches kIndexFrom, the index pointer (null
  // while the map is smaller or the index could not be made).
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kIndexFrom = 24;

  static std::size_t block_bytes(std::size_t capacity) {
    return sizeof(Header) + capacity * sizeof(Entry) + (capacity >= kIndexFrom ? sizeof(Index*) : 0);
  }
  std::size_t capacity() const { return block_ == nullptr ? 0 : block_->capacity; }
  Entry* entries() const {
    return block_ == nullptr ? nullptr : reinterpret_cast<Entry*>(reinterpret_cast<std::byte*>(block_) + sizeof(Header));
  }
  // The index of a block with room for one, else null.
  Index* index() const {
    if (block_ == nullptr || block_->capacity < kIndexFrom) return nullptr;
    return *index_slot();
  }
  Index** index_slot() const { return reinterpret_cast<Index**>(entries() + block_->capacity); }
  std::size_t position(SymbolId key) const {
    if (block_ == nullptr) return kNone;
    if (const Index* idx = index()) {
      auto it = idx->find(key);
      return it == idx->end() ? kNone : it->second;
    }
    const Entry* e = entries();
    for (std::size_t i = 0; i < block_->size; ++i)
      if (e[i].key == key) return i;
    return kNone;
  }
  // REQUIRES: room for one more entry.
  template <class V>
  void append(SymbolId key, V&& value) {
    std::construct_at(entries() + block_->size, Entry{key, PropertyValue(std::forward<V>(value))});
    ++block_->size;
    if (Index* idx = index()) {
      try {
        (*idx)[key] = block_->size - 1;
      } catch (const std::bad_alloc&) {
        drop_index();  // the scan finds every key
      }
    } else if (block_->size >= kIndexFrom) {
      rebuild_index();
    }
  }
  // Moves the entries into a block for `capacity`; the old one goes.
  void regrow(std::size_t capacity) {
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("property map is full");
    Header* old = block_;
    Index* index_kept = nullptr;
    if (old != nullptr) index_kept = index();
    block_ = ::new (property_blocks().allocate(block_bytes(capacity))) Header{0, static_cast<std::uint32_t>(capacity)};
    if (capacity >= kIndexFrom) *index_slot() = nullptr;
    if (old == nullptr) return;
    Entry* to = entries();
    Entry* from = reinterpret_cast<Entry*>(reinterpret_cast<std::byte*>(old) + sizeof(Header));
    for (std::size_t i = 0; i < old->size; ++i) {
      std::construct_at(to + i, std::move(from[i]));
      std::destroy_at(from + i);
    }
    block_->size = old->size;
    free_block(old);
    if (index_kept != nullptr) *index_slot() = index_kept;  // capacity only grows
  }
  void drop_index() {
    if (block_ != nullptr && block_->capacity >= kIndexFrom) delete std::exchange(*index_slot(), nullptr);
  }
  // Whether the index is worth it is decided again after a removal. Without
  // memory for it the map goes on without one (the scan finds every key).
  void rebuild_index() {
    drop_index();
    if (block_->size < kIndexFrom) return;
    try {
      auto index = std::make_unique<Index>();
      const Entry* e = entries();
      for (std::uint32_t i = 0; i < block_->size; ++i) (*index)[e[i].key] = i;
      *index_slot() = index.release();
    } catch (const std::bad_alloc&) {
    }
  }
  void release() {
    if (block_ == nullptr) return;
    drop_index();
    Entry* e = entries();
    for (std::size_t i = 0; i < block_->size; ++i) std::destroy_at(e + i);
    free_block(block_);
    block_ = nullptr;
  }
  static void free_block(Header* b) noexcept { property_blocks().free(b, block_bytes(b->capacity)); }

  Header* block_ = nullptr;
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
