// Numeric helpers shared by the evaluator, the functions and the conversions:
// float-to-integer conversion without undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vyn {

// NaN gives 0; values beyond the int64 range saturate to its ends; others
// truncate toward zero. Never a plain cast (out-of-range casts are UB).
inline std::int64_t saturating_float_to_int(double f) noexcept {
  if (std::isnan(f)) return 0;
  // 2^63 is exactly representable; every double below it converts safely.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (f >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (f < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);  // in range: truncation toward zero
}

// The integer a float truncates to, or nothing when NaN, infinite or out of
// the int64 range.
inline std::optional<std::int64_t> checked_float_to_int(double f) noexcept {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(f) || f >= kTwo63 || f < -kTwo63) return std::nullopt;
  return static_cast<std::int64_t>(f);
}

}  // namespace vyn
