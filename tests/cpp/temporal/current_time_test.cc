/*
 * Pins or releases the statement clock, then compares the text of current-time calls with it. The
 * first test looks functions up by kind and suffix and covers argument handling; the second lets
 * real time pass between calls. Both reset the clock at the end, because the held instant outlives
 * a test body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "temporal_test_util.h"
#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

using namespace vyn::temporal::testing;

TEST(CurrentTime, AllFifteenAnswerWithTheStatementInstant) {
  fix_statement_clock(UtcInstant{1705314030, 500'000'000});  // 2024-01-15T10:20:30.5Z
  const std::pair<const char*, const char*> expected[] = {
      {"date", "2024-01-15"},
      {"time", "10:20:30.5Z"},
      {"localtime", "10:20:30.5"},
      {"datetime", "2024-01-15T10:20:30.5Z"},
      {"localdatetime", "2024-01-15T10:20:30.5"},
  };
  for (const auto& [kind, want] : expected) {
    for (const char* when : {"transaction", "statement", "realtime"}) {
      const std::string name = std::string(kind) + "." + when;
      TemporalFunction fn = current_time_function(name);
      ASSERT_NE(fn, nullptr) << name;
      EXPECT_EQ(call(fn, {}), want) << name;
      // One null yields null, while one number or two nulls are refused, so null passes through
      // only as a single argument.
      EXPECT_EQ(call(fn, {Value()}), "null") << name;
      EXPECT_EQ(call(fn, {num(1)}), "error: Invalid argument: " + name + "() takes no arguments");
      EXPECT_EQ(call(fn, {Value(), Value()}), "error: Invalid argument: " + name + "() takes no arguments");
    }
  }
  EXPECT_EQ(current_time_function("date.now"), nullptr);
  reset_statement_clock();
}

// Within one statement every reading of "now" is the same instant, however
// much time passes; the next statement reads the clock again.
TEST(CurrentTime, OneInstantPerStatement) {
  // A failed assertion in the test above returns before its reset, so a fixed instant could still
  // be held here.
  reset_statement_clock();
  const std::string first = call(datetime, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_EQ(call(current_time_function("datetime.realtime"), {}), first);
  EXPECT_EQ(call(datetime, {}), first);
  const std::string today = call(date, {});
  // Holds even if midnight passes between the calls, since both texts come from one instant.
  EXPECT_TRUE(first.starts_with(today)) << first << " " << today;
  reset_statement_clock();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_NE(call(datetime, {}), first);
  reset_statement_clock();
}

}  // namespace
}  // namespace vyn::temporal
