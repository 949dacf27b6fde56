/*
 * Checks what the temporal constructor functions return for text, component maps, other temporal
 * values, Null and unsuitable arguments. A fixture fixes the statement clock, on which the calls
 * without arguments and the default year depend. Short helpers parse text into argument values,
 * each call is rendered to a string, and a table compares those strings, so results and error
 * messages are tested the same way. The last test skips the constructors and works directly on the
 * functions that apply components to an existing date or time.
 */
#include <gtest/gtest.h>

#include "temporal_test_util.h"
#include "vyn/executor/functions/temporal/components.h"
#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

using namespace vyn::temporal::testing;

// Every test runs at 2024-01-15T10:20:30.5Z unless it says otherwise.
class TemporalConstructors : public ::testing::Test {
 protected:
  // The defaults come from this instant: date() gives 2024-01-15, and a map without a year uses
  // 2024. The 500'000'000 ns are the .5 in the expected times.
  void SetUp() override { fix_statement_clock(UtcInstant{1705314030, 500'000'000}); }
  // GoogleTest runs this even when an ASSERT has ended the test body early, so the fixed time does
  // not leak into later tests.
  void TearDown() override { reset_statement_clock(); }
};

// An error becomes Null here. A helper given text its parser rejects thus passes Null on, and the
// row then yields "null" instead of the parser's message.
Value v(QueryResultOr<Value> r) { return r ? *r : Value(); }
// Builds arguments with date() itself. Years such as +300000 give an extended date, which date()
// does not take back as an argument.
Value d(const char* s) { return v(date({str(s)})); }
// Text without an offset gets Z, so t("10:00") would be a zoned time at UTC.
Value t(const char* s) { return v(time({str(s)})); }
Value lt(const char* s) { return v(localtime({str(s)})); }
// The text needs an offset or a bracketed zone. Without one datetime() reports an error, and the
// helper returns Null.
Value dt(const char* s) { return v(datetime({str(s)})); }
Value ldt(const char* s) { return v(localdatetime({str(s)})); }

// The result is a finished string by the time the row exists, so all calls of a table run before
// its first comparison, under the clock set at that moment.
struct Case {
  std::string got;
  const char* want;
};

// Comparisons use EXPECT, so a mismatch does not hide the rows after it.
void check(std::initializer_list<Case> cases) {
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << "case " << i++;
}

// Missing month and day become 1, not the clock's, so an empty map gives 2024-01-01. With no base
// date, a year that is not an integer is ignored, as 2020.0 shows, but with a base a week given as
// text is an error. A zoned value gives its local date: 00:30+02:00 on 2 March stays 2 March,
// although it is still 1 March in UTC. Year 300000 in a map gives an extended date, and its month
// is checked as well.
TEST_F(TemporalConstructors, Date) {
  // With a base date the other parts are kept. Quarter 3 on 2020-05-20 gives 2020-08-20, because
  // May is the second month of its quarter and August the second of the third. Week 1 keeps the
  // Wednesday and gives 2020-01-01. Day 91 is the last of the first quarter in leap year 2020 (31
  // + 29 + 31), so 92 is refused. Week 53 passes the range check but does not exist in 2021, hence
  // a different message from week 54. A month of -1 is reported as 4294967295, its unsigned 32-bit
  // form.
  check({
      {call(date, {}), "2024-01-15"},
      {call(date, {str("2020-W11-7")}), "2020-03-15"},
      {call(date, {map({})}), "2024-01-01"},
      {call(date, {map({{"month", num(6)}})}), "2024-06-01"},
      {call(date, {map({{"year", Value::floating(2020.0)}})}), "2024-01-01"},
      {call(date, {Value()}), "null"},
      {call(date, {num(1)}), "error: Invalid argument: date() requires a string, map, Date, DateTime, or LocalDateTime"},
      {call(date, {d("+300000-01-01")}),
       "error: Invalid argument: date() requires a string, map, Date, DateTime, or LocalDateTime"},
      {call(date, {num(1), num(2)}), "error: Invalid argument: date() takes 0 or 1 arguments"},
      {call(date, {dt("2020-03-02T00:30+02:00")}), "2020-03-02"},
      {call(date, {ldt("2020-03-02T00:30")}), "2020-03-02"},
      {call(date, {map({{"year", num(300000)}})}), "extended 300000-01-01"},
      {call(date, {map({{"year", num(300000)}, {"month", num(13)}})}), "error: Invalid argument: Invalid month: 13"},
      {call(date, {map({{"year", num(2020)}, {"month", num(13)}})}),
       "error: Invalid argument: Invalid date: year=2020, month=13, day=1"},
      {call(date, {map({{"year", num(2020)}, {"month", num(-1)}})}),
       "error: Invalid argument: Invalid date: year=2020, month=4294967295, day=1"},
      {call(date, {map({{"year", num(2021)}, {"week", num(53)}})}),
       "error: Invalid argument: Invalid ISO week date: year=2021, week=53, dayOfWeek=1"},
      {call(date, {map({{"year", num(2020)}, {"week", num(54)}})}), "error: Invalid argument: week must be 1-53, got 54"},
      {call(date, {map({{"year", num(2020)}, {"week", num(11)}, {"dayOfWeek", num(7)}})}), "2020-03-15"},
      {call(date, {map({{"year", num(2020)}, {"ordinalDay", num(75)}})}), "2020-03-15"},
      {call(date, {map({{"year", num(2019)}, {"ordinalDay", num(366)}})}),
       "error: Invalid argument: Invalid ordinal date: year=2019, ordinalDay=366"},
      {call(date, {map({{"year", num(2020)}, {"quarter", num(1)}, {"dayOfQuarter", num(91)}})}), "2020-03-31"},
      {call(date, {map({{"year", num(2020)}, {"quarter", num(1)}, {"dayOfQuarter", num(92)}})}),
       "error: Invalid argument: dayOfQuarter 92 is out of range for quarter 1"},
      {call(date, {map({{"year", num(2020)}, {"quarter", num(1)}, {"dayOfQuarter", num(0)}})}),
       "error: Invalid argument: dayOfQuarter 0 is out of range for quarter 1"},
      {call(date, {map({{"year", num(2020)}, {"quarter", num(5)}})}), "error: Invalid argument: quarter must be 1-4, got 5"},
      {call(date, {map({{"date", d("2020-05-20")}, {"quarter", num(3)}})}), "2020-08-20"},
      {call(date, {map({{"date", d("2020-05-20")}, {"week", num(1)}})}), "2020-01-01"},
      {call(date, {map({{"date", d("2020-05-20")}, {"week", str("1")}})}), "error: Invalid argument: week must be an integer"},
      {call(date, {map({{"date", d("2020-05-20")}, {"day", num(1)}})}), "2020-05-01"},
      {call(date, {map({{"date", num(1)}})}),
       "error: Invalid argument: date parameter must be a Date, DateTime, or LocalDateTime"},
  });
}

// Text is split at 'T' and each side is parsed and reported alone, so an error names only the date
// or only the time. Without a 'T' the whole text is read as a date, which is why "2020-01-01
// 10:00" is reported as a bad date. Text may give an extended result, while a map with year 300000
// is an error.
TEST_F(TemporalConstructors, LocalDateTime) {
  // A "date" entry supplies only the date, so a date-time given there starts at midnight, whereas
  // a "datetime" entry keeps its time and 10:30 with minute 0 becomes 10:00. An offset on the
  // "time" entry is dropped without shifting the clock time. Week 60 gives one message with a base
  // date and another without, since the two paths check it separately.
  check({
      {call(localdatetime, {}), "2024-01-15T10:20:30.5"},
      {call(localdatetime, {str("2020-03-15T10:30:45.123")}), "2020-03-15T10:30:45.123"},
      {call(localdatetime, {str("2020-03-15T10:30")}), "2020-03-15T10:30:00"},
      {call(localdatetime, {str("2020-03-15")}), "2020-03-15T00:00:00"},
      {call(localdatetime, {str("+300000-01-01T10:00")}), "extended 300000-01-01T10:00:00"},
      {call(localdatetime, {str("+300000-01-01")}), "extended 300000-01-01T00:00:00"},
      {call(localdatetime, {str("2020W117T10:30")}), "2020-03-15T10:30:00"},
      {call(localdatetime, {str("2020075T10:30:15")}), "2020-03-15T10:30:15"},
      {call(localdatetime, {str("2020-13-01T10:00")}), "error: Invalid argument: Invalid date string '2020-13-01'"},
      {call(localdatetime, {str("2020-01-01T25:00")}), "error: Invalid argument: Invalid time string '25:00'"},
      {call(localdatetime, {str("2020-01-01 10:00")}), "error: Invalid argument: Invalid date string '2020-01-01 10:00'"},
      {call(localdatetime, {d("2020-01-01")}),
       "error: Invalid argument: localdatetime() requires a string, map, LocalDateTime, or DateTime"},
      {call(localdatetime, {Value()}), "null"},
      {call(localdatetime, {num(1), num(2)}), "error: Invalid argument: localdatetime() takes 0 or 1 arguments"},
      {call(localdatetime, {map({})}), "2024-01-01T00:00:00"},
      {call(localdatetime, {map({{"year", num(2020)}, {"month", num(3)}, {"day", num(15)}, {"hour", num(10)}})}),
       "2020-03-15T10:00:00"},
      {call(localdatetime, {map({{"datetime", ldt("2020-03-15T10:30")}, {"minute", num(0)}})}), "2020-03-15T10:00:00"},
      {call(localdatetime, {map({{"date", ldt("2020-03-15T10:30")}})}), "2020-03-15T00:00:00"},
      {call(localdatetime, {map({{"date", d("2020-03-15")}, {"time", t("10:00+02:00")}})}), "2020-03-15T10:00:00"},
      {call(localdatetime, {map({{"date", d("2020-05-20")}, {"quarter", num(3)}})}), "2020-05-20T00:00:00"},
      {call(localdatetime, {map({{"year", num(2020)}, {"quarter", num(3)}})}), "2020-07-01T00:00:00"},
      {call(localdatetime, {map({{"date", d("2020-05-20")}, {"week", num(60)}})}),
       "error: Invalid argument: Invalid ISO week date: year=2020, week=60"},
      {call(localdatetime, {map({{"year", num(2020)}, {"week", num(60)}})}),
       "error: Invalid argument: week must be 1-53, got 60"},
      {call(localdatetime, {map({{"year", num(300000)}})}),
       "error: Invalid argument: Invalid date: year=300000, month=1, day=1"},
      {call(localdatetime, {map({{"year", num(2020)}, {"hour", num(24)}})}),
       "error: Invalid argument: Invalid time: hour=24, minute=0, second=0, nanosecond=0"},
      {call(localdatetime, {map({{"year", num(2020)}, {"hour", num(23)}, {"minute", num(59)}, {"second", num(59)},
                                 {"nanosecond", num(1500000000)}})}),
       "2020-01-01T23:59:60.5"},
      {call(localdatetime, {map({{"time", num(1)}})}),
       "error: Invalid argument: time parameter must be a Time, LocalTime, DateTime, or LocalDateTime"},
      {call(localdatetime, {map({{"datetime", d("2020-01-01")}})}),
       "error: Invalid argument: datetime parameter must be a LocalDateTime or DateTime"},
  });
}

// A zoned time given a new timezone keeps its instant: 10:00+01:00 becomes 12:00+03:00, and 23:00Z
// becomes 01:00+02:00, wrapping past midnight. Components are applied after that conversion, so
// hour 10 gives 10:00+03:00. A local time has no instant to keep, so 10:00 merely receives the
// offset. The localtime() constructor ignores the timezone entry.
TEST_F(TemporalConstructors, TimeAndLocalTime) {
  // Sub-second components add up: 1 ms, 2 µs and 3 ns make .001002003. Components are narrowed to
  // unsigned 32 bits before the range check, so 4294967301, which is 2^32 + 5, is hour 5, and -1
  // is reported as 4294967295. Nanoseconds beyond one second are accepted only with second 59,
  // where 1500000000 reads as 60.5; with second 58 the same value is an error.
  check({
      {call(time, {}), "10:20:30.5Z"},
      {call(localtime, {}), "10:20:30.5"},
      {call(time, {str("12:00")}), "12:00:00Z"},
      {call(time, {str("12:00:00Z")}), "12:00:00Z"},
      {call(time, {str("12:00:00.5-05:30")}), "12:00:00.5-05:30"},
      {call(time, {str("1230")}), "12:30:00Z"},
      {call(time, {str("123045.25+01")}), "12:30:45.25+01:00"},
      {call(time, {str("12:00Zabc")}), "12:00:00Z"},
      {call(time, {str("+01:00")}), "error: Invalid argument: Invalid time string '+01:00'"},
      {call(time, {str("12:00+24:00")}), "error: Invalid argument: Invalid timezone offset: +24:00"},
      {call(time, {str("12:00+1")}), "error: Invalid argument: Invalid timezone offset format: +1"},
      {call(time, {str("12:00+ab:00")}), "error: Invalid argument: Invalid timezone offset hours: ab"},
      {call(time, {str("25:00+01:00")}), "error: Invalid argument: Invalid time string '25:00'"},
      {call(time, {map({{"time", t("10:00+01:00")}, {"timezone", str("+03:00")}})}), "12:00:00+03:00"},
      {call(time, {map({{"time", t("10:00+01:00")}, {"timezone", str("+03:00")}, {"hour", num(10)}})}),
       "10:00:00+03:00"},
      {call(time, {map({{"time", t("23:00+00:00")}, {"timezone", str("+02:00")}})}), "01:00:00+02:00"},
      {call(time, {map({{"time", lt("10:00")}, {"timezone", str("+03:00")}})}), "10:00:00+03:00"},
      {call(time, {map({{"hour", str("12")}})}), "00:00:00Z"},
      {call(time, {map({})}), "00:00:00Z"},
      {call(time, {map({{"millisecond", num(1)}, {"microsecond", num(2)}, {"nanosecond", num(3)}})}),
       "00:00:00.001002003Z"},
      {call(time, {map({{"hour", num(24)}})}),
       "error: Invalid argument: Invalid time: hour=24, minute=0, second=0, nanosecond=0"},
      {call(time, {map({{"hour", num(-1)}})}),
       "error: Invalid argument: Invalid time: hour=4294967295, minute=0, second=0, nanosecond=0"},
      {call(time, {map({{"hour", num(4294967301)}})}), "05:00:00Z"},
      {call(time, {map({{"second", num(59)}, {"nanosecond", num(1500000000)}})}), "00:00:60.5Z"},
      {call(time, {map({{"second", num(58)}, {"nanosecond", num(1500000000)}})}),
       "error: Invalid argument: Invalid time: hour=0, minute=0, second=58, nanosecond=1500000000"},
      {call(time, {map({{"time", num(5)}})}),
       "error: Invalid argument: time parameter must be a Time, DateTime, LocalTime, or LocalDateTime"},
      {call(time, {map({{"time", Value()}})}),
       "error: Invalid argument: time parameter must be a Time, DateTime, LocalTime, or LocalDateTime"},
      {call(time, {map({{"timezone", num(1)}})}), "error: Invalid argument: timezone must be a string"},
      {call(time, {num(1)}),
       "error: Invalid argument: time() requires a string, map, Time, DateTime, LocalTime, or LocalDateTime"},
      {call(time, {dt("2020-01-01T23:30:00-02:00")}), "23:30:00-02:00"},
      {call(localtime, {str("12:00+01:00")}), "error: Invalid argument: Invalid time string '12:00+01:00'"},
      {call(localtime, {map({{"time", t("10:00+05:00")}, {"timezone", str("+01:00")}})}), "10:00:00"},
      {call(localtime, {dt("2020-01-01T23:30:00-02:00")}), "23:30:00"},
      {call(localtime, {map({{"time", num(5)}})}),
       "error: Invalid argument: time parameter must be a LocalTime, Time, DateTime, or LocalDateTime"},
      {call(localtime, {num(1), num(2)}), "error: Invalid argument: localtime() takes 0 or 1 arguments"},
  });
}

// A bracketed zone wins over a written offset: 12:00+09:00[Europe/Berlin] in July keeps the clock
// time 12:00 and takes Berlin's +02:00. The instant therefore differs from the one the written
// offset would give.
TEST_F(TemporalConstructors, DateTimeText) {
  // On 2020-03-29 the Berlin time 02:30 does not exist, and on 2020-10-25 it occurs twice. Text is
  // refused in both cases, while a map accepts the second. Zero seconds are left out when a zoned
  // date-time is printed, so 12:00:00 appears as 12:00.
  check({
      {call(datetime, {}), "2024-01-15T10:20:30.5Z"},
      {call(datetime, {str("2020-01-01T12:00:00+01:00")}), "2020-01-01T12:00+01:00"},
      {call(datetime, {str("2020-01-01T12:00Z")}), "2020-01-01T12:00Z"},
      {call(datetime, {str("2020-01-01T12:00+0530")}), "2020-01-01T12:00+05:30"},
      {call(datetime, {str("2020-01-01T12:00:00.5-03")}), "2020-01-01T12:00:00.5-03:00"},
      {call(datetime, {str("2020-07-01T12:00:00+09:00[Europe/Berlin]")}), "2020-07-01T12:00+02:00[Europe/Berlin]"},
      {call(datetime, {str("2020-03-29T02:30:00[Europe/Berlin]")}),
       "error: Invalid argument: Ambiguous or invalid datetime for timezone Europe/Berlin: "
       "2020-03-29T02:30:00[Europe/Berlin]"},
      {call(datetime, {str("2020-10-25T02:30:00[Europe/Berlin]")}),
       "error: Invalid argument: Ambiguous or invalid datetime for timezone Europe/Berlin: "
       "2020-10-25T02:30:00[Europe/Berlin]"},
      {call(datetime, {str("2020-01-01T12:00:00[Mars/Base]")}), "error: Invalid argument: Unknown timezone: Mars/Base"},
      {call(datetime, {str("2020-01-01T12:00:00Z[UTC]")}), "error: Invalid argument: Invalid time string '12:00:00Z'"},
      {call(datetime, {str("2020-01-01T12:00:00")}),
       "error: Invalid argument: Invalid datetime string '2020-01-01T12:00:00': must contain 'T' separator"},
      {call(datetime, {str("20200101T120000")}),
       "error: Invalid argument: Invalid datetime string '20200101T120000': missing timezone"},
      {call(datetime, {str("2020-01-01T12:00+99")}), "error: Invalid argument: Invalid timezone offset: +99:00"},
      {call(datetime, {str("+300000-01-01T12:00Z")}),
       "error: Invalid argument: Invalid datetime string '+300000-01-01T12:00Z': year out of range"},
      {call(datetime, {ldt("2020-01-01T12:00")}), "2020-01-01T12:00Z"},
      {call(datetime, {d("2020-01-01")}),
       "error: Invalid argument: datetime() requires a string, map, DateTime, or LocalDateTime"},
  });
}

// Each constructor over a value of each temporal kind it takes (the value
// itself, or its date, time or local form), and over Null.
TEST_F(TemporalConstructors, ConversionsBetweenKinds) {
  // Taking the time out of a zoned date-time keeps its offset for time(), and a new timezone then
  // converts it: 23:30-02:00 is 01:30 UTC on the next day, hence 02:30+01:00. The localdatetime()
  // constructor uses the clock time as it stands, so 11:00+03:00 supplies 11:00.
  check({
      {call(date, {d("2020-03-02")}), "2020-03-02"},
      {call(localdatetime, {dt("2020-03-02T00:30+02:00")}), "2020-03-02T00:30:00"},
      {call(localdatetime, {ldt("2020-03-02T00:30")}), "2020-03-02T00:30:00"},
      {call(time, {Value()}), "null"},
      {call(time, {t("10:00+01:00")}), "10:00:00+01:00"},
      {call(time, {lt("10:00")}), "10:00:00Z"},
      {call(time, {ldt("2020-03-02T10:30")}), "10:30:00Z"},
      {call(localtime, {Value()}), "null"},
      {call(localtime, {lt("10:00")}), "10:00:00"},
      {call(localtime, {t("10:00+01:00")}), "10:00:00"},
      {call(localtime, {ldt("2020-03-02T10:30")}), "10:30:00"},
      {call(localdatetime, {Value()}), "null"},
      {call(localdatetime, {d("2020-01-01")}),
       "error: Invalid argument: localdatetime() requires a string, map, LocalDateTime, or DateTime"},
      {call(localtime, {d("2020-01-01")}),
       "error: Invalid argument: localtime() requires a string, map, LocalTime, Time, DateTime, or LocalDateTime"},
      {call(datetime, {Value()}), "null"},
      {call(datetime, {dt("2020-03-02T00:30+02:00")}), "2020-03-02T00:30+02:00"},
      {call(time, {map({{"time", dt("2020-01-01T23:30-02:00")}, {"timezone", str("+01:00")}})}), "02:30:00+01:00"},
      {call(time, {map({{"time", ldt("2020-01-01T23:30")}, {"minute", num(5)}})}), "23:05:00Z"},
      {call(localdatetime, {map({{"date", d("2020-01-01")}, {"time", lt("10:00")}})}), "2020-01-01T10:00:00"},
      {call(localdatetime, {map({{"date", d("2020-01-01")}, {"time", dt("2020-05-05T11:00+03:00")}})}),
       "2020-01-01T11:00:00"},
      {call(localdatetime, {map({{"date", d("2020-01-01")}, {"time", ldt("2020-05-05T12:00")}})}),
       "2020-01-01T12:00:00"},
      {call(localdatetime, {map({{"date", d("2020-01-01")}, {"time", num(5)}})}),
       "error: Invalid argument: time parameter must be a Time, LocalTime, DateTime, or LocalDateTime"},
  });
}

// Unlike text, a map resolves the repeated hour of 2020-10-25 to its earlier pass, at +02:00. The
// hour skipped in March remains an error, also when it is only reached by changing the day of a
// valid base. Without a timezone entry the offset of the "time" entry is used.
TEST_F(TemporalConstructors, DateTimeMap) {
  // Components are applied here before the zone conversion, the reverse of time(): 10:00+01:00
  // with hour 10 and timezone +03:00 gives 12:00, not 10:00. Week 1 on Monday 2020-06-15 gives
  // 2019-12-30, as the first ISO week of 2020 begins in the old year.
  check({
      {call(datetime, {map({{"year", num(2020)}, {"month", num(3)}, {"day", num(29)}, {"hour", num(2)},
                            {"minute", num(30)}, {"timezone", str("Europe/Berlin")}})}),
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      {call(datetime, {map({{"year", num(2020)}, {"month", num(10)}, {"day", num(25)}, {"hour", num(2)},
                            {"minute", num(30)}, {"timezone", str("Europe/Berlin")}})}),
       "2020-10-25T02:30+02:00[Europe/Berlin]"},
      {call(datetime, {map({{"year", num(2020)}, {"timezone", str("+02:00")}})}), "2020-01-01T00:00+02:00"},
      {call(datetime, {map({})}), "2024-01-01T00:00Z"},
      {call(datetime, {map({{"month", num(13)}})}), "error: Invalid argument: Invalid date: year=2024, month=13, day=1"},
      {call(datetime, {map({{"date", d("2020-06-15")}, {"week", num(1)}})}), "2019-12-30T00:00Z"},
      {call(datetime, {map({{"date", d("2020-06-15")}, {"week", str("x")}})}),
       "error: Invalid argument: week must be an integer"},
      {call(datetime, {map({{"date", d("2020-06-15")}, {"week", num(1)}, {"dayOfWeek", num(8)}})}),
       "error: Invalid argument: dayOfWeek must be 1-7, got 8"},
      {call(datetime, {map({{"time", t("10:00+01:00")}})}), "2024-01-01T10:00+01:00"},
      {call(datetime, {map({{"time", t("10:00+01:00")}, {"timezone", str("+03:00")}})}), "2024-01-01T12:00+03:00"},
      {call(datetime, {map({{"time", t("10:00+01:00")}, {"timezone", str("+03:00")}, {"hour", num(10)}})}),
       "2024-01-01T12:00+03:00"},
      {call(datetime, {map({{"datetime", dt("2020-07-01T12:00:00[Europe/Berlin]")}, {"hour", num(13)}})}),
       "2020-07-01T13:00+02:00[Europe/Berlin]"},
      // A named base zone: the local time is read again in that zone (summer
      // now), or converted from the zone's offset on the new date.
      {call(datetime, {map({{"datetime", dt("2020-01-15T12:00:00[Europe/Berlin]")}, {"month", num(7)}})}),
       "2020-07-15T12:00+02:00[Europe/Berlin]"},
      {call(datetime, {map({{"datetime", dt("2020-01-15T12:00:00[Europe/Berlin]")}, {"month", num(7)},
                            {"timezone", str("+00:00")}})}),
       "2020-07-15T10:00Z"},
      {call(datetime, {map({{"datetime", dt("2020-03-28T02:30:00[Europe/Berlin]")}, {"day", num(29)}})}),
       "error: Invalid argument: Invalid datetime for timezone (DST gap)"},
      {call(datetime, {map({{"datetime", num(1)}})}),
       "error: Invalid argument: datetime parameter must be a DateTime or LocalDateTime"},
      {call(datetime, {map({{"timezone", num(1)}})}), "error: Invalid argument: timezone must be a string"},
  });
}

// A zoned value converted to another offset keeps its instant: the date
// moves with the time across midnight (the value is not shifted by a day).
TEST_F(TemporalConstructors, ConversionKeepsTheInstantAcrossMidnight) {
  // Each row crosses midnight in one direction: 23:00Z plus two hours falls on the next day, and
  // 01:00+02:00 is 23:00Z on the day before, here also in the previous year.
  check({
      {call(datetime, {map({{"datetime", dt("2020-01-01T23:00:00Z")}, {"timezone", str("+02:00")}})}),
       "2020-01-02T01:00+02:00"},
      {call(datetime, {map({{"datetime", dt("2020-01-01T01:00:00+02:00")}, {"timezone", str("Z")}})}),
       "2019-12-31T23:00Z"},
  });
}

// Converting to a named zone uses the zone's offset at the value's instant,
// whatever the season of the statement clock.
TEST_F(TemporalConstructors, ConversionToNamedZoneUsesOffsetAtTheInstant) {
  for (std::int64_t now : {1705314030LL /* January */, 1721038830LL /* July */}) {
    // Replaces the time set by the fixture and has to come before the table, whose calls run while
    // it is being built.
    fix_statement_clock(UtcInstant{now, 0});
    // The third row goes from one named zone to another: 12:00+02:00 is 10:00 UTC, which is 06:00
    // in New York at its July offset of -04:00.
    check({
        {call(datetime, {map({{"datetime", dt("2020-07-01T12:00:00Z")}, {"timezone", str("Europe/Berlin")}})}),
         "2020-07-01T14:00+02:00[Europe/Berlin]"},
        {call(datetime, {map({{"datetime", dt("2020-01-01T12:00:00Z")}, {"timezone", str("Europe/Berlin")}})}),
         "2020-01-01T13:00+01:00[Europe/Berlin]"},
        {call(datetime, {map({{"datetime", dt("2020-07-01T12:00:00+02:00[Europe/Berlin]")},
                              {"timezone", str("America/New_York")}})}),
         "2020-07-01T06:00-04:00[America/New_York]"},
    });
  }
}

// A Null in either place gives Null, and a Null first argument does so even when the second has
// the wrong type. Seconds too far from the epoch give an error that repeats the number passed in.
TEST_F(TemporalConstructors, FromEpoch) {
  // Negative milliseconds round down to a whole second and leave a positive fraction: -1500 is
  // second -2 plus 500 ms, hence 23:59:58.5. Nanoseconds are not carried into the seconds, so
  // 1500000000 with second 0 is refused.
  check({
      {call(datetime_fromepoch, {num(0)}), "1970-01-01T00:00Z"},
      {call(datetime_fromepoch, {num(-1)}), "1969-12-31T23:59:59Z"},
      {call(datetime_fromepoch, {num(0), num(500)}), "1970-01-01T00:00:00.0000005Z"},
      {call(datetime_fromepoch, {Value(), str("x")}), "null"},
      {call(datetime_fromepoch, {num(1), Value()}), "null"},
      {call(datetime_fromepoch, {num(0), num(1500000000)}), "error: Invalid argument: Invalid epoch seconds: 0"},
      {call(datetime_fromepoch, {num(INT64_MAX)}), "error: Invalid argument: Invalid epoch seconds: 9223372036854775807"},
      {call(datetime_fromepoch, {num(INT64_MIN)}),
       "error: Invalid argument: Invalid epoch seconds: -9223372036854775808"},
      {call(datetime_fromepoch, {}),
       "error: Invalid argument: datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])"},
      {call(datetime_fromepoch, {str("1")}), "error: Invalid argument: datetime.fromepoch() requires an integer for seconds"},
      {call(datetime_fromepoch, {num(1), str("1")}),
       "error: Invalid argument: datetime.fromepoch() requires an integer for nanoseconds"},
      {call(datetime_fromepochmillis, {num(1500)}), "1970-01-01T00:00:01.5Z"},
      {call(datetime_fromepochmillis, {num(-1500)}), "1969-12-31T23:59:58.5Z"},
      {call(datetime_fromepochmillis, {Value::floating(1.5)}),
       "error: Invalid argument: datetime.fromepochmillis() requires an integer"},
      {call(datetime_fromepochmillis, {num(INT64_MIN)}),
       "error: Invalid argument: Invalid epoch milliseconds: -9223372036854775808"},
      {call(datetime_fromepochmillis, {}),
       "error: Invalid argument: datetime.fromepochmillis() requires exactly 1 argument (milliseconds)"},
  });
  // The same nanoseconds are accepted when the epoch second falls on second 59 of a minute, where
  // they stand for a leap second.
  auto leap = datetime_fromepoch({num(59), num(1500000000)});
  ASSERT_TRUE(leap);
  // Reads the stored field itself, which must keep the full 1'500'000'000 and not be folded into
  // the next minute.
  EXPECT_EQ(leap->as_datetime().datetime.utc().time.nanosecond(), 1'500'000'000u);
}

TEST_F(TemporalConstructors, ComponentAppliers) {
  auto date_of = [](const char* s) { return d(s).as_date().date; };
  // Folds value and error into one string, so both outcomes can be compared in a single line.
  auto show_date = [](QueryResultOr<CalendarDate> r) { return r ? r->to_string() : r.error().to_string(); };
  // 2020-03-15 is a Sunday, so Monday of the same ISO week lies six days back, on 9 March, and not
  // on the day after.
  EXPECT_EQ(show_date(apply_date_components(date_of("2020-03-15"), map({{"dayOfWeek", num(1)}}).as_map())),
            "2020-03-09");
  // The day is checked against the base month and not clamped to its end. The message prints the
  // month without a leading zero.
  EXPECT_EQ(show_date(apply_date_components(date_of("2020-02-10"), map({{"day", num(31)}}).as_map())),
            "Invalid argument: Invalid date: 2020-2-31");
  // With a base date, a component of the wrong type is an error, whereas date() with no base
  // ignores a year that is not an integer.
  EXPECT_EQ(show_date(apply_date_components(date_of("2020-02-10"), map({{"year", str("2020")}}).as_map())),
            "Invalid argument: year must be integer");
  EXPECT_EQ(show_date(apply_date_components(date_of("2020-02-10"), map({{"dayOfWeek", num(0)}}).as_map())),
            "Invalid argument: dayOfWeek must be 1-7");
  EXPECT_EQ(show_date(apply_date_components(date_of("2020-02-10"), ValueMap{})), "2020-02-10");
  // Moving to a weekday beyond the last representable date fails cleanly.
  const CalendarDate last = CalendarDate::max();
  auto moved = apply_date_components(last, map({{"dayOfWeek", num(7)}}).as_map());
  // Sunday ends the ISO week, so the move needs a later date unless the last representable day is
  // itself a Sunday. The expectation follows the calendar's limit and does not hard-code its
  // weekday.
  EXPECT_EQ(moved.has_value(), last.weekday() == 7);

  // Starts with 500 ns so the rows below can tell adding nanoseconds from replacing them.
  const TimeOfDay base = *TimeOfDay::from_hms_nano(10, 20, 30, 500);
  auto show_time = [](QueryResultOr<TimeOfDay> r) { return r ? r->to_string() : r.error().to_string(); };
  // Nanoseconds are added to the base: 500 + 5 gives 505. The other components replace theirs.
  EXPECT_EQ(show_time(apply_time_components(base, map({{"nanosecond", num(5)}}).as_map())), "10:20:30.000000505");
  // A negative amount may take the fraction down to exactly zero, and the fraction then disappears
  // from the text.
  EXPECT_EQ(show_time(apply_time_components(base, map({{"nanosecond", num(-500)}}).as_map())), "10:20:30");
  EXPECT_EQ(show_time(apply_time_components(base, map({{"hour", Value::floating(1.5)}}).as_map())),
            "Invalid argument: hour must be integer");
  // In this message .500 is the plain count of 500 nanoseconds, not half a second. The valid time
  // two lines below prints the same amount as .0000005.
  EXPECT_EQ(show_time(apply_time_components(base, map({{"minute", num(60)}}).as_map())),
            "Invalid argument: Invalid time: 10:60:30.500");
  EXPECT_EQ(show_time(apply_time_components(base, ValueMap{})), "10:20:30.0000005");

  auto jan31 = ldt("2020-01-31T10:00").as_local_datetime().datetime;
  // Changing only the month keeps day 31, and February has none, so the result is an error and not
  // the last day of February.
  auto r = apply_datetime_components(jan31, map({{"month", num(2)}}).as_map());
  // Ends the test if a value came back, so error() is read only when there is an error.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid argument: Invalid date: 2020-2-31");
}

}  // namespace
}  // namespace vyn::temporal
