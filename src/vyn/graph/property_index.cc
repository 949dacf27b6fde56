/*
 * Implements an open-addressed hash table from property values to the slots that hold them, with
 * linear probing both in the bucket array and in the small per-entry slot sets. An insertion
 * hashes the value once, looks for its entry, then either adds the slot there or claims an empty
 * bucket, growing the array first if needed. Removal takes the slot out and, once an entry has
 * none left, clears the bucket and shifts later entries back. Both levels rely on the same rule: a
 * probe stops at the first free place, so no gap may stay between an element and its home.
 */
#include "vyn/graph/property_index.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "vyn/result/value_key.h"

namespace vyn {

namespace {

// A new slot set has four places (two or three slots), a new table eight.
constexpr std::uint32_t kFirstSetBits = 2;
constexpr std::uint32_t kFirstTableBits = 3;

// Where the probe for `slot` starts in a set of 2^bits places (1 <= bits <= 32).
std::size_t slot_home(SlotIndex slot, std::uint32_t bits) noexcept {
  // Takes the top bits of the 32-bit product: with bits = 2, slot 1 gives 0x9E3779B1 >> 30 = 2.
  // Zero bits would shift by the full width, which is undefined.
  return static_cast<std::uint32_t>(slot * 0x9E3779B1u) >> (32 - bits);
}

}  // namespace

void PropertyIndex::Entry::append_slots(std::vector<SlotIndex>& out) const {
  for_each_slot([&](SlotIndex s) { out.push_back(s); });
}

PropertyIndex::PropertyIndex(PropertyIndex&& other) noexcept
    : buckets_(std::exchange(other.buckets_, nullptr)),
      bits_(std::exchange(other.bits_, 0)),
      size_(std::exchange(other.size_, 0)) {}

PropertyIndex& PropertyIndex::operator=(PropertyIndex&& other) noexcept {
  // Without this test a self-assignment would free the buckets and then keep nothing.
  if (this != &other) {
    release();
    buckets_ = std::exchange(other.buckets_, nullptr);
    bits_ = std::exchange(other.bits_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void PropertyIndex::release() noexcept {
  if (buckets_ == nullptr) return;
  for (std::size_t i = 0, n = capacity(); i < n; ++i) {
    // The count tells which union member is live; only from two slots on does the entry own a
    // block.
    if (buckets_[i].count_ >= 2) ::operator delete(buckets_[i].many_);
    std::destroy_at(&buckets_[i]);
  }
  ::operator delete(buckets_);
  buckets_ = nullptr;
  bits_ = 0;
  size_ = 0;
}

// ---- slot sets ----------------------------------------------------------------

std::uint32_t* PropertyIndex::make_set(std::uint32_t bits) {
  const std::size_t places = std::size_t{1} << bits;
  auto* set = static_cast<std::uint32_t*>(::operator new((1 + places) * sizeof(std::uint32_t)));
  set[0] = bits;
  std::fill_n(set_slots(set), places, NO_SLOT);
  return set;
}

bool PropertyIndex::set_contains(const std::uint32_t* set, SlotIndex slot) noexcept {
  const SlotIndex* s = set_slots(set);
  const std::size_t mask = set_capacity(set) - 1;
  for (std::size_t i = slot_home(slot, set[0]);; i = (i + 1) & mask) {
    if (s[i] == slot) return true;
    if (s[i] == NO_SLOT) return false;
  }
}

bool PropertyIndex::set_insert(std::uint32_t* set, SlotIndex slot) noexcept {
  SlotIndex* s = set_slots(set);
  const std::size_t mask = set_capacity(set) - 1;
  // A free place is left (the set is kept at most three quarters full).
  for (std::size_t i = slot_home(slot, set[0]);; i = (i + 1) & mask) {
    if (s[i] == slot) return false;
    if (s[i] == NO_SLOT) {
      s[i] = slot;
      return true;
    }
  }
}

bool PropertyIndex::set_erase(std::uint32_t* set, SlotIndex slot) noexcept {
  SlotIndex* s = set_slots(set);
  const std::uint32_t bits = set[0];
  const std::size_t mask = set_capacity(set) - 1;
  std::size_t hole = slot_home(slot, bits);
  for (;; hole = (hole + 1) & mask) {
    if (s[hole] == slot) break;
    if (s[hole] == NO_SLOT) return false;
  }
  // Closes the gap: each slot after it in the run moves back into it when
  // the gap lies between the slot's home and its place.
  for (std::size_t j = (hole + 1) & mask; s[j] != NO_SLOT; j = (j + 1) & mask) {
    const std::size_t home = slot_home(s[j], bits);
    // Distances are taken modulo the capacity, so a run may wrap. With four places, the gap at 3
    // and a slot at 0 whose home is 3, both distances are 1 and the slot moves; were its home 0,
    // its distance would be 0 and it would stay, since a move would put it before its home.
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      s[hole] = s[j];
      hole = j;
    }
  }
  s[hole] = NO_SLOT;
  return true;
}

bool PropertyIndex::add_slot(Entry& e, SlotIndex slot) {
  if (e.count_ == 1) {
    if (e.one_ == slot) return false;
    // The allocation comes before any change to the entry. The old slot must be copied before
    // many_ is assigned, because the two share storage.
    std::uint32_t* set = make_set(kFirstSetBits);
    set_insert(set, e.one_);
    set_insert(set, slot);
    e.many_ = set;
    e.count_ = 2;
    return true;
  }
  if (set_contains(e.many_, slot)) return false;
  // In a set of four, a third slot gives 12 > 12, false, and fits; a fourth gives 16 > 12 and
  // doubles the set to eight places.
  if ((std::size_t{e.count_} + 1) * 4 > set_capacity(e.many_) * 3) {
    const std::uint32_t bits = e.many_[0] + 1;
    if (bits > 32) throw std::bad_alloc();
    std::uint32_t* set = make_set(bits);
    e.for_each_slot([&](SlotIndex s) { set_insert(set, s); });
    ::operator delete(e.many_);
    e.many_ = set;
  }
  set_insert(e.many_, slot);
  ++e.count_;
  return true;
}

bool PropertyIndex::remove_slot(Entry& e, SlotIndex slot) noexcept {
  if (e.count_ <= 1) {
    if (e.count_ == 0 || e.one_ != slot) return false;
    e.count_ = 0;
    e.one_ = NO_SLOT;
    return true;
  }
  if (!set_erase(e.many_, slot)) return false;
  if (e.count_ == 2) {
    // The one slot left goes back in place.
    SlotIndex last = NO_SLOT;
    // The count is still 2 here, so the walk reads the set and not one_; that is why the decrement
    // comes last.
    e.for_each_slot([&](SlotIndex s) { last = s; });
    ::operator delete(e.many_);
    e.one_ = last;
  }
  --e.count_;
  return true;
}

// ---- the table ------------------------------------------------------------------

std::uint32_t PropertyIndex::fold(std::size_t hash) noexcept {
  // The high half of a multiplicative mix: every bit of the hash reaches it.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> 32);
}

std::uint32_t PropertyIndex::hash_of(const PropertyValue& value) noexcept { return fold(shallow_key_hash(value)); }

std::size_t PropertyIndex::find(const PropertyValue& value) const {
  // An empty table may have no buckets, and then the mask and the shift in home() would be
  // meaningless.
  if (size_ == 0) return kNone;
  return find(value, hash_of(value));
}

std::size_t PropertyIndex::find(const PropertyValue& value, std::uint32_t hash) const {
  const std::size_t mask = capacity() - 1;
  // An empty bucket ends every probe (the table is at most three quarters full).
  for (std::size_t i = home(hash);; i = (i + 1) & mask) {
    const Entry& e = buckets_[i];
    if (e.empty()) return kNone;
    if (e.hash_ == hash && same_debug_key(e.value_, value)) return i;
  }
}

std::size_t PropertyIndex::find_holding(std::uint32_t hash, SlotIndex slot) const noexcept {
  if (size_ == 0) return kNone;
  const std::size_t mask = capacity() - 1;
  for (std::size_t i = home(hash);; i = (i + 1) & mask) {
    const Entry& e = buckets_[i];
    if (e.empty()) return kNone;
    if (e.hash_ != hash) continue;
    // Two values may share the folded hash; the slot tells their entries apart, provided it is
    // filed under only one of them.
    if (e.count_ == 1 ? e.one_ == slot : set_contains(e.many_, slot)) return i;
  }
}

PropertyIndex::Added PropertyIndex::add(const PropertyValue& value, SlotIndex slot) {
  const std::uint32_t hash = hash_of(value);
  if (size_ != 0) {
    if (const std::size_t at = find(value, hash); at != kNone) return Added{at, add_slot(buckets_[at], slot)};
  }
  // With eight buckets the sixth value fits (24 <= 24) and the seventh grows the table (28 > 24).
  // With no buckets the test fails too, so the first value allocates the array.
  if (!has_room()) grow();
  // Computed only after grow(), which changes both the capacity and the home positions.
  const std::size_t mask = capacity() - 1;
  std::size_t i = home(hash);
  while (!buckets_[i].empty()) i = (i + 1) & mask;
  Entry& e = buckets_[i];
  e.value_ = value;
  e.hash_ = hash;
  e.one_ = slot;
  e.count_ = 1;
  ++size_;
  return Added{i, true};
}

void PropertyIndex::reserve_one() {
  if (!has_room()) grow();
}

void PropertyIndex::move_into(Entry& to, Entry& from) noexcept {
  to.value_ = std::move(from.value_);
  from.value_ = PropertyValue();
  to.hash_ = from.hash_;
  // Zeroing the source's count hands over the slot set: release() frees sets by count, so the
  // block keeps one owner.
  to.count_ = std::exchange(from.count_, 0);
  if (to.count_ >= 2) {
    to.many_ = from.many_;
  } else {
    to.one_ = from.one_;
  }
  from.one_ = NO_SLOT;
}

void PropertyIndex::grow() {
  const std::uint32_t bits = bits_ == 0 ? kFirstTableBits : bits_ + 1;
  if (bits > 32) throw std::bad_alloc();
  const std::size_t capacity = std::size_t{1} << bits;
  // The last step that can fail; until here the old table is untouched, and the moves below do not
  // throw.
  auto* fresh = static_cast<Entry*>(::operator new(capacity * sizeof(Entry)));
  std::uninitialized_default_construct_n(fresh, capacity);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0, n = this->capacity(); i < n; ++i) {
    Entry& from = buckets_[i];
    if (!from.empty()) {
      // Uses the new bit count, as home() would still use the old one. A hash of 0xB0000000 goes
      // from bucket 5 of 8 to bucket 11 of 16. The values are already distinct, so none are
      // compared.
      std::size_t j = from.hash_ >> (32 - bits);
      while (!fresh[j].empty()) j = (j + 1) & mask;
      move_into(fresh[j], from);
    }
    std::destroy_at(&from);
  }
  ::operator delete(buckets_);
  buckets_ = fresh;
  bits_ = bits;
}

void PropertyIndex::remove_at(std::size_t position, SlotIndex slot) noexcept {
  Entry& e = buckets_[position];
  // While other slots still hold the value, the entry stays put and no position changes.
  if (!remove_slot(e, slot) || !e.empty()) return;
  e.value_ = PropertyValue();
  --size_;
  // Closes the gap as set_erase does.
  const std::size_t mask = capacity() - 1;
  std::size_t hole = position;
  for (std::size_t j = (hole + 1) & mask; !buckets_[j].empty(); j = (j + 1) & mask) {
    const std::size_t h = home(buckets_[j].hash_);
    if (((j - h) & mask) >= ((j - hole) & mask)) {
      // The target is always empty here: first the cleared bucket, then the one just moved out of.
      // So no final clearing is needed, unlike in set_erase.
      move_into(buckets_[hole], buckets_[j]);
      hole = j;
    }
  }
}

}  // namespace vyn
