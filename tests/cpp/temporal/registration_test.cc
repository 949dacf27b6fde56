/*
 * Checks that the registry finds the temporal functions by name and that calls made through it
 * give the expected results and errors. One test only looks names up; the other pins the statement
 * clock, calls by name and resets the clock.
 */
#include <gtest/gtest.h>

#include "temporal_test_util.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

using namespace vyn::temporal::testing;

TEST(TemporalRegistration, EveryNameReachesItsFunction) {
  const FunctionRegistry registry;
  for (const char* name :
       {"date", "time", "localtime", "datetime", "datetime.fromepoch", "datetime.fromepochmillis", "localdatetime",
        "duration", "inseconds", "inmonths", "indays", "duration.inseconds", "duration.inmonths", "duration.indays",
        "duration.between", "truncate", "date.truncate", "datetime.truncate", "localdatetime.truncate",
        "time.truncate", "localtime.truncate", "date.transaction", "date.statement", "date.realtime",
        "time.transaction", "time.statement", "time.realtime", "localtime.transaction", "localtime.statement",
        "localtime.realtime", "datetime.transaction", "datetime.statement", "datetime.realtime",
        "localdatetime.transaction", "localdatetime.statement", "localdatetime.realtime"}) {
    // A failed check does not stop the loop, so one run reports each missing name.
    EXPECT_NE(registry.lookup(name), nullptr) << name;
  }
  // The short and the prefixed names must share one function, which is why an error from "indays"
  // below carries the name duration.inDays.
  EXPECT_EQ(registry.lookup("inseconds"), registry.lookup("duration.inseconds"));
  EXPECT_EQ(registry.lookup("inmonths"), registry.lookup("duration.inmonths"));
  EXPECT_EQ(registry.lookup("indays"), registry.lookup("duration.indays"));
}

TEST(TemporalRegistration, CallsThroughTheRegistry) {
  const FunctionRegistry registry;
  fix_statement_clock(UtcInstant{1705314030, 0});
  // Mixed case reaches the same function as the lowercase names above; 1705314030 is 10:20:30Z on
  // that day.
  EXPECT_EQ(show(registry.call("Date.Statement", {})), "2024-01-15");
  EXPECT_EQ(show(registry.call("duration.inseconds", {Value(), Value()})), "null");
  EXPECT_EQ(show(registry.call("inSeconds", {num(1), num(2)})),
            "error: Invalid argument: Cannot compute duration from INTEGER");
  EXPECT_EQ(show(registry.call("indays", {num(1)})),
            "error: Invalid argument: duration.inDays() requires 2 arguments");
  reset_statement_clock();
}

}  // namespace
}  // namespace vyn::temporal
