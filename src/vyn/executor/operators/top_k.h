// TopK: ORDER BY ... LIMIT over the rows a projection makes and holds: only
// the rows that can still be among the first k (SKIP + LIMIT) of the stable
// sort are kept. The holder adds its rows and, once due(), keeps the rows
// prune() names: the first k of the sort, in their input order. prune()
// remembers the sort keys of the one among them that sorts last; from then
// on a row whose sort keys are direct reads of store records and that sorts
// at or after it cannot be among the first k, and behind_last_kept() tells
// it before the row is made.
//
// Who: the projection (projection/projection.h), for a plain projection
// with ORDER BY and LIMIT and without DISTINCT (rule TopK), while every sort
// key it makes is consistently_ordered.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/entity_row.h"
#include "vyn/result/value.h"

namespace vyn::ops {

// True for sort keys among which total_cmp is a strict weak order (Null,
// Boolean, Float, String, and Integers that doubles hold exactly), where a
// top-k selection gives the first rows of the stable sort.
bool consistently_ordered(const Value& key);

// The positions, ascending, of the k of n rows that come first when
// `compare(a, b)` (negative: a first) orders them and ties go by position;
// and the index among them of the one that comes last. REQUIRES: 0 < k < n.
template <class Compare>
std::pair<std::vector<std::uint32_t>, std::size_t> first_positions(std::size_t n, std::size_t k, Compare&& compare) {
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  // Keys first, arrival second: a strict total order whose first k are the
  // first k of the stable sort.
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    const int c = compare(a, b);
    return c != 0 ? c < 0 : a < b;
  };
  std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k - 1), order.end(), before);
  const std::uint32_t last = order[k - 1];
  order.resize(k);
  std::sort(order.begin(), order.end());  // arrival order among the kept
  const auto at = static_cast<std::size_t>(std::ranges::find(order, last) - order.begin());
  return {std::move(order), at};
}

class TopK {
 public:
  // `projection` is the caller's, which outlives it; `stored_sort_keys`:
  // stored Integers and Strings are compared without building them (rule
  // StoredSortKeys).
  TopK(std::size_t k, const ast::Projection& projection, bool stored_sort_keys)
      : k_(k), projection_(projection), stored_sort_keys_(stored_sort_keys) {}

  // Whether `held` rows are to be pruned (`all`: down to k, the input ended).
  bool due(std::size_t held, bool all) const {
    return all ? held > k_ : held >= std::max<std::size_t>(2 * k_, k_ + kSlack);
  }

  // The positions, ascending, of the rows to keep of `n` held rows:
  // `compare(a, b)` orders two of them by their sort keys, `keys(i)` gives
  // the keys of held row i. REQUIRES: due(n, all).
  template <class Compare, class Keys>
  std::vector<std::uint32_t> prune(std::size_t n, Compare&& compare, Keys&& keys) {
    has_last_ = false;
    if (k_ == 0) return {};
    auto [kept, last] = first_positions(n, k_, compare);
    const std::span<const Value> last_keys = keys(kept[last]);
    last_keys_.assign(last_keys.begin(), last_keys.end());
    has_last_ = true;
    return std::move(kept);
  }

  // Once rows were pruned: true when the sort keys of the row with these
  // thin variables sort at or after those of the last row kept, so that it
  // cannot be among the first k (a later row that ties sorts after it).
  // Only where every key is a direct entity read, or names an item that is
  // one (the same value the row would hold), and no item can fail (each a variable or a direct entity
  // read): the row may then be dropped before its items are evaluated.
  bool behind_last_kept(const EntityRow* entities);

 private:
  static constexpr std::size_t kSlack = 1024;

  // Whether the keys and items of rows with these thin variables qualify
  // for behind_last_kept (the plan is the same for every row of a stream),
  // and the record slot and key each sort key reads.
  bool plans_probe(const EntityRow& entities);

  struct KeyRead {
    std::uint32_t slot = 0;
    std::optional<SymbolId> key;  // none: no record holds the key (Null)
  };

  std::size_t k_;
  const ast::Projection& projection_;
  bool stored_sort_keys_;
  ValueList last_keys_;  // of the last row kept by the latest pruning
  bool has_last_ = false, probe_checked_ = false, probe_ok_ = false;
  std::vector<KeyRead> key_reads_;  // by ORDER BY key
};

}  // namespace vyn::ops
