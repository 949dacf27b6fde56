// TypeEndLabels: per relationship type, how many live relationships of the
// type have a start node, and an end node, carrying each label bit. Where
// every relationship of a type has its end on a label (the KNOWS of a graph
// whose KNOWS always join two Person nodes), a walk along that type need not
// read the far node's labels to test it.
//
// The owner keeps it current: add/remove for each relationship placed and
// released (with its ends' label bits at that moment), and relabel for each
// label bit a node gains or loses while it has relationships (once per
// adjacency entry of the node: an out-entry is a relationship it starts, an
// in-entry one it ends; a self-loop is on both lists, so counted on both
// sides, as add counts it).
//
// Not thread-safe; owned by one store.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "vyn/graph/storage/symbols.h"

namespace vyn {

class TypeEndLabels {
 public:
  // Which end of a relationship.
  enum Side : std::uint8_t { kStart = 0, kEnd = 1 };

  // A relationship of `type` whose start carries `start_bits` and whose end
  // carries `end_bits` comes (add) or goes (remove). std::bad_alloc on the first
  // relationship of a type leaves the counts as they were.
  void add(SymbolId type, std::uint64_t start_bits, std::uint64_t end_bits) {
    Counts& c = counts_of(type);
    ++c.live;
    count_bits(c.by_bit[kStart], start_bits, true);
    count_bits(c.by_bit[kEnd], end_bits, true);
  }
  void remove(SymbolId type, std::uint64_t start_bits, std::uint64_t end_bits) {
    Counts* found = find(type);
    if (found == nullptr) return;  // a relationship placed while add failed
    Counts& c = *found;
    --c.live;
    count_bits(c.by_bit[kStart], start_bits, false);
    count_bits(c.by_bit[kEnd], end_bits, false);
  }

  // The node at `side` of `n` live relationships of `type` gained
  // (`gained`) or lost the label bits `bits`.
  void relabel(SymbolId type, Side side, std::uint64_t bits, bool gained, std::uint64_t n = 1) {
    if (Counts* c = find(type)) count_bits(c->by_bit[side], bits, gained, n);
  }

  // Whether every live relationship of `type` has the label bit `bit` (one
  // bit, else false) on its node at `side`; true where the type has none.
  bool all(SymbolId type, Side side, std::uint64_t bit) const {
    if (bit == 0) return false;
    if (type >= counts_.size() || !counts_[type]) return true;
    const Counts& c = *counts_[type];
    return c.by_bit[side][static_cast<std::size_t>(std::countr_zero(bit))] == c.live;
  }
  // How many live relationships of `type` have the label bit `bit` (one
  // bit) on their node at `side`; with `bit` 0, how many there are.
  std::uint64_t count(SymbolId type, Side side, std::uint64_t bit) const {
    if (type >= counts_.size() || !counts_[type]) return 0;
    const Counts& c = *counts_[type];
    return bit == 0 ? c.live : c.by_bit[side][static_cast<std::size_t>(std::countr_zero(bit))];
  }

 private:
  struct Counts {
    std::uint64_t live = 0;
    std::array<std::array<std::uint64_t, 64>, 2> by_bit{};
  };

  Counts* find(SymbolId type) { return type < counts_.size() ? counts_[type].get() : nullptr; }
  Counts& counts_of(SymbolId type) {
    if (type >= counts_.size()) counts_.resize(static_cast<std::size_t>(type) + 1);
    if (!counts_[type]) counts_[type] = std::make_unique<Counts>();
    return *counts_[type];
  }
  static void count_bits(std::array<std::uint64_t, 64>& by_bit, std::uint64_t bits, bool up, std::uint64_t n = 1) {
    for (; bits != 0; bits &= bits - 1) {
      std::uint64_t& count = by_bit[static_cast<std::size_t>(std::countr_zero(bits))];
      count = up ? count + n : count - n;
    }
  }

  std::vector<std::unique_ptr<Counts>> counts_;  // by type symbol
};

}  // namespace vyn
