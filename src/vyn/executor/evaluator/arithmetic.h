// The arithmetic operators of the query language (+ - * / % ^) over two
// evaluated, non-null values, including the temporal arithmetic: a duration
// applied to a date, time or date-time, the difference of two temporal
// values, and the scaling of durations.
//
// Who: the evaluator's binary operators (and functions that need the same
// arithmetic). Operands are taken over; results are fresh values.
//
// Integer arithmetic wraps around in two's complement without an error
// (computed through unsigned arithmetic, never signed overflow); the two
// cases without a 64-bit result are defined: INT64_MIN / -1 is INT64_MIN and
// INT64_MIN % -1 is 0. An Integer zero divisor gives Null. Addition of kinds
// without a sum gives Null; the other operators raise a Type error.
//
// Temporal results that would leave the calendar range raise an
// InvalidArgument error rather than wrapping: sub-day amounts are computed in
// 128-bit nanoseconds.
#pragma once

#include <cstdint>
#include <optional>

#include "vyn/result/error.h"
#include "vyn/result/temporal.h"
#include "vyn/result/value.h"

namespace vyn {

// The operators over operands the caller keeps; + takes its left operand
// (a String or List it holds alone grows in place).
QueryResultOr<Value> add_values(Value left, const Value& right);
QueryResultOr<Value> subtract_values(const Value& left, const Value& right);
QueryResultOr<Value> multiply_values(const Value& left, const Value& right);
QueryResultOr<Value> divide_values(const Value& left, const Value& right);
QueryResultOr<Value> modulo_values(const Value& left, const Value& right);
QueryResultOr<Value> power_values(const Value& left, const Value& right);

// Wrapping integer operations.
inline std::int64_t wrapping_add(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapping_neg(std::int64_t a) noexcept {
  return static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(a));
}
// Truncating division and remainder; REQUIRES b != 0. INT64_MIN / -1 is
// INT64_MIN and INT64_MIN % -1 is 0.
inline std::int64_t wrapping_div(std::int64_t a, std::int64_t b) noexcept {
  if (b == -1) return wrapping_neg(a);
  return a / b;
}
inline std::int64_t wrapping_rem(std::int64_t a, std::int64_t b) noexcept {
  if (b == -1) return 0;
  return a % b;
}

// Division and remainder by an Integer divisor fixed ahead (a constant of
// an expression) through multiplications instead of a slow divide, after
// Lemire, Kaser and Kurz ("Faster remainder by direct computation"): exact
// for a dividend and divisor of magnitude below 2^32. The results are
// wrapping_div's and wrapping_rem's (truncating toward zero, the remainder
// taking the dividend's sign).
class FixedDivisor {
 public:
  // Made for a divisor of magnitude 2 .. 2^32 - 1 (others: use the divide).
  static std::optional<FixedDivisor> of(std::int64_t d) noexcept {
    const std::uint64_t m = magnitude(d);
    if (m < 2 || m >> 32 != 0) return std::nullopt;
    return FixedDivisor(m, d < 0);
  }
  // a / d into `out` where |a| < 2^32; false otherwise.
  bool div(std::int64_t a, std::int64_t& out) const noexcept {
    const std::uint64_t n = magnitude(a);
    if (n >> 32 != 0) return false;
    const auto q = static_cast<std::int64_t>((static_cast<unsigned __int128>(magic_) * n) >> 64);
    out = (a < 0) != negative_ ? -q : q;
    return true;
  }
  // a % d into `out` where |a| < 2^32; false otherwise.
  bool rem(std::int64_t a, std::int64_t& out) const noexcept {
    const std::uint64_t n = magnitude(a);
    if (n >> 32 != 0) return false;
    const std::uint64_t low = magic_ * n;
    const auto r = static_cast<std::int64_t>((static_cast<unsigned __int128>(low) * divisor_) >> 64);
    out = a < 0 ? -r : r;
    return true;
  }

 private:
  FixedDivisor(std::uint64_t m, bool negative) noexcept
      : magic_(~std::uint64_t{0} / m + 1), divisor_(m), negative_(negative) {}
  static std::uint64_t magnitude(std::int64_t v) noexcept {
    return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  }
  std::uint64_t magic_;    // ceil(2^64 / |d|)
  std::uint64_t divisor_;  // |d|
  bool negative_;
};

// -d: months and days negated (wrapping), the sub-day part negated as one
// total and normalised.
DurationValue negate_duration(const DurationValue& d) noexcept;

}  // namespace vyn
