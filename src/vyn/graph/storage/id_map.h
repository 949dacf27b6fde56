// IdMap: the map from node or relationship id (u64) to slot index that the
// record stores probe on every lookup by id.
//
// Ids handed out by a store are dense (1, 2, 3, ...), so most live in a flat
// vector indexed by id: a lookup is one bounds test and one load. Ids far
// beyond the vector (restored from a file with large gaps) go to a hash map,
// so memory stays proportional to the ids actually used. When the vector
// grows over ids that sit in the hash map, they move into it.
//
// Most stores never delete and hand out ids in slot order, so that id
// first_id + k sits in slot k: while that holds the map keeps nothing but a
// count (4 bytes an entity less than the vector), and the first id that
// breaks the rule builds the vector.
//
// Not thread-safe; owned by one store.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vyn/graph/storage/stable_graph.h"

namespace vyn {

class IdMap {
 public:
  // `first_id`: the id that the store gives the entity in slot 0.
  explicit IdMap(std::uint64_t first_id = 1) : first_id_(first_id) {}

  // The slot of `id`, or NO_SLOT.
  SlotIndex find(std::uint64_t id) const {
    if (in_order_) return id - first_id_ < size_ ? static_cast<SlotIndex>(id - first_id_) : NO_SLOT;
    if (id < dense_.size()) return dense_[id];
    if (sparse_.empty()) return NO_SLOT;
    auto it = sparse_.find(id);
    return it == sparse_.end() ? NO_SLOT : it->second;
  }

  void set(std::uint64_t id, SlotIndex slot) {
    if (in_order_) {
      if (id - first_id_ == size_ && slot == size_) {  // the next one in order
        ++inserted_;
        ++size_;
        return;
      }
      if (id - first_id_ < size_ && slot == id - first_id_) {  // as it is
        ++inserted_;
        return;
      }
      build_vector();
    }
    ++inserted_;
    if (id < dense_.size()) {
      if (dense_[id] == NO_SLOT) ++size_;
      dense_[id] = slot;
      return;
    }
    if (id < limit()) {
      grow(id);  // may move `id` over from the hash map
      if (dense_[id] == NO_SLOT) ++size_;
      dense_[id] = slot;
      return;
    }
    if (sparse_.insert_or_assign(id, slot).second) ++size_;
  }

  // set(first_id + k, first_slot + k) for k in [0, count).
  void set_run(std::uint64_t first_id, SlotIndex first_slot, std::size_t count) {
    if (in_order_ && first_id - first_id_ == size_ && first_slot == size_) {
      inserted_ += count;
      size_ += count;
      return;
    }
    for (std::size_t k = 0; k < count; ++k) set(first_id + k, static_cast<SlotIndex>(first_slot + k));
  }

  // Makes the erase of each of `ids`, in that order, one that cannot fail:
  // leaves the in-order form now where one of them would leave it. For an
  // owner that must make room before the first change of a removal.
  // std::bad_alloc leaves the map as it was.
  template <class Ids>
  void ready_to_erase(Ids&& ids) {
    if (!in_order_) return;
    std::size_t size = size_;
    for (const std::uint64_t id : ids) {
      if (size == 0 || id - first_id_ + 1 != size) {
        build_vector();
        return;
      }
      --size;  // the last one: the rest stays in order
    }
  }

  // True when the id was mapped. Outside the in-order form it makes no
  // allocation (see ready_to_erase).
  bool erase(std::uint64_t id) {
    if (in_order_) {
      if (id - first_id_ >= size_) return false;
      if (id - first_id_ + 1 == size_) {  // the last one: the rest stays in order
        --size_;
        return true;
      }
      build_vector();
    }
    if (id < dense_.size()) {
      if (dense_[id] == NO_SLOT) return false;
      dense_[id] = NO_SLOT;
      --size_;
      return true;
    }
    if (sparse_.erase(id) == 0) return false;
    --size_;
    return true;
  }

  std::size_t size() const { return size_; }
  // Whether every id so far sits in its slot in order (no vector kept).
  bool in_order() const { return in_order_; }

 private:
  static constexpr std::uint64_t kGap = 4096;

  // The vector never covers more than twice the ids ever entered (plus a
  // small allowance), whatever the pattern of ids.
  std::uint64_t limit() const { return 2 * inserted_ + kGap; }

  // The vector grows by an eighth at least (the move of ids out of the
  // hash map below is then paid rarely) and its capacity geometrically;
  // slots past the length are never written, so they cost no memory.
  void grow(std::uint64_t id) {
    std::uint64_t want = id + 1;
    if (want < dense_.size() + dense_.size() / 8) {
      want = std::min<std::uint64_t>(dense_.size() + dense_.size() / 8, limit());
    }
    if (want > dense_.capacity()) dense_.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(want, 2 * dense_.capacity())));
    dense_.resize(static_cast<std::size_t>(want), NO_SLOT);
    // Move ids that the vector now covers out of the hash map.
    for (auto it = sparse_.begin(); it != sparse_.end();) {
      if (it->first < dense_.size()) {
        dense_[it->first] = it->second;
        it = sparse_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Leaves the in-order form: the vector of the ids so far. std::bad_alloc
  // leaves the map as it was.
  void build_vector() {
    std::vector<SlotIndex> dense;
    dense.reserve(static_cast<std::size_t>(first_id_ + size_ + (first_id_ + size_) / 8));
    dense.assign(static_cast<std::size_t>(first_id_), NO_SLOT);
    for (std::size_t k = 0; k < size_; ++k) dense.push_back(static_cast<SlotIndex>(k));
    dense_ = std::move(dense);
    in_order_ = false;
  }

  std::uint64_t first_id_;
  bool in_order_ = true;
  std::vector<SlotIndex> dense_;
  std::unordered_map<std::uint64_t, SlotIndex> sparse_;
  std::size_t size_ = 0;
  std::uint64_t inserted_ = 0;  // set() calls so far
};

}  // namespace vyn
