// FixedDivisor gives wrapping_div's and wrapping_rem's results wherever it
// serves, and declines the dividends and divisors it cannot serve exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vyn/executor/evaluator/arithmetic.h"

namespace vyn {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// One past the largest magnitude FixedDivisor takes, for divisors and dividends alike.
constexpr std::int64_t k32 = std::int64_t{1} << 32;

// Zero, 1 and -1 are refused along with anything from 2^32 up in magnitude, so the accepted range
// is 2 to 2^32 - 1 with either sign.
TEST(FixedDivisor, ServesOnlyDivisorsOfMagnitudeTwoToBelowTwoTo32) {
  for (std::int64_t d : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, k32, -k32, kMax, kMin}) {
    EXPECT_FALSE(FixedDivisor::of(d)) << d;
  }
  for (std::int64_t d : {std::int64_t{2}, std::int64_t{-2}, k32 - 1, 1 - k32}) EXPECT_TRUE(FixedDivisor::of(d)) << d;
}

TEST(FixedDivisor, AgreesWithTheDivideOverEdgesAndRandomOperands) {
  std::vector<std::int64_t> divisors = {2, 3, 5, 7, 10, 641, 65535, 65536, 65537, 2147483647, 2147483648, k32 - 1,
                                        1000000007};
  const std::size_t positive = divisors.size();
  // The count is saved first because push_back grows the vector; a loop bounded by size() would
  // keep chasing its own end.
  for (std::size_t i = 0; i < positive; ++i) divisors.push_back(-divisors[i]);
  std::vector<std::int64_t> dividends = {0, 1, -1, 2, -2, k32 - 1, 1 - k32, k32 - 2, k32, -k32, kMax, kMin,
                                         2147483647, -2147483648LL, 2147483648};
  // A fixed seed repeats the same engine sequence, so a failing pair can be reproduced.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> small(1 - k32, k32 - 1);
  for (int i = 0; i < 20000; ++i) dividends.push_back(small(rng));
  std::uniform_int_distribution<std::int64_t> magnitude(2, k32 - 1);
  // Signs alternate, and magnitudes start at 2 so that of() accepts every divisor here.
  for (int i = 0; i < 2000; ++i) divisors.push_back(i % 2 == 0 ? magnitude(rng) : -magnitude(rng));
  for (std::int64_t d : divisors) {
    const auto fixed = FixedDivisor::of(d);
    ASSERT_TRUE(fixed) << d;
    for (std::int64_t a : dividends) {
      std::int64_t q = 0, r = 0;
      // div and rem must agree on whether they serve a dividend: 2^32 - 1 is taken and 2^32
      // declined.
      const bool served = fixed->div(a, q);
      ASSERT_EQ(served, fixed->rem(a, r)) << a << " " << d;
      // Only dividends of magnitude below 2^32 are served.
      ASSERT_EQ(served, a > -k32 && a < k32) << a << " " << d;
      if (!served) continue;
      ASSERT_EQ(q, wrapping_div(a, d)) << a << " / " << d;
      ASSERT_EQ(r, wrapping_rem(a, d)) << a << " % " << d;
    }
  }
}

}  // namespace
}  // namespace vyn
