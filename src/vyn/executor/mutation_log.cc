/*
 * Stores tagged ids in an open-addressed hash set and joins the change records of queries. A
 * growing set keeps its former table beside the new one, and each later insert carries a few slots
 * across, so no single insert pays for the whole move. Until that ends, a key may sit in either
 * table, and lookup, erasure and iteration take both into account. Logs are joined by uniting
 * their sets and adding counters; merge() leaves the property and label counters to
 * derive_counters(), while merge_statement() sums them.
 */
#include "vyn/executor/mutation_log.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vyn {

namespace mutation_log_detail {

// Zeroed memory has to read as free slots, so this relies on kFree being the zero tag.
SlotSet::Table::Table(std::size_t size)
    : slots_(static_cast<Slot*>(std::calloc(size, sizeof(Slot)))), size_(size) {
  if (slots_ == nullptr) throw std::bad_alloc();
}

SlotSet::Table::Table(const Table& other) : size_(other.size_) {
  // An empty table owns no memory. Leaving here also avoids malloc(0), whose result may be null
  // and would pass for a failure.
  if (size_ == 0) return;
  slots_ = static_cast<Slot*>(std::malloc(size_ * sizeof(Slot)));
  if (slots_ == nullptr) throw std::bad_alloc();
  std::memcpy(slots_, other.slots_, size_ * sizeof(Slot));
}

SlotSet::Table::~Table() { std::free(slots_); }

// Ids that differ in their last four bits only go to neighbouring slots
// (a write over many entities comes mostly in id order, and then fills
// the table from a few places instead of all over it); the rest is mixed.
std::size_t SlotSet::hash(Slot key) noexcept {
  std::uint64_t h = (key.id >> 4) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t{key.tag} * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 29;
  // The id's low four bits become the hash's low four bits, so ids 32 to 47 with one tag have home
  // slots in one run of 16.
  return static_cast<std::size_t>((h << 4) | (key.id & 15));
}

namespace {
// The slot of `table` (of `size` slots) holding `key`, whose hash is
// `hash`, else the free slot where it would go. REQUIRES: a free slot.
std::size_t slot_of(const Slot* table, std::size_t size, std::size_t hash, Slot key) {
  // The mask works only for a power-of-two size, which capacity_for() provides. Erased slots match
  // neither test that ends the probe, so it walks past them and still reaches keys placed beyond.
  const std::size_t mask = size - 1;
  std::size_t at = hash & mask;
  while (table[at].tag != kFree && (table[at].tag != key.tag || table[at].id != key.id)) at = (at + 1) & mask;
  return at;
}
}  // namespace

bool SlotSet::insert(Slot key) {
  // Live and erased slots together may fill five eighths. With 16 slots the eleventh key gives 11
  // * 8 = 88 > 80, and capacity_for(21) makes the new table 64 slots.
  if ((size_ + erased_ + 1) * 8 > slots_.size() * 5) grow(capacity_for(2 * size_ + 1));
  const std::size_t h = hash(key);
  if (!old_.empty()) {
    // A key still waiting in the old table must be found here, or it would be stored twice.
    if (old_slot(key, h) != nullptr) return false;
    // Moving comes before the search for a slot below, because a moved key could take the very
    // slot that was found.
    move_old(kMoveStep);
  }
  Slot& slot = slots_[slot_of(slots_.data(), slots_.size(), h, key)];
  if (slot.tag != kFree) return false;
  slot = key;
  ++size_;
  return true;
}

bool SlotSet::contains(Slot key) const {
  const std::size_t h = hash(key);
  return (!slots_.empty() && slots_[slot_of(slots_.data(), slots_.size(), h, key)].tag != kFree) ||
         old_slot(key, h) != nullptr;
}

std::size_t SlotSet::erase(Slot key) {
  const std::size_t h = hash(key);
  if (!slots_.empty()) {
    Slot& slot = slots_[slot_of(slots_.data(), slots_.size(), h, key)];
    if (slot.tag != kFree) {
      // The slot is marked erased and not free, since a free slot would end the probe for keys
      // stored after it.
      slot.tag = kErased;
      --size_;
      ++erased_;
      return 1;
    }
  }
  if (Slot* slot = old_slot(key, h)) {
    // `erased_` stays as it is: it counts marks in the current table, and the old one is soon
    // dropped.
    slot->tag = kErased;
    --size_;
    return 1;
  }
  return 0;
}

SlotSet::iterator SlotSet::erase(iterator at) {
  Slot* slot = const_cast<Slot*>(at.at_);
  slot->tag = kErased;
  --size_;
  // The address tells which table the slot is in, as only marks in the current table count towards
  // its load.
  if (slot >= slots_.data() && slot < slots_.data() + slots_.size()) ++erased_;
  return ++at;
}

Slot* SlotSet::old_slot(Slot key, std::size_t hash) const {
  if (old_.empty()) return nullptr;
  const std::size_t at = slot_of(old_.data(), old_.size(), hash, key);
  // Slots before `moved_` are stale copies of keys already carried over. They still keep the probe
  // going but must not count as hits, or a key erased since its move would reappear.
  return at >= moved_ && old_[at].tag != kFree ? &old_[at] : nullptr;
}

SlotSet::iterator SlotSet::begin() const {
  const Slot* end = slots_.data() + slots_.size();
  if (old_.empty()) return iterator(slots_.data(), end, end, end);
  // Walks the current table, then the part of the old one not yet moved, so a moved key is not
  // visited twice.
  return iterator(slots_.data(), end, old_.data() + moved_, old_.data() + old_.size());
}

SlotSet::iterator SlotSet::end() const {
  const Slot* end = old_.empty() ? slots_.data() + slots_.size() : old_.data() + old_.size();
  return iterator(end, end, end, end);
}

std::size_t SlotSet::capacity_for(std::size_t count) {
  // Rounds count * 8 / 5 up and then to a power of two: 10 keys fit in 16 slots, 11 need 18 and
  // get 32.
  return std::bit_ceil(std::max<std::size_t>(16, (count * 8 + 4) / 5));
}

void SlotSet::reserve(std::size_t count) {
  const std::size_t needed = capacity_for(count + erased_);
  // Erased marks take up room in the present table, but a grown one starts without them, hence the
  // two different counts.
  if (needed > slots_.size()) grow(capacity_for(count));
}

void SlotSet::shrink_to_fit() {
  if (size_ == 0) {
    clear();
    return;
  }
  const std::size_t needed = capacity_for(size_);
  if (needed < slots_.size()) rehash(needed);
}

void SlotSet::grow(std::size_t capacity) {
  // There is room for one old table, so an unfinished move is completed first.
  move_old(SIZE_MAX);
  capacity = std::max(capacity, slots_.size());
  erased_ = 0;
  if (size_ == 0) {
    slots_ = Table(capacity);
    return;
  }
  old_ = std::exchange(slots_, Table(capacity));
  moved_ = 0;
}

void SlotSet::move_old(std::size_t slots) {
  if (old_.empty()) return;
  // Comparing the remainder avoids overflow in moved_ + slots when SIZE_MAX asks for all of them.
  const std::size_t until = old_.size() - moved_ > slots ? moved_ + slots : old_.size();
  for (; moved_ < until; ++moved_) {
    const Slot& key = old_[moved_];
    // Tags above kErased are live keys; free and erased slots stay behind.
    if (key.tag > kErased) slots_[slot_of(slots_.data(), slots_.size(), hash(key), key)] = key;
  }
  if (moved_ == old_.size()) {
    old_ = Table();
    moved_ = 0;
  }
}

void SlotSet::rehash(std::size_t capacity) {
  // Unlike grow(), this may reduce the capacity and moves every key at once. The caller must pass
  // a capacity that holds them all.
  move_old(SIZE_MAX);
  erased_ = 0;
  old_ = std::exchange(slots_, Table(capacity));
  move_old(SIZE_MAX);
}

void SlotSet::merge(const SlotSet& other) {
  if (&other == this || other.empty()) return;
  if (empty()) {
    *this = other;
    return;
  }
  // Reserves for the case of no common keys, so the inserts below do not have to grow the table.
  reserve(size_ + other.size_);
  for (const Slot& key : other) insert(key);
}

bool operator==(const SlotSet& a, const SlotSet& b) {
  // With equal sizes and no duplicates, finding each key of `a` in `b` is enough; capacity and
  // slot order play no part.
  if (a.size_ != b.size_) return false;
  for (const Slot& key : a) {
    if (!b.contains(key)) return false;
  }
  return true;
}

}  // namespace mutation_log_detail

namespace {
template <class Set>
void unite(Set& into, const Set& from) {
  if (&into == &from) return;
  for (const auto& v : from) into.insert(v);
}

template <class Key, class Codec>
void unite(mutation_log_detail::FlatSet<Key, Codec>& into, const mutation_log_detail::FlatSet<Key, Codec>& from) {
  into.merge(from);
}

// Moves the entries over: the whole set when this one is empty, else
// merges them in (a node-based set moves its nodes, a flat set copies its
// keys).
template <class Set>
void unite(Set& into, Set&& from) {
  // `Set` is deduced from `into` as well, so this overload takes rvalues only; logs passed by
  // const reference use the copying ones.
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
  // properties_set, labels_added and labels_removed are left out on purpose: unite_statement()
  // adds them itself.
  into.nodes_created += other.nodes_created;
  into.nodes_deleted += other.nodes_deleted;
  into.relationships_created += other.relationships_created;
  into.relationships_deleted += other.relationships_deleted;
  // Each forward gives up a single member, so `other` can be forwarded again on the next line.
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
  // An empty target takes over the whole log, including the three counters that unite_logs() does
  // not touch.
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
// If two logs each set the same property once, this gives properties_set 2, whereas merge()
// followed by derive_counters() gives 1.
void MutationLog::merge_statement(const MutationLog& other) { unite_statement(*this, other); }
void MutationLog::merge_statement(MutationLog&& other) { unite_statement(*this, std::move(other)); }

void MutationLog::derive_counters() {
  // Overwrites the counters with set sizes, so repeated changes to one property count once, and
  // labels count by distinct name.
  properties_set = changed_node_properties.size() + changed_relationship_properties.size();
  labels_added = added_label_names.size();
  labels_removed = removed_label_names.size();
}

bool MutationLog::empty() const {
  // The unite functions skip a log that is empty by this test, so a new field has to be added here
  // as well as to unite_logs().
  return added_label_names.empty() && removed_label_names.empty() && created_nodes.empty() &&
         created_relationships.empty() && deleted_nodes.empty() && deleted_relationships.empty() &&
         changed_node_properties.empty() && changed_relationship_properties.empty() && added_labels.empty() &&
         removed_labels.empty() && nodes_created == 0 && nodes_deleted == 0 && relationships_created == 0 &&
         relationships_deleted == 0 && properties_set == 0 && labels_added == 0 && labels_removed == 0;
}

}  // namespace vyn
