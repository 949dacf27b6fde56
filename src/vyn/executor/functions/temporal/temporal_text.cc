/*
 * Turns query text into dates, times, local date-times and zone offsets. Many forms run through a
 * Scan cursor, which does not step back after a failed read, so each new attempt starts a fresh
 * cursor. The date parser tries its forms in a fixed order and takes the first that gives a valid
 * date. Helpers returning an optional only signal "no match"; the QueryResultOr functions turn the
 * final failure into an invalid-argument error. Nothing is kept between calls, but the offset of a
 * named zone depends on the thread's statement clock.
 */
#include "vyn/executor/functions/temporal/temporal_text.h"

#include <format>
#include <string>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/temporal/statement_clock.h"
#include "vyn/executor/functions/temporal/zones.h"

namespace vyn::temporal {
namespace {

using fn::all_digits;
using fn::is_digit;

// A cursor over a text for the strftime-style forms.
struct Scan {
  // A view, so the text must outlive the cursor. `i` never passes s.size(), because every advance
  // follows a bounds check.
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  bool peek(char c) const { return i < s.size() && s[i] == c; }
  bool lit(char c) {
    if (!peek(c)) return false;
    ++i;
    return true;
  }
  // Between `min` and `max` digits, greedy; nothing on overflow.
  std::optional<std::uint64_t> digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    std::uint64_t v = 0;
    while (i < s.size() && n < max && is_digit(s[i])) {
      // Tested before the multiplication, so v * 10 + 9 still fits. The largest `max` passed in
      // this code is 19, from year(), and 19 digits stay below the limit.
      if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      ++i;
      ++n;
    }
    if (n < min) return std::nullopt;
    return v;
  }
  // "%Y": a sign and any number of digits, or one to four digits.
  std::optional<std::int64_t> year() {
    bool neg = false;
    // Without a sign the year stops after four digits, so "20200315" yields 2020 and then fails on
    // the missing '-'.
    std::size_t max = 4;
    if (peek('+') || peek('-')) {
      neg = s[i] == '-';
      ++i;
      max = 19;
    }
    auto v = digits(1, max);
    // Nineteen digits can exceed INT64_MAX, so the bound is checked before the cast; it also makes
    // the negation below safe.
    if (!v || *v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return neg ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v);
  }
  // "%.f" after a '.': one or more digits, the first nine as the fraction.
  std::optional<std::uint32_t> fraction() {
    std::uint32_t v = 0;
    std::size_t n = 0;
    while (i < s.size() && is_digit(s[i])) {
      // Digits past the ninth are consumed but dropped, not rounded. `n` still counts them, so the
      // padding loop runs only for short fractions: "5" becomes 500,000,000.
      if (n < 9) v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
      ++n;
      ++i;
    }
    if (n == 0) return std::nullopt;
    for (std::size_t k = n; k < 9; ++k) v *= 10;
    return v;
  }
};

// "%Y-%m-%d" at the cursor.
std::optional<CalendarDate> scan_ymd(Scan& sc) {
  // Leaves the cursor after the day and lets the caller decide what may follow: the date parser
  // wants the end of the text, the date-time parser a 'T'. One-digit months and days are accepted,
  // as in "2020-3-5".
  auto y = sc.year();
  if (!y || !sc.lit('-')) return std::nullopt;
  auto m = sc.digits(1, 2);
  if (!m || !sc.lit('-')) return std::nullopt;
  auto d = sc.digits(1, 2);
  if (!d) return std::nullopt;
  return CalendarDate::from_ymd(*y, static_cast<std::uint32_t>(*m), static_cast<std::uint32_t>(*d));
}

// "%H:%M", "%H:%M:%S" or "%H:%M:%S%.f" at the cursor, to the end of the text.
std::optional<TimeOfDay> scan_time(Scan& sc) {
  auto h = sc.digits(1, 2);
  if (!h || !sc.lit(':')) return std::nullopt;
  auto m = sc.digits(1, 2);
  if (!m) return std::nullopt;
  std::uint64_t sec = 0;
  std::uint32_t nano = 0;
  if (sc.lit(':')) {
    auto s = sc.digits(1, 2);
    if (!s) return std::nullopt;
    sec = *s;
    if (sc.lit('.')) {
      auto f = sc.fraction();
      if (!f) return std::nullopt;
      nano = *f;
    }
  }
  if (!sc.done() || *h > 23 || *m > 59 || sec > 60) return std::nullopt;
  // Second 60 is carried as second 59 with at least 1,000,000,000 nanoseconds: "23:59:60.5" passes
  // on 59 and 1,500,000,000.
  if (sec == 60) {
    sec = 59;
    nano += 1'000'000'000;
  }
  return TimeOfDay::from_hms_nano(static_cast<std::uint32_t>(*h), static_cast<std::uint32_t>(*m),
                                  static_cast<std::uint32_t>(sec), nano);
}

bool in_date_range(std::int64_t year) { return year >= kMinDateYear && year <= kMaxDateYear; }

// The signed-year form: "+2020-03-15", "-0044-03-15", "+300000-01-01".
std::optional<AnyDate> signed_year_date(std::string_view s) {
  // Reads s[0] unchecked, so the text must not be empty; parse_date_string tests that before
  // calling.
  const bool minus = s[0] == '-';
  if (!((minus && s.size() > 5) || (s[0] == '+' && s.size() >= 6))) return std::nullopt;
  const std::string_view r = s.substr(1);
  const std::size_t a = r.find('-', 1);
  if (a == std::string_view::npos) return std::nullopt;
  const std::string_view rest = r.substr(a + 1);
  const std::size_t b = rest.find('-');
  if (b == std::string_view::npos) return std::nullopt;
  auto year = fn::read_integer(r.substr(0, a));
  auto month = read_u8(rest.substr(0, b));
  auto day = read_u8(rest.substr(b + 1));
  // INT64_MIN has no positive counterpart, so it is refused before the year is negated.
  if (!year || !month || !day || *year == INT64_MIN) return std::nullopt;
  const std::int64_t y = minus ? -*year : *year;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // The year alone picks the result type. An impossible day in a calendar-range year gives nothing
  // and does not fall through to the extended type.
  if (in_date_range(y)) {
    if (auto d = CalendarDate::from_ymd(y, *month, *day)) return AnyDate{*d};
    return std::nullopt;
  }
  if (auto e = ExtendedDateValue::from_ymd(y, *month, *day)) return AnyDate{*e};
  return std::nullopt;
}

std::optional<CalendarDate> week_form(std::string_view s) {
  if (s.find_first_of("Ww") == std::string_view::npos) return std::nullopt;
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::string_view v = u;
  std::optional<WeekDateParts> p;
  // Length and dashes select the layout: "2020W11", "2020-W11", "2020W113" or "2020-W11-3". The
  // first two carry no weekday and get weekday 1.
  if (v.size() == 7) {
    p = parse_week_date_parts(v.substr(0, 4), v.substr(5, 2), std::nullopt);
  } else if (v.size() == 8 && v[4] == '-') {
    p = parse_week_date_parts(v.substr(0, 4), v.substr(6, 2), std::nullopt);
  } else if (v.size() == 8) {
    p = parse_week_date_parts(v.substr(0, 4), v.substr(5, 2), v[7]);
  } else if (v.size() == 10 && v[4] == '-' && v[8] == '-') {
    p = parse_week_date_parts(v.substr(0, 4), v.substr(6, 2), v[9]);
  }
  if (!p) return std::nullopt;
  return CalendarDate::from_isoywd(p->year, p->week, p->weekday);
}

std::optional<CalendarDate> ordinal_form(std::string_view s) {
  std::string_view year, day;
  // Both "2020-075" and "2020075" mean day 75 of 2020, which is 15 March in that leap year.
  if (s.size() == 8 && s[4] == '-') {
    year = s.substr(0, 4);
    day = s.substr(5, 3);
  } else if (s.size() == 7 && all_digits(s)) {
    year = s.substr(0, 4);
    day = s.substr(4, 3);
  } else {
    return std::nullopt;
  }
  auto y = read_i32(year);
  auto d = read_u32(day);
  if (!y || !d) return std::nullopt;
  return CalendarDate::from_yo(*y, *d);
}

std::optional<CalendarDate> year_month_form(std::string_view s) {
  std::optional<std::int32_t> y;
  std::optional<std::uint32_t> m;
  if (s.size() == 7 && s.find('-') != std::string_view::npos) {
    // The '-' found above guarantees at least two parts, so parts[1] exists.
    auto parts = split_date_parts(s, '-');
    y = read_i32(parts[0]);
    m = read_u32(parts[1]);
  } else if (s.size() == 6 && all_digits(s)) {
    y = read_i32(s.substr(0, 4));
    m = read_u32(s.substr(4, 2));
  } else {
    return std::nullopt;
  }
  if (!y || !m) return std::nullopt;
  return CalendarDate::from_ymd(*y, *m, 1);
}

}  // namespace

std::optional<std::int32_t> read_i32(std::string_view s) noexcept {
  auto v = fn::read_integer(s);
  // The length cap also refuses values that would fit, such as a small number padded with zeros to
  // thirteen characters.
  if (!v || *v < INT32_MIN || *v > INT32_MAX || s.size() > 12) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::uint32_t> read_u32(std::string_view s) noexcept {
  // Refused before reading, so "-0" fails too and only the upper bound needs testing afterwards.
  if (!s.empty() && s[0] == '-') return std::nullopt;
  auto v = fn::read_integer(s);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint8_t> read_u8(std::string_view s) noexcept {
  auto v = read_u32(s);
  if (!v || *v > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// Returns one part more than there are separators and keeps empty ones: "1::2" gives "1", "" and
// "2", and empty text gives one empty part. parts[0] therefore always exists. The parts are views
// into `text`.
std::vector<std::string_view> split_date_parts(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == sep) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

QueryResultOr<AnyDate> make_date(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  auto invalid = [&] {
    return std::unexpected(
        QueryError::invalid_argument(std::format("Invalid date: year={}, month={}, day={}", year, month, day)));
  };
  if (in_date_range(year)) {
    if (auto d = CalendarDate::from_ymd(year, month, day)) return AnyDate{*d};
    return invalid();
  }
  // Checked before the day, so days_in_month is called only with a month from 1 to 12.
  if (month < 1 || month > 12) return std::unexpected(QueryError::invalid_argument(std::format("Invalid month: {}", month)));
  if (day < 1 || day > days_in_month(year, month))
    return std::unexpected(
        QueryError::invalid_argument(std::format("Invalid day {} for year {} month {}", day, year, month)));
  // Beyond the extended range (about a billion years) no date is built.
  if (auto e = ExtendedDateValue::from_ymd(year, month, day)) return AnyDate{*e};
  return invalid();
}

std::optional<WeekDateParts> parse_week_date_parts(std::string_view year, std::string_view week,
                                                   std::optional<char> weekday) noexcept {
  auto y = read_i32(year);
  auto w = read_u32(week);
  if (!y || !w) return std::nullopt;
  // Only the weekday is range-checked here, and it defaults to 1. The week number is handed back
  // as read.
  std::uint32_t wd = 1;
  if (weekday) {
    if (*weekday < '1' || *weekday > '7') return std::nullopt;
    wd = static_cast<std::uint32_t>(*weekday - '0');
  }
  return WeekDateParts{*y, *w, wd};
}

QueryResultOr<AnyDate> parse_date_string(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    if (auto d = signed_year_date(s)) return *d;
  }
  {
    Scan sc{s};
    // Requiring the end of the text rejects trailing characters, as in "2020-03-15T10:00". A text
    // of this shape that names no real date goes on to the later forms.
    if (auto d = scan_ymd(sc); d && sc.done()) return AnyDate{*d};
  }
  if (s.size() == 8 && all_digits(s)) {
    Scan sc{s};
    // The eight digits are already verified, so these three reads cannot fail and are dereferenced
    // untested.
    auto y = sc.digits(4, 4);
    auto m = sc.digits(2, 2);
    auto d = sc.digits(2, 2);
    if (auto date = CalendarDate::from_ymd(static_cast<std::int64_t>(*y), static_cast<std::uint32_t>(*m),
                                           static_cast<std::uint32_t>(*d)))
      return AnyDate{*date};
  }
  // For all-digit text the length decides: six is year and month, seven is year and day of year,
  // eight was handled above, and four below is 1 January of that year.
  if (auto d = year_month_form(s)) return AnyDate{*d};
  if (auto d = week_form(s)) return AnyDate{*d};
  if (auto d = ordinal_form(s)) return AnyDate{*d};
  if (s.size() == 4 && all_digits(s)) {
    if (auto d = CalendarDate::from_ymd(*read_i32(s), 1, 1)) return AnyDate{*d};
  }
  return std::unexpected(QueryError::invalid_argument(std::format("Invalid date string '{}'", s)));
}

std::optional<TimeOfDay> parse_time_formats(std::string_view s) noexcept {
  Scan sc{s};
  return scan_time(sc);
}

QueryResultOr<TimeOfDay> parse_time_string(std::string_view s) {
  if (auto t = parse_time_formats(s)) return *t;
  // Without a '.' this is the whole text. Text with a colon before any '.' fails the digit test
  // and goes straight to the error.
  const std::string_view stretch = s.substr(0, s.find('.'));
  bool digits_only = true;
  for (char c : stretch) digits_only = digits_only && is_digit(c);
  if (digits_only) {
    // Compact text is rewritten with colons and parsed again: "10" becomes "10:00", "1030" becomes
    // "10:30", and "103015.25" becomes "10:30:15.25". Other lengths, including empty text, leave
    // `r` empty and end in the error.
    std::string r;
    if (s.size() == 2) {
      r = std::string(s) + ":00";
    } else if (s.size() == 4) {
      r = std::format("{}:{}", s.substr(0, 2), s.substr(2, 2));
    } else if (s.size() == 6) {
      r = std::format("{}:{}:{}", s.substr(0, 2), s.substr(2, 2), s.substr(4, 2));
    } else if (s.size() > 6 && s[6] == '.') {
      r = std::format("{}:{}:{}", s.substr(0, 2), s.substr(2, 2), s.substr(4));
    }
    if (!r.empty()) {
      if (auto t = parse_time_formats(r)) return *t;
    }
  }
  return std::unexpected(QueryError::invalid_argument(std::format("Invalid time string '{}'", s)));
}

std::optional<CivilDateTime> parse_local_datetime_formats(std::string_view s) noexcept {
  Scan sc{s};
  auto date = scan_ymd(sc);
  if (!date || !sc.lit('T')) return std::nullopt;
  // scan_time must reach the end of the text, so a trailing offset or zone name makes the whole
  // parse fail.
  auto time = scan_time(sc);
  if (!time) return std::nullopt;
  return CivilDateTime{*date, *time};
}

QueryResultOr<std::int32_t> parse_timezone_offset(std::string_view text) {
  auto fail = [](std::string_view what, std::string_view quoted) {
    return std::unexpected(QueryError::invalid_argument(std::format("Invalid timezone offset{}: {}", what, quoted)));
  };
  if (text == "+00:00" || text == "-00:00" || text == "Z") return 0;
  // Text without a sign is looked up as a zone name. Its offset is taken at the statement instant,
  // so a zone with daylight saving can give different results in different statements but not
  // within one.
  if (text.empty() || (text[0] != '+' && text[0] != '-')) {
    auto zone = zones::find_zone(text);
    if (!zone) return fail("", text);
    return zones::utc_offset_at(*zone, cached_utc_now().seconds);
  }
  const std::int64_t sign = text[0] == '-' ? -1 : 1;
  const std::string_view rest = text.substr(1);
  std::int64_t offset = 0;
  bool read = false;
  if (rest.find(':') != std::string_view::npos) {
    auto parts = split_date_parts(rest, ':');
    // With more than three parts `read` stays false and the text goes on to the fixed-width length
    // check.
    if (parts.size() <= 3) {
      auto h = read_i32(parts[0]);
      if (!h) return fail(" hours", parts[0]);
      auto m = read_i32(parts[1]);
      if (!m) return fail(" minutes", parts[1]);
      std::optional<std::int32_t> s = 0;
      if (parts.size() == 3) {
        s = read_i32(parts[2]);
        if (!s) return fail(" seconds", parts[2]);
      }
      // The sign covers the whole sum: "-05:30" gives -(18000 + 1800) = -19800 seconds. The 64-bit
      // arithmetic keeps large hour values from overflowing before the range check.
      offset = sign * (std::int64_t{*h} * 3600 + std::int64_t{*m} * 60 + *s);
      read = true;
    }
  }
  if (!read) {
    // Fixed-width forms: sign and two hour bytes, then two minute bytes.
    if (text.size() != 3 && text.size() != 5) return fail(" format", text);
    // The slices below cut by bytes, so non-ASCII text is refused first; otherwise an error could
    // quote half a UTF-8 character.
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return fail(" format", text);
    auto h = read_i32(text.substr(1, 2));
    if (!h) return fail(" hours", text.substr(1, 2));
    std::int64_t m = 0;
    if (text.size() == 5) {
      auto mm = read_i32(text.substr(3, 2));
      if (!mm) return fail(" minutes", text.substr(3, 2));
      m = *mm;
    }
    offset = sign * (std::int64_t{*h} * 3600 + m * 60);
  }
  // The offset must stay under 24 hours either way: "+23:59:59" is 86399 and passes, "+24:00" is
  // 86400 and fails. Named zones returned earlier and skip this check.
  if (offset < -86399 || offset > 86399) return fail("", text);
  return static_cast<std::int32_t>(offset);
}

}  // namespace vyn::temporal
