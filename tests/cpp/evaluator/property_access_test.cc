/*
 * Reads named components through value_property and compares them as text, rendering both the
 * outcome and the expected integer by debug_string so that kind and number are checked together.
 * Date, time and duration values report an unknown key as a missing property. Null and maps
 * without the key answer Null, and kinds that have no components give a type error.
 */
#include "vyn/executor/evaluator/property_access.h"

#include <gtest/gtest.h>

#include <string>

#include "test_values.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

std::string show(const QueryResultOr<Value>& r) { return r ? r->debug_string() : r.error().to_string(); }
std::string get(const Value& v, const char* key) { return show(value_property(v, key)); }
std::string i(std::int64_t n) { return I(n).debug_string(); }

TEST(PropertyAccess, CalendarComponents) {
  // 1 January 2021 is a Friday, day 5 counting from Monday, and falls in ISO week 53 of 2020, so
  // weekYear differs from year.
  const Value d = Date(2021, 1, 1);
  EXPECT_EQ(get(d, "year"), i(2021));
  EXPECT_EQ(get(d, "week"), i(53));
  EXPECT_EQ(get(d, "weekYear"), i(2020));
  EXPECT_EQ(get(d, "weekDay"), i(5));
  EXPECT_EQ(get(d, "quarter"), i(1));
  EXPECT_EQ(get(d, "ordinalDay"), i(1));
  EXPECT_EQ(get(d, "dayOfQuarter"), i(1));
  // 2020 is a leap year, hence day 366, and the last quarter has 31 + 30 + 31 = 92 days.
  const Value e = Date(2020, 12, 31);
  EXPECT_EQ(get(e, "ordinalDay"), i(366));
  EXPECT_EQ(get(e, "dayOfQuarter"), i(92));
  EXPECT_EQ(get(e, "week"), i(53));
  EXPECT_EQ(get(e, "weekYear"), i(2020));
  EXPECT_EQ(get(e, "weekDay"), i(4));
  EXPECT_EQ(get(e, "quarter"), i(4));
  EXPECT_EQ(get(e, "month"), i(12));
  EXPECT_EQ(get(e, "day"), i(31));
  EXPECT_EQ(get(Date(-262143, 1, 1), "year"), i(-262143));
  // Keys are matched with their case, so Year is not year.
  EXPECT_EQ(get(d, "Year"), "Property not found: Date has no property 'Year'");
  EXPECT_EQ(get(d, "hour"), "Property not found: Date has no property 'hour'");
}

TEST(PropertyAccess, ClockAndOffsetComponents) {
  // The third argument is the offset: 19800 seconds is 330 minutes, or +05:30. Sub-second
  // components restate the whole fraction in their unit, so microsecond is 123456 and not 456.
  const Value t = Time(13, 45, 19800, 30, 123'456'789);
  EXPECT_EQ(get(t, "hour"), i(13));
  EXPECT_EQ(get(t, "minute"), i(45));
  EXPECT_EQ(get(t, "second"), i(30));
  EXPECT_EQ(get(t, "millisecond"), i(123));
  EXPECT_EQ(get(t, "microsecond"), i(123456));
  EXPECT_EQ(get(t, "nanosecond"), i(123456789));
  EXPECT_EQ(get(t, "offset"), "String(\"+05:30\")");
  EXPECT_EQ(get(t, "timezone"), "String(\"+05:30\")");
  EXPECT_EQ(get(t, "offsetMinutes"), i(330));
  EXPECT_EQ(get(t, "offsetSeconds"), i(19800));
  EXPECT_EQ(get(Time(1, 0, -5400), "offsetMinutes"), i(-90));
  // Seconds appear in the offset text when the offset is not a whole number of minutes.
  EXPECT_EQ(get(Time(1, 0, 30), "offset"), "String(\"+00:00:30\")");
  EXPECT_EQ(get(t, "year"), "Property not found: Time has no property 'year'");
  EXPECT_EQ(get(LocalTime(1, 2, 3), "second"), i(3));
  EXPECT_EQ(get(LocalTime(1, 2, 3), "offset"), "Property not found: LocalTime has no property 'offset'");
  const Value ldt = LocalDateTime(2021, 6, 15, 7, 8, 9, 5'000'000);
  EXPECT_EQ(get(ldt, "quarter"), i(2));
  EXPECT_EQ(get(ldt, "millisecond"), i(5));
  EXPECT_EQ(get(ldt, "offset"), "Property not found: LocalDateTime has no property 'offset'");
}

TEST(PropertyAccess, DateTimeComponents) {
  // Calendar and clock fields are local, so day is 1 although the instant still lies in 31
  // December in UTC; the epoch values subtract the offset.
  const Value dt = DateTime(2021, 1, 1, 0, 30, 3600);
  EXPECT_EQ(get(dt, "year"), i(2021));
  EXPECT_EQ(get(dt, "day"), i(1));
  EXPECT_EQ(get(dt, "hour"), i(0));
  // 2020-12-31T23:30:00Z
  EXPECT_EQ(get(dt, "epochSeconds"), i(1609457400));
  EXPECT_EQ(get(dt, "epochMillis"), i(1609457400000));
  EXPECT_EQ(get(dt, "timezone"), "String(\"+01:00\")");
  // A named zone is returned by name; without one, timezone falls back to the offset text.
  const Value zoned = DateTime(2021, 7, 1, 12, 0, 7200, "Europe/Berlin");
  EXPECT_EQ(get(zoned, "timezone"), "String(\"Europe/Berlin\")");
  EXPECT_EQ(get(zoned, "offset"), "String(\"+02:00\")");
  EXPECT_EQ(get(DateTime(1969, 12, 31, 23, 59, 0), "epochSeconds"), i(-60));
  EXPECT_EQ(get(dt, "epoch"), "Property not found: DateTime has no property 'epoch'");
}

TEST(PropertyAccess, DurationComponents) {
  // Months, days and seconds are split separately, with no carry between them. 14 months give 1
  // year and 2 months, 10 days give 1 week and 3 days, and 3725 seconds give 62 minutes in total
  // but 2 minutes of the hour.
  const Value d = Dur(14, 10, 3725, 500'000'000);
  const std::pair<const char*, std::int64_t> expected[] = {
      {"years", 1},        {"monthsOfYear", 2},     {"quarters", 4},           {"quartersOfYear", 0},
      {"monthsOfQuarter", 2}, {"weeks", 1},         {"daysOfWeek", 3},         {"hours", 1},
      {"minutes", 62},     {"minutesOfHour", 2},    {"secondsOfMinute", 5},    {"milliseconds", 3725500},
      {"millisecondsOfSecond", 500}, {"microseconds", 3725500000}, {"microsecondsOfSecond", 500000},
      {"nanoseconds", 3725500000000}, {"nanosecondsOfSecond", 500000000}, {"months", 14}, {"days", 10},
      {"seconds", 3725},
  };
  for (const auto& [key, n] : expected) EXPECT_EQ(get(d, key), i(n)) << key;
  // Division truncates toward zero: -14 months are -1 year and -2 months, where flooring would
  // give -2 and 10.
  const Value neg = Dur(-14, 0, 0, 0);
  EXPECT_EQ(get(neg, "years"), i(-1));
  EXPECT_EQ(get(neg, "monthsOfYear"), i(-2));
  // The product overflows, so the expected value is multiplied as unsigned, where wrapping is
  // defined, and then cast back.
  EXPECT_EQ(get(Dur(0, 0, kMax, 0), "nanoseconds"), i(static_cast<std::int64_t>(
                                                          static_cast<std::uint64_t>(kMax) * 1'000'000'000u)));
  EXPECT_EQ(get(d, "year"), "Property not found: Duration has no property 'year'");
}

TEST(PropertyAccess, OtherKinds) {
  EXPECT_EQ(get(N(), "anything"), "Null");
  EXPECT_EQ(get(M({{"a", I(1)}}), "a"), i(1));
  EXPECT_EQ(get(M({{"a", I(1)}}), "b"), "Null");
  EXPECT_EQ(get(I(1), "name"), "Type error: Cannot access property 'name' on type INTEGER");
  EXPECT_EQ(get(L({}), "size"), "Type error: Cannot access property 'size' on type LIST");
  // An XDate serves no components, not even year, although its error names the same DATE type.
  EXPECT_EQ(get(XDate(300000, 1, 1), "year"), "Type error: Cannot access property 'year' on type DATE");
  EXPECT_EQ(get(Value(PathValue{}), "x"), "Type error: Cannot access property 'x' on type PATH");
}

}  // namespace
}  // namespace vyn
