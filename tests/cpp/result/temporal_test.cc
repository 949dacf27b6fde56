/*
 * Exercises calendar dates, times of day, offsets, durations and their text forms, mostly through
 * tables of input and expected result. Dates come in two widths: CalendarDate covers years -262143
 * to 262142, the extended types reach 999999999 on either side of zero, and the Wide types hold
 * whichever fits. Out-of-range input and arithmetic must give an empty or failed result instead of
 * wrapping. Parsers are checked against the writers by reading the written text back, so a change
 * to one format usually touches both sides.
 */
#include "vyn/result/temporal.h"

#include <gtest/gtest.h>

#include <limits>

namespace vyn {
namespace {

// The 64-bit limits serve as counts that would overflow if they were added or negated carelessly.
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// These three helpers dereference the result without testing it, so pass valid fields only. Tests
// of rejected input call the factories directly.
CalendarDate ymd(std::int64_t y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }
TimeOfDay hms(unsigned h, unsigned m, unsigned s, unsigned ns = 0) { return *TimeOfDay::from_hms_nano(h, m, s, ns); }
FixedOffset off(std::int32_t s) { return *FixedOffset::east(s); }

TEST(Calendar, CivilRoundTripAcrossTheExtendedRange) {
  // Every day around the edges and a stride through the whole range.
  const std::int64_t lo = days_from_civil(kMinExtendedYear, 1, 1);
  const std::int64_t hi = days_from_civil(kMaxExtendedYear, 12, 31);
  auto check = [](std::int64_t d) {
    // The round trip is tested together with the field limits, because two conversions with the
    // same mistake could still undo each other.
    CivilYmd c = civil_from_days(d);
    ASSERT_GE(c.month, 1u);
    ASSERT_LE(c.day, days_in_month(c.year, c.month));
    ASSERT_EQ(days_from_civil(c.year, c.month, c.day), d);
  };
  for (std::int64_t d = lo; d < lo + 1000; ++d) check(d);
  for (std::int64_t d = hi - 1000; d <= hi; ++d) check(d);
  // Covers about 2190 years on each side of 1970, which includes year 0 and several full 400-year
  // leap cycles.
  for (std::int64_t d = -800000; d < 800000; ++d) check(d);
  // The step shares no factor with the 146097 days of a 400-year cycle, so the samples drift
  // through different places in the cycle and don't keep hitting the same dates.
  for (std::int64_t d = lo; d <= hi; d += 99991) check(d);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 10957 days lead to 2000-01-01, then 31 for January and 29 for the leap February give 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  // The parentheses around the braced value are needed: the preprocessor would otherwise split the
  // macro arguments at the commas inside the braces.
  EXPECT_EQ(civil_from_days(-1), (CivilYmd{1969, 12, 31}));
}

TEST(Calendar, LeapYears) {
  // Year 0 exists and the Gregorian rule runs backwards through it, so -400 is a leap year and
  // -100 is not.
  EXPECT_TRUE(is_leap_year(0));
  EXPECT_TRUE(is_leap_year(-400));
  EXPECT_FALSE(is_leap_year(-100));
  EXPECT_TRUE(is_leap_year(-4));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_EQ(days_in_month(2024, 2), 29u);
  EXPECT_EQ(days_in_month(2023, 2), 28u);
  // An invalid month has zero days, so a day check against this length rejects it as well.
  EXPECT_EQ(days_in_month(2023, 13), 0u);
}

TEST(CalendarDate, RangeAndFields) {
  EXPECT_TRUE(CalendarDate::from_ymd(-262143, 1, 1));
  // The refused dates here and two lines below lie just one day outside the range, so both ends
  // are tested exactly.
  EXPECT_FALSE(CalendarDate::from_ymd(-262144, 12, 31));
  EXPECT_TRUE(CalendarDate::from_ymd(262142, 12, 31));
  EXPECT_FALSE(CalendarDate::from_ymd(262143, 1, 1));
  EXPECT_FALSE(CalendarDate::from_ymd(2023, 2, 29));
  EXPECT_EQ(CalendarDate::min(), ymd(-262143, 1, 1));
  EXPECT_EQ(CalendarDate::max(), ymd(262142, 12, 31));
  CalendarDate d = ymd(2024, 12, 31);
  EXPECT_EQ(d.year(), 2024);
  EXPECT_EQ(d.ordinal(), 366u);
  EXPECT_EQ(d.weekday(), 2u);  // Tuesday
  // Day 60 of a leap year is 31 + 29, the last day of February.
  EXPECT_EQ(*CalendarDate::from_yo(2024, 60), ymd(2024, 2, 29));
  EXPECT_FALSE(CalendarDate::from_yo(2023, 366));
}

TEST(CalendarDate, IsoWeeks) {
  struct Case {
    CalendarDate d;
    IsoWeek w;
  };
  // An ISO week belongs to the year that holds its Thursday. For 2024-12-30 that is 2025-01-02,
  // hence week 1 of 2025; for 2021-01-03 it is 2020-12-31, hence week 53 of 2020.
  const Case cases[] = {
      {ymd(2024, 12, 30), {2025, 1}},  // Monday of week 1 of 2025
      {ymd(2021, 1, 3), {2020, 53}},   // Sunday, still 2020's week 53
      {ymd(2021, 1, 4), {2021, 1}},
      {ymd(2026, 12, 31), {2026, 53}},
      {ymd(2008, 12, 29), {2009, 1}},
      {ymd(2010, 1, 3), {2009, 53}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.iso_week(), c.w) << c.d.to_string();
    // The way back needs the ISO year, which differs from the calendar year in several of these
    // rows.
    EXPECT_EQ(*CalendarDate::from_isoywd(c.w.year, c.w.week, c.d.weekday()), c.d) << c.d.to_string();
  }
  // 2021 has 52 ISO weeks, so week 53 must fail and not roll into 2022.
  EXPECT_FALSE(CalendarDate::from_isoywd(2021, 53, 1));
  EXPECT_FALSE(CalendarDate::from_isoywd(2020, 0, 1));
}

TEST(CalendarDate, Arithmetic) {
  // A day that the target month lacks is clamped to the month's end. Adding a month and then
  // subtracting it may therefore not return the starting day.
  EXPECT_EQ(*ymd(2000, 1, 31).add_months(1), ymd(2000, 2, 29));
  EXPECT_EQ(*ymd(2000, 3, 31).add_months(-1), ymd(2000, 2, 29));
  EXPECT_FALSE(ymd(2000, 1, 1).add_months(kI64Max));
  EXPECT_FALSE(ymd(2000, 1, 1).add_months(kI64Min));
  EXPECT_FALSE(CalendarDate::max().add_days(1));
  EXPECT_FALSE(CalendarDate::min().add_days(-1));
  EXPECT_FALSE(ymd(2000, 1, 1).add_days(kI64Max));
  EXPECT_FALSE(ymd(2000, 1, 1).add_days(kI64Min));
  EXPECT_EQ(*ymd(2024, 2, 28).add_days(2), ymd(2024, 3, 1));
  EXPECT_EQ(ymd(2024, 3, 1).days_since(ymd(2024, 2, 1)), 29);
}

TEST(TimeOfDay, Validation) {
  EXPECT_FALSE(TimeOfDay::from_hms_nano(24, 0, 0, 0));
  EXPECT_FALSE(TimeOfDay::from_hms_nano(0, 60, 0, 0));
  EXPECT_FALSE(TimeOfDay::from_hms_nano(0, 0, 60, 0));
  // A leap second is held as second 59 with a nanosecond part of one billion or more, up to
  // 1999999999. Second 58 can't carry such a part.
  EXPECT_TRUE(TimeOfDay::from_hms_nano(23, 59, 59, 1'999'999'999));
  EXPECT_FALSE(TimeOfDay::from_hms_nano(23, 59, 59, 2'000'000'000));
  EXPECT_FALSE(TimeOfDay::from_hms_nano(23, 59, 58, 1'000'000'000));
  EXPECT_FALSE(TimeOfDay::from_seconds_nanos(86400, 0));
}

TEST(TemporalText, FractionAndOffsets) {
  EXPECT_EQ(fraction_text(500'000'000), "5");
  EXPECT_EQ(fraction_text(123'000'000), "123");
  // The value is padded to nine digits and then loses its trailing zeros: 1 keeps all nine digits,
  // while 10 becomes 00000001.
  EXPECT_EQ(fraction_text(1), "000000001");
  EXPECT_EQ(fraction_text(10), "00000001");
  EXPECT_EQ(offset_text(off(3600)), "+01:00");
  // The sign is split off before the division: 19800 seconds give 05:30 with a minus in front.
  // Seconds appear only when they aren't zero.
  EXPECT_EQ(offset_text(off(-(5 * 3600 + 30 * 60))), "-05:30");
  EXPECT_EQ(offset_text(off(0)), "+00:00");
  EXPECT_EQ(offset_text(off(30)), "+00:00:30");
  EXPECT_EQ(offset_text(off(-86399)), "-23:59:59");
  // Zero has two spellings: offset_suffix writes Z where offset_text writes +00:00.
  EXPECT_EQ(offset_suffix(off(0)), "Z");
  EXPECT_EQ(offset_suffix(off(3600)), "+01:00");
  EXPECT_FALSE(FixedOffset::east(86400));
}

TEST(TemporalText, RecordForms) {
  // The date and time passed in are local to the offset, and a null zone leaves timezone_name
  // unset. The offset must not push the instant out of range, because the result is dereferenced
  // unchecked.
  auto dt = [](CivilDateTime local, std::int32_t offset, const char* zone) {
    DateTimeValue v{*OffsetDateTime::from_local(local, off(offset)), std::nullopt};
    if (zone) v.timezone_name = SharedString(zone);
    return v;
  };
  struct Case {
    std::string got;
    const char* want;
  };
  // The forms differ on purpose of their type. DateTimeValue drops the seconds when seconds and
  // fraction are both zero, while the local types and rfc3339 keep them. ExtendedDateValue writes
  // 300000 bare, but ExtendedDate and the Wide types write +300000. Negative years are padded to
  // four digits after the sign, as in -0005.
  const Case cases[] = {
      {LocalTimeValue{hms(1, 2, 3, 10)}.to_string(), "01:02:03.00000001"},
      {LocalTimeValue{hms(1, 2, 3)}.to_string(), "01:02:03"},
      {TimeValue{hms(10, 30, 0), off(0)}.to_string(), "10:30:00Z"},
      {TimeValue{hms(10, 30, 0, 250'000'000), off(3600)}.to_string(), "10:30:00.25+01:00"},
      {LocalDateTimeValue{{ymd(2024, 5, 1), hms(10, 30, 0)}}.to_string(), "2024-05-01T10:30:00"},
      {LocalDateTimeValue{{ymd(-5, 5, 1), hms(10, 30, 0, 1)}}.to_string(), "-0005-05-01T10:30:00.000000001"},
      {dt({ymd(2024, 5, 1), hms(10, 30, 0)}, 3600, "Europe/Berlin").to_string(),
       "2024-05-01T10:30+01:00[Europe/Berlin]"},
      {dt({ymd(2024, 5, 1), hms(10, 30, 0)}, 0, nullptr).to_string(), "2024-05-01T10:30Z"},
      {dt({ymd(2024, 5, 1), hms(10, 30, 0)}, 0, "UTC").to_string(), "2024-05-01T10:30Z[UTC]"},
      {dt({ymd(2024, 5, 1), hms(10, 30, 0, 500'000'000)}, 3600, nullptr).to_string(), "2024-05-01T10:30:00.5+01:00"},
      {dt({ymd(2024, 5, 1), hms(10, 30, 7)}, -3600, nullptr).to_string(), "2024-05-01T10:30:07-01:00"},
      {dt({ymd(2024, 5, 1), hms(0, 30, 0)}, 3600, nullptr).timezone_text(), "+01:00"},
      {dt({ymd(2024, 5, 1), hms(0, 30, 0)}, 3600, "Europe/Paris").timezone_text(), "Europe/Paris"},
      {dt({ymd(2024, 5, 1), hms(0, 30, 0, 5'000'000)}, 3600, nullptr).datetime.rfc3339(),
       "2024-05-01T00:30:00.005+01:00"},
      {dt({ymd(2024, 5, 1), hms(0, 30, 0)}, 0, nullptr).datetime.rfc3339(), "2024-05-01T00:30:00+00:00"},
      {ExtendedDateValue{12345, 6, 7}.to_string(), "12345-06-07"},
      {ExtendedDateValue{-5, 6, 7}.to_string(), "-0005-06-07"},
      {ExtendedDateValue{300000, 1, 2}.to_string(), "300000-01-02"},
      {ExtendedDateValue{-999'999'999, 1, 2}.to_string(), "-999999999-01-02"},
      {ExtendedLocalDateTimeValue{{300000, 1, 2}, 3, 4, 5, 0}.to_string(), "300000-01-02T03:04:05"},
      {ExtendedLocalDateTimeValue{{300000, 1, 2}, 3, 4, 5, 120}.to_string(), "300000-01-02T03:04:05.00000012"},
      {ExtendedDate{300000, 1, 2}.to_string(), "+300000-01-02"},
      {ExtendedDate{-300000, 1, 2}.to_string(), "-300000-01-02"},
      {ExtendedDate{2024, 1, 2}.to_string(), "2024-01-02"},
      {WideDate(ymd(2024, 5, 1)).to_string(), "2024-05-01"},
      {WideDate(ymd(-1, 5, 1)).to_string(), "-0001-05-01"},
      {WideLocalDateTime(CivilDateTime{ymd(2024, 5, 1), hms(1, 2, 3, 400'000'000)}).to_string(),
       "2024-05-01T01:02:03.4"},
      {WideLocalDateTime(ExtendedLocalDateTime{{300000, 1, 2}, hms(1, 2, 3)}).to_string(), "+300000-01-02T01:02:03"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TemporalText, Durations) {
  struct Case {
    DurationValue d;
    const char* want;
  };
  // The fields are months, days, seconds and nanoseconds. Months split into years (14 gives 1Y2M),
  // but hours don't become days, so 25 hours stay PT25H. Each part carries its own sign. One
  // second and minus one billion nanoseconds cancel, yet the time part is still written as T0S.
  // The kI64Max row leaves 1807 seconds after its whole hours, hence 30M7; kI64Min rows can't be
  // handled by negating first.
  const Case cases[] = {
      {{0, 0, 0, 0}, "PT0S"},
      {{12, 0, 0, 0}, "P1Y"},
      {{-1, 0, 0, 0}, "P-1M"},
      {{-13, 0, 0, 0}, "P-1Y-1M"},
      {{0, 1, 0, 0}, "P1D"},
      {{0, 0, 1, -1'000'000'000}, "PT0S"},
      {{1, 0, 1, -1'000'000'000}, "P1MT0S"},
      {{0, 0, 90, 0}, "PT1M30S"},
      {{0, 0, -90, 0}, "PT-1M-30S"},
      {{14, 3, 0, 0}, "P1Y2M3D"},
      {{0, 0, 25 * 3600, 0}, "PT25H"},
      {{0, 0, 36 * 3600, 500'000'000}, "PT36H0.5S"},
      {{0, 0, 0, -500'000'000}, "PT-0.5S"},
      {{0, 0, 3600, 0}, "PT1H"},
      {{0, 0, 3661, 1}, "PT1H1M1.000000001S"},
      {{0, 0, kI64Max, 999'999'999}, "PT2562047788015215H30M7.999999999S"},
      {{0, 0, kI64Min, 0}, "PT-2562047788015215H-30M-8S"},
      {{kI64Min, kI64Min, 0, 0}, "P-768614336404564650Y-8M-9223372036854775808D"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.to_string(), c.want);
}

TEST(ExtendedDate, FromYmd) {
  EXPECT_TRUE(ExtendedDateValue::from_ymd(-400, 2, 29));
  EXPECT_FALSE(ExtendedDateValue::from_ymd(-100, 2, 29));
  EXPECT_FALSE(ExtendedDateValue::from_ymd(5, 13, 1));
  EXPECT_FALSE(ExtendedDateValue::from_ymd(5, 4, 31));
  EXPECT_FALSE(ExtendedDateValue::from_ymd(5, 0, 1));
  EXPECT_FALSE(ExtendedDateValue::from_ymd(5, 1, 0));
  EXPECT_TRUE(ExtendedDateValue::from_ymd(999'999'999, 12, 31));
  EXPECT_FALSE(ExtendedDateValue::from_ymd(1'000'000'000, 1, 1));
  // The year must be range-checked without negating it, since kI64Min has no positive counterpart.
  EXPECT_FALSE(ExtendedDateValue::from_ymd(kI64Min, 1, 1));
  EXPECT_EQ(ExtendedDateValue::from_date(ymd(-262143, 1, 1)), (ExtendedDateValue{-262143, 1, 1}));
}

TEST(ExtendedDate, AddMonths) {
  using E = ExtendedDateValue;
  EXPECT_FALSE((E{999'999'999, 12, 15}).add_months(1));
  EXPECT_EQ(*(E{2000, 1, 31}).add_months(1), (E{2000, 2, 29}));
  EXPECT_EQ(*(E{1900, 1, 31}).add_months(1), (E{1900, 2, 28}));
  // Twelve months back from 0001-01 is 0000-01, and one more is December of year -1, so year 0 is
  // counted.
  EXPECT_EQ(*(E{1, 1, 1}).add_months(-13), (E{-1, 12, 1}));
  EXPECT_EQ(*(E{-999'999'999, 1, 31}).add_months(0), (E{-999'999'999, 1, 31}));
  EXPECT_FALSE((E{-999'999'999, 1, 1}).add_months(-1));
  // Huge counts: no signed overflow (the index is computed in 128 bits).
  EXPECT_FALSE((E{999'999'999, 12, 15}).add_months(kI64Max));
  EXPECT_FALSE((E{-999'999'999, 1, 1}).add_months(kI64Min));
  EXPECT_FALSE((E{0, 1, 1}).add_months(kI64Max));
  // The two Decembers and Januaries are 1999999998 years and 11 months apart, which makes
  // 23999999987 months, the widest move that stays in range.
  EXPECT_EQ(*(E{999'999'999, 12, 31}).add_months(-23'999'999'987), (E{-999'999'999, 1, 31}));
}

TEST(ExtendedDate, AddDays) {
  using E = ExtendedDateValue;
  EXPECT_FALSE((E{-999'999'999, 1, 1}).add_days(-1));
  EXPECT_FALSE((E{999'999'999, 12, 31}).add_days(1));
  EXPECT_EQ(*(E{999'999'999, 12, 30}).add_days(1), (E{999'999'999, 12, 31}));
  // The limits are added to a middle date and to both ends, so a sum may overflow 64 bits or
  // merely leave the date range; both must come back empty.
  for (E e : {E{0, 1, 1}, E{999'999'999, 12, 31}, E{-999'999'999, 1, 1}}) {
    EXPECT_FALSE(e.add_days(kI64Max));
    EXPECT_FALSE(e.add_days(kI64Min));
    EXPECT_EQ(*e.add_days(0), e);
  }
  EXPECT_EQ(*(E{2000, 2, 28}).add_days(1), (E{2000, 2, 29}));
  EXPECT_EQ(*(E{1900, 2, 28}).add_days(1), (E{1900, 3, 1}));
  EXPECT_EQ(*(E{-1, 12, 31}).add_days(1), (E{0, 1, 1}));
  // The whole width of the range in days: adding it to the first date reaches the last one, and a
  // single day more must fail.
  const std::int64_t span = days_from_civil(999'999'999, 12, 31) - days_from_civil(-999'999'999, 1, 1);
  EXPECT_EQ(*(E{-999'999'999, 1, 1}).add_days(span), (E{999'999'999, 12, 31}));
  EXPECT_FALSE((E{-999'999'999, 1, 1}).add_days(span + 1));
}

TEST(WideDateParse, Table) {
  struct Case {
    const char* text;
    std::optional<WideDate> want;  // nullopt: failure
  };
  // A signed year may be longer than four digits, but a bare 300000 is refused. A date that fits
  // CalendarDate must come back in that form, so +262142-12-31 isn't stored as an ExtendedDate.
  // The day is checked in both widths, and a year too long for 64 bits fails like other bad input.
  const Case cases[] = {
      {"2024-05-01", WideDate(ymd(2024, 5, 1))},
      {"+2024-05-01", WideDate(ymd(2024, 5, 1))},
      {"-0001-05-01", WideDate(ymd(-1, 5, 1))},
      {"+300000-01-02", WideDate(ExtendedDate{300000, 1, 2})},
      {"-300000-01-02", WideDate(ExtendedDate{-300000, 1, 2})},
      {"+262142-12-31", WideDate(ymd(262142, 12, 31))},
      {"+999999999-12-31", WideDate(ExtendedDate{999'999'999, 12, 31})},
      {"+2024-02-30", std::nullopt},
      {"+300000-13-01", std::nullopt},
      {"+300000-02-30", std::nullopt},
      {"+1000000000-01-01", std::nullopt},
      {"+99999999999999999999-01-01", std::nullopt},
      {"+-300000-01-01", std::nullopt},
      {"+300000-01", std::nullopt},
      {"+300000-01-01-01", std::nullopt},
      {"+300000-0x-01", std::nullopt},
      {"300000-01-02", std::nullopt},
      {"", std::nullopt},
      {"2024-05-01T", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = WideDate::parse(c.text);
    if (c.want) {
      // The streamed operands are evaluated only when the assertion fails, so error() isn't called
      // on a successful result.
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), std::string("Invalid date: ") + c.text);
    }
  }
}

TEST(WideDateParse, StoredTextRoundTrips) {
  // Year 12345 fits CalendarDate but has five digits, so to_string must write a plus sign for the
  // parser to accept it.
  for (WideDate d : {WideDate(ymd(2024, 5, 1)), WideDate(ymd(-262143, 1, 1)), WideDate(ymd(12345, 1, 1)),
                     WideDate(ExtendedDate{300000, 1, 2}), WideDate(ExtendedDate{-999'999'999, 12, 31})}) {
    auto back = WideDate::parse(d.to_string());
    ASSERT_TRUE(back) << d.to_string();
    EXPECT_EQ(*back, d) << d.to_string();
  }
}

TEST(WideLocalDateTimeParse, Table) {
  struct Case {
    const char* text;
    std::optional<WideLocalDateTime> want;
    const char* error;
  };
  // The message names the part that failed. Text without a time is reported whole as a datetime,
  // while a signed long year followed by a bad time or date reports just that piece.
  const Case cases[] = {
      {"2024-05-01T10:30:00", WideLocalDateTime(CivilDateTime{ymd(2024, 5, 1), hms(10, 30, 0)}), nullptr},
      {"2024-05-01T10:30:00.5", WideLocalDateTime(CivilDateTime{ymd(2024, 5, 1), hms(10, 30, 0, 500'000'000)}),
       nullptr},
      {"+300000-01-02T01:02:03.000000001",
       WideLocalDateTime(ExtendedLocalDateTime{{300000, 1, 2}, hms(1, 2, 3, 1)}), nullptr},
      {"-300000-01-02T01:02:03", WideLocalDateTime(ExtendedLocalDateTime{{-300000, 1, 2}, hms(1, 2, 3)}), nullptr},
      {"2024-05-01", std::nullopt, "Invalid datetime: 2024-05-01"},
      {"+300000-01-02T25:00:00", std::nullopt, "Invalid time: 25:00:00"},
      {"+300000-02-30T01:00:00", std::nullopt, "Invalid date: +300000-02-30"},
  };
  for (const auto& c : cases) {
    auto got = WideLocalDateTime::parse(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << c.text;
      // Reading the written form again catches a year sign or fraction digits lost by to_string.
      auto again = WideLocalDateTime::parse(got->to_string());
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *c.want);
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(PatternParsers, Table) {
  // Month and day may have a single digit here, unlike in the RFC 3339 parser below.
  EXPECT_EQ(*parse_date_ymd("2024-5-1"), ymd(2024, 5, 1));
  EXPECT_FALSE(parse_date_ymd("2024-05-01 "));
  EXPECT_FALSE(parse_date_ymd("12345-01-01"));
  EXPECT_EQ(*parse_date_ymd("+12345-01-01"), ymd(12345, 1, 1));
  EXPECT_EQ(*parse_time_hms("23:59:59.123456789"), hms(23, 59, 59, 123'456'789));
  // Second 60 is folded into second 59 plus one billion nanoseconds, the leap-second form that
  // TimeOfDay accepts.
  EXPECT_EQ(*parse_time_hms("23:59:60"), hms(23, 59, 59, 1'000'000'000));
  EXPECT_FALSE(parse_time_hms("23:59"));
  EXPECT_FALSE(parse_time_hms("23:59:59."));
  EXPECT_FALSE(parse_local_datetime("2024-05-01 10:00:00"));
}

TEST(OffsetDateTime, LocalAndInstant) {
  auto a = OffsetDateTime::from_local(CivilDateTime{ymd(2024, 1, 1), hms(0, 30, 0)}, off(3600));
  ASSERT_TRUE(a);
  // Subtracting the one-hour offset from 00:30 crosses midnight and also the year boundary.
  EXPECT_EQ(a->utc(), (CivilDateTime{ymd(2023, 12, 31), hms(23, 30, 0)}));
  EXPECT_EQ(a->local(), (CivilDateTime{ymd(2024, 1, 1), hms(0, 30, 0)}));
  // Both views must be representable: here the UTC side would fall before the first date, and on
  // the next line the local side would pass the last.
  EXPECT_FALSE(OffsetDateTime::from_local(CivilDateTime{CalendarDate::min(), hms(0, 0, 0)}, off(3600)));
  EXPECT_FALSE(OffsetDateTime::from_utc(CivilDateTime{CalendarDate::max(), hms(23, 0, 0)}, off(3600)));
  SecondsNanos d = difference(CivilDateTime{ymd(2024, 1, 1), hms(0, 0, 0)},
                              CivilDateTime{ymd(2024, 1, 1), hms(0, 0, 1, 500'000'000)});
  // Zero minus 1.5 seconds gives -1 and -500000000: both parts share the sign, rather than -2 with
  // a positive remainder.
  EXPECT_EQ(d, (SecondsNanos{-1, -500'000'000}));
}

}  // namespace
}  // namespace vyn

namespace vyn {
namespace {

TEST(Rfc3339, ParsesWhatItWrites) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: must fail
  };
  // Lower-case letters and a space separator are accepted, but the written form is uniform: Z
  // becomes +00:00 and .5 becomes .500. Seconds and an offset are required.
  const Case cases[] = {
      {"2024-05-01T10:30:00+01:00", "2024-05-01T10:30:00+01:00"},
      {"2024-05-01T10:30:00Z", "2024-05-01T10:30:00+00:00"},
      {"2024-05-01t10:30:00.5z", "2024-05-01T10:30:00.500+00:00"},
      {"2024-05-01 10:30:00.123456789-05:30", "2024-05-01T10:30:00.123456789-05:30"},
      {"2024-05-01T10:30:00", nullptr},
      {"2024-05-01T10:30+01:00", nullptr},
      {"24-05-01T10:30:00Z", nullptr},
      {"2024-05-01T10:30:00+24:00", nullptr},
      {"2024-02-30T10:30:00Z", nullptr},
  };
  for (const auto& c : cases) {
    auto got = parse_rfc3339(c.text);
    if (c.written) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->rfc3339(), c.written);
      EXPECT_EQ(*parse_rfc3339(got->rfc3339()), *got);
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

// Query texts take four-digit years only; the files' form also takes signed
// years of any width, with every other field as strict as in queries.
TEST(Rfc3339, YearForms) {
  struct Case {
    const char* text;
    bool four_digits;
    bool signed_years;
  };
  // The signed mode widens just the year. An unsigned 12345 is still refused, as are one-digit
  // months, hours and offset hours.
  const Case cases[] = {
      {"2024-05-01T10:30:00+01:00", true, true},
      {"+12345-06-07T01:02:03.250-09:30", false, true},
      {"-0001-01-01T00:00:00Z", false, true},
      {"+2024-05-01T10:30:00Z", false, true},
      {"12345-06-07T01:02:03Z", false, false},
      {"+12345-6-07T01:02:03Z", false, false},
      {"+12345-06-07T1:02:03Z", false, false},
      {"+12345-06-07T01:02:03+1:00", false, false},
      {"+12345-06-07T01:02:03", false, false},
      {"+999999999-01-01T00:00:00Z", false, false},  // beyond the library's dates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_rfc3339(c.text).has_value(), c.four_digits) << c.text;
    auto wide = parse_rfc3339(c.text, Rfc3339Year::Signed);
    EXPECT_EQ(wide.has_value(), c.signed_years) << c.text;
    if (wide) {
      // The second parse needs the signed mode too, because years such as 12345 and -1 are written
      // with a sign that the default mode refuses.
      EXPECT_EQ(*parse_rfc3339(wide->rfc3339(), Rfc3339Year::Signed), *wide) << c.text;
    }
  }
}

}  // namespace
}  // namespace vyn
