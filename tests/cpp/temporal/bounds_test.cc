// Every temporal function at the edges of the calendar and of 64-bit
// integers: results or clean errors, never undefined behaviour (the sanitizer
// build runs these).
#include <gtest/gtest.h>

#include "temporal_test_util.h"
#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

using namespace vyn::temporal::testing;

// Turns an error into Null, so a failed construction can still be passed on. Where the value
// matters, the test asserts that it is not Null.
Value v(QueryResultOr<Value> r) { return r ? *r : Value(); }

TEST(TemporalBounds, ExtremeComponentsGiveResultsOrErrors) {
  fix_statement_clock(UtcInstant{1705314030, 0});
  const Value max_date = v(date({str("+262142-12-31")}));
  const Value min_date = v(date({str("-262143-01-01")}));
  const Value max_ldt = v(localdatetime({str("+262142-12-31T23:59:59.999999999")}));
  const Value min_ldt = v(localdatetime({str("-262143-01-01T00:00")}));
  ASSERT_FALSE(max_date.is_null());
  ASSERT_FALSE(min_ldt.is_null());
  // The instant is the local time minus the offset. An offset of -23:59 therefore moves the last
  // local time almost a day past the calendar's end, and +23:59 moves the first one before its
  // start.
  const Value max_dt = v(datetime({map({{"datetime", max_ldt}, {"timezone", str("-23:59")}})}));
  const Value min_dt = v(datetime({map({{"datetime", min_ldt}, {"timezone", str("+23:59")}})}));
  EXPECT_TRUE(max_dt.is_null());  // out of range: an error, not a value
  // INT64_MIN cannot be negated in 64 bits, while INT64_MIN + 1 is the lowest value that can, so
  // both are tried.
  for (std::int64_t n : {INT64_MIN, INT64_MIN + 1, std::int64_t{-1}, std::int64_t{0}, INT64_MAX}) {
    const Value x = num(n);
    for (const char* key : {"year", "month", "day", "week", "dayOfWeek", "ordinalDay", "quarter", "dayOfQuarter",
                            "hour", "minute", "second", "millisecond", "microsecond", "nanosecond"}) {
      const Value m = map({{key, x}});
      const Value with_base = map({{"date", max_date}, {key, x}});
      const Value with_time = map({{"datetime", max_ldt}, {key, x}, {"timezone", str("Europe/Berlin")}});
      // Each function sees the extreme component alone, on top of a date, and on top of a
      // date-time with a named zone. Results are discarded, as the calls only have to return.
      for (TemporalFunction fn : {date, localdatetime, time, localtime, datetime}) {
        (void)fn({m});
        (void)fn({with_base});
        (void)fn({with_time});
      }
      (void)truncate({str("week"), min_date, m});
      (void)truncate({str("weekyear"), max_date, m});
      (void)datetime_truncate({str("day"), max_ldt, m});
      (void)localdatetime_truncate({str("hour"), max_ldt, m});
      // The floating variant goes beyond 64-bit integers: INT64_MAX times 1e10 is about 9.2e28.
      for (const char* unit : {"years", "months", "weeks", "days", "hours", "minutes", "seconds", "milliseconds",
                               "microseconds", "nanoseconds"}) {
        (void)duration({map({{unit, x}})});
        (void)duration({map({{unit, Value::floating(static_cast<double>(n) * 1e10)}})});
      }
    }
    (void)datetime_fromepoch({x});
    (void)datetime_fromepoch({x, x});
    (void)datetime_fromepochmillis({x});
  }
  // Covers both argument orders and each value against itself, so spans are negative, zero and
  // positive.
  for (const Value& a : {max_date, min_date, max_ldt, min_ldt, min_dt}) {
    for (const Value& b : {max_date, min_date, max_ldt, min_ldt, min_dt}) {
      for (TemporalFunction fn : {duration_between, duration_in_months, duration_in_days, duration_in_seconds})
        (void)fn({a, b});
    }
  }
  // Every text goes to all four parsers, including those it was not written for.
  for (const char* text : {"+9223372036854775807-12-31", "-9223372036854775807-01-01", "+999999999-12-31",
                           "-999999999-01-01T23:59:59.999999999", "+262142-12-31T23:59:59-23:59",
                           "-262143-01-01T00:00:00+23:59", "+262142-12-31T23:59:59[Pacific/Kiritimati]",
                           "-262143-01-01T00:00:00[America/Adak]", "P9223372036854775807Y9223372036854775807M",
                           "PT-9223372036854775808H-9223372036854775808M-9223372036854775808.999S"}) {
    (void)date({str(text)});
    (void)localdatetime({str(text)});
    (void)datetime({str(text)});
    (void)duration({str(text)});
  }
  reset_statement_clock();
}

TEST(TemporalBounds, SpansBetweenTheCalendarsEnds) {
  const Value first = v(localdatetime({str("-262143-01-01T00:00")}));
  const Value last = v(localdatetime({str("+262142-12-31T23:59:59.999999999")}));
  auto r = duration_in_seconds({first, last});
  ASSERT_TRUE(r);
  // The first value is on a whole second and the last ends in .999999999, so that fraction must
  // survive the very long span.
  EXPECT_EQ(r->as_duration().nanos, 999'999'999);
  auto e = duration_between({v(date({str("-999999999-01-01")})), v(date({str("+999999999-12-31")}))});
  ASSERT_TRUE(e);
  // The years differ by 1,999,999,998, which is 23,999,999,976 months, and January to December
  // adds 11. The total does not fit in 32 bits.
  EXPECT_EQ(e->as_duration().months, 23'999'999'987);
}

}  // namespace
}  // namespace vyn::temporal
