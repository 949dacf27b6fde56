/*
 * Checks the parsers that turn offset, time, date and datetime text into values, by feeding them
 * literals and comparing the outcome. Small wrappers flatten a parse result into one string,
 * either the value's text or "error: " and the message, so accepted and refused input can share
 * one table. The table loops use non-fatal checks, so one run reports each mismatch together with
 * its input. The zone name test also depends on shared state, the statement clock, which must be
 * fixed before the parse and reset afterwards.
 */
#include "vyn/executor/functions/temporal/temporal_text.h"

#include <gtest/gtest.h>

#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

std::string offset(std::string_view text) {
  auto r = parse_timezone_offset(text);
  return r ? std::to_string(*r) : "error: " + r.error().to_string();
}

TEST(TimezoneOffset, TextsAndErrors) {
  // Minutes are not capped at 59, but the total must stay under a day: "+00:90" gives 5400 and
  // "-23:59:59" gives -86399, while "+24:00" is refused. "+-5:00" carries a second sign in its
  // hours and comes out negative. 1193046 hours are 4294965600 seconds, which would wrap to -1696
  // in 32 bits and look like a valid offset. The last literal is split because a hex escape would
  // otherwise swallow the zeros after it.
  const std::pair<const char*, const char*> cases[] = {
      {"+05", "18000"},
      {"-0530", "-19800"},
      {"+5:30", "19800"},
      {"+01:00:30", "3630"},
      {"-23:59:59", "-86399"},
      {"+00:90", "5400"},
      {"Z", "0"},
      {"-00:00", "0"},
      {"UTC", "0"},
      {"+-5:00", "-18000"},
      {"+01:00:00:00", "error: Invalid argument: Invalid timezone offset format: +01:00:00:00"},
      {"+01:", "error: Invalid argument: Invalid timezone offset minutes: "},
      {"+ab:00", "error: Invalid argument: Invalid timezone offset hours: ab"},
      {"+01:00:x", "error: Invalid argument: Invalid timezone offset seconds: x"},
      {"+24:00", "error: Invalid argument: Invalid timezone offset: +24:00"},
      {"+1193046:00", "error: Invalid argument: Invalid timezone offset: +1193046:00"},
      {"+1", "error: Invalid argument: Invalid timezone offset format: +1"},
      {"+01x0", "error: Invalid argument: Invalid timezone offset minutes: x0"},
      {"z", "error: Invalid argument: Invalid timezone offset: z"},
      {"", "error: Invalid argument: Invalid timezone offset: "},
      {"europe/berlin", "error: Invalid argument: Invalid timezone offset: europe/berlin"},
      {"+\xc3\xa9" "00", "error: Invalid argument: Invalid timezone offset format: +\xc3\xa9" "00"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(offset(text), want) << text;
}

TEST(TimezoneOffset, ZoneNameUsesTheStatementClock) {
  // A named zone has no single offset, so the one in force at the statement's instant is used:
  // 3600 in winter, 7200 in summer.
  fix_statement_clock(UtcInstant{1579089600, 0});  // 2020-01-15T12:00Z
  EXPECT_EQ(offset("Europe/Berlin"), "3600");
  fix_statement_clock(UtcInstant{1594814400, 0});  // 2020-07-15T12:00Z
  EXPECT_EQ(offset("Europe/Berlin"), "7200");
  // The fixed clock would outlast this test, so it is cleared for the ones that follow. The checks
  // above are non-fatal, so this line runs even when they fail.
  reset_statement_clock();
}

std::string time_text(std::string_view s) {
  auto r = parse_time_string(s);
  return r ? r->to_string() : "error: " + r.error().to_string();
}

TEST(TimeString, FormsAndCompactRewrites) {
  // Without a colon the digit count decides: two digits are hours, four add minutes, six add
  // seconds. A fraction needs seconds before it, so "123045.25" parses and "12.5" does not. A
  // tenth fraction digit is dropped, not refused.
  const std::pair<const char*, const char*> cases[] = {
      {"12:00", "12:00:00"},
      {"7:5", "07:05:00"},
      {"12:30:60", "12:30:60"},
      {"10:00:00.123456789", "10:00:00.123456789"},
      {"10:00:00.1234567891", "10:00:00.123456789"},
      {"10:00:00.5", "10:00:00.5"},
      {"12", "12:00:00"},
      {"1230", "12:30:00"},
      {"123045", "12:30:45"},
      {"123045.25", "12:30:45.25"},
      {"123", "error: Invalid argument: Invalid time string '123'"},
      {"", "error: Invalid argument: Invalid time string ''"},
      {"12.5", "error: Invalid argument: Invalid time string '12.5'"},
      {"24:00", "error: Invalid argument: Invalid time string '24:00'"},
      {"12:60", "error: Invalid argument: Invalid time string '12:60'"},
      {"12:00:00.", "error: Invalid argument: Invalid time string '12:00:00.'"},
      {"12:00 ", "error: Invalid argument: Invalid time string '12:00 '"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(time_text(text), want) << text;
  auto leap = parse_time_string("12:30:60");
  ASSERT_TRUE(leap);
  // Second 60 is stored as second 59 plus a full 1'000'000'000 nanoseconds, so readers of
  // nanosecond() must allow for values above 999'999'999.
  EXPECT_EQ(leap->second(), 59u);
  EXPECT_EQ(leap->nanosecond(), 1'000'000'000u);
}

// The "extended " prefix makes it visible which alternative of the result the parser chose.
std::string date_text(std::string_view s) {
  auto r = parse_date_string(s);
  if (!r) return "error: " + r.error().to_string();
  if (auto* d = std::get_if<CalendarDate>(&*r)) return d->to_string();
  return "extended " + std::get<ExtendedDateValue>(*r).to_string();
}

TEST(DateString, EveryForm) {
  // Compact digits are told apart by length: six are year and month, seven are year and day of
  // year, eight are a full date. Day 75 of 2020 is 31 + 29 + 15, so March 15; a week without a
  // weekday means its Monday. A five-digit year needs a sign. 2021 has only 52 ISO weeks, so W53
  // fails. Year 300000 divides by 400, so it has a February 29.
  const std::pair<const char*, const char*> cases[] = {
      {"2020-03-15", "2020-03-15"},
      {"20200315", "2020-03-15"},
      {"2020-03", "2020-03-01"},
      {"202003", "2020-03-01"},
      {"2020-W11-7", "2020-03-15"},
      {"2020W117", "2020-03-15"},
      {"2020-W11", "2020-03-09"},
      {"2020w11", "2020-03-09"},
      {"2020-075", "2020-03-15"},
      {"2020075", "2020-03-15"},
      {"2020", "2020-01-01"},
      {"+2020-03-15", "2020-03-15"},
      {"-0044-03-15", "-0044-03-15"},
      {"+12345-01-01", "+12345-01-01"},
      {"+300000-02-29", "extended 300000-02-29"},
      {"-1000000-12-31", "extended -1000000-12-31"},
      {"2021-W53", "error: Invalid argument: Invalid date string '2021-W53'"},
      {"+300000-02-30", "error: Invalid argument: Invalid date string '+300000-02-30'"},
      {"2020-02-30", "error: Invalid argument: Invalid date string '2020-02-30'"},
      {"12345-01-01", "error: Invalid argument: Invalid date string '12345-01-01'"},
      {"", "error: Invalid argument: Invalid date string ''"},
      {"2020-3", "error: Invalid argument: Invalid date string '2020-3'"},
      {"2020-W1-7", "error: Invalid argument: Invalid date string '2020-W1-7'"},
      {"2019-366", "error: Invalid argument: Invalid date string '2019-366'"},
      {"-9223372036854775808-01-01", "error: Invalid argument: Invalid date string '-9223372036854775808-01-01'"},
      {"+99999999999-01-01", "error: Invalid argument: Invalid date string '+99999999999-01-01'"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(date_text(text), want) << text;
}

TEST(DateString, MakeDateChoosesOrdinaryOrExtended) {
  auto show = [](QueryResultOr<AnyDate> r) -> std::string {
    if (!r) return r.error().to_string();
    if (auto* d = std::get_if<CalendarDate>(&*r)) return d->to_string();
    return "extended " + std::get<ExtendedDateValue>(*r).to_string();
  };
  EXPECT_EQ(show(make_date(2020, 2, 29)), "2020-02-29");
  EXPECT_EQ(show(make_date(2021, 2, 29)), "Invalid argument: Invalid date: year=2021, month=2, day=29");
  EXPECT_EQ(show(make_date(300000, 1, 1)), "extended 300000-01-01");
  // Past the ordinary range, month and day are checked one after the other, each with its own
  // message.
  EXPECT_EQ(show(make_date(300000, 13, 1)), "Invalid argument: Invalid month: 13");
  EXPECT_EQ(show(make_date(300001, 2, 29)), "Invalid argument: Invalid day 29 for year 300001 month 2");
  // The smallest 64-bit year is refused with the ordinary message instead of becoming an extended
  // date.
  EXPECT_EQ(show(make_date(INT64_MIN, 1, 1)),
            "Invalid argument: Invalid date: year=-9223372036854775808, month=1, day=1");
}

TEST(DateTimeText, Rfc3339AndLocalForms) {
  auto odt = parse_rfc3339("2020-01-01T12:00:00.5+01:00");
  ASSERT_TRUE(odt);
  EXPECT_EQ(odt->offset().seconds, 3600);
  EXPECT_EQ(odt->utc().to_string(), "2020-01-01T11:00:00.5");
  EXPECT_TRUE(parse_rfc3339("2020-01-01t12:00:00z"));
  // Each text breaks one rule: no seconds, no offset, an offset without a colon, an offset of a
  // whole day, a two-digit year, a trailing space.
  for (const char* bad : {"2020-01-01T12:00Z", "2020-01-01T12:00:00", "2020-01-01T12:00:00+0100",
                          "2020-01-01T12:00:00+24:00", "20-01-01T12:00:00Z", "2020-01-01T12:00:00Z "})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  auto local = parse_local_datetime_formats("2020-03-15T10:30");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->to_string(), "2020-03-15T10:30:00");
  // Seconds may be left out in this form, unlike in RFC 3339 text, but a space cannot stand in for
  // the T.
  EXPECT_FALSE(parse_local_datetime_formats("2020-03-15 10:30"));
}

}  // namespace
}  // namespace vyn::temporal
