// PropertyIndex: the table behind one property index of PropertyGraph, from
// a stored value to the slots of the nodes that hold it under the index's
// (label, key).
//
// Values are filed by their value keys (value_key.h: shallow_key_hash and
// same_debug_key), so 5 and 5.0 are two entries and all NaNs one. The table is
// one array of buckets, probed linearly from the bucket the value's hash
// picks; an entry keeps 32 bits of that hash (probes pass other values
// without reading them, and growing rehashes nothing) and its slots: one in
// place, the common case of a unique key, or, from two on, a small hash set
// of slots of its own. The slots of an entry come in no particular order.
// Keys share their payloads with the stored values they were taken from.
//
// Changes and memory:
// - add() gives the strong guarantee: std::bad_alloc (the one failure)
//   leaves the table as it was.
// - remove_at() and remove_held() never allocate and never fail.
// - An entry's place (a position) holds until the next add() or removal;
//   reserve_one() makes room for one new value ahead, so that the add()
//   after it moves no entry.
// - Neither the table nor a slot set shrinks while it holds anything (as
//   the standard containers do not); a set that is down to one slot goes
//   back in place.
//
// Not thread-safe; owned by one PropertyGraph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vyn/graph/storage/stable_graph.h"
#include "vyn/result/value.h"

namespace vyn {

class PropertyIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // A bucket: empty, or one value with its slots.
  class Entry {
   public:
    Entry() noexcept : one_(NO_SLOT) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool empty() const noexcept { return count_ == 0; }
    const PropertyValue& value() const noexcept { return value_; }
    // How many slots hold the value.
    std::size_t size() const noexcept { return count_; }
    // Calls f(slot) for each slot.
    template <class F>
    void for_each_slot(F&& f) const {
      if (count_ == 1) {
        f(one_);
        return;
      }
      if (count_ == 0) return;
      const SlotIndex* s = set_slots(many_);
      for (std::size_t i = 0, n = set_capacity(many_); i < n; ++i)
        if (s[i] != NO_SLOT) f(s[i]);
    }
    void append_slots(std::vector<SlotIndex>& out) const;
    // Whether a slot other than `self` holds the value.
    bool held_by_other_than(SlotIndex self) const noexcept { return count_ > 1 || (count_ == 1 && one_ != self); }

   private:
    friend class PropertyIndex;
    PropertyValue value_;
    std::uint32_t hash_ = 0;   // the value's hash, folded (see fold())
    std::uint32_t count_ = 0;  // slots; 0 for an empty bucket
    union {
      SlotIndex one_;        // count_ == 1
      std::uint32_t* many_;  // count_ >= 2: a slot set (see the set_ helpers)
    };
  };

  // What add() did: where the value's entry lies, and whether the slot was
  // new to it (undone by remove_at(at, slot)).
  struct Added {
    std::size_t at = kNone;
    bool added = false;
  };

  PropertyIndex() = default;
  PropertyIndex(const PropertyIndex&) = delete;
  PropertyIndex& operator=(const PropertyIndex&) = delete;
  PropertyIndex(PropertyIndex&& other) noexcept;
  PropertyIndex& operator=(PropertyIndex&& other) noexcept;
  ~PropertyIndex() { release(); }

  // Distinct values.
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The position of the entry of `value`, or kNone.
  std::size_t find(const PropertyValue& value) const;
  // The entry of `value`, or null.
  const Entry* entry_of(const PropertyValue& value) const {
    const std::size_t at = find(value);
    return at == kNone ? nullptr : &buckets_[at];
  }
  const Entry& at(std::size_t position) const noexcept { return buckets_[position]; }
  // Every bucket, the empty ones too.
  std::span<const Entry> buckets() const noexcept { return {buckets_, capacity()}; }

  // Files `slot` under `value` (no change when it is there already).
  Added add(const PropertyValue& value, SlotIndex slot);
  // Room for one value more without growing (see add()).
  void reserve_one();
  // Makes the entry at `position` keep `value`, a value of the same key
  // (the stored one it stands for), as its key.
  void share_key(std::size_t position, const PropertyValue& value) noexcept { buckets_[position].value_ = value; }
  // Takes `slot` from the entry at `position`, and the entry when it held
  // no other. Other entries may move.
  void remove_at(std::size_t position, SlotIndex slot) noexcept;
  // Takes `slot` from the entry of `value`, if any.
  void remove(const PropertyValue& value, SlotIndex slot) {
    if (const std::size_t at = find(value); at != kNone) remove_at(at, slot);
  }
  // The same where `slot` is filed under `value` alone (as a node under the
  // one value it holds for the index's key): the entry is found by the
  // value's hash and the slot, no value compared (comparing deep values
  // may allocate).
  void remove_held(const PropertyValue& value, SlotIndex slot) noexcept {
    if (const std::size_t at = find_held(value, slot); at != kNone) remove_at(at, slot);
  }
  // The position of the entry of `value` under which `slot` is filed, or
  // kNone, found as remove_held() finds it (the same condition holds).
  std::size_t find_held(const PropertyValue& value, SlotIndex slot) const noexcept {
    return find_holding(hash_of(value), slot);
  }

 private:
  // A slot set is one block: its capacity's bit count, then that many
  // slots, NO_SLOT marking the free ones, probed linearly.
  static std::uint32_t* make_set(std::uint32_t bits);
  static std::size_t set_capacity(const std::uint32_t* set) noexcept { return std::size_t{1} << set[0]; }
  static SlotIndex* set_slots(std::uint32_t* set) noexcept { return set + 1; }
  static const SlotIndex* set_slots(const std::uint32_t* set) noexcept { return set + 1; }
  static bool set_contains(const std::uint32_t* set, SlotIndex slot) noexcept;
  // Places `slot` in a set with room for it; false when it is there already.
  static bool set_insert(std::uint32_t* set, SlotIndex slot) noexcept;
  static bool set_erase(std::uint32_t* set, SlotIndex slot) noexcept;
  // Adds `slot` to an entry that holds a value (strong guarantee).
  static bool add_slot(Entry& e, SlotIndex slot);
  static bool remove_slot(Entry& e, SlotIndex slot) noexcept;
  // Moves the entry `from` into the empty bucket `to`; `from` is left empty.
  static void move_into(Entry& to, Entry& from) noexcept;

  static std::uint32_t fold(std::size_t hash) noexcept;
  static std::uint32_t hash_of(const PropertyValue& value) noexcept;
  std::size_t capacity() const noexcept { return bits_ == 0 ? 0 : std::size_t{1} << bits_; }
  std::size_t home(std::uint32_t hash) const noexcept { return hash >> (32 - bits_); }
  // Whether one value more keeps the table at most three quarters full.
  bool has_room() const noexcept { return (size_ + 1) * 4 <= capacity() * 3; }
  std::size_t find(const PropertyValue& value, std::uint32_t hash) const;
  // The position of the entry of `hash` that holds `slot`, or kNone.
  std::size_t find_holding(std::uint32_t hash, SlotIndex slot) const noexcept;
  void grow();
  void release() noexcept;

  Entry* buckets_ = nullptr;
  std::uint32_t bits_ = 0;  // capacity 2^bits_ (none while 0)
  std::size_t size_ = 0;
};

}  // namespace vyn
