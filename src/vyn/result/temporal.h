// Temporal core: vyn's own proleptic-Gregorian calendar (int64 arithmetic,
// far beyond std::chrono::year's ±32767), times of day with nanoseconds,
// fixed offsets, and the temporal records carried by Value and PropertyValue.
//
// Building blocks (the "date-time library" of the engine):
//   CalendarDate    a date of years -262143..262142 (days since 1970-01-01)
//   TimeOfDay       seconds since midnight + nanoseconds; nanoseconds up to
//                   1'999'999'999 stand for a leap second (only at second 59)
//   CivilDateTime   date + time of day, no offset
//   FixedOffset     signed seconds east of UTC, |seconds| <= 86399
//   OffsetDateTime  an instant held as its UTC date-time plus a fixed offset
// Records: DateValue, TimeValue, LocalTimeValue, DateTimeValue,
//   LocalDateTimeValue, DurationValue, ExtendedDateValue,
//   ExtendedLocalDateTimeValue; stored payloads WideDate / WideLocalDateTime
//   over ExtendedDate / ExtendedLocalDateTime.
//
// Every fallible constructor returns std::optional (nothing when out of
// range or not a valid date); nothing here overflows, whatever the input.
// Time zones are not resolved here: DateTimeValue only carries the zone name.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vyn/result/shared.h"

namespace vyn {

inline constexpr std::int64_t kMinDateYear = -262143;
inline constexpr std::int64_t kMaxDateYear = 262142;
inline constexpr std::int64_t kMinExtendedYear = -999'999'999;
inline constexpr std::int64_t kMaxExtendedYear = 999'999'999;
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kSecondsPerDay = 86'400;

// ---- calendar arithmetic (any int64 year whose day count fits) -------------

bool is_leap_year(std::int64_t year) noexcept;
// 28..31; 0 for a month outside 1..12.
unsigned days_in_month(std::int64_t year, unsigned month) noexcept;
// Days since 1970-01-01. REQUIRES: |year| <= 10^12, month 1..12, day 1..31.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;
struct CivilYmd {
  std::int64_t year;
  unsigned month;
  unsigned day;
  friend bool operator==(const CivilYmd&, const CivilYmd&) = default;
};
// Inverse of days_from_civil. REQUIRES: |days| <= 3.6 * 10^14.
CivilYmd civil_from_days(std::int64_t days) noexcept;

struct IsoWeek {
  std::int64_t year;  // ISO week-based year
  unsigned week;      // 1..53
  friend bool operator==(const IsoWeek&, const IsoWeek&) = default;
};

// ---- CalendarDate -------------------------------------------------------------

class CalendarDate {
 public:
  // 1970-01-01.
  constexpr CalendarDate() noexcept = default;

  static std::optional<CalendarDate> from_ymd(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept;
  // Day `ordinal` (1..366) of `year`.
  static std::optional<CalendarDate> from_yo(std::int64_t year, std::uint32_t ordinal) noexcept;
  // ISO week date; weekday 1 = Monday .. 7 = Sunday.
  static std::optional<CalendarDate> from_isoywd(std::int64_t iso_year, std::uint32_t week,
                                                 std::uint32_t weekday) noexcept;
  static std::optional<CalendarDate> from_days_since_epoch(std::int64_t days) noexcept;
  static CalendarDate min() noexcept;  // -262143-01-01
  static CalendarDate max() noexcept;  // +262142-12-31

  std::int64_t days_since_epoch() const noexcept { return days_; }
  CivilYmd ymd() const noexcept { return civil_from_days(days_); }
  std::int32_t year() const noexcept { return static_cast<std::int32_t>(ymd().year); }
  unsigned month() const noexcept { return ymd().month; }
  unsigned day() const noexcept { return ymd().day; }
  unsigned ordinal() const noexcept;  // 1..366
  unsigned weekday() const noexcept;  // 1 = Monday .. 7 = Sunday
  IsoWeek iso_week() const noexcept;

  std::optional<CalendarDate> add_days(std::int64_t days) const noexcept;
  // Calendar months; the day is lowered to the new month's length.
  std::optional<CalendarDate> add_months(std::int64_t months) const noexcept;
  // Whole days from `other` to this (this - other).
  std::int64_t days_since(CalendarDate other) const noexcept { return days_ - other.days_; }

  // "%Y-%m-%d": years 0..9999 in four digits, others with sign and at least
  // four digits (+10000-01-01, -0001-12-31).
  std::string to_string() const;

  friend constexpr auto operator<=>(CalendarDate, CalendarDate) = default;

 private:
  constexpr explicit CalendarDate(std::int32_t d) noexcept : days_(d) {}
  std::int32_t days_ = 0;
};

// ---- TimeOfDay ---------------------------------------------------------------

class TimeOfDay {
 public:
  constexpr TimeOfDay() noexcept = default;  // midnight
  // hour 0..23, minute 0..59, second 0..59, nano 0..999'999'999, or up to
  // 1'999'999'999 at second 59 (a leap second).
  static std::optional<TimeOfDay> from_hms_nano(std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                                                std::uint32_t nano) noexcept;
  static std::optional<TimeOfDay> from_seconds_nanos(std::uint32_t seconds_from_midnight,
                                                     std::uint32_t nano) noexcept;

  std::uint32_t seconds_from_midnight() const noexcept { return secs_; }
  std::uint32_t nanosecond() const noexcept { return nanos_; }  // may be >= 10^9 (leap second)
  unsigned hour() const noexcept { return secs_ / 3600; }
  unsigned minute() const noexcept { return secs_ / 60 % 60; }
  unsigned second() const noexcept { return secs_ % 60; }

  // "%H:%M:%S" then "." and fraction_text when the nanoseconds are not zero.
  // A leap second shows as second 60.
  std::string to_string() const;

  friend constexpr auto operator<=>(TimeOfDay, TimeOfDay) = default;

 private:
  constexpr TimeOfDay(std::uint32_t s, std::uint32_t n) noexcept : secs_(s), nanos_(n) {}
  std::uint32_t secs_ = 0;
  std::uint32_t nanos_ = 0;
};

// ---- CivilDateTime (local date-time) -----------------------------------------

struct CivilDateTime {
  CalendarDate date;
  TimeOfDay time;

  // Seconds (and nanoseconds) later; nothing when leaving the date range.
  // A leap-second time loses its leap part.
  std::optional<CivilDateTime> add_seconds(std::int64_t seconds, std::int64_t nanos = 0) const noexcept;
  // Seconds since 1970-01-01T00:00:00 of this (leap part ignored).
  std::int64_t epoch_seconds() const noexcept {
    return date.days_since_epoch() * kSecondsPerDay + time.seconds_from_midnight();
  }
  // "%Y-%m-%dT%H:%M:%S" with the fraction when not zero.
  std::string to_string() const;

  friend constexpr auto operator<=>(const CivilDateTime&, const CivilDateTime&) = default;
};

// Signed difference a - b as whole seconds (truncated toward zero) and a
// nanosecond remainder of the same sign.
struct SecondsNanos {
  std::int64_t seconds;
  std::int32_t nanos;
  friend bool operator==(const SecondsNanos&, const SecondsNanos&) = default;
};
SecondsNanos difference(const CivilDateTime& a, const CivilDateTime& b) noexcept;

// Debug forms: a time of day with a 3, 6 or 9 digit fraction when not zero
// ("10:30:00.250"); a local date-time as date "T" time. These are also the
// "%H:%M:%S%.f" and "%Y-%m-%dT%H:%M:%S%.f" texts of the record writers.
std::string time_debug_text(const TimeOfDay& t);
std::string datetime_debug_text(const CivilDateTime& dt);

// ---- FixedOffset -------------------------------------------------------------

struct FixedOffset {
  std::int32_t seconds = 0;  // east of UTC, -86399..86399

  static std::optional<FixedOffset> east(std::int64_t seconds) noexcept {
    if (seconds <= -kSecondsPerDay || seconds >= kSecondsPerDay) return std::nullopt;
    return FixedOffset{static_cast<std::int32_t>(seconds)};
  }
  friend constexpr auto operator<=>(FixedOffset, FixedOffset) = default;
};

// "+01:00", "-05:30", "+00:00", "+00:00:30".
std::string offset_text(FixedOffset offset);
// "Z" for a zero offset, else offset_text.
std::string offset_suffix(FixedOffset offset);
// Nanoseconds as nine digits without trailing zeros (500000000 -> "5").
std::string fraction_text(std::uint32_t nanos);

// ---- OffsetDateTime ------------------------------------------------------------

class OffsetDateTime {
 public:
  OffsetDateTime() = default;  // 1970-01-01T00:00:00Z
  // Both the UTC and the local date-time must lie in the date range.
  static std::optional<OffsetDateTime> from_utc(CivilDateTime utc, FixedOffset offset) noexcept;
  static std::optional<OffsetDateTime> from_local(CivilDateTime local, FixedOffset offset) noexcept;

  const CivilDateTime& utc() const noexcept { return utc_; }
  FixedOffset offset() const noexcept { return offset_; }
  CivilDateTime local() const noexcept;

  // RFC 3339: local date-time, fraction (3, 6 or 9 digits) when not zero,
  // then offset_text ("2024-05-01T10:30:00.500+01:00").
  std::string rfc3339() const;
  // Debug form: local date-time then offset text ("2024-05-01T10:30:00+01:00").
  std::string debug_text() const;

  // By the instant only.
  friend bool operator==(const OffsetDateTime& a, const OffsetDateTime& b) noexcept { return a.utc_ == b.utc_; }
  friend std::strong_ordering operator<=>(const OffsetDateTime& a, const OffsetDateTime& b) noexcept {
    return a.utc_ <=> b.utc_;
  }

 private:
  CivilDateTime utc_{};
  FixedOffset offset_{};
};

// ---- temporal records -----------------------------------------------------------

struct DateValue {
  CalendarDate date;
  friend bool operator==(const DateValue&, const DateValue&) = default;
};

struct TimeValue {
  TimeOfDay time;      // wall-clock time at the offset
  FixedOffset offset;
  // "%H:%M:%S[.fraction]" then offset_suffix ("10:30:00Z", "10:30:00.25+01:00").
  std::string to_string() const;
  // Seconds of the day minus the offset (may leave 0..86399).
  std::int64_t utc_seconds() const noexcept {
    return static_cast<std::int64_t>(time.seconds_from_midnight()) - offset.seconds;
  }
  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

struct LocalTimeValue {
  TimeOfDay time;
  std::string to_string() const { return time.to_string(); }
  friend bool operator==(const LocalTimeValue&, const LocalTimeValue&) = default;
};

struct DateTimeValue {
  OffsetDateTime datetime;
  std::optional<SharedString> timezone_name;  // zone the value was made in
  // Local date-time ("%Y-%m-%dT%H:%M:%S", seconds left out when seconds and
  // nanoseconds are zero), offset_suffix, then "[zone]" when named.
  std::string to_string() const;
  // The zone name when present, else offset_text.
  std::string timezone_text() const;
  // Instant and zone name (not the offset).
  friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

struct LocalDateTimeValue {
  CivilDateTime datetime;
  std::string to_string() const { return datetime.to_string(); }
  friend bool operator==(const LocalDateTimeValue&, const LocalDateTimeValue&) = default;
};

struct DurationValue {
  std::int64_t months = 0;
  std::int64_t days = 0;
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  // ISO 8601: "P1Y2M3D", "PT1M30S", "PT-0.5S", "PT0S".
  std::string to_string() const;
  // seconds * 10^9 + nanos without overflow.
  __int128 total_nanos() const noexcept {
    return static_cast<__int128>(seconds) * kNanosPerSecond + nanos;
  }
  friend bool operator==(const DurationValue&, const DurationValue&) = default;
};

// A date outside (or inside) the ordinary range, years -999999999..999999999.
struct ExtendedDateValue {
  std::int64_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  static std::optional<ExtendedDateValue> from_ymd(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept;
  static ExtendedDateValue from_date(CalendarDate date) noexcept;
  std::optional<ExtendedDateValue> add_months(std::int64_t months) const noexcept;
  std::optional<ExtendedDateValue> add_days(std::int64_t days) const noexcept;
  // The ordinary date when the year is in range.
  std::optional<CalendarDate> to_date() const noexcept { return CalendarDate::from_ymd(year, month, day); }
  // Days since 1970-01-01.
  std::int64_t days_since_epoch() const noexcept { return days_from_civil(year, month, day); }
  // Year zero-padded to at least four digits, "-" before a negative year,
  // never "+" ("12345-06-07", "-0005-06-07").
  std::string to_string() const;
  friend auto operator<=>(const ExtendedDateValue&, const ExtendedDateValue&) = default;
};

struct ExtendedLocalDateTimeValue {
  ExtendedDateValue date;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint32_t nanosecond = 0;
  // Date text, "T", "%H:%M:%S", "." and fraction when not zero.
  std::string to_string() const;
  friend auto operator<=>(const ExtendedLocalDateTimeValue&, const ExtendedLocalDateTimeValue&) = default;
};

// ---- stored extended payloads (inside PropertyValue only) ------------------------

struct ExtendedDate {
  std::int64_t year = 0;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  // Years 0..9999 four digits, above 9999 "+" and the year, below 0 "-" and
  // the magnitude without padding ("+300000-01-02", "-300000-01-02").
  std::string to_string() const;
  friend auto operator<=>(const ExtendedDate&, const ExtendedDate&) = default;
};

struct ExtendedLocalDateTime {
  ExtendedDate date;
  TimeOfDay time;
  std::string to_string() const;
  friend auto operator<=>(const ExtendedLocalDateTime&, const ExtendedLocalDateTime&) = default;
};

class WideDate {
 public:
  WideDate() = default;                 // Standard 1970-01-01
  WideDate(CalendarDate d) : v_(d) {}   // NOLINT: Standard
  WideDate(ExtendedDate d) : v_(d) {}   // NOLINT: Extended
  bool is_standard() const noexcept { return v_.index() == 0; }
  const CalendarDate& standard() const { return std::get<0>(v_); }
  const ExtendedDate& extended() const { return std::get<1>(v_); }

  std::string to_string() const;
  // The stored text back; failure text "Invalid date: {t}".
  static std::expected<WideDate, std::string> parse(std::string_view t);
  friend bool operator==(const WideDate&, const WideDate&) = default;

 private:
  std::variant<CalendarDate, ExtendedDate> v_;
};

class WideLocalDateTime {
 public:
  WideLocalDateTime() = default;        // Standard 1970-01-01T00:00:00
  WideLocalDateTime(CivilDateTime d) : v_(d) {}            // NOLINT: Standard
  WideLocalDateTime(ExtendedLocalDateTime d) : v_(d) {}    // NOLINT: Extended
  bool is_standard() const noexcept { return v_.index() == 0; }
  const CivilDateTime& standard() const { return std::get<0>(v_); }
  const ExtendedLocalDateTime& extended() const { return std::get<1>(v_); }

  std::string to_string() const;
  // The stored text back; failure texts "Invalid datetime: {t}",
  // "Invalid time: {part}", "Invalid date: {part}".
  static std::expected<WideLocalDateTime, std::string> parse(std::string_view t);
  friend bool operator==(const WideLocalDateTime&, const WideLocalDateTime&) = default;

 private:
  std::variant<CivilDateTime, ExtendedLocalDateTime> v_;
};

// ---- text parsers of the date-time patterns ---------------------------------------
// Each accepts exactly its pattern (whole text) and validates the result.

// "%Y-%m-%d": optional sign, year digits, two-digit month and day.
std::optional<CalendarDate> parse_date_ymd(std::string_view t) noexcept;
// "%H:%M:%S" optionally followed by "." and 1..9 fraction digits.
std::optional<TimeOfDay> parse_time_hms(std::string_view t) noexcept;
// "%Y-%m-%dT%H:%M:%S" with optional fraction.
std::optional<CivilDateTime> parse_local_datetime(std::string_view t) noexcept;
// How parse_rfc3339 reads the year: exactly four digits (date-time texts in
// queries), or the "%Y" form of parse_date_ymd, a sign and up to twelve
// digits or one to four digits without one (the log and dump files, whose
// years may lie beyond 9999 or before 0).
enum class Rfc3339Year : std::uint8_t { FourDigits, Signed };
// RFC 3339: the year, "-MM-DD", "T" (or "t" or " "), "hh:mm:ss" with an
// optional fraction (second 60 a leap second), then "Z", "z" or "+hh:mm" /
// "-hh:mm" (the form rfc3339() writes). Every field but the year has exactly
// two digits.
std::optional<OffsetDateTime> parse_rfc3339(std::string_view t,
                                            Rfc3339Year year = Rfc3339Year::FourDigits) noexcept;

}  // namespace vyn
