// NodeTally: how many matches went through each node one variable of an
// entity row held, in the order the nodes first came. Who: MatchOp, for a
// grouping by that node that only counts (CountsPerNode).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vyn/executor/entity_row.h"

namespace vyn::ops {

class NodeTally {
 public:
  // One more match, through the node `row` holds in `slot`.
  void add(const EntityRow& row, std::size_t slot) {
    const RecordProperties* node = row.slots[slot];
    if (node == nullptr) {
      // No node there (never in a match): its own entry all the same.
      if (unbound_++ == 0) nodes_.emplace_back();
      return;
    }
    if (2 * (nodes_.size() + 1) > cells_.size()) grow();
    Cell& cell = find(cells_, node);
    if (cell.node == nullptr) {
      cell.node = node;
      nodes_.push_back({row.slots[slot], row.id_at[slot], row.labels_at[slot], row.relationship_at[slot]});
    }
    ++cell.count;
  }

  // Puts each node into `slot` of `row` in turn, in the order they first
  // came, and calls `take(count)` (a QueryResultOr<void>) with the number
  // of its matches; the first error ends it. The tally is empty afterwards.
  template <class Take>
  QueryResultOr<void> drain(EntityRow& row, std::size_t slot, Take&& take) {
    const std::vector<EntityRow::Held> nodes = std::exchange(nodes_, {});
    std::vector<Cell> cells = std::exchange(cells_, {});
    const std::uint64_t unbound = std::exchange(unbound_, 0);
    for (const EntityRow::Held& held : nodes) {
      row.slots[slot] = held.properties;
      row.id_at[slot] = held.id;
      row.labels_at[slot] = held.labels;
      row.relationship_at[slot] = held.relationship;
      const std::uint64_t n = held.properties == nullptr ? unbound : find(cells, held.properties).count;
      if (auto r = take(n); !r) return r;
    }
    return {};
  }

 private:
  // A table cell: a node's record and its count of matches; empty while
  // `node` is null. Half the cells at most are taken.
  struct Cell {
    const RecordProperties* node = nullptr;
    std::uint64_t count = 0;
  };

  // The cell of `node` in `cells`, or the empty cell where it goes.
  static Cell& find(std::vector<Cell>& cells, const RecordProperties* node) {
    const std::size_t mask = cells.size() - 1;
    const auto bits = reinterpret_cast<std::uintptr_t>(node) >> 3;
    for (std::size_t at = static_cast<std::size_t>(bits * 0x9E3779B97F4A7C15ull >> 16) & mask;; at = (at + 1) & mask) {
      if (cells[at].node == node || cells[at].node == nullptr) return cells[at];
    }
  }
  void grow() {
    std::vector<Cell> cells(std::max<std::size_t>(64, 2 * cells_.size()));
    for (const Cell& c : cells_) {
      if (c.node != nullptr) find(cells, c.node) = c;
    }
    cells_ = std::move(cells);
  }

  std::vector<EntityRow::Held> nodes_;  // by first coming
  std::vector<Cell> cells_;             // open addressing, a power of two of them
  std::uint64_t unbound_ = 0;           // matches without a node in the slot
};

}  // namespace vyn::ops
