/*
 * Checks the functions that cut a temporal value down to a named unit and can then set fields from
 * a map. Short builders parse literals into values, call() runs a function and prints its result
 * or error, and check() compares that text with the expected one. The general truncate() keeps the
 * kind of its input, while the variants for date, time, localtime, datetime and localdatetime
 * convert to their own kind. The later tables pin down the order of the argument checks and the
 * way a time zone is applied.
 */
#include <gtest/gtest.h>

#include "temporal_test_util.h"
#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

using namespace vyn::temporal::testing;

// A failed parse becomes Null instead of stopping the test. truncate() answers "null" for a Null
// value, so a mistyped literal shows up in a table as an unexpected "null".
Value v(QueryResultOr<Value> r) { return r ? *r : Value(); }
Value d(const char* s) { return v(date({str(s)})); }
Value t(const char* s) { return v(time({str(s)})); }
Value lt(const char* s) { return v(localtime({str(s)})); }
Value dt(const char* s) { return v(datetime({str(s)})); }
Value ldt(const char* s) { return v(localdatetime({str(s)})); }

// The result is an owned string because call() returns a temporary; the expected text points at a
// literal, which lives as long as the program.
struct Case {
  std::string got;
  const char* want;
};

// The braced list is built first, so the calls have already run when this loop starts. Comparing a
// std::string with a const char* compares the text, and a failed case does not stop the ones after
// it.
void check(std::initializer_list<Case> cases) {
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "case " << i++;
}

// A date past the ordinary range, such as one in year 300000, is refused rather than cut, and the
// message still calls its kind DATE.
TEST(Truncate, DateUnits) {
  // Weeks start on Monday, so Thursday 2024-08-15 gives the 12th. 2021-01-01 still belongs to ISO
  // year 2020, which began on 2019-12-30. Decades are cut toward zero: year -15 becomes -10, not
  // -20. Map fields apply after the cut, so month gives August 1 and day 15 then moves it to the
  // 15th. Capitals in a unit do not matter, but errors repeat the caller's spelling. A datetime
  // gives its local date: 23:30 at -02:00 on August 31 is already September in UTC, yet the result
  // is August 1.
  check({
      {call(truncate, {str("quarter"), d("2024-08-15")}), "2024-07-01"},
      {call(truncate, {str("week"), d("2024-08-15")}), "2024-08-12"},
      {call(truncate, {str("weekyear"), d("2021-01-01")}), "2019-12-30"},
      {call(truncate, {str("millennium"), d("2024-08-15")}), "2000-01-01"},
      {call(truncate, {str("century"), d("2024-08-15")}), "2000-01-01"},
      {call(truncate, {str("decade"), d("2024-08-15")}), "2020-01-01"},
      {call(truncate, {str("decade"), d("-0015-06-01")}), "-0010-01-01"},
      {call(truncate, {str("YEAR"), d("2024-08-15")}), "2024-01-01"},
      {call(truncate, {str("Year"), d("2024-08-15")}), "2024-01-01"},
      {call(truncate, {str("month"), d("2024-08-15"), map({{"day", num(15)}})}), "2024-08-15"},
      {call(truncate, {str("Hour"), d("2024-08-15")}), "error: Invalid argument: Invalid truncate unit 'Hour' for date"},
      {call(date_truncate, {str("hour"), d("2024-08-15")}),
       "error: Invalid argument: Invalid truncate unit 'hour' for date"},
      {call(date_truncate, {str("month"), dt("2024-08-31T23:30:00-02:00")}), "2024-08-01"},
      {call(date_truncate, {str("day"), t("10:00")}),
       "error: Invalid argument: date.truncate() requires a temporal value, got TIME"},
      {call(truncate, {str("day"), d("+300000-01-01")}),
       "error: Invalid argument: truncate() requires a temporal value, got DATE"},
  });
}

TEST(Truncate, TimeUnitsAndKinds) {
  // A date unit such as day takes a local time back to midnight, and nanosecond is not a unit
  // although the value holds nanoseconds. For year with hour 3, the cut gives 2020-01-01T00:00 and
  // the map then sets the hour. Going to localtime drops the offset and leaves the clock reading
  // alone. Going from localtime to time has to add an offset: Z by default, or the map's timezone.
  check({
      {call(truncate, {str("millisecond"), lt("10:00:00.123456789")}), "10:00:00.123"},
      {call(truncate, {str("microsecond"), lt("10:00:00.123456789")}), "10:00:00.123456"},
      {call(truncate, {str("day"), lt("10:00:00.123456789")}), "00:00:00"},
      {call(truncate, {str("nanosecond"), lt("10:00")}),
       "error: Invalid argument: Invalid truncate unit 'nanosecond' for localtime"},
      {call(truncate, {str("hour"), t("10:30+05:00")}), "10:00:00+05:00"},
      {call(truncate, {str("hour"), ldt("2020-01-01T10:30")}), "2020-01-01T10:00:00"},
      {call(truncate, {str("year"), ldt("2020-05-01T10:30"), map({{"hour", num(3)}})}), "2020-01-01T03:00:00"},
      {call(localtime_truncate, {str("hour"), t("10:30+05:00")}), "10:00:00"},
      {call(time_truncate, {str("hour"), lt("10:30")}), "10:00:00Z"},
      {call(time_truncate, {str("hour"), lt("10:30"), map({{"timezone", str("+05:00")}})}), "10:00:00+05:00"},
      {call(time_truncate, {str("hour"), lt("10:30"), map({{"timezone", num(5)}})}),
       "error: Invalid argument: timezone must be a string"},
      {call(localdatetime_truncate, {str("month"), d("2020-05-20")}), "2020-05-01T00:00:00"},
  });
}

// Each truncation over each kind of value it takes or refuses.
TEST(Truncate, EveryFunctionOverEveryKind) {
  // A timezone entry supplies an offset to a local time in time_truncate(), but truncate() keeps a
  // time's own +01:00 even when the map says +03:00. The expected text depends on the result's
  // kind: a datetime leaves out zero seconds, as in "T10:00+02:00", while times and local
  // datetimes print them. 2020-05-17 is a Sunday, so its week starts on the 11th.
  check({
      {call(truncate, {str("minute"), lt("10:20:30.5")}), "10:20:00"},
      {call(truncate, {str("second"), lt("10:20:30.5")}), "10:20:30"},
      {call(truncate, {str("hour"), dt("2020-01-01T10:20+02:00")}), "2020-01-01T10:00+02:00"},
      {call(truncate, {str("hour"), t("10:20:30+01:00"), map({{"timezone", str("+03:00")}})}), "10:00:00+01:00"},
      {call(truncate, {str("day"), Value()}), "null"},
      {call(date_truncate, {str("month"), ldt("2020-05-17T10:20")}), "2020-05-01"},
      {call(time_truncate, {str("hour"), t("10:20:30+01:00")}), "10:00:00+01:00"},
      {call(time_truncate, {str("hour"), ldt("2020-05-17T10:20")}), "10:00:00Z"},
      {call(time_truncate, {str("hour"), dt("2020-05-17T10:20+02:00")}), "10:00:00+02:00"},
      {call(time_truncate, {str("hour"), lt("10:20"), map({{"timezone", str("+05:00")}})}), "10:00:00+05:00"},
      {call(time_truncate, {str("hour"), d("2020-05-17")}),
       "error: Invalid argument: time.truncate() requires a temporal value, got DATE"},
      {call(localtime_truncate, {str("minute"), lt("10:20:30")}), "10:20:00"},
      {call(localtime_truncate, {str("minute"), t("10:20:30+02:00")}), "10:20:00"},
      {call(localtime_truncate, {str("minute"), ldt("2020-05-17T10:20:30")}), "10:20:00"},
      {call(localtime_truncate, {str("minute"), dt("2020-05-17T10:20:30+02:00")}), "10:20:00"},
      {call(localtime_truncate, {str("minute"), d("2020-05-17")}),
       "error: Invalid argument: localtime.truncate() requires a temporal value, got DATE"},
      {call(datetime_truncate, {str("day"), num(1)}),
       "error: Invalid argument: datetime.truncate() requires a temporal value, got INTEGER"},
      {call(datetime_truncate, {str("hour"), ldt("2020-05-17T10:20"), map({{"timezone", str("+01:00")}})}),
       "2020-05-17T10:00+01:00"},
      {call(datetime_truncate, {str("month"), ldt("2020-05-17T10:20")}), "2020-05-01T00:00Z"},
      {call(datetime_truncate, {str("day"), d("2020-05-17")}), "2020-05-17T00:00Z"},
      {call(localdatetime_truncate, {str("day"), dt("2020-05-17T10:20+02:00")}), "2020-05-17T00:00:00"},
      {call(localdatetime_truncate, {str("day"), d("2020-05-17")}), "2020-05-17T00:00:00"},
      {call(localdatetime_truncate, {str("week"), ldt("2020-05-17T10:20")}), "2020-05-11T00:00:00"},
      {call(localdatetime_truncate, {str("day"), t("10:20")}),
       "error: Invalid argument: localdatetime.truncate() requires a temporal value, got TIME"},
  });
}

TEST(Truncate, ArgumentChecks) {
  // The order of the checks matters here. The unit's type is checked before the value, so two
  // Nulls give an error. A Null value then returns null before the unit's name is looked at, so
  // "bogus" raises no error. A Null third argument is not the same as a missing one and is
  // refused.
  check({
      {call(truncate, {Value(), Value()}), "error: Invalid argument: truncate() first argument must be a string unit"},
      {call(truncate, {str("bogus"), Value()}), "null"},
      {call(truncate, {str("day"), d("2020-01-01"), Value()}),
       "error: Invalid argument: truncate() third argument must be a map"},
      {call(truncate, {str("day")}),
       "error: Invalid argument: truncate() requires 2 or 3 arguments: unit, temporal value, and optional map"},
      {call(date_truncate, {num(1), Value()}), "error: Invalid argument: First argument must be a string unit"},
      {call(datetime_truncate, {str("day"), d("2020-01-01"), num(1)}),
       "error: Invalid argument: Third argument must be a map"},
      {call(localtime_truncate, {str("day")}), "error: Invalid argument: localtime.truncate() requires 2 or 3 arguments"},
      {call(truncate, {str("day"), Value::floating(1)}),
       "error: Invalid argument: truncate() requires a temporal value, got FLOAT"},
  });
}

// The unit is checked against the input's kind, not the result's: a date refuses hour here
// although the resulting datetime has hours.
TEST(Truncate, DateTimeZones) {
  // Without a timezone entry a datetime keeps the offset it came with; with one, the offset is
  // looked up for the cut local time. Berlin moves from +01:00 to +02:00 early on 2020-03-29, so
  // noon cut to the day shows +02:00 the first way and +01:00 the second. The lookup sees the cut
  // value: 02:30 on that day becomes 02:00, which the clocks skip, hence the error. On 2020-10-25
  // the reading 02:00 occurs twice, and the earlier one, at +02:00, is taken. A value without a
  // zone gets Z.
  check({
      {call(datetime_truncate, {str("day"), ldt("2020-01-01T10:00")}), "2020-01-01T00:00Z"},
      {call(datetime_truncate, {str("day"), ldt("2020-01-01T10:00"), map({{"timezone", str("Europe/Berlin")}})}),
       "2020-01-01T00:00+01:00[Europe/Berlin]"},
      {call(datetime_truncate, {str("day"), dt("2020-03-29T12:00:00[Europe/Berlin]")}),
       "2020-03-29T00:00+02:00[Europe/Berlin]"},
      {call(datetime_truncate,
            {str("day"), dt("2020-03-29T12:00:00[Europe/Berlin]"), map({{"timezone", str("Europe/Berlin")}})}),
       "2020-03-29T00:00+01:00[Europe/Berlin]"},
      {call(datetime_truncate, {str("hour"), ldt("2020-03-29T02:30"), map({{"timezone", str("Europe/Berlin")}})}),
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      {call(datetime_truncate, {str("hour"), ldt("2020-10-25T02:30"), map({{"timezone", str("Europe/Berlin")}})}),
       "2020-10-25T02:00+02:00[Europe/Berlin]"},
      {call(datetime_truncate, {str("day"), ldt("2020-01-01T10:00"), map({{"timezone", num(1)}})}),
       "error: Invalid argument: timezone must be a string"},
      {call(datetime_truncate, {str("day"), ldt("2020-01-01T10:00"), map({{"timezone", str("Mars/Base")}})}),
       "error: Invalid argument: Unknown timezone: Mars/Base"},
      {call(datetime_truncate, {str("day"), ldt("2020-01-01T10:00"), map({{"timezone", str("")}})}),
       "error: Invalid argument: Unknown timezone: "},
      {call(datetime_truncate, {str("day"), dt("2020-01-01T10:00:00[Europe/Berlin]"), map({{"timezone", str("Z")}})}),
       "2020-01-01T00:00Z"},
      {call(datetime_truncate, {str("hour"), d("2020-01-01")}),
       "error: Invalid argument: Invalid truncate unit 'hour' for date"},
      {call(datetime_truncate, {str("bogus"), ldt("2020-01-01T10:00")}),
       "error: Invalid argument: Invalid truncate unit 'bogus' for localdatetime"},
      {call(datetime_truncate, {str("bogus"), dt("2020-01-01T10:00Z")}),
       "error: Invalid argument: Invalid truncate unit 'bogus' for datetime"},
      {call(datetime_truncate, {str("month"), d("2020-05-20"), map({{"timezone", str("+05:00")}})}),
       "2020-05-01T00:00+05:00"},
  });
}

}  // namespace
}  // namespace vyn::temporal
