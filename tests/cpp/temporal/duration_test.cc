/*
 * Builds durations from text, from maps and from pairs of temporal values, and compares their four
 * stored fields as one string. Short helpers parse literals into values, fields() flattens a
 * result or its error, and check() compares the rows. Nanos count forward from the seconds, so a
 * negative fraction borrows a second: -1.5 seconds is -2 and 500000000. Whole seconds are not
 * carried up into days.
 */
#include <gtest/gtest.h>

#include <format>

#include "temporal_test_util.h"

namespace vyn::temporal {
namespace {

using namespace vyn::temporal::testing;

// An error becomes a null value here, so a mistyped literal in a row can show up as "null" rather
// than as its parse message.
Value v(QueryResultOr<Value> r) { return r ? *r : Value(); }
Value d(const char* s) { return v(date({str(s)})); }
Value t(const char* s) { return v(time({str(s)})); }
Value lt(const char* s) { return v(localtime({str(s)})); }
Value dt(const char* s) { return v(datetime({str(s)})); }
Value ldt(const char* s) { return v(localdatetime({str(s)})); }

// "months days seconds nanos", or the error text.
std::string fields(const QueryResultOr<Value>& r) {
  if (!r) return "error: " + r.error().to_string();
  if (r->is_null()) return "null";
  const DurationValue& x = r->as_duration();
  return std::format("{} {} {} {}", x.months, x.days, x.seconds, x.nanos);
}

struct Case {
  std::string got;
  const char* want;
};

// The calls in the rows have all run before the first comparison; the printed case number counts
// from 0.
void check(std::initializer_list<Case> cases) {
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "case " << i++;
}

TEST(Duration, Texts) {
  // Fractions spill into smaller units, with a month taken as 2629746 seconds: the half in P1.5M
  // is 1314873 seconds, or 15 days (1296000) and 18873 seconds. In the date-like form 2012 years
  // and 2 months make 24146 months. After the leading P, a time unit without T (P1H), a lowercase
  // unit or digits with no unit add nothing, so PT1H30 keeps just its hour. Oversized numbers stop
  // at the 64-bit maximum instead of wrapping.
  check({
      {fields(duration({str("P1Y2M3DT4H5M6.5S")})), "14 3 14706 500000000"},
      {fields(duration({str("P1.5M")})), "1 15 18873 0"},
      {fields(duration({str("PT-1.5S")})), "0 0 -2 500000000"},
      {fields(duration({str("P2012-02-02T14:37:21.545")})), "24146 2 52641 545000000"},
      {fields(duration({str("P-1M")})), "-1 0 0 0"},
      {fields(duration({str("P-1W")})), "0 -7 0 0"},
      {fields(duration({str("P-1Y")})), "-12 0 0 0"},
      {fields(duration({str("P-1D")})), "0 -1 0 0"},
      {fields(duration({str("P1M")})), "1 0 0 0"},
      {fields(duration({str("PT1M")})), "0 0 60 0"},
      {fields(duration({str("P1H")})), "0 0 0 0"},
      {fields(duration({str("P1W")})), "0 7 0 0"},
      {fields(duration({str("p1d")})), "error: Invalid argument: Duration string must start with 'P'"},
      {fields(duration({str("")})), "error: Invalid argument: Duration string must start with 'P'"},
      {fields(duration({str("P1d")})), "0 0 0 0"},
      {fields(duration({str("P5")})), "0 0 0 0"},
      {fields(duration({str("PT")})), "0 0 0 0"},
      {fields(duration({str("PT1H30")})), "0 0 3600 0"},
      {fields(duration({str("P99999999999999999999999Y")})), "9223372036854775807 0 0 0"},
      {fields(duration({str("PT99999999999999999999999H")})), "0 0 9223372036854775807 999999999"},
      {fields(duration({Value()})), "null"},
      {fields(duration({num(1)})), "error: Invalid argument: duration() requires a string or map"},
      {fields(duration({})), "error: Invalid argument: duration() takes 1 argument"},
  });
}

TEST(Duration, Maps) {
  // Entries add up across units: 1 week and 1.5 days give 8 days and 43200 seconds. A string
  // value, or a key in another case, adds nothing and raises no error.
  check({
      {fields(duration({map({{"months", Value::floating(1.5)}})})), "1 15 18873 0"},
      {fields(duration({map({{"weeks", num(1)}, {"days", Value::floating(1.5)}})})), "0 8 43200 0"},
      {fields(duration({map({{"hours", num(-1)}, {"minutes", num(30)}})})), "0 0 -1800 0"},
      {fields(duration({map({{"seconds", Value::floating(1.5)}, {"milliseconds", num(250)}})})), "0 0 1 750000000"},
      {fields(duration({map({{"days", str("3")}})})), "0 0 0 0"},
      {fields(duration({map({{"Days", num(3)}})})), "0 0 0 0"},
  });
}

// The sub-second sum is kept in 64 bits and normalised into whole seconds,
// not cut at 2^31 nanoseconds.
TEST(Duration, LargeSubSecondSumsNormaliseIntoSeconds) {
  // -5000001 microseconds is -5.000001 seconds, stored as -6 seconds plus 999999000 nanoseconds.
  check({
      {fields(duration({map({{"milliseconds", num(3000)}})})), "0 0 3 0"},
      {fields(duration({map({{"microseconds", num(-5'000'001)}})})), "0 0 -6 999999000"},
      {fields(duration({map({{"nanoseconds", num(86'400'000'000'000)}})})), "0 0 86400 0"},
  });
}

TEST(Duration, TextFormRoundTrips) {
  // The samples include mixed signs, negative fractions and 129600 seconds, which must come back
  // as seconds and not as a day and a half.
  const DurationValue samples[] = {
      {14, 3, 14706, 500'000'000}, {0, 0, 0, 0},        {-1, 0, 0, 0},          {0, 0, -2, 500'000'000},
      {0, 1, 0, 0},                {0, 0, 90, 0},        {0, 0, 129600, 500'000'000},
      {25, -3, -3661, 1},          {0, 0, 59, 999'999'999},
  };
  for (const DurationValue& x : samples) {
    const std::string text = x.to_string();
    auto back = duration({str(text.c_str())});
    // Stops here on a parse error, since back then holds no value to compare.
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->as_duration(), x) << text;
  }
}

TEST(DurationBetween, Spans) {
  // Months are counted on the dates first; days and time then cover the rest. From 2020-01-31 one
  // month is clamped to 02-29, and one more day reaches 03-01. January 15 12:00 to February 15
  // 06:00 is one month less 21600 seconds, while 47 hours make 1 day and 82800 seconds. A time
  // paired with an ordinary date takes that date. In the first extended row February 31 runs on to
  // March 2, hence -1 day.
  check({
      {fields(duration_between({d("2020-01-31"), d("2020-03-01")})), "1 1 0 0"},
      {fields(duration_between({d("2020-03-15"), d("2020-01-20")})), "-1 -26 0 0"},
      {fields(duration_between({ldt("2020-01-15T12:00"), ldt("2020-02-15T06:00")})), "1 0 -21600 0"},
      {fields(duration_between({ldt("2020-01-01T10:00"), ldt("2020-01-03T09:00")})), "0 1 82800 0"},
      {fields(duration_between({ldt("2020-01-03T09:00"), ldt("2020-01-01T10:00")})), "0 -1 -82800 0"},
      {fields(duration_between({ldt("2020-01-01T00:00:01"), ldt("2019-12-31T23:59:59.5")})), "0 0 -2 500000000"},
      {fields(duration_between({d("2020-01-01"), t("10:00")})), "0 0 36000 0"},
      {fields(duration_between({dt("2020-01-01T00:00+01:00"), dt("2020-01-01T00:00Z")})), "0 0 3600 0"},
      // Extended dates: the intermediate day is not clamped and runs on.
      {fields(duration_between({d("+300000-01-31"), d("+300000-03-01")})), "1 -1 0 0"},
      {fields(duration_between({d("2020-01-01"), ldt("+300000-01-01T10:00")})), "3575760 0 36000 0"},
      {fields(duration_between({Value(), num(1)})), "null"},
      {fields(duration_between({v(duration({str("P1D")})), d("2020-01-01")})),
       "error: Invalid argument: Cannot compute duration from DURATION"},
      {fields(duration_between({d("2020-01-01"), str("x")})), "error: Invalid argument: Cannot compute duration to STRING"},
      {fields(duration_between({d("+300000-01-01"), t("10:00")})),
       "error: Invalid argument: Cannot compute duration from DATE"},
      {fields(duration_between({d("2020-01-01")})), "error: Invalid argument: duration.between() requires 2 arguments"},
  });
}

// Spans of centuries keep their nanoseconds (a 64-bit nanosecond count
// covers only about 292 years).
TEST(DurationBetween, LongSpansKeepNanoseconds) {
  // Backwards, -15778454400.25 seconds is stored as -15778454401 plus 750000000 nanoseconds. In
  // the last row 400000 years give 4800000 months, and the one missing nanosecond becomes -1
  // second plus 999999999.
  check({
      {fields(duration_between({ldt("1500-01-01T00:00:00.25"), ldt("2000-01-01T00:00:00.5")})), "6000 0 0 250000000"},
      {fields(duration_in_seconds({ldt("1500-01-01T00:00:00.25"), ldt("2000-01-01T00:00:00.5")})),
       "0 0 15778454400 250000000"},
      {fields(duration_in_seconds({ldt("2000-01-01T00:00:00.5"), ldt("1500-01-01T00:00:00.25")})),
       "0 0 -15778454401 750000000"},
      {fields(duration_between({ldt("-200000-03-01T00:00:00.000000001"), ldt("+200000-03-01T00:00")})),
       "4800000 0 -1 999999999"},
  });
}

TEST(DurationMeasure, InMonthsDaysSeconds) {
  // Months and days count completed units: six hours short of a month is 0 here, where
  // duration_between gives 1 month and -21600 seconds. If one side is only a time, both are 0.
  // Seconds compare offset times as instants (08:00Z to 09:00Z is 3600) and do not wrap at
  // midnight, so 23:00 to 01:00 is -79200. Null wins over an unsupported type in either position.
  check({
      {fields(duration_in_months({ldt("2020-01-15T12:00"), ldt("2020-02-15T06:00")})), "0 0 0 0"},
      {fields(duration_in_months({ldt("2020-01-15T06:00"), ldt("2020-02-15T12:00")})), "1 0 0 0"},
      {fields(duration_in_months({d("2020-03-31"), d("2020-01-30")})), "-2 0 0 0"},
      {fields(duration_in_months({t("10:00"), d("2020-01-01")})), "0 0 0 0"},
      {fields(duration_in_days({ldt("2020-01-01T10:00"), ldt("2020-01-03T09:00")})), "0 1 0 0"},
      {fields(duration_in_days({t("10:00"), ldt("2020-01-03T09:00")})), "0 0 0 0"},
      {fields(duration_in_seconds({t("10:00+02:00"), t("09:00+00:00")})), "0 0 3600 0"},
      {fields(duration_in_seconds({lt("23:00"), lt("01:00")})), "0 0 -79200 0"},
      {fields(duration_in_seconds({d("+300000-01-01"), d("+300000-01-02")})), "0 0 86400 0"},
      {fields(duration_in_months({Value(), str("x")})), "null"},
      {fields(duration_in_months({str("x"), Value()})), "null"},
      {fields(duration_in_days({d("+300000-01-01"), d("2020-01-01")})),
       "error: Invalid argument: Cannot compute duration from DATE"},
      {fields(duration_in_months({d("2020-01-01")})), "error: Invalid argument: duration.inMonths() requires 2 arguments"},
      {fields(duration_in_days({d("2020-01-01")})), "error: Invalid argument: duration.inDays() requires 2 arguments"},
      {fields(duration_in_seconds({d("2020-01-01")})), "error: Invalid argument: duration.inSeconds() requires 2 arguments"},
  });
}

TEST(DurationMeasure, InSecondsReadsLocalValuesInTheZone) {
  const Value berlin_noon = dt("2020-03-29T12:00:00[Europe/Berlin]");  // 10:00Z
  // Midnight to noon lasts only 11 hours in Berlin on this day, so the third row is -39600 and not
  // -43200. In the second, 01:00+02:00 is 23:00Z, and 00:30Z comes 5400 seconds later.
  check({
      {fields(duration_in_seconds({berlin_noon, ldt("2020-03-29T02:30")})),
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      // 02:30 of 2020-10-25 happens twice; the earlier (+02:00, 00:30Z) counts.
      {fields(duration_in_seconds({dt("2020-10-25T01:00:00[Europe/Berlin]"), ldt("2020-10-25T02:30")})),
       "0 0 5400 0"},
      // Midnight of that day is still winter time (23:00Z the day before).
      {fields(duration_in_seconds({berlin_noon, d("2020-03-29")})), "0 0 -39600 0"},
      // A local time is placed on the partner's local date in the zone.
      {fields(duration_in_seconds({berlin_noon, lt("13:00")})), "0 0 3600 0"},
  });
}

}  // namespace
}  // namespace vyn::temporal
