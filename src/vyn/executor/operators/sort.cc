/*
 * Orders rows by their evaluated keys and cuts held rows down to the positions a top-k prune
 * keeps.
 */
#include "vyn/executor/operators/sort.h"

#include <format>

#include "vyn/result/sort.h"

namespace vyn::ops {

std::string sort_key_name(std::size_t i) { return std::format("__sort_{}__", i); }

int compare_keys(std::span<const Value> a, std::span<const Value> b, const std::vector<ast::OrderItem>& order_by,
                 std::size_t& visited) {
  for (std::size_t i = 0; i < order_by.size(); ++i) {
    static const Value kNull;
    const Value& ka = i < a.size() ? a[i] : kNull;
    const Value& kb = i < b.size() ? b[i] : kNull;
    const auto c = total_cmp(ka, kb, visited);
    if (c == 0) continue;
    const int sign = c < 0 ? -1 : 1;
    // Keys (1, 5) and (1, 3), second descending: the first ties, the second gives sign 1, returned
    // as -1, so a goes first.
    return order_by[i].direction == ast::SortDirection::Descending ? -sign : sign;
  }
  return 0;
}

void keep_rows(std::vector<ProjectedRow>& rows, std::span<const std::uint32_t> positions) {
  std::vector<ProjectedRow> kept;
  kept.reserve(positions.size());
  // Rows are moved from, so no position may repeat; ascending positions preserve arrival order for
  // ties.
  for (std::uint32_t i : positions) kept.push_back(std::move(rows[i]));
  rows = std::move(kept);
}

}  // namespace vyn::ops
