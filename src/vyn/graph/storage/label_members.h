// LabelMembers: the nodes of one label in a store's label index, as node
// slots (or indices) in one dense vector, with each one's position there so
// that a removal takes constant time (the last member moves into the gap).
// While the members are the slots 0, 1, 2, ... in that order (a label on
// every node of a load), a member's position is its slot and nothing more
// is kept. Otherwise the positions sit in a hash map while the label is
// rare and in a vector by slot (4 bytes a slot, about a tenth of a map
// entry) once it covers an eighth of the slots; the vector goes back to a
// map when it would have to grow past sixteen slots a member. Members have
// no defined order.
//
// Also here: TypeIndex, a store's relationships by type (TypeMembers per
// type).
//
// Not thread-safe; owned by one store.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/storage/stable_graph.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/graph/storage/vector_growth.h"
#include "vyn/result/sort.h"

namespace vyn {

// The label bits of a store: `bit_of` by label symbol (0: none), of which
// `used` have been handed out, in order. Takes back those that `labels`
// got since `was_used` had been, for a change that could not be finished.
inline void take_back_label_bits(std::vector<std::uint64_t>& bit_of, std::size_t& used, std::size_t was_used,
                                 std::span<const SymbolId> labels) noexcept {
  for (SymbolId l : labels) {
    if (l < bit_of.size() && bit_of[l] != 0 && static_cast<std::size_t>(std::countr_zero(bit_of[l])) >= was_used) {
      bit_of[l] = 0;
    }
  }
  used = was_used;
}

class LabelMembers {
 public:
  std::span<const SlotIndex> slots() const { return slots_; }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

  // REQUIRES: `slot` is not a member; `bound` is one past the highest slot
  // in use. std::bad_alloc leaves the members as they were.
  void add(SlotIndex slot, std::size_t bound) {
    if (slots_.size() == slots_.capacity()) slots_.reserve(std::max<std::size_t>(2 * slots_.capacity(), 8));
    if (in_order_) {
      if (slot == slots_.size()) {
        slots_.push_back(slot);
        return;
      }
      leave_order(std::max<std::size_t>(bound, std::size_t{slot} + 1));
    }
    const auto at = static_cast<std::uint32_t>(slots_.size());
    const std::size_t members = slots_.size() + 1;
    const std::size_t span = std::max<std::size_t>(bound, std::size_t{slot} + 1);
    if (!dense_ && 8 * members >= span) {
      std::vector<std::uint32_t> by_slot(span, 0);
      for (std::uint32_t i = 0; i < slots_.size(); ++i) by_slot[slots_[i]] = i;
      by_slot_ = std::move(by_slot);
      sparse_ = {};
      dense_ = true;
    } else if (dense_ && slot >= by_slot_.size() && 16 * members < span) {
      std::unordered_map<SlotIndex, std::uint32_t> sparse;
      for (std::uint32_t i = 0; i < slots_.size(); ++i) sparse.emplace(slots_[i], i);
      sparse_ = std::move(sparse);
      by_slot_ = {};
      dense_ = false;
    }
    if (dense_) {
      cover(by_slot_, std::size_t{slot} + 1, std::uint32_t{0});
      by_slot_[slot] = at;
    } else {
      sparse_.emplace(slot, at);
    }
    slots_.push_back(slot);
  }

  // Takes back the last add, of `slot`, with nothing changed since: the
  // members are as they were (the positions may be kept in another form).
  void take_back(SlotIndex slot) noexcept {
    if (!in_order_ && !dense_) sparse_.erase(slot);
    slots_.pop_back();
  }

  // The place of member `slot` in slots(). REQUIRES: `slot` is a member.
  std::uint32_t position(SlotIndex slot) const {
    if (in_order_) return slot;
    return dense_ ? by_slot_[slot] : sparse_.at(slot);
  }

  // Puts `slots`, members all, in the order of slots(); false, with
  // `slots` unsorted, where `keep_going()` says stop while they are
  // sorted.
  template <class KeepGoing>
  bool order(std::vector<SlotIndex>& slots, KeepGoing keep_going) const {
    if (slots.size() < 2) return true;
    std::vector<std::uint32_t> positions;
    positions.reserve(slots.size());
    for (SlotIndex s : slots) positions.push_back(position(s));
    if (std::ranges::is_sorted(positions)) return true;  // e.g. slots sorted, members in slot order
    // Stopped, the comparisons call everything equal and the sort runs out
    // at once.
    bool stopped = false;
    const std::vector<std::uint32_t> order = stable_sorted_positions(positions, [&](std::uint32_t a, std::uint32_t b) {
      if (stopped || (stopped = !keep_going())) return 0;
      return a < b ? -1 : (b < a ? 1 : 0);
    });
    if (stopped) return false;
    std::vector<SlotIndex> sorted;
    sorted.reserve(slots.size());
    for (std::uint32_t i : order) sorted.push_back(slots[i]);
    slots = std::move(sorted);
    return true;
  }

  // Makes remove(slot) one that cannot fail: leaves the in-order form now
  // where that removal would leave it (the members and their order stay).
  // For an owner that must make room before the first change of a removal.
  // std::bad_alloc leaves the members as they were. REQUIRES: `slot` is a
  // member.
  void ready_to_remove(SlotIndex slot) {
    if (in_order_ && std::size_t{slot} + 1 != slots_.size()) leave_order(slots_.size());
  }

  // REQUIRES: `slot` is a member. Outside the in-order form it makes no
  // allocation (see ready_to_remove).
  void remove(SlotIndex slot) {
    if (in_order_) {
      if (std::size_t{slot} + 1 == slots_.size()) {  // the last: the rest stays in order
        slots_.pop_back();
        return;
      }
      leave_order(slots_.size());
    }
    const std::uint32_t at = dense_ ? by_slot_[slot] : sparse_.at(slot);
    if (!dense_) sparse_.erase(slot);
    const SlotIndex last = slots_.back();
    slots_.pop_back();
    if (last == slot) return;
    slots_[at] = last;
    if (dense_) {
      by_slot_[last] = at;
    } else {
      sparse_[last] = at;  // an existing entry: no allocation
    }
  }

 private:
  // Keeps the positions of the members so far, in the vector when they
  // cover an eighth of `span` slots, else in the map. std::bad_alloc
  // leaves the members as they were.
  void leave_order(std::size_t span) {
    if (8 * (slots_.size() + 1) >= span) {
      std::vector<std::uint32_t> by_slot(std::max(span, slots_.size()), 0);
      for (std::uint32_t i = 0; i < slots_.size(); ++i) by_slot[i] = i;
      by_slot_ = std::move(by_slot);
      dense_ = true;
    } else {
      std::unordered_map<SlotIndex, std::uint32_t> sparse;
      for (std::uint32_t i = 0; i < slots_.size(); ++i) sparse.emplace(i, i);
      sparse_ = std::move(sparse);
    }
    in_order_ = false;
  }

  std::vector<SlotIndex> slots_;
  bool in_order_ = true;  // slots_[i] == i for every member
  bool dense_ = false;
  std::vector<std::uint32_t> by_slot_;
  std::unordered_map<SlotIndex, std::uint32_t> sparse_;
};

// The relationship slots of one type, in no order, and how many are live.
// A removal only counts: the slots of removed relationships stay behind
// (a reader passes over a slot that no longer holds a relationship of the
// type, and over repeats of a reused slot) until they are most of the
// vector, which is then rebuilt. Amortised constant time and 4 bytes a
// relationship, where a position per relationship would double that.
class TypeMembers {
 public:
  explicit TypeMembers(SymbolId type) : type_(type) {}
  SymbolId type() const { return type_; }
  std::uint64_t live() const { return live_; }
  // May hold stale and repeated slots (see above).
  std::span<const SlotIndex> slots() const { return slots_; }

  void add(SlotIndex slot) {
    slots_.push_back(slot);
    ++live_;
  }
  // Takes back the last add, with nothing changed since.
  void take_back() noexcept {
    slots_.pop_back();
    --live_;
  }
  // One relationship of the type goes. `holds(slot)`: whether a slot holds
  // a relationship of the type now (the one going may still count). Cannot
  // fail: the rebuild works in place, and shrink_to_fit keeps the memory
  // when none is to be had for the smaller vector.
  template <class Holds>
  void remove(Holds&& holds) {
    --live_;
    if (slots_.size() <= 2 * live_ + 64) return;
    std::erase_if(slots_, [&](SlotIndex s) { return !holds(s); });
    std::ranges::sort(slots_);
    slots_.erase(std::ranges::unique(slots_).begin(), slots_.end());
    slots_.shrink_to_fit();
  }

 private:
  SymbolId type_;
  std::uint64_t live_ = 0;
  std::vector<SlotIndex> slots_;
};

// The relationship slots of a store by type. While the store has held
// relationships of one type only (the common case of a bulk load), it keeps
// just that type and its count: every live relationship is one of them, so
// a reader walks all relationship slots. The first relationship of another
// type builds a TypeMembers per type (4 bytes a relationship).
class TypeIndex {
 public:
  // A relationship of `type` is now in `slot`. `bound`: one past the
  // highest relationship slot; `type_of(s)`: the type of the relationship
  // in slot s, none for a vacant slot (read only when the second type
  // comes). std::bad_alloc leaves the index as it was.
  template <class TypeOf>
  void add(SlotIndex slot, SymbolId type, SlotIndex bound, TypeOf&& type_of) {
    if (one_type_) {
      if (only_live_ == 0) only_type_ = type;
      if (type == only_type_) {
        ++only_live_;
        return;
      }
      std::unordered_map<SymbolId, TypeMembers> by_type;
      TypeMembers& old = by_type.try_emplace(only_type_, only_type_).first->second;
      for (SlotIndex s = 0; s < bound; ++s)
        if (type_of(s) == std::optional<SymbolId>(only_type_)) old.add(s);
      by_type_ = std::move(by_type);
      one_type_ = false;
    }
    by_type_.try_emplace(type, type).first->second.add(slot);
  }

  // Takes back the last add, of a relationship of `type`, with nothing
  // changed since (its creation could not be finished).
  void take_back(SymbolId type) noexcept {
    if (one_type_) {
      --only_live_;
      return;
    }
    by_type_.find(type)->second.take_back();
  }

  // One relationship of `type` goes. `holds(s)`: whether slot s holds a
  // relationship of `type` now (the one going may still count). Cannot
  // fail (see TypeMembers::remove).
  template <class Holds>
  void remove(SymbolId type, Holds&& holds) {
    if (one_type_) {
      --only_live_;
      return;
    }
    by_type_.at(type).remove(std::forward<Holds>(holds));
  }

  // The live relationships of `type`.
  std::uint64_t live(SymbolId type) const {
    if (one_type_) return type == only_type_ ? only_live_ : 0;
    auto it = by_type_.find(type);
    return it == by_type_.end() ? 0 : it->second.live();
  }

  // Calls fn(slot) with every slot that may hold a relationship of `type`
  // (some may not, or come twice: the reader tests each); `bound` as in
  // add.
  template <class Fn>
  void for_each_candidate(SymbolId type, SlotIndex bound, Fn&& fn) const {
    if (one_type_) {
      if (type != only_type_ || only_live_ == 0) return;
      for (SlotIndex s = 0; s < bound; ++s) fn(s);
      return;
    }
    auto it = by_type_.find(type);
    if (it == by_type_.end()) return;
    for (SlotIndex s : it->second.slots()) fn(s);
  }

 private:
  bool one_type_ = true;
  SymbolId only_type_ = 0;
  std::uint64_t only_live_ = 0;
  std::unordered_map<SymbolId, TypeMembers> by_type_;
};

}  // namespace vyn
