/*
 * Turns maps of date and time components into dates and times, either from the map alone or over a
 * base value, and takes dates, times and offsets out of temporal values. Most builders read
 * through the lenient field readers, where a value of another kind counts as missing; the appliers
 * read through a strict reader that fails on it. Fields are then narrowed to 32 bits,
 * range-checked and handed to the calendar types, whose empty results become error messages.
 * Nothing here keeps state between calls; the current time comes from the statement clock.
 */
#include "vyn/executor/functions/temporal/components.h"

#include <format>
#include <initializer_list>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/temporal/statement_clock.h"

namespace vyn::temporal {
namespace {

// Reads each present key of `fields` into its target; a present key whose
// value is no Integer fails with "<key> must be integer".
struct IntField {
  std::string_view key;
  // Points at a local of the caller, preloaded with the value that stands when the key is absent.
  std::int64_t* into;
};
// Stops at the first bad field in list order. Targets filled before it stay changed, so callers
// drop their locals on failure.
QueryResultOr<void> strict_int_fields(const ValueMap& m, std::initializer_list<IntField> fields) {
  for (const IntField& f : fields) {
    const Value* v = m.find(f.key);
    if (!v) continue;
    if (!v->is_int()) return fail(std::format("{} must be integer", f.key));
    *f.into = v->as_int();
  }
  return {};
}

}  // namespace

std::optional<std::int64_t> int_field(const ValueMap& m, std::string_view key) {
  const Value* v = m.find(key);
  if (!v || !v->is_int()) return std::nullopt;
  return v->as_int();
}

std::optional<std::int32_t> i32_field(const ValueMap& m, std::string_view key) {
  if (auto v = int_field(m, key)) return low_i32(*v);
  return std::nullopt;
}

// A negative value becomes a huge one, so an upper bound alone rejects it: hour -1 reads as
// 4294967295 and fails the test against 23.
std::optional<std::uint32_t> u32_field(const ValueMap& m, std::string_view key) {
  if (auto v = int_field(m, key)) return low_u32(*v);
  return std::nullopt;
}

QueryError invalid_time_error(std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                              std::uint32_t nanosecond) {
  return QueryError::invalid_argument(
      std::format("Invalid time: hour={}, minute={}, second={}, nanosecond={}", hour, minute, second, nanosecond));
}

bool valid_time_fields(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, std::uint32_t nanosecond) {
  if (hour > 23 || minute > 59 || second > 59) return false;
  // A leap second is held as second 59 with a nanosecond of 10^9 or more: 1,500,000,000 passes at
  // second 59 and fails at second 58.
  return nanosecond < 1'000'000'000u || (second == 59 && nanosecond < 2'000'000'000u);
}

std::int64_t read_subsecond_fields(const ValueMap& m, std::int64_t default_nanos) {
  // Presence of a key decides, not its kind. A lone millisecond holding a string gives 0 rather
  // than the default, and {millisecond: 5, nanosecond: 7} gives 5,000,007 whatever the base had.
  if (!m.contains("millisecond") && !m.contains("microsecond") && !m.contains("nanosecond")) return default_nanos;
  // Wrapping arithmetic, done unsigned.
  const auto ms = static_cast<std::uint64_t>(int_field(m, "millisecond").value_or(0));
  const auto us = static_cast<std::uint64_t>(int_field(m, "microsecond").value_or(0));
  const auto ns = static_cast<std::uint64_t>(int_field(m, "nanosecond").value_or(0));
  return static_cast<std::int64_t>(ms * 1'000'000u + us * 1'000u + ns);
}

QueryResultOr<TimeOfDay> time_from_fields(const ValueMap& m, TimeOfDay base) {
  const std::uint32_t h = u32_field(m, "hour").value_or(base.hour());
  const std::uint32_t mi = u32_field(m, "minute").value_or(base.minute());
  const std::uint32_t s = u32_field(m, "second").value_or(base.second());
  // Without a sub-second key the base's nanosecond is kept. A base in a leap second therefore
  // fails when the map moves second away from 59.
  const std::uint32_t n = low_u32(read_subsecond_fields(m, base.nanosecond()));
  if (!valid_time_fields(h, mi, s, n)) return std::unexpected(invalid_time_error(h, mi, s, n));
  // Dereferenced without a test, which relies on the range check just before it.
  return *TimeOfDay::from_hms_nano(h, mi, s, n);
}

QueryResultOr<TimeOfDay> apply_time_components(TimeOfDay time, const ValueMap& m) {
  if (m.empty()) return time;
  // The first three start from the time itself because the map replaces them; nano starts at 0
  // because it is added.
  std::int64_t hour = time.hour(), minute = time.minute(), second = time.second(), nano = 0;
  auto read = strict_int_fields(m, {{"hour", &hour}, {"minute", &minute}, {"second", &second}, {"nanosecond", &nano}});
  if (!read) return std::unexpected(read.error());
  const std::uint32_t h = low_u32(hour), mi = low_u32(minute), s = low_u32(second);
  // Wrapping lets a negative nanosecond subtract: 10 with -5 is 10 + 4294967291, which wraps to 5.
  // Nothing carries into the second; a sum out of range fails the check below.
  const std::uint32_t n = time.nanosecond() + low_u32(nano);  // added, wrapping in 32 bits
  if (!valid_time_fields(h, mi, s, n)) return fail(std::format("Invalid time: {}:{}:{}.{}", h, mi, s, n));
  return *TimeOfDay::from_hms_nano(h, mi, s, n);
}

QueryResultOr<CalendarDate> apply_date_components(CalendarDate date, const ValueMap& m) {
  if (m.empty()) return date;
  std::int64_t year = date.year(), month = date.month(), day = date.day(), weekday = 0;
  auto read = strict_int_fields(m, {{"year", &year}, {"month", &month}, {"day", &day}, {"dayOfWeek", &weekday}});
  if (!read) return std::unexpected(read.error());
  const std::int32_t y = low_i32(year);
  const std::uint32_t mo = low_u32(month), d = low_u32(day);
  // Asks for the key rather than for a nonzero weekday, so that an explicit 0 is rejected instead
  // of ignored.
  if (m.contains("dayOfWeek")) {
    const std::uint32_t wd = low_u32(weekday);
    if (wd < 1 || wd > 7) return fail("dayOfWeek must be 1-7");
    // The given weekday of the date's Monday-to-Sunday week; the year, month
    // and day overrides are not applied together with it.
    auto moved = date.add_days(static_cast<std::int64_t>(wd) - static_cast<std::int64_t>(date.weekday()));
    if (!moved) return fail(std::format("Invalid date: dayOfWeek {} leaves the date range", wd));
    return *moved;
  }
  // The day is not clamped to the month: {month: 2} over 31 January asks for 31 February and
  // fails.
  if (auto r = CalendarDate::from_ymd(y, mo, d)) return *r;
  return fail(std::format("Invalid date: {}-{}-{}", y, mo, d));
}

QueryResultOr<CivilDateTime> apply_datetime_components(CivilDateTime dt, const ValueMap& m) {
  if (m.empty()) return dt;
  // Both appliers read the same map and skip each other's keys. The date goes first, so its error
  // is the one reported when both parts are wrong.
  auto date = apply_date_components(dt.date, m);
  if (!date) return std::unexpected(date.error());
  auto time = apply_time_components(dt.time, m);
  if (!time) return std::unexpected(time.error());
  return CivilDateTime{*date, *time};
}

QueryResultOr<CalendarDate> date_from_week_fields(const ValueMap& m) {
  auto year = i32_field(m, "year");
  if (!year) return fail("week date requires 'year'");
  auto week = u32_field(m, "week");
  if (!week) return fail("week date requires 'week'");
  const std::uint32_t dow = u32_field(m, "dayOfWeek").value_or(1);
  if (*week < 1 || *week > 53) return fail(std::format("week must be 1-53, got {}", *week));
  if (dow < 1 || dow > 7) return fail(std::format("dayOfWeek must be 1-7, got {}", dow));
  // The year here is the ISO week-year, so 2020, week 1, day 1 is 2019-12-30. Week 53 passes the
  // test above but still fails in a year of 52 weeks, such as 2021.
  if (auto d = CalendarDate::from_isoywd(*year, *week, dow)) return *d;
  return fail(std::format("Invalid ISO week date: year={}, week={}, dayOfWeek={}", *year, *week, dow));
}

QueryResultOr<CalendarDate> date_from_ordinal_fields(const ValueMap& m) {
  auto year = i32_field(m, "year");
  if (!year) return fail("ordinal date requires 'year'");
  auto day = u32_field(m, "ordinalDay");
  if (!day) return fail("ordinal date requires 'ordinalDay'");
  // There is no range test before this; the calendar decides, since day 366 exists in leap years
  // only.
  if (auto d = CalendarDate::from_yo(*year, *day)) return *d;
  return fail(std::format("Invalid ordinal date: year={}, ordinalDay={}", *year, *day));
}

QueryResultOr<CalendarDate> date_from_quarter_fields(const ValueMap& m) {
  auto year = i32_field(m, "year");
  if (!year) return fail("quarter date requires 'year'");
  auto quarter = u32_field(m, "quarter");
  if (!quarter) return fail("quarter date requires 'quarter'");
  if (*quarter < 1 || *quarter > 4) return fail(std::format("quarter must be 1-4, got {}", *quarter));
  const std::uint32_t doq = u32_field(m, "dayOfQuarter").value_or(1);
  // First month of the quarter: 1, 4, 7 or 10 for quarters 1 to 4.
  auto first = CalendarDate::from_ymd(*year, 3 * *quarter - 2, 1);
  if (!first) return std::unexpected(QueryError::internal("Invalid quarter start date"));
  auto out_of_range = [&] {
    return fail(std::format("dayOfQuarter {} is out of range for quarter {}", doq, *quarter));
  };
  if (doq < 1) return out_of_range();
  auto d = first->add_days(static_cast<std::int64_t>(doq) - 1);
  // Day 92 of quarter 1 of 2021 lands on 2 April, in quarter 2, and is rejected. The year test
  // catches a full turn: day 366 lands on 2022-01-01, again in quarter 1.
  if (!d || d->year() != *year || (d->month() - 1) / 3 + 1 != *quarter) return out_of_range();
  return *d;
}

QueryResultOr<CalendarDate> week_date_over_base(const ValueMap& m, CalendarDate base, bool with_weekday_in_message) {
  const IsoWeek iso = base.iso_week();
  // The default is the week-year, not the calendar year: 2021-01-01 lies in week 53 of 2020, so
  // {week: 1} over it gives 2020-01-03.
  const std::int32_t year = i32_field(m, "year").value_or(static_cast<std::int32_t>(iso.year));
  // The caller must have made sure that "week" is present and an Integer; neither is tested here.
  const std::uint32_t week = low_u32(m.find("week")->as_int());
  const std::uint32_t dow = u32_field(m, "dayOfWeek").value_or(base.weekday());
  if (dow < 1 || dow > 7) return fail(std::format("dayOfWeek must be 1-7, got {}", dow));
  if (auto d = CalendarDate::from_isoywd(year, week, dow)) return *d;
  if (with_weekday_in_message)
    return fail(std::format("Invalid ISO week date: year={}, week={}, dayOfWeek={}", year, week, dow));
  return fail(std::format("Invalid ISO week date: year={}, week={}", year, week));
}

std::optional<CalendarDate> date_of(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Date: return v.as_date().date;
    case ValueKind::LocalDateTime: return v.as_local_datetime().datetime.date;
    // Local to the value's own offset, so the date can differ from the UTC one.
    case ValueKind::DateTime: return v.as_datetime().datetime.local().date;
    default: return std::nullopt;
  }
}

std::optional<TimeOfDay> time_of(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Time: return v.as_time().time;
    case ValueKind::LocalTime: return v.as_local_time().time;
    case ValueKind::DateTime: return v.as_datetime().datetime.local().time;
    case ValueKind::LocalDateTime: return v.as_local_datetime().datetime.time;
    default: return std::nullopt;
  }
}

std::optional<FixedOffset> offset_of(const Value& v) {
  if (v.kind() == ValueKind::Time) return v.as_time().offset;
  if (v.kind() == ValueKind::DateTime) return v.as_datetime().datetime.offset();
  return std::nullopt;
}

TimeOfDay shift_time_of_day(TimeOfDay t, std::int64_t delta) {
  // The floored remainder wraps backwards too: 00:30:00 moved by -3600 is -1800, which becomes
  // 84600, or 23:30:00. The change of day is dropped.
  const std::int64_t moved = fn::floor_mod<std::int64_t>(t.seconds_from_midnight() + delta, kSecondsPerDay);
  if (t.nanosecond() >= 1'000'000'000u && moved % 60 != 59) return t;
  return *TimeOfDay::from_seconds_nanos(static_cast<std::uint32_t>(moved), t.nanosecond());
}

std::optional<CivilDateTime> local_from_epoch_seconds(std::int64_t seconds, std::uint32_t nanos) {
  // Floored division keeps the second of the day non-negative before the epoch: -1 gives day -1
  // and second 86399, where truncation would give day 0 and second -1.
  auto date = CalendarDate::from_days_since_epoch(fn::floor_div(seconds, kSecondsPerDay));
  auto time = TimeOfDay::from_seconds_nanos(static_cast<std::uint32_t>(fn::floor_mod(seconds, kSecondsPerDay)), nanos);
  if (!date || !time) return std::nullopt;
  return CivilDateTime{*date, *time};
}

CivilDateTime statement_now_utc() {
  const UtcInstant now = cached_utc_now();
  // The system clock lies well inside the date range.
  return local_from_epoch_seconds(now.seconds, now.nanos).value_or(CivilDateTime{});
}

}  // namespace vyn::temporal
