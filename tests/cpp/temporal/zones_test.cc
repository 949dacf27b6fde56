/*
 * Checks zone lookup by name, the UTC offset at an instant, and the reading of local times that
 * the clocks skip or repeat. Expected instants come from the calendar arithmetic of the two
 * helpers here, not from the library under test. Their count of seconds serves as a UTC instant
 * for utc_offset_at() and as a plain wall-clock reading, with no offset applied, for read_local().
 */
#include "vyn/executor/functions/temporal/zones.h"

#include <gtest/gtest.h>


namespace vyn::zones {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, for any year.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are shifted by 399 to round down. Year
  // -1 then gives era -1 and yoe 399, which keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01, era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

std::int64_t secs(std::int64_t y, unsigned m, unsigned d, int hh = 0, int mm = 0) {
  return days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60;
}

TEST(Zones, NamesAreExactAndCaseSensitive) {
  EXPECT_TRUE(find_zone("Europe/Berlin"));
  EXPECT_TRUE(find_zone("UTC"));
  EXPECT_TRUE(find_zone("America/New_York"));
  for (const char* bad : {"europe/berlin", "EUROPE/BERLIN", "Mars/Base", "", "Europe/Berlin ", "../../etc/passwd",
                          "/usr/share/zoneinfo/Europe/Berlin", "Europe/../Europe/Berlin"}) {
    EXPECT_FALSE(find_zone(bad)) << bad;
  }
  // The explicit length keeps the zero byte and the x in the view; read as a C string, the name
  // would end at UTC and be valid.
  EXPECT_FALSE(find_zone(std::string_view("UTC\0x", 5)));
}

TEST(Zones, AliasesResolveToTheirZone) {
  auto alias = find_zone("US/Eastern");
  auto zone = find_zone("America/New_York");
  ASSERT_TRUE(alias && zone);
  EXPECT_TRUE(*alias == *zone);  // an alias resolves to its target zone
  EXPECT_EQ(utc_offset_at(*alias, secs(2020, 7, 1)), utc_offset_at(*zone, secs(2020, 7, 1)));
}

TEST(Zones, OffsetAtInstantFollowsTheSeason) {
  auto berlin = *find_zone("Europe/Berlin");
  EXPECT_EQ(utc_offset_at(berlin, secs(2020, 1, 15)), 3600);
  EXPECT_EQ(utc_offset_at(berlin, secs(2020, 7, 15)), 7200);
  // The change of 2020-03-29 happens at 01:00 UTC.
  EXPECT_EQ(utc_offset_at(berlin, secs(2020, 3, 29, 0, 59)), 3600);
  EXPECT_EQ(utc_offset_at(berlin, secs(2020, 3, 29, 1, 0)), 7200);
  EXPECT_EQ(utc_offset_at(*find_zone("UTC"), secs(2020, 7, 15)), 0);
  // Local mean time before the first transition has seconds in it.
  EXPECT_EQ(utc_offset_at(berlin, secs(1800, 1, 1)), 3208);
}

TEST(Zones, LocalReadingGapRepeatedAndUnique) {
  auto berlin = *find_zone("Europe/Berlin");
  // Clocks jump from 02:00 to 03:00 on this day, so 02:30 never occurs.
  auto gap = read_local(berlin, secs(2020, 3, 29, 2, 30));
  EXPECT_EQ(gap.kind, LocalReading::Kind::Gap);

  // Clocks go back from 03:00 to 02:00, so 02:30 occurs at 00:30 UTC with +02:00 and again at
  // 01:30 UTC with +01:00.
  auto rep = read_local(berlin, secs(2020, 10, 25, 2, 30));
  ASSERT_EQ(rep.kind, LocalReading::Kind::Repeated);
  EXPECT_EQ(rep.earlier.offset, 7200);
  EXPECT_EQ(rep.earlier.utc_seconds, secs(2020, 10, 25, 0, 30));
  EXPECT_EQ(rep.later.offset, 3600);
  EXPECT_EQ(rep.later.utc_seconds, secs(2020, 10, 25, 1, 30));
  EXPECT_LT(rep.earlier.utc_seconds, rep.later.utc_seconds);

  auto one = read_local(berlin, secs(2020, 7, 1, 12, 0));
  ASSERT_EQ(one.kind, LocalReading::Kind::Unique);
  // A unique reading is delivered in the earlier field.
  EXPECT_EQ(one.earlier.offset, 7200);
  EXPECT_EQ(one.earlier.utc_seconds, secs(2020, 7, 1, 10, 0));
}

// 400 Gregorian years are 146097 days, exactly 20871 weeks, so rules tied to weekdays fall on the
// same dates again.
TEST(Zones, FarYearsRepeatTheRulesEveryFourHundredYears) {
  auto berlin = *find_zone("Europe/Berlin");
  auto ny = *find_zone("America/New_York");
  // Summer and winter far beyond the database's own years.
  for (int y : {2420, 12020, 32020, 100020, 262120}) {
    EXPECT_EQ(utc_offset_at(berlin, secs(y, 7, 15)), 7200) << y;
    EXPECT_EQ(utc_offset_at(berlin, secs(y, 1, 15)), 3600) << y;
    EXPECT_EQ(utc_offset_at(ny, secs(y, 7, 15)), -4 * 3600) << y;
  }
  // 102020 is 2020 plus 250 cycles of 400 years: the same transition days.
  EXPECT_EQ(read_local(berlin, secs(102020, 3, 29, 2, 30)).kind, LocalReading::Kind::Gap);
  auto rep = read_local(berlin, secs(102020, 10, 25, 2, 30));
  ASSERT_EQ(rep.kind, LocalReading::Kind::Repeated);
  EXPECT_EQ(rep.earlier.utc_seconds, secs(102020, 10, 25, 0, 30));
  // Far in the past every zone keeps its local mean time.
  EXPECT_EQ(utc_offset_at(berlin, secs(-262143, 1, 1)), 3208);
  auto old = read_local(berlin, secs(-200000, 6, 1, 12, 0));
  ASSERT_EQ(old.kind, LocalReading::Kind::Unique);
  // Local time is UTC plus the offset, so the offset is subtracted to get the instant.
  EXPECT_EQ(old.earlier.utc_seconds, secs(-200000, 6, 1, 12, 0) - 3208);
}

}  // namespace
}  // namespace vyn::zones
