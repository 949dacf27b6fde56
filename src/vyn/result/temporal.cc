/*
 * Converts dates, times of day, UTC offsets and durations between fields, counts and text. Dates
 * are reckoned as days since 1970-01-01 through days_from_civil and its inverse civil_from_days,
 * and the factories test ranges and give nullopt for values outside them. The text readers move a
 * Cursor over the input and hand the fields to those same factories, so a date such as February 30
 * is refused there and not in the parser. A leap second is stored as second 59 with a nanosecond
 * count of 1000000000 or more: printing turns it into 60, add_seconds drops the extra second, and
 * the OffsetDateTime conversions put it back afterwards.
 */
#include "vyn/result/temporal.h"

#include <charconv>
#include <cstdio>
#include <format>

namespace vyn {

namespace {

// Rounds towards negative infinity, where the built-in division rounds towards zero. For -1 / 400
// the quotient is 0 with remainder -1, and the differing signs lower it to -1, which puts year -1
// in the 400-year block before year 0.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// With a positive b, a minus the result times b lies in 0 .. b - 1 even for negative a. The month
// and time-of-day arithmetic below relies on that.
constexpr __int128 floor_div128(__int128 a, __int128 b) noexcept {
  __int128 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// 1 = Monday .. 7 = Sunday; day 0 (1970-01-01) was a Thursday.
unsigned weekday_of(std::int64_t days) noexcept {
  // The remainder of a negative day count is negative, so it is first lifted into 0 .. 6. Day -1
  // becomes 6, and (6 + 3) % 7 + 1 = 3, a Wednesday.
  std::int64_t r = days % 7;
  if (r < 0) r += 7;
  return static_cast<unsigned>((r + 3) % 7 + 1);
}

// A year has 53 ISO weeks when it contains 53 Thursdays: it starts on a Thursday, or it starts on
// a Wednesday and is a leap year. 2020 started on a Wednesday and has 53.
unsigned iso_weeks_in_year(std::int64_t year) noexcept {
  unsigned jan1 = weekday_of(days_from_civil(year, 1, 1));
  return (jan1 == 4 || (jan1 == 3 && is_leap_year(year))) ? 53 : 52;
}

// Both ends are inclusive. The bounds are kept as day counts so that results of day arithmetic can
// be tested before they are narrowed or turned back into year, month and day.
const std::int64_t kMinDays = days_from_civil(kMinDateYear, 1, 1);
const std::int64_t kMaxDays = days_from_civil(kMaxDateYear, 12, 31);
const std::int64_t kMinExtendedDays = days_from_civil(kMinExtendedYear, 1, 1);
const std::int64_t kMaxExtendedDays = days_from_civil(kMaxExtendedYear, 12, 31);

// Writes exactly two digits and drops higher ones: 7 gives "07", 123 would give "23".
void append_2(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// A leap second is stored with second 59, so adding 1 prints 60. The fraction is left to the
// caller, which has to take it from plain_nanos to leave out the extra second.
void append_hms(std::string& out, const TimeOfDay& t) {
  bool leap = t.nanosecond() >= kNanosPerSecond;
  append_2(out, t.hour());
  out.push_back(':');
  append_2(out, t.minute());
  out.push_back(':');
  append_2(out, t.second() + (leap ? 1 : 0));
}

// Removes the extra second of a leap second: 1250000000 becomes 250000000.
std::uint32_t plain_nanos(const TimeOfDay& t) noexcept {
  return static_cast<std::uint32_t>(t.nanosecond() % kNanosPerSecond);
}

// The test for 0 is needed because fraction_text(0) is empty, which would leave a bare dot.
void append_fraction_if_any(std::string& out, std::uint32_t nanos) {
  if (nanos != 0) {
    out.push_back('.');
    out += fraction_text(nanos);
  }
}

// Fraction written with 3, 6 or 9 digits.
void append_si_fraction(std::string& out, std::uint32_t nanos) {
  if (nanos == 0) return;
  // Picks the shortest of the three widths that loses nothing: 500000000 gives ".500", 1500000
  // gives ".001500" and 1 gives ".000000001".
  if (nanos % 1'000'000 == 0) {
    out += std::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    out += std::format(".{:06}", nanos / 1'000);
  } else {
    out += std::format(".{:09}", nanos);
  }
}

// ---- a small cursor for the pattern parsers --------------------------------

struct Cursor {
  // A view, so the text must outlive the cursor. A failed eat() leaves i where it was, which lets
  // callers try one character after another.
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i == s.size(); }
  bool eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // 1..max_digits decimal digits.
  std::optional<std::uint64_t> digits(std::size_t max_digits) {
    // Stops after max_digits even when more digits follow: with a limit of 2, "123" yields 12 and
    // leaves the "3", on which the caller's next eat() or done() fails. The limits in use, at most
    // 12, keep v far from overflow.
    std::size_t start = i;
    std::uint64_t v = 0;
    while (i < s.size() && i - start < max_digits && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      ++i;
    }
    if (i == start) return std::nullopt;
    return v;
  }
};

// "%Y": a signed year of any digit count, or an unsigned one of 1..4 digits.
std::optional<std::int64_t> parse_year(Cursor& c) {
  bool neg = false;
  bool signed_ = false;
  if (c.eat('+')) {
    signed_ = true;
  } else if (c.eat('-')) {
    signed_ = neg = true;
  }
  // The sign decides how much is read: up to 12 digits with one, up to 4 without. "12024-01-01"
  // therefore reads as 1202 and fails at the "4", while "+12024-01-01" gets through to the range
  // check in from_ymd.
  auto d = c.digits(signed_ ? 12 : 4);
  if (!d) return std::nullopt;
  std::int64_t y = static_cast<std::int64_t>(*d);
  return neg ? -y : y;
}

// "%H:%M:%S%.f" (the fraction optional); second 60 is a leap second.
std::optional<TimeOfDay> parse_time(Cursor& c) {
  // Each field may have one or two digits, so "7:5:3" is accepted; parse_rfc3339 has to demand two
  // digits itself.
  auto h = c.digits(2);
  if (!h || !c.eat(':')) return std::nullopt;
  auto m = c.digits(2);
  if (!m || !c.eat(':')) return std::nullopt;
  auto s = c.digits(2);
  if (!s) return std::nullopt;
  std::uint64_t nanos = 0;
  if (c.eat('.')) {
    std::size_t start = c.i;
    std::uint64_t scale = kNanosPerSecond;
    while (!c.done() && c.s[c.i] >= '0' && c.s[c.i] <= '9') {
      // The first digit counts 100000000 ns, the next a tenth of that, so ".25" gives 250000000.
      // Digits past the ninth are consumed but ignored, which truncates the fraction instead of
      // rounding it.
      if (c.i - start < 9) {
        scale /= 10;
        nanos += static_cast<std::uint64_t>(c.s[c.i] - '0') * scale;
      }
      ++c.i;
    }
    // A dot needs at least one digit after it.
    if (c.i == start) return std::nullopt;
  }
  // Second 60 becomes second 59 plus 1000000000 ns: "12:30:60.25" is stored as 12:30:59 with
  // 1250000000. It is accepted in any minute, and seconds from 61 up are refused by from_hms_nano.
  if (*s == 60) return TimeOfDay::from_hms_nano(static_cast<std::uint32_t>(*h), static_cast<std::uint32_t>(*m), 59,
                                                static_cast<std::uint32_t>(nanos + kNanosPerSecond));
  return TimeOfDay::from_hms_nano(static_cast<std::uint32_t>(*h), static_cast<std::uint32_t>(*m),
                                  static_cast<std::uint32_t>(*s), static_cast<std::uint32_t>(nanos));
}

// Leaves what follows the day unread, so callers must check for the end of the text or for the
// "T". Month and day may have one digit.
std::optional<CalendarDate> parse_date(Cursor& c) {
  auto y = parse_year(c);
  if (!y || !c.eat('-')) return std::nullopt;
  auto m = c.digits(2);
  if (!m || !c.eat('-')) return std::nullopt;
  auto d = c.digits(2);
  if (!d) return std::nullopt;
  return CalendarDate::from_ymd(*y, static_cast<std::uint32_t>(*m), static_cast<std::uint32_t>(*d));
}

// Reads a whole text as a decimal number the way the stored-date reader
// does: an optional leading "+", then digits only, no overflow.
template <class T>
std::optional<T> parse_decimal(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  T v{};
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops quietly at the first character that does not fit, so the end pointer is
  // compared too: "12x" is refused. ec covers overflow and text without a number.
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace

// ---- calendar arithmetic ---------------------------------------------------

bool is_leap_year(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) noexcept {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also keeps the table index in range; a month that does not exist has 0 days, so no day fits
  // it.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Does not check m and d; callers pass valid ones. Years are counted from March, which puts the
// leap day last and makes the month lengths regular. For 1970-01-01, y becomes 1969, era 4, yoe
// 369, mp 10, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2 ? 1 : 0;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = m > 2 ? m - 3 : m + 9;
  // (153 * mp + 2) / 5 is the number of days from March 1 to the start of month mp: 0 for March,
  // 31 for April, 61 for May.
  std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(d) - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same March-based years and 400-year eras of 146097
// days. The floor division keeps doe in 0 .. 146096 for days before the epoch as well.
CivilYmd civil_from_days(std::int64_t z) noexcept {
  z += 719468;
  std::int64_t era = floor_div(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: for doe 146096 it gives 145999 / 365 = 399, where leaving it out would give 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so they get the year added back
  // that days_from_civil took off.
  return CivilYmd{y + (m <= 2 ? 1 : 0), m, d};
}

// ---- CalendarDate ------------------------------------------------------------

std::optional<CalendarDate> CalendarDate::from_ymd(std::int64_t year, std::uint32_t month,
                                                   std::uint32_t day) noexcept {
  // The month is tested before days_in_month is asked, and the day limit depends on the year:
  // February 29 passes in 2024 and fails in 2023.
  if (year < kMinDateYear || year > kMaxDateYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return CalendarDate(static_cast<std::int32_t>(days_from_civil(year, month, day)));
}

std::optional<CalendarDate> CalendarDate::from_yo(std::int64_t year, std::uint32_t ordinal) noexcept {
  if (year < kMinDateYear || year > kMaxDateYear || ordinal < 1 || ordinal > (is_leap_year(year) ? 366u : 365u)) {
    return std::nullopt;
  }
  // Ordinal 1 is January 1; ordinal 60 of 2024 is January's 31 days plus 29, February 29.
  return CalendarDate(static_cast<std::int32_t>(days_from_civil(year, 1, 1) + ordinal - 1));
}

std::optional<CalendarDate> CalendarDate::from_isoywd(std::int64_t iso_year, std::uint32_t week,
                                                      std::uint32_t weekday) noexcept {
  // One year beyond each end is let through because an ISO year can start or end in the
  // neighbouring calendar year. from_days_since_epoch then makes the exact check on the resulting
  // day.
  if (iso_year < kMinDateYear - 1 || iso_year > kMaxDateYear + 1 || week < 1 || weekday < 1 || weekday > 7 ||
      week > iso_weeks_in_year(iso_year)) {
    return std::nullopt;
  }
  // January 4 always lies in ISO week 1, so the Monday on or before it starts the year. For
  // 2020-W53-5 that Monday is 2019-12-30, and 52 * 7 + 4 = 368 days later is 2021-01-01.
  std::int64_t jan4 = days_from_civil(iso_year, 1, 4);
  std::int64_t monday = jan4 - (weekday_of(jan4) - 1);
  return from_days_since_epoch(monday + (static_cast<std::int64_t>(week) - 1) * 7 + (weekday - 1));
}

std::optional<CalendarDate> CalendarDate::from_days_since_epoch(std::int64_t days) noexcept {
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  return CalendarDate(static_cast<std::int32_t>(days));
}

CalendarDate CalendarDate::min() noexcept { return CalendarDate(static_cast<std::int32_t>(kMinDays)); }
CalendarDate CalendarDate::max() noexcept { return CalendarDate(static_cast<std::int32_t>(kMaxDays)); }

unsigned CalendarDate::ordinal() const noexcept {
  return static_cast<unsigned>(days_ - days_from_civil(ymd().year, 1, 1) + 1);
}

unsigned CalendarDate::weekday() const noexcept { return weekday_of(days_); }

IsoWeek CalendarDate::iso_week() const noexcept {
  std::int64_t y = ymd().year;
  // The sum is at least 1 - 7 + 10 = 4, so the division never sees a negative number. 2021-01-01
  // is day 1 and a Friday: (1 - 5 + 10) / 7 = 0, which means the last week of 2020, week 53.
  int week = static_cast<int>((static_cast<int>(ordinal()) - static_cast<int>(weekday()) + 10) / 7);
  if (week < 1) return IsoWeek{y - 1, iso_weeks_in_year(y - 1)};
  // The last days of December can belong to week 1 of the next year: 2024-12-31 computes as week
  // 53, but 2024 has 52 weeks, so it is week 1 of 2025.
  if (static_cast<unsigned>(week) > iso_weeks_in_year(y)) return IsoWeek{y + 1, 1};
  return IsoWeek{y, static_cast<unsigned>(week)};
}

std::optional<CalendarDate> CalendarDate::add_days(std::int64_t days) const noexcept {
  // The sum is taken in 128 bits, so an extreme argument gives nullopt instead of overflowing.
  __int128 d = static_cast<__int128>(days_) + days;
  if (d < kMinDays || d > kMaxDays) return std::nullopt;
  return CalendarDate(static_cast<std::int32_t>(d));
}

std::optional<CalendarDate> CalendarDate::add_months(std::int64_t months) const noexcept {
  CivilYmd c = ymd();
  // Counts months from January of year 0, so that carrying into the year is one floor division.
  // The year is range-checked before it is narrowed to 64 bits.
  __int128 index = static_cast<__int128>(c.year) * 12 + (c.month - 1) + months;
  __int128 y = floor_div128(index, 12);
  if (y < kMinDateYear || y > kMaxDateYear) return std::nullopt;
  auto ny = static_cast<std::int64_t>(y);
  unsigned nm = static_cast<unsigned>(index - y * 12) + 1;
  // A day the target month lacks is pulled back to its last day: 2024-01-31 plus one month is
  // 2024-02-29. Adding months and then taking them off may thus not return to the start.
  unsigned nd = std::min(c.day, days_in_month(ny, nm));
  return from_ymd(ny, nm, nd);
}

std::string CalendarDate::to_string() const {
  CivilYmd c = ymd();
  std::string out;
  if (c.year >= 0 && c.year <= 9999) {
    out = std::format("{:04}", c.year);
  } else {
    // The width of 5 includes the sign: -44 gives "-0044" and 12024 gives "+12024". parse_year
    // needs that sign to read more than four digits.
    out = std::format("{:+05}", c.year);
  }
  out.push_back('-');
  append_2(out, c.month);
  out.push_back('-');
  append_2(out, c.day);
  return out;
}

// ---- TimeOfDay -------------------------------------------------------------------

std::optional<TimeOfDay> TimeOfDay::from_hms_nano(std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                                                  std::uint32_t nano) noexcept {
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Extra nanoseconds for a leap second are allowed at second 59 alone, since append_hms would
  // print any other second as one too many.
  if (nano >= 2 * kNanosPerSecond || (nano >= kNanosPerSecond && second != 59)) return std::nullopt;
  return TimeOfDay(hour * 3600 + minute * 60 + second, nano);
}

std::optional<TimeOfDay> TimeOfDay::from_seconds_nanos(std::uint32_t secs, std::uint32_t nano) noexcept {
  if (secs >= kSecondsPerDay) return std::nullopt;
  // The same leap-second rule as in from_hms_nano, with the second of the minute taken from the
  // count since midnight.
  if (nano >= 2 * kNanosPerSecond || (nano >= kNanosPerSecond && secs % 60 != 59)) return std::nullopt;
  return TimeOfDay(secs, nano);
}

std::string TimeOfDay::to_string() const {
  std::string out;
  append_hms(out, *this);
  append_fraction_if_any(out, plain_nanos(*this));
  return out;
}

// Differs from to_string in the fraction: half a second is ".500" here and ".5" there.
std::string time_debug_text(const TimeOfDay& t) {
  std::string out;
  append_hms(out, t);
  append_si_fraction(out, plain_nanos(t));
  return out;
}

// ---- CivilDateTime -----------------------------------------------------------------

std::optional<CivilDateTime> CivilDateTime::add_seconds(std::int64_t seconds, std::int64_t nanos) const noexcept {
  constexpr __int128 kNanosPerDay = static_cast<__int128>(kSecondsPerDay) * kNanosPerSecond;
  // Works in nanoseconds since the epoch, in 128 bits so that large arguments cannot overflow.
  // plain_nanos drops the extra second of a leap second, so even adding 0 turns second 60 into
  // second 59; callers that must keep it restore it themselves.
  __int128 total = (static_cast<__int128>(epoch_seconds()) + seconds) * kNanosPerSecond + plain_nanos(time) + nanos;
  __int128 days = floor_div128(total, kNanosPerDay);
  if (days < kMinDays || days > kMaxDays) return std::nullopt;
  // The floor division makes the rest non-negative: one second before 1970-01-01T00:00 is day -1
  // with 86399 seconds left, 23:59:59 of the day before.
  __int128 rest = total - days * kNanosPerDay;
  auto date = CalendarDate::from_days_since_epoch(static_cast<std::int64_t>(days));
  auto tod = TimeOfDay::from_seconds_nanos(static_cast<std::uint32_t>(rest / kNanosPerSecond),
                                           static_cast<std::uint32_t>(rest % kNanosPerSecond));
  if (!date || !tod) return std::nullopt;
  return CivilDateTime{*date, *tod};
}

std::string CivilDateTime::to_string() const {
  std::string out = date.to_string();
  out.push_back('T');
  out += time.to_string();
  return out;
}

std::string datetime_debug_text(const CivilDateTime& dt) {
  std::string out = dt.date.to_string();
  out.push_back('T');
  out += time_debug_text(dt.time);
  return out;
}

SecondsNanos difference(const CivilDateTime& a, const CivilDateTime& b) noexcept {
  // Uses the full nanosecond count, so unlike in add_seconds a leap second lies one second after
  // second 59.
  __int128 na = static_cast<__int128>(a.epoch_seconds()) * kNanosPerSecond + a.time.nanosecond();
  __int128 nb = static_cast<__int128>(b.epoch_seconds()) * kNanosPerSecond + b.time.nanosecond();
  __int128 d = na - nb;
  // Both parts round towards zero and so share a sign: a difference of -1.5 seconds is -1 and
  // -500000000.
  return SecondsNanos{static_cast<std::int64_t>(d / kNanosPerSecond), static_cast<std::int32_t>(d % kNanosPerSecond)};
}

// ---- offsets and fractions ------------------------------------------------------------

std::string offset_text(FixedOffset offset) {
  std::int32_t s = offset.seconds;
  char sign = s < 0 ? '-' : '+';
  // Widened before negation, so the lowest 32-bit value does not overflow. -19800 gives 19800,
  // printed as "-05:30"; seconds are added when they are not 0.
  std::uint32_t a = static_cast<std::uint32_t>(s < 0 ? -static_cast<std::int64_t>(s) : s);
  std::string out(1, sign);
  append_2(out, a / 3600);
  out.push_back(':');
  append_2(out, a / 60 % 60);
  if (a % 60 != 0) {
    out.push_back(':');
    append_2(out, a % 60);
  }
  return out;
}

// Zero is "Z" here, while offset_text writes "+00:00"; rfc3339 and debug_text use the latter.
std::string offset_suffix(FixedOffset offset) { return offset.seconds == 0 ? std::string("Z") : offset_text(offset); }

// Pads to nine digits before trimming, so leading zeros survive: 50000000 gives "05". For 0
// everything is trimmed and the result is empty.
std::string fraction_text(std::uint32_t nanos) {
  std::string s = std::format("{:09}", nanos);
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

// ---- OffsetDateTime ---------------------------------------------------------------------

std::optional<OffsetDateTime> OffsetDateTime::from_utc(CivilDateTime utc, FixedOffset offset) noexcept {
  // The sum is computed just to prove that the local time is in range, so that local() can count
  // on it.
  if (!utc.add_seconds(offset.seconds)) return std::nullopt;
  OffsetDateTime o;
  o.utc_ = utc;
  o.offset_ = offset;
  return o;
}

std::optional<OffsetDateTime> OffsetDateTime::from_local(CivilDateTime local, FixedOffset offset) noexcept {
  auto utc = local.add_seconds(-static_cast<std::int64_t>(offset.seconds));
  if (!utc) return std::nullopt;
  // Keep a leap second's extra nanoseconds on the instant.
  if (local.time.nanosecond() >= kNanosPerSecond) {
    // add_seconds has dropped the extra second. It can return when the shifted time still ends in
    // second 59, as it does for offsets of whole minutes; otherwise t is empty and the time stays
    // an ordinary second.
    auto t = TimeOfDay::from_seconds_nanos(utc->time.seconds_from_midnight(), local.time.nanosecond());
    if (t) utc->time = *t;
  }
  OffsetDateTime o;
  o.utc_ = *utc;
  o.offset_ = offset;
  return o;
}

CivilDateTime OffsetDateTime::local() const noexcept {
  auto l = utc_.add_seconds(offset_.seconds);
  if (!l) return utc_;  // not reachable: the constructors check the range
  // Mirrors from_local: the leap second is carried over to the local time by the same rule.
  if (utc_.time.nanosecond() >= kNanosPerSecond) {
    auto t = TimeOfDay::from_seconds_nanos(l->time.seconds_from_midnight(), utc_.time.nanosecond());
    if (t) l->time = *t;
  }
  return *l;
}

std::string OffsetDateTime::rfc3339() const {
  CivilDateTime l = local();
  std::string out = l.date.to_string();
  out.push_back('T');
  append_hms(out, l.time);
  append_si_fraction(out, plain_nanos(l.time));
  out += offset_text(offset_);
  return out;
}

std::string OffsetDateTime::debug_text() const { return datetime_debug_text(local()) + offset_text(offset_); }

// ---- records ------------------------------------------------------------------------------

std::string TimeValue::to_string() const { return time.to_string() + offset_suffix(offset); }

std::string DateTimeValue::to_string() const {
  CivilDateTime l = datetime.local();
  std::string out = l.date.to_string();
  out.push_back('T');
  std::uint32_t nanos = plain_nanos(l.time);
  bool leap = l.time.nanosecond() >= kNanosPerSecond;
  // Seconds are left out when they and the fraction are 0, giving "12:30Z", whereas TimeValue
  // writes "12:30:00Z". Half a second past is "12:30:00.5Z".
  if (nanos != 0 || l.time.second() != 0 || leap) {
    append_hms(out, l.time);
    append_fraction_if_any(out, nanos);
  } else {
    append_2(out, l.time.hour());
    out.push_back(':');
    append_2(out, l.time.minute());
  }
  out += offset_suffix(datetime.offset());
  if (timezone_name) {
    out.push_back('[');
    out += timezone_name->view();
    out.push_back(']');
  }
  return out;
}

std::string DateTimeValue::timezone_text() const {
  return timezone_name ? timezone_name->str() : offset_text(datetime.offset());
}

std::string DurationValue::to_string() const {
  std::string out = "P";
  std::int64_t years = months / 12;
  // Division rounds towards zero, so years and the remaining months share a sign: -14 months print
  // as "-1Y-2M".
  std::int64_t rest = months - years * 12;
  if (years != 0) out += std::format("{}Y", years);
  if (rest != 0) out += std::format("{}M", rest);
  if (days != 0) out += std::format("{}D", days);
  if (seconds == 0 && nanos == 0) {
    // Keeps an all-zero duration from printing as a bare "P". With just months or days set, no "T"
    // is written.
    if (months == 0 && days == 0) out += "T0S";
    return out;
  }
  out.push_back('T');
  __int128 total = total_nanos();
  // Reached with seconds and nanos not both 0, so they can still cancel out; the "T" is already
  // written and needs a part after it.
  if (total == 0) {
    out += "0S";
    return out;
  }
  // Splitting is done on the magnitude and the sign is repeated on each part: -3661 seconds give
  // "PT-1H-1M-1S". This also keeps the sign of -0.5 seconds, whose whole part is 0: "PT-0.5S".
  const char* sign = total < 0 ? "-" : "";
  unsigned __int128 mag = static_cast<unsigned __int128>(total < 0 ? -total : total);
  auto whole = static_cast<std::uint64_t>(mag / kNanosPerSecond);
  auto frac = static_cast<std::uint32_t>(mag % kNanosPerSecond);
  bool wrote = false;
  if (whole >= 3600) {
    // Hours are not folded into days, which are a separate field: 90000 seconds print as "PT25H".
    out += std::format("{}{}H", sign, whole / 3600);
    wrote = true;
  }
  std::uint64_t mins = whole % 3600 / 60;
  if (mins != 0) {
    out += std::format("{}{}M", sign, mins);
    wrote = true;
  }
  std::uint64_t secs = whole % 60;
  if (frac != 0) {
    out += std::format("{}{}.{}S", sign, secs, fraction_text(frac));
  } else if (secs != 0) {
    out += std::format("{}{}S", sign, secs);
  } else if (!wrote) {
    out += "0S";
  }
  return out;
}

std::optional<ExtendedDateValue> ExtendedDateValue::from_ymd(std::int64_t year, std::uint32_t month,
                                                             std::uint32_t day) noexcept {
  if (year < kMinExtendedYear || year > kMaxExtendedYear || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return ExtendedDateValue{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

ExtendedDateValue ExtendedDateValue::from_date(CalendarDate date) noexcept {
  CivilYmd c = date.ymd();
  return ExtendedDateValue{c.year, static_cast<std::uint8_t>(c.month), static_cast<std::uint8_t>(c.day)};
}

std::optional<ExtendedDateValue> ExtendedDateValue::add_months(std::int64_t n) const noexcept {
  // 128-bit: year * 12 + n can leave the 64-bit range for huge n.
  __int128 index = static_cast<__int128>(year) * 12 + (month - 1) + n;
  // Rounding down matters for negative years: January of year -1 less one month is index -13,
  // which gives year -2 and month 12.
  __int128 y = floor_div128(index, 12);
  if (y < kMinExtendedYear || y > kMaxExtendedYear) return std::nullopt;
  auto ny = static_cast<std::int64_t>(y);
  unsigned nm = static_cast<unsigned>(index - y * 12) + 1;
  unsigned nd = std::min<unsigned>(day, days_in_month(ny, nm));
  return ExtendedDateValue{ny, static_cast<std::uint8_t>(nm), static_cast<std::uint8_t>(nd)};
}

std::optional<ExtendedDateValue> ExtendedDateValue::add_days(std::int64_t n) const noexcept {
  // Returns the value as it stands, without the range check or the trip through a day count.
  if (n == 0) return *this;
  __int128 d = static_cast<__int128>(days_since_epoch()) + n;
  if (d < kMinExtendedDays || d > kMaxExtendedDays) return std::nullopt;
  CivilYmd c = civil_from_days(static_cast<std::int64_t>(d));
  return ExtendedDateValue{c.year, static_cast<std::uint8_t>(c.month), static_cast<std::uint8_t>(c.day)};
}

std::string ExtendedDateValue::to_string() const {
  std::string out;
  if (year >= 0) {
    // Years above 9999 get no plus sign here, unlike in ExtendedDate::to_string: 12024 stays
    // "12024".
    out = std::format("{:04}", year);
  } else {
    // |year| <= 999999999 for valid values; the unsigned negation is safe for any year.
    out = std::format("-{:04}", 0 - static_cast<std::uint64_t>(year));
  }
  out.push_back('-');
  append_2(out, month);
  out.push_back('-');
  append_2(out, day);
  return out;
}

std::string ExtendedLocalDateTimeValue::to_string() const {
  std::string out = date.to_string();
  out.push_back('T');
  append_2(out, hour);
  out.push_back(':');
  append_2(out, minute);
  out.push_back(':');
  append_2(out, second);
  append_fraction_if_any(out, nanosecond);
  return out;
}

std::string ExtendedDate::to_string() const {
  std::string out;
  // Years outside 0 .. 9999 are not padded, so -44 gives "-44", where CalendarDate writes "-0044".
  if (year >= 0 && year <= 9999) {
    out = std::format("{:04}", year);
  } else if (year > 9999) {
    out = std::format("+{}", year);
  } else {
    out = std::format("{}", year);
  }
  out.push_back('-');
  append_2(out, month);
  out.push_back('-');
  append_2(out, day);
  return out;
}

std::string ExtendedLocalDateTime::to_string() const { return date.to_string() + "T" + time.to_string(); }

std::string WideDate::to_string() const { return is_standard() ? standard().to_string() : extended().to_string(); }

std::string WideLocalDateTime::to_string() const {
  return is_standard() ? standard().to_string() : extended().to_string();
}

std::expected<WideDate, std::string> WideDate::parse(std::string_view t) {
  // The ordinary reader goes first; what it refuses is tried again only if it starts with a sign.
  if (auto d = parse_date_ymd(t)) return WideDate(*d);
  auto fail = [&] { return std::unexpected(std::format("Invalid date: {}", t)); };
  if (t.empty() || (t.front() != '+' && t.front() != '-')) return fail();
  bool negative = t.front() == '-';
  // The sign is cut off before the search for the first dash, which would otherwise find a leading
  // minus.
  std::string_view rest = t.substr(1);
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return fail();
  auto year = parse_decimal<std::int64_t>(rest.substr(0, dash));
  if (!year) return fail();
  std::string_view md = rest.substr(dash + 1);
  std::size_t dash2 = md.find('-');
  // Exactly one more dash must follow, between month and day.
  if (dash2 == std::string_view::npos || md.find('-', dash2 + 1) != std::string_view::npos) return fail();
  auto month = parse_decimal<std::uint32_t>(md.substr(0, dash2));
  auto day = parse_decimal<std::uint32_t>(md.substr(dash2 + 1));
  if (!month || !day) return fail();
  // The year text ends before the first dash and so holds no minus; *year is not negative and
  // negating it cannot overflow.
  std::int64_t y = negative ? -*year : *year;
  // Years that CalendarDate covers become standard dates here too. "+0000000002024-01-01" gets
  // this far because its 13 digits exceed what parse_year reads.
  if (y >= kMinDateYear && y <= kMaxDateYear) {
    auto d = CalendarDate::from_ymd(y, *month, *day);
    if (!d) return fail();
    return WideDate(*d);
  }
  auto e = ExtendedDateValue::from_ymd(y, *month, *day);
  if (!e) return fail();
  return WideDate(ExtendedDate{e->year, e->month, e->day});
}

std::expected<WideLocalDateTime, std::string> WideLocalDateTime::parse(std::string_view t) {
  if (auto dt = parse_local_datetime(t)) return WideLocalDateTime(*dt);
  std::size_t tpos = t.find('T');
  if (tpos == std::string_view::npos) return std::unexpected(std::format("Invalid datetime: {}", t));
  std::string_view time_part = t.substr(tpos + 1);
  // The time is checked before the date, so when both are wrong the error names the time.
  auto time = parse_time_hms(time_part);
  if (!time) return std::unexpected(std::format("Invalid time: {}", time_part));
  auto date = WideDate::parse(t.substr(0, tpos));
  if (!date) return std::unexpected(std::move(date).error());
  if (date->is_standard()) return WideLocalDateTime(CivilDateTime{date->standard(), *time});
  return WideLocalDateTime(ExtendedLocalDateTime{date->extended(), *time});
}

std::optional<CalendarDate> parse_date_ymd(std::string_view t) noexcept {
  Cursor c{t};
  auto d = parse_date(c);
  if (!d || !c.done()) return std::nullopt;
  return d;
}

std::optional<TimeOfDay> parse_time_hms(std::string_view t) noexcept {
  Cursor c{t};
  auto tod = parse_time(c);
  if (!tod || !c.done()) return std::nullopt;
  return tod;
}

std::optional<CivilDateTime> parse_local_datetime(std::string_view t) noexcept {
  Cursor c{t};
  auto d = parse_date(c);
  if (!d || !c.eat('T')) return std::nullopt;
  auto tod = parse_time(c);
  if (!tod || !c.done()) return std::nullopt;
  return CivilDateTime{*d, *tod};
}

std::optional<OffsetDateTime> parse_rfc3339(std::string_view t, Rfc3339Year year) noexcept {
  Cursor c{t};
  // Fields of exactly n digits.
  auto fixed = [&](std::size_t n) -> std::optional<std::uint64_t> {
    std::size_t start = c.i;
    auto v = c.digits(n);
    // digits() also accepts fewer than n digits, so the count read is compared.
    if (!v || c.i - start != n) return std::nullopt;
    return v;
  };
  std::optional<std::int64_t> y;
  if (year == Rfc3339Year::Signed) {
    y = parse_year(c);
  } else if (auto four = fixed(4)) {
    y = static_cast<std::int64_t>(*four);
  }
  if (!y || !c.eat('-')) return std::nullopt;
  auto mo = fixed(2);
  if (!mo || !c.eat('-')) return std::nullopt;
  auto d = fixed(2);
  if (!d || !(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;
  auto date = CalendarDate::from_ymd(*y, static_cast<std::uint32_t>(*mo), static_cast<std::uint32_t>(*d));
  std::size_t time_start = c.i;
  // parse_time would accept one-digit fields, so the six digit places of "HH:MM:SS" are checked
  // beforehand; the colons at places 2 and 5 are left to parse_time.
  if (c.s.size() - time_start < 8) return std::nullopt;
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{6}, std::size_t{7}}) {
    char ch = c.s[time_start + k];
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  auto time = parse_time(c);
  if (!date || !time) return std::nullopt;
  std::int64_t offset = 0;
  if (!(c.eat('Z') || c.eat('z'))) {
    bool neg = false;
    if (c.eat('-')) {
      neg = true;
    } else if (!c.eat('+')) {
      return std::nullopt;
    }
    auto oh = fixed(2);
    if (!oh || !c.eat(':')) return std::nullopt;
    auto om = fixed(2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // Seconds east of UTC: "+05:30" is 5 * 3600 + 30 * 60 = 19800. "Z" leaves the offset at 0.
    offset = static_cast<std::int64_t>(*oh * 3600 + *om * 60);
    if (neg) offset = -offset;
  }
  if (!c.done()) return std::nullopt;
  auto fo = FixedOffset::east(offset);
  if (!fo) return std::nullopt;
  // Can still give nullopt: a local time near either end of the date range may have its UTC
  // instant outside it.
  return OffsetDateTime::from_local(CivilDateTime{*date, *time}, *fo);
}

}  // namespace vyn
