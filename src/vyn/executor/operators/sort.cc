#include "vyn/executor/operators/sort.h"

#include <format>

#include "vyn/result/sort.h"

namespace vyn::ops {

std::string sort_key_name(std::size_t i) { return std::format("__sort_{}__", i); }

int compare_keys(std::span<const Value> a, std::span<const Value> b, const std::vector<ast::OrderItem>& order_by) {
  for (std::size_t i = 0; i < order_by.size(); ++i) {
    static const Value kNull;
    const Value& ka = i < a.size() ? a[i] : kNull;
    const Value& kb = i < b.size() ? b[i] : kNull;
    const auto c = total_cmp(ka, kb);
    if (c == 0) continue;
    const int sign = c < 0 ? -1 : 1;
    return order_by[i].direction == ast::SortDirection::Descending ? -sign : sign;
  }
  return 0;
}

void sort_rows(std::vector<ProjectedRow>& rows, const std::vector<ast::OrderItem>& order_by, bool in_place) {
  // An interrupted query leaves the order undone: the comparator then calls
  // everything equal and the sort runs out at once (the caller fails).
  bool stopped = false;
  auto cmp = [&](const ProjectedRow& a, const ProjectedRow& b) -> int {
    if (stopped || (stopped = !runtime::keep_going())) return 0;
    return compare_keys(a.keys, b.keys, order_by);
  };
  if (!in_place) {
    stable_sort_by(rows, cmp);
    return;
  }
  // The rows move along the sorted order's cycles: no second array of rows.
  std::vector<std::uint32_t> order = stable_sorted_positions(rows, cmp);
  apply_permutation(rows, order);
}

std::vector<std::uint32_t> sorted_held_rows(const HeldRows& rows, const std::vector<ast::OrderItem>& order_by) {
  bool stopped = false;
  return stable_sorted_positions_by(rows.size(), [&](std::uint32_t a, std::uint32_t b) -> int {
    if (stopped || (stopped = !runtime::keep_going())) return 0;
    return compare_keys(rows.keys(a), rows.keys(b), order_by);
  });
}

void keep_rows(std::vector<ProjectedRow>& rows, std::span<const std::uint32_t> positions) {
  std::vector<ProjectedRow> kept;
  kept.reserve(positions.size());
  for (std::uint32_t i : positions) kept.push_back(std::move(rows[i]));
  rows = std::move(kept);
}

}  // namespace vyn::ops
