// HeldRows: the rows an ORDER BY holds until its input ends, when they all
// have one layout.
//
// A row is its slot values and its sort keys, written back to back into
// blocks of a fixed number of rows. The layout is the caller's, held
// once; a row becomes a Record again only when it is handed on. Blocks of
// fixed size grow without copying what they hold (a doubling vector would
// briefly hold every row twice), and the keys sit apart from the slots so
// that they can go as soon as the rows are sorted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vyn/result/value.h"

namespace vyn::projection_detail {

class HeldRows {
 public:
  HeldRows(std::size_t slots, std::size_t keys) : slot_count_(slots), key_count_(keys) {}

  std::size_t size() const { return size_; }

  // Appends a row, moving its values out of `slots` and `keys` (whose
  // lengths are the counts given at construction).
  void push(std::span<Value> slots, std::span<Value> keys) {
    if (size_ % kBlockRows == 0) blocks_.emplace_back();
    Block& b = blocks_.back();
    // The first block grows by steps (few rows take little room), every
    // later one is made whole.
    if (const std::size_t in_block = size_ % kBlockRows; in_block == b.room) {
      b.room = blocks_.size() > 1 ? kBlockRows : std::min(kBlockRows, std::max<std::size_t>(kFirstRoom, 4 * in_block));
      b.slots.reserve(b.room * slot_count_);
      b.keys.reserve(b.room * key_count_);
    }
    for (Value& v : slots) b.slots.push_back(std::move(v));
    for (Value& v : keys) b.keys.push_back(std::move(v));
    ++size_;
  }

  std::span<Value> slots(std::size_t i) {
    return std::span<Value>(blocks_[i / kBlockRows].slots).subspan((i % kBlockRows) * slot_count_, slot_count_);
  }
  std::span<const Value> keys(std::size_t i) const {
    return std::span<const Value>(blocks_[i / kBlockRows].keys).subspan((i % kBlockRows) * key_count_, key_count_);
  }

  // Keeps the rows at the positions `kept` (ascending), in that order.
  void keep(std::span<const std::uint32_t> kept) {
    for (std::size_t to = 0; to < kept.size(); ++to) {
      const std::size_t from = kept[to];
      if (from == to) continue;
      move_row(from, to);
    }
    truncate(kept.size());
  }

  // Lets go of every sort key (the rows are sorted: no key is read again).
  void drop_keys() {
    for (Block& b : blocks_) std::vector<Value>().swap(b.keys);
    key_count_ = 0;
  }

 private:
  static constexpr std::size_t kBlockRows = 4096;
  static constexpr std::size_t kFirstRoom = 16;

  struct Block {
    std::vector<Value> slots, keys;
    std::size_t room = 0;  // rows reserved
  };

  Block& block(std::size_t i) { return blocks_[i / kBlockRows]; }

  void move_row(std::size_t from, std::size_t to) {
    const std::span<Value> src = slots(from), dst = slots(to);
    for (std::size_t s = 0; s < slot_count_; ++s) dst[s] = std::move(src[s]);
    Block& fb = block(from);
    Block& tb = block(to);
    for (std::size_t k = 0; k < key_count_; ++k) {
      tb.keys[(to % kBlockRows) * key_count_ + k] = std::move(fb.keys[(from % kBlockRows) * key_count_ + k]);
    }
  }

  // Keeps the first n rows; the blocks past them go.
  void truncate(std::size_t n) {
    if (n >= size_) return;
    blocks_.resize((n + kBlockRows - 1) / kBlockRows);
    if (n % kBlockRows != 0) {
      Block& b = blocks_.back();
      const std::size_t rows = n % kBlockRows;
      b.slots.resize(rows * slot_count_);
      b.keys.resize(rows * key_count_);
    }
    size_ = n;
  }

  std::size_t slot_count_, key_count_;
  std::size_t size_ = 0;
  std::vector<Block> blocks_;
};

}  // namespace vyn::projection_detail
