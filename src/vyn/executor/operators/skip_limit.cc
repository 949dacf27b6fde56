/*
 * Turns an evaluated SKIP or LIMIT value into a row count or the clause's error, which SkipLimit
 * memoizes per clause.
 */
#include "vyn/executor/operators/skip_limit.h"

#include <cstdint>
#include <format>

namespace vyn::ops {

QueryResultOr<std::optional<std::size_t>> row_count(const Value& v, std::string_view clause) {
  const bool skip = clause == "SKIP";
  // Null sets no bound: window() leaves that end as it was, and rows_wanted() gives no count.
  if (v.is_null()) return std::optional<std::size_t>();
  if (v.is_int()) {
    const std::int64_t n = v.as_int();
    if (n < 0) {
      return std::unexpected(QueryError::invalid_argument(
          skip ? std::format("SKIP: Cannot skip a negative number of rows: {}", n)
               : std::format("LIMIT: Cannot limit to a negative number of rows: {}", n)));
    }
    // n is not negative here; cast unchecked, -1 would become a huge count.
    return std::optional<std::size_t>(static_cast<std::size_t>(n));
  }
  if (v.is_float()) {
    return std::unexpected(
        QueryError::invalid_argument(std::format("Syntax error: {} requires an integer value, got float", clause)));
  }
  return std::unexpected(QueryError::invalid_argument(std::format("{}: Expected integer, got {}", clause, v.type_name())));
}

}  // namespace vyn::ops
