/*
 * Checks that the clock keeps one instant until it is reset, can be set by hand, and is held per
 * thread.
 */
#include "vyn/executor/functions/temporal/statement_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace vyn {
namespace {

TEST(StatementClock, FixedUntilReset) {
  reset_statement_clock();
  const UtcInstant first = cached_utc_now();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(cached_utc_now(), first);
  reset_statement_clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const UtcInstant second = cached_utc_now();
  // Nanos decide only when the seconds are equal, as they usually are for reads a few milliseconds
  // apart.
  EXPECT_TRUE(second.seconds > first.seconds || (second.seconds == first.seconds && second.nanos > first.nanos));
}

TEST(StatementClock, FixedInstant) {
  fix_statement_clock(UtcInstant{-1, 500});
  EXPECT_EQ(cached_utc_now(), (UtcInstant{-1, 500}));
  reset_statement_clock();
}

TEST(StatementClock, ThreadsHaveTheirOwnCell) {
  fix_statement_clock(UtcInstant{1000, 0});
  UtcInstant other{};
  std::thread t([&] {
    fix_statement_clock(UtcInstant{2000, 0});
    // If the cell were shared, this would also drop the instant 1000 fixed by the main thread.
    reset_statement_clock();
    other = cached_utc_now();
  });
  t.join();
  EXPECT_EQ(cached_utc_now(), (UtcInstant{1000, 0}));
  EXPECT_GT(other.seconds, 1'000'000'000);
  reset_statement_clock();
}

}  // namespace
}  // namespace vyn
