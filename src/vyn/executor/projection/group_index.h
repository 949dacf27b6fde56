// GroupIndex: the groups of a grouped projection found by their keys.
//
// Keys are held in place, one after another in a single array (`KeyArena`),
// and an open-addressed table maps each key's hash to its position. A row of
// a known group costs one probe of the table and one comparison with the
// stored key, without a node or key buffer per group to chase; the keys
// compare and hash as value keys (value_key.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn::projection_detail {

// Positions by hash. The caller keeps the keys and says, for a candidate
// position, whether its key is the one sought. A slot holds 32 bits of the
// hash and a 32-bit position: 8 bytes, so a table at most half full costs
// 16 to 32 bytes per key.
class GroupIndex {
 public:
  static constexpr std::size_t kNone = SIZE_MAX;
  // Positions are below this.
  static constexpr std::size_t kMaxPositions = UINT32_MAX;

  // The position filed under `hash` whose key `same(position)` accepts, or
  // kNone.
  template <class Same>
  std::size_t find(std::size_t hash, Same&& same) const {
    if (slots_.empty()) return kNone;
    const std::uint32_t h = spread(hash);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.position == kEmpty) return kNone;
      if (s.hash == h && same(std::size_t{s.position})) return s.position;
    }
  }

  // Files `position` under `hash`. REQUIRES: no key filed is the same, and
  // position < kMaxPositions.
  void insert(std::size_t hash, std::size_t position) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    place(spread(hash), static_cast<std::uint32_t>(position));
    ++size_;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = kEmpty;
  };

  // The key hashes fold their parts with a multiply; the table takes the
  // low bits, so the high bits are mixed down first.
  static std::uint32_t spread(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
  }

  void place(std::uint32_t h, std::uint32_t position) {
    std::size_t i = h & mask_;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask_;
    slots_[i] = Slot{h, position};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.position != kEmpty) place(s.hash, s.position);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// A key's item: a value, or the stored value a pointer names.
template <class V>
const V& key_item(const V& v) {
  return v;
}
template <class V>
const V& key_item(const V* v) {
  return *v;
}

// Keys of one kind of value stored back to back; key i is a span. While
// every key has the same length, the keys sit in blocks of a fixed number of
// keys (growing copies nothing, and finished blocks can go early) and no
// start is kept; once lengths differ, they are held in one array with the
// start of each.
template <class V>
class KeyArena {
 public:
  std::size_t size() const { return count_; }
  std::span<const V> key(std::size_t i) const {
    if (starts_.empty()) {
      return std::span<const V>(blocks_[i / kBlockKeys]).subspan((i % kBlockKeys) * width_, width_);
    }
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : values_.size();
    return std::span<const V>(values_).subspan(starts_[i], end - starts_[i]);
  }
  // The items of key i, to move from once the key is not looked up again.
  std::span<V> key_items(std::size_t i) {
    if (starts_.empty()) return std::span<V>(blocks_[i / kBlockKeys]).subspan((i % kBlockKeys) * width_, width_);
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : values_.size();
    return std::span<V>(values_).subspan(starts_[i], end - starts_[i]);
  }
  // Appends a key; its position is size() before the call.
  template <class Range>
  void push(const Range& key) {
    const std::size_t n = std::size(key);
    if (count_ == 0) width_ = n;
    if (starts_.empty() && n != width_) to_starts();
    if (!starts_.empty()) {
      starts_.push_back(values_.size());
      for (const auto& v : key) values_.push_back(key_item(v));
    } else {
      if (count_ % kBlockKeys == 0) blocks_.emplace_back().reserve(kBlockKeys * width_);
      for (const auto& v : key) blocks_.back().push_back(key_item(v));
    }
    ++count_;
  }
  // Lets go of the keys before i where that frees memory (keys of one
  // length, whole blocks); they are not read again.
  void release_before(std::size_t i) {
    if (!starts_.empty()) return;
    for (std::size_t b = released_; b < i / kBlockKeys && b < blocks_.size(); ++b) std::vector<V>().swap(blocks_[b]);
    released_ = std::max(released_, i / kBlockKeys);
  }

 private:
  static constexpr std::size_t kBlockKeys = 4096;

  // From blocks to one array with starts. REQUIRES: nothing released.
  void to_starts() {
    values_.reserve(count_ * width_);
    for (std::vector<V>& block : blocks_) {
      for (V& v : block) values_.push_back(std::move(v));
    }
    blocks_.clear();
    for (std::size_t i = 0; i < count_; ++i) starts_.push_back(i * width_);
  }

  std::vector<std::vector<V>> blocks_;  // keys of one length
  std::vector<V> values_;               // keys once lengths differ
  std::size_t count_ = 0;
  std::size_t width_ = 0;
  std::size_t released_ = 0;        // blocks before this one are let go of
  std::vector<std::size_t> starts_;  // by key, once lengths differ
};

// The hash and comparison of a key in place: a span of values, or of
// pointers to stored values; a key and its copy hash alike.

template <class T>
std::size_t key_hash(std::span<T> key) {
  KeyHashBuilder h;
  h.add_hash(key.size());
  for (const auto& v : key) h.add(key_item(v));
  return h.hash();
}

template <class T, class V>
bool same_key(std::span<T> a, std::span<const V> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_debug_key(key_item(a[i]), b[i])) return false;
  }
  return true;
}

}  // namespace vyn::projection_detail
