#include "vyn/executor/mutation_log.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vyn {

IdSymbolSet::IdSymbolSet(std::initializer_list<IdSymbol> pairs) {
  reserve(pairs.size());
  for (IdSymbol pair : pairs) insert(pair);
}

// Ids that differ in their last four bits only go to neighbouring slots
// (a write over many entities comes mostly in id order, and then fills
// the table from a few places instead of all over it); the rest is mixed.
std::size_t IdSymbolSet::hash(IdSymbol pair) noexcept {
  std::uint64_t h = (pair.id >> 4) * 0x9E3779B97F4A7C15ULL ^ (std::uint64_t{pair.symbol} + 1) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  return static_cast<std::size_t>((h << 4) | (pair.id & 15));
}

IdSymbolSet::Table::Table(std::size_t size)
    : slots_(static_cast<Slot*>(std::calloc(size, sizeof(Slot)))), size_(size) {
  if (slots_ == nullptr) throw std::bad_alloc();
}

IdSymbolSet::Table::Table(const Table& other) : size_(other.size_) {
  if (size_ == 0) return;
  slots_ = static_cast<Slot*>(std::malloc(size_ * sizeof(Slot)));
  if (slots_ == nullptr) throw std::bad_alloc();
  std::memcpy(slots_, other.slots_, size_ * sizeof(Slot));
}

IdSymbolSet::Table::~Table() { std::free(slots_); }

namespace {
// The slot of `table` (of `size` slots) holding `id` with `tag`, whose hash
// is `hash`, else the free slot where they would go. REQUIRES: a free slot.
template <class Slot>
std::size_t slot_of(const Slot* table, std::size_t size, std::size_t hash, std::uint64_t id, SymbolId tag) {
  const std::size_t mask = size - 1;
  std::size_t at = hash & mask;
  while (table[at].tag != 0 && (table[at].tag != tag || table[at].id != id)) at = (at + 1) & mask;
  return at;
}
}  // namespace

bool IdSymbolSet::insert(IdSymbol pair) {
  if ((size_ + 1) * 8 > slots_.size() * 5) grow(std::max<std::size_t>(16, slots_.size() * 2));
  const std::size_t h = hash(pair);
  if (!old_.empty()) {
    if (old_holds(pair, h)) return false;
    move_old(kMoveStep);
  }
  Slot& slot = slots_[slot_of(slots_.data(), slots_.size(), h, pair.id, pair.symbol + 1)];
  if (slot.tag != 0) return false;
  slot = Slot{pair.id, pair.symbol + 1};
  ++size_;
  return true;
}

bool IdSymbolSet::contains(IdSymbol pair) const {
  const std::size_t h = hash(pair);
  return (!slots_.empty() && slots_[slot_of(slots_.data(), slots_.size(), h, pair.id, pair.symbol + 1)].tag != 0) ||
         old_holds(pair, h);
}

bool IdSymbolSet::old_holds(IdSymbol pair, std::size_t hash) const {
  if (old_.empty()) return false;
  const std::size_t at = slot_of(old_.data(), old_.size(), hash, pair.id, pair.symbol + 1);
  return at >= moved_ && old_[at].tag != 0;
}

IdSymbolSet::iterator IdSymbolSet::begin() const {
  const Slot* end = slots_.data() + slots_.size();
  if (old_.empty()) return iterator(slots_.data(), end, end, end);
  return iterator(slots_.data(), end, old_.data() + moved_, old_.data() + old_.size());
}

IdSymbolSet::iterator IdSymbolSet::end() const {
  const Slot* end = old_.empty() ? slots_.data() + slots_.size() : old_.data() + old_.size();
  return iterator(end, end, end, end);
}

std::size_t IdSymbolSet::capacity_for(std::size_t count) {
  return std::bit_ceil(std::max<std::size_t>(16, (count * 8 + 4) / 5));
}

void IdSymbolSet::reserve(std::size_t count) {
  const std::size_t needed = capacity_for(count);
  if (needed > slots_.size()) grow(needed);
}

void IdSymbolSet::shrink_to_fit() {
  if (size_ == 0) {
    *this = IdSymbolSet();
    return;
  }
  const std::size_t needed = capacity_for(size_);
  if (needed < slots_.size()) rehash(needed);
}

void IdSymbolSet::clear() { *this = IdSymbolSet(); }

void IdSymbolSet::grow(std::size_t capacity) {
  move_old(SIZE_MAX);
  if (size_ == 0) {
    slots_ = Table(capacity);
    return;
  }
  old_ = std::exchange(slots_, Table(capacity));
  moved_ = 0;
}

void IdSymbolSet::move_old(std::size_t slots) {
  if (old_.empty()) return;
  const std::size_t until = old_.size() - moved_ > slots ? moved_ + slots : old_.size();
  for (; moved_ < until; ++moved_) {
    const Slot& pair = old_[moved_];
    if (pair.tag != 0) {
      slots_[slot_of(slots_.data(), slots_.size(), hash(IdSymbol{pair.id, pair.tag - 1}), pair.id, pair.tag)] = pair;
    }
  }
  if (moved_ == old_.size()) {
    old_ = Table();
    moved_ = 0;
  }
}

void IdSymbolSet::rehash(std::size_t capacity) {
  move_old(SIZE_MAX);
  old_ = std::exchange(slots_, Table(capacity));
  move_old(SIZE_MAX);
}

void IdSymbolSet::merge(const IdSymbolSet& other) {
  if (&other == this || other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  reserve(size_ + other.size_);
  for (const IdSymbol& pair : other) insert(pair);
}

bool operator==(const IdSymbolSet& a, const IdSymbolSet& b) {
  if (a.size_ != b.size_) return false;
  return std::ranges::all_of(a, [&](IdSymbol pair) { return b.contains(pair); });
}

namespace {
template <class Set>
void unite(Set& into, const Set& from) {
  if (&into == &from) return;
  for (const auto& v : from) into.insert(v);
}

void unite(IdSymbolSet& into, const IdSymbolSet& from) { into.merge(from); }

// Moves the entries over: the whole set when this one is empty, else
// merges them in (a node-based set moves its nodes, the flat IdSymbolSet
// copies its pairs).
template <class Set>
void unite(Set& into, Set&& from) {
  if (&into == &from) return;
  if (into.empty()) {
    into = std::move(from);
  } else {
    into.merge(from);
  }
}

template <class Log>
void unite_logs(MutationLog& into, Log&& other) {
  if (other.empty()) return;  // most records: a read-only query's
  into.nodes_created += other.nodes_created;
  into.nodes_deleted += other.nodes_deleted;
  into.relationships_created += other.relationships_created;
  into.relationships_deleted += other.relationships_deleted;
  unite(into.added_label_names, std::forward<Log>(other).added_label_names);
  unite(into.removed_label_names, std::forward<Log>(other).removed_label_names);
  unite(into.created_nodes, std::forward<Log>(other).created_nodes);
  unite(into.created_relationships, std::forward<Log>(other).created_relationships);
  unite(into.deleted_nodes, std::forward<Log>(other).deleted_nodes);
  unite(into.deleted_relationships, std::forward<Log>(other).deleted_relationships);
  unite(into.changed_node_properties, std::forward<Log>(other).changed_node_properties);
  unite(into.changed_relationship_properties, std::forward<Log>(other).changed_relationship_properties);
  unite(into.added_labels, std::forward<Log>(other).added_labels);
  unite(into.removed_labels, std::forward<Log>(other).removed_labels);
}

template <class Log>
void unite_statement(MutationLog& into, Log&& other) {
  if (other.empty()) return;
  if (into.empty()) {
    into = std::forward<Log>(other);
    return;
  }
  std::uint64_t p = other.properties_set, a = other.labels_added, r = other.labels_removed;
  unite_logs(into, std::forward<Log>(other));
  into.properties_set += p;
  into.labels_added += a;
  into.labels_removed += r;
}
}  // namespace

void MutationLog::merge(const MutationLog& other) { unite_logs(*this, other); }
void MutationLog::merge(MutationLog&& other) { unite_logs(*this, std::move(other)); }
void MutationLog::merge_statement(const MutationLog& other) { unite_statement(*this, other); }
void MutationLog::merge_statement(MutationLog&& other) { unite_statement(*this, std::move(other)); }

void MutationLog::derive_counters() {
  properties_set = changed_node_properties.size() + changed_relationship_properties.size();
  labels_added = added_label_names.size();
  labels_removed = removed_label_names.size();
}

bool MutationLog::empty() const {
  return added_label_names.empty() && removed_label_names.empty() && created_nodes.empty() &&
         created_relationships.empty() && deleted_nodes.empty() && deleted_relationships.empty() &&
         changed_node_properties.empty() && changed_relationship_properties.empty() && added_labels.empty() &&
         removed_labels.empty() && nodes_created == 0 && nodes_deleted == 0 && relationships_created == 0 &&
         relationships_deleted == 0 && properties_set == 0 && labels_added == 0 && labels_removed == 0;
}

}  // namespace vyn
