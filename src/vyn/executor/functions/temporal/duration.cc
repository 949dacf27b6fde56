// duration() and the measurements duration.between, duration.inMonths,
// duration.inDays and duration.inSeconds.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <format>
#include <string>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/temporal/components.h"
#include "vyn/executor/functions/temporal/temporal_functions.h"
#include "vyn/executor/functions/temporal/temporal_text.h"
#include "vyn/executor/functions/temporal/zones.h"
#include "vyn/result/numeric.h"

namespace vyn::temporal {
namespace {

using i128 = __int128;
// Products with this constant are formed in i128 wherever the seconds may be large: in 64 bits
// they would overflow after about 292 years.
constexpr std::int64_t kNanos = 1'000'000'000;

// Float to integer: truncation toward zero, saturating; NaN gives 0.
constexpr auto to_i64 = saturating_float_to_int;
using fn::floor_div;

// A duration with nanos in 0..999,999,999 and the sign of a negative
// remainder carried by the seconds; seconds saturate at the 64-bit limits.
DurationValue normalised(std::int64_t months, std::int64_t days, i128 total_nanos) {
  // Floor division keeps the nanoseconds non-negative: -1.5 s is -1,500,000,000 ns and becomes
  // second -2 with 500,000,000 ns.
  i128 seconds = floor_div<i128>(total_nanos, kNanos);
  i128 nanos = total_nanos - seconds * kNanos;
  if (seconds > INT64_MAX || seconds < INT64_MIN) {
    // seconds is clamped first, but its sign survives, so the next line can still test it. The
    // outcome is the largest or the smallest value the pair can hold, not a limit with stray
    // nanoseconds.
    seconds = seconds > 0 ? INT64_MAX : INT64_MIN;
    nanos = seconds > 0 ? kNanos - 1 : 0;
  }
  return DurationValue{months, days, static_cast<std::int64_t>(seconds), static_cast<std::int32_t>(nanos)};
}

// The two parts may have any sign, and nanos may exceed a second. They are joined in 128 bits,
// where no pair of 64-bit inputs can overflow.
DurationValue normalised(std::int64_t months, std::int64_t days, std::int64_t seconds, std::int64_t nanos) {
  return normalised(months, days, static_cast<i128>(seconds) * kNanos + nanos);
}

// ---- duration(text) -------------------------------------------------------------

// A decimal number of digits, '-' and '.'; 0 when it is not one.
double read_number(std::string_view s) {
  double v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // The whole text has to be consumed, so "1-2" stops at the second sign and counts as 0. The
  // fixed format accepts no exponent.
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
  if (ptr != last) return 0;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as an infinity, underflow as zero.
    const bool neg = !s.empty() && s[0] == '-';
    // from_chars reports overflow and underflow with the same code and leaves v untouched. A
    // nonzero digit ahead of the point means the number was too large; otherwise it was too close
    // to zero.
    for (char c : s.substr(0, s.find('.'))) {
      if (c >= '1' && c <= '9') return neg ? -HUGE_VAL : HUGE_VAL;
    }
    return 0;
  }
  if (ec != std::errc()) return 0;
  return v;
}

// Sums are kept as doubles so that fractions such as the half in PT1.5H survive until
// duration_from_text spills them into smaller units.
struct Accumulators {
  double months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;
};

// Numbers followed by designator letters; `apply` is told the letter.
template <class Apply>
void designators(std::string_view part, Apply apply) {
  // Digits, '-' and '.' gather in the buffer until some other character arrives, which is taken as
  // their designator. "1Y2M" thus calls apply with 'Y' and 1, then with 'M' and 2. A letter with
  // no number before it is skipped, and it is up to apply to ignore letters it does not know.
  std::string buffer;
  for (char c : part) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      buffer.push_back(c);
      continue;
    }
    if (buffer.empty()) continue;
    apply(c, read_number(buffer));
    buffer.clear();
  }
}

QueryResultOr<Value> duration_from_text(std::string_view s) {
  if (s.empty() || s[0] != 'P') return fail("Duration string must start with 'P'");
  // pieces[0] is read without a check, so the split has to give at least one piece even when
  // nothing follows the 'P'.
  const auto pieces = split_date_parts(s.substr(1), 'T');
  Accumulators a;
  const std::string_view date_part = pieces[0];
  // The alternative form has no designators at all. (A text such as P-1M,
  // which is how a negative month count is written, is a designator text.)
  if (date_part.find('-') != std::string_view::npos && date_part.find_first_of("YMWD") == std::string_view::npos) {
    // P0001-02-03 gives 1 * 12 + 2 = 14 months and 3 days. Parts left out at the end count as
    // nothing.
    const auto p = split_date_parts(date_part, '-');
    a.months += read_number(p[0]) * 12;
    if (p.size() > 1) a.months += read_number(p[1]);
    if (p.size() > 2) a.days += read_number(p[2]);
  } else {
    // 'M' means months here and minutes after the 'T', which is why the two halves are parsed with
    // separate callbacks. Repeated designators add up, and a week counts as 7 days: P1W2D is 9
    // days.
    designators(date_part, [&](char c, double v) {
      if (c == 'Y') a.months += 12 * v;
      else if (c == 'M') a.months += v;
      else if (c == 'W') a.days += 7 * v;
      else if (c == 'D') a.days += v;
    });
  }
  if (pieces.size() > 1) {
    const std::string_view time_part = pieces[1];
    if (time_part.find(':') != std::string_view::npos && time_part.find_first_of("HMS") == std::string_view::npos) {
      const auto p = split_date_parts(time_part, ':');
      a.hours += read_number(p[0]);
      if (p.size() > 1) a.minutes += read_number(p[1]);
      if (p.size() > 2) a.seconds += read_number(p[2]);
    } else {
      designators(time_part, [&](char c, double v) {
        if (c == 'H') a.hours += v;
        else if (c == 'M') a.minutes += v;
        else if (c == 'S') a.seconds += v;
      });
    }
  }
  // Each unit's fraction spills into the next smaller one.
  const double months = std::trunc(a.months);
  // P0.5M leaves 0 months and 0.5 * 30.436875 = 15.2184375 days, hence 15 days, then 5 hours, 14
  // minutes and 33 seconds. Spilling only goes downward: PT36H stays 129600 seconds and does not
  // become days.
  double x = (a.months - months) * 30.436875 + a.days;
  const double days = std::trunc(x);
  x = (x - days) * 24 + a.hours;
  const double hours = std::trunc(x);
  x = (x - hours) * 60 + a.minutes;
  const double minutes = std::trunc(x);
  x = (x - minutes) * 60 + a.seconds;
  const double secs = std::trunc(x);
  double nanos = std::round((x - secs) * 1e9);
  // A number that overflowed to infinity gives infinity minus infinity, which is NaN. It has to be
  // replaced before the clamp, because clamp lets NaN through and converting that to an integer is
  // undefined.
  if (std::isnan(nanos)) nanos = 0;
  nanos = std::clamp(nanos, -2147483648.0, 2147483647.0);
  // Each count may already be saturated at the 64-bit limit, so the multiplication by 3600 is done
  // in 128 bits.
  const i128 seconds = static_cast<i128>(to_i64(hours)) * 3600 + static_cast<i128>(to_i64(minutes)) * 60 + to_i64(secs);
  return Value(normalised(to_i64(months), to_i64(days), seconds * kNanos + static_cast<std::int64_t>(nanos)));
}

QueryResultOr<Value> duration_from_map(const ValueMap& m) {
  // A key that is missing or holds something other than a number counts as 0, so no map makes this
  // function fail.
  auto num = [&](std::string_view key) {
    const Value* v = m.find(key);
    return v && v->is_number() ? v->as_number() : 0.0;
  };
  const double total_months = num("years") * 12 + num("months");
  const double months = std::trunc(total_months);
  // The fractions spill downward as in duration_from_text: {days: 1.5} is 1 day and 43200 seconds,
  // and {years: 1.5} is exactly 18 months.
  double x = num("weeks") * 7 + num("days") + (total_months - months) * 30.436875;
  const double days = std::trunc(x);
  x = (x - days) * 24 + num("hours");
  const double h = std::trunc(x);
  x = (x - h) * 60 + num("minutes");
  const double mi = std::trunc(x);
  const double y = (x - mi) * 60 + num("seconds");
  const double secs = std::trunc(y);
  // The sub-second sum may be many seconds ({milliseconds: 3000}): it is
  // kept in 64 bits and normalised into the seconds.
  const double n = (num("milliseconds") * 1'000'000 + num("microseconds") * 1'000) + num("nanoseconds") +
                   (y - secs) * 1e9;
  // With {seconds: 1.5, milliseconds: 600}, secs is 1 and n is 600,000,000 + 500,000,000, so
  // normalised gives 2 seconds and 100,000,000 ns. to_i64 truncates n, whereas the text form
  // rounds.
  const i128 seconds = static_cast<i128>(to_i64(h)) * 3600 + static_cast<i128>(to_i64(mi)) * 60 + to_i64(secs);
  return Value(normalised(to_i64(months), to_i64(days), seconds * kNanos + to_i64(n)));
}

// ---- measurement -------------------------------------------------------------------

// A value reduced to an optional date and a time of day (midnight when it
// has none). `seconds`/`nanos` hold the time of day as numbers (a UTC time of
// day may carry a leap second's nanoseconds anywhere); `time` is the same as
// a TimeOfDay for the operands that have a date.
struct Operand {
  // Empty for Time and LocalTime. Callers have to rule those out before dereferencing it.
  std::optional<CalendarDate> date;
  std::uint32_t seconds = 0;
  std::uint32_t nanos = 0;
  TimeOfDay time;
};

Operand with_time(std::optional<CalendarDate> date, TimeOfDay t) {
  return Operand{date, t.seconds_from_midnight(), t.nanosecond(), t};
}

bool is_time_kind(const Value& v) { return v.kind() == ValueKind::Time || v.kind() == ValueKind::LocalTime; }

// in_utc selects the UTC clock for the kinds that carry an offset and changes nothing for the
// others. A kind with no case here gives nullopt, which operands turns into an error.
std::optional<Operand> to_operand(const Value& v, bool in_utc) {
  switch (v.kind()) {
    case ValueKind::Date: return Operand{v.as_date().date, 0, 0, {}};
    case ValueKind::Time: {
      const TimeValue& t = v.as_time();
      if (!in_utc) return with_time(std::nullopt, t.time);
      // Subtracting the offset can leave the day, so the result is wrapped: 00:30+01:00 is -1800
      // seconds and becomes 84600, which is 23:30.
      const std::int64_t s = fn::floor_mod<std::int64_t>(t.utc_seconds(), kSecondsPerDay);
      return Operand{std::nullopt, static_cast<std::uint32_t>(s), t.time.nanosecond(), {}};
    }
    case ValueKind::LocalTime: return with_time(std::nullopt, v.as_local_time().time);
    case ValueKind::DateTime: {
      const OffsetDateTime& odt = v.as_datetime().datetime;
      const CivilDateTime dt = in_utc ? odt.utc() : odt.local();
      return with_time(dt.date, dt.time);
    }
    case ValueKind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      return with_time(dt.date, dt.time);
    }
    default: return std::nullopt;
  }
}

// UTC is used only when both values have an offset. In a mixed pair the wall clocks are compared,
// so 12:00+02:00 and a local 12:00 on the same date are zero apart.
bool both_utc(const Value& a, const Value& b) {
  auto zoned = [](const Value& v) { return v.kind() == ValueKind::Time || v.kind() == ValueKind::DateTime; };
  return zoned(a) && zoned(b);
}

QueryResultOr<std::pair<Operand, Operand>> operands(const Value& a, const Value& b) {
  const bool utc = both_utc(a, b);
  auto x = to_operand(a, utc);
  if (!x) return fail(std::format("Cannot compute duration from {}", a.type_name()));
  auto y = to_operand(b, utc);
  if (!y) return fail(std::format("Cannot compute duration to {}", b.type_name()));
  return std::pair{*x, *y};
}

i128 time_nanos(const Operand& o) { return static_cast<i128>(o.seconds) * kNanos + o.nanos; }

// Whole-field span between two date-times: seconds truncated toward zero and
// the nanoseconds of the same sign, exact at any distance.
SecondsNanos span(const CivilDateTime& from, const CivilDateTime& to) { return difference(to, from); }

// Counts whole months toward zero by date alone. From 31 January to 28 February f is 1, but 28 <
// 31 makes it 0. From 15 March back to 20 January f is -2, and 20 > 15 makes it -1. The time of
// day is left to the callers.
std::int64_t months_between(CalendarDate a, CalendarDate b) {
  std::int64_t f = 12 * (std::int64_t{b.year()} - a.year()) + (std::int64_t{b.month()} - a.month());
  if (f > 0 && b.day() < a.day()) return f - 1;
  if (f < 0 && b.day() > a.day()) return f + 1;
  return f;
}

// Extended pairings: an ExtendedDate or ExtendedLocalDateTime with another
// extended value, a Date or a LocalDateTime.
struct Fields {
  // Wide enough for the years of extended dates, so that differences can be taken without
  // narrowing. The time fields are 0 for plain dates.
  std::int64_t year;
  std::int64_t month, day, hour, minute, second, nanosecond;
};

std::optional<Fields> fields_of(const Value& v) {
  switch (v.kind()) {
    case ValueKind::ExtendedDate: {
      const auto& d = v.as_extended_date();
      return Fields{d.year, d.month, d.day, 0, 0, 0, 0};
    }
    case ValueKind::ExtendedLocalDateTime: {
      const auto& d = v.as_extended_local_datetime();
      return Fields{d.date.year, d.date.month, d.date.day, d.hour, d.minute, d.second, d.nanosecond};
    }
    case ValueKind::Date: {
      const CalendarDate d = v.as_date().date;
      return Fields{d.year(), d.month(), d.day(), 0, 0, 0, 0};
    }
    case ValueKind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      return Fields{dt.date.year(), dt.date.month(), dt.date.day(), dt.time.hour(), dt.time.minute(),
                    dt.time.second(), dt.time.nanosecond()};
    }
    default: return std::nullopt;
  }
}

bool is_extended(const Value& v) {
  return v.kind() == ValueKind::ExtendedDate || v.kind() == ValueKind::ExtendedLocalDateTime;
}

// Nullopt means that this is not an extended pairing, and the callers go on to operands. An
// extended value paired with a DateTime or a time also ends up there, and is refused because
// to_operand has no case for the extended kinds.
std::optional<std::pair<Fields, Fields>> extended_pair(const Value& a, const Value& b) {
  if (!is_extended(a) && !is_extended(b)) return std::nullopt;
  auto x = fields_of(a);
  auto y = fields_of(b);
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

i128 field_time_nanos(const Fields& f) {
  return (static_cast<i128>(f.hour) * 3600 + f.minute * 60 + f.second) * kNanos + f.nanosecond;
}

DurationValue extended_between(const Fields& a, const Fields& b) {
  // Months are floored here, unlike in months_between. From 12000-01-20 to 12000-03-10 the count 2
  // drops to 1, the anchor is 12000-02-20 and 19 days remain. In the opposite direction it is -2
  // months and 10 days.
  std::int64_t months = 12 * (b.year - a.year) + (b.month - a.month);
  if (b.day < a.day) --months;
  std::int64_t year = a.year + months / 12;
  // The remainder lies in -11..11, so month lies in -10..23 and a single correction by 12 brings
  // it back into 1..12.
  std::int64_t month = a.month + months % 12;
  if (month > 12) {
    month -= 12;
    ++year;
  } else if (month < 1) {
    month += 12;
    --year;
  }
  const std::int64_t days = days_from_civil(b.year, static_cast<unsigned>(b.month), static_cast<unsigned>(b.day)) -
                            days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(a.day));
  return normalised(months, days, field_time_nanos(b) - field_time_nanos(a));
}

// ---- instants in a zone (duration.inSeconds) ----------------------------------------

QueryResultOr<i128> local_in_zone(const CivilDateTime& local, zones::TimeZone zone) {
  // The instant is the wall clock minus the zone's offset. A reading that occurs twice uses the
  // offset of r.earlier, and one in a gap has no instant and fails.
  const zones::LocalReading r = zones::read_local(zone, local.epoch_seconds());
  if (r.kind == zones::LocalReading::Kind::Gap) return fail("Invalid datetime for timezone (DST gap)");
  return static_cast<i128>(local.epoch_seconds() - r.earlier.offset) * kNanos + local.time.nanosecond();
}

// The value's instant in nanoseconds since the epoch (128-bit: no range
// limit). Values without a zone of their own are read in `zone`.
QueryResultOr<i128> to_utc_timestamp(const Value& v, const Value& partner, zones::TimeZone zone) {
  // A DateTime brings its own instant and ignores zone. A Date stands for midnight in the zone, so
  // it fails when that midnight falls in a gap. partner matters only to a LocalTime.
  switch (v.kind()) {
    case ValueKind::DateTime: {
      const CivilDateTime& utc = v.as_datetime().datetime.utc();
      return static_cast<i128>(utc.epoch_seconds()) * kNanos + utc.time.nanosecond();
    }
    case ValueKind::Date: return local_in_zone(CivilDateTime{v.as_date().date, {}}, zone);
    case ValueKind::LocalDateTime: return local_in_zone(v.as_local_datetime().datetime, zone);
    case ValueKind::LocalTime: {
      // A bare time needs a day before it can be placed in the zone, and the partner provides it.
      // For a DateTime that is the date shown in the zone, not the UTC date: 23:30Z at +02:00
      // belongs to the next day.
      CalendarDate on;
      if (partner.kind() == ValueKind::Date) {
        on = partner.as_date().date;
      } else if (partner.kind() == ValueKind::LocalDateTime) {
        on = partner.as_local_datetime().datetime.date;
      } else if (partner.kind() == ValueKind::DateTime) {
        const CivilDateTime& utc = partner.as_datetime().datetime.utc();
        const std::int32_t off = zones::utc_offset_at(zone, utc.epoch_seconds());
        if (auto shifted = utc.add_seconds(off)) on = shifted->date;
        else on = utc.date;
      }
      return local_in_zone(CivilDateTime{on, v.as_local_time().time}, zone);
    }
    case ValueKind::Time: {
      const TimeValue& t = v.as_time();
      return static_cast<i128>(t.utc_seconds()) * kNanos + t.time.nanosecond();
    }
    default: return fail(std::format("Cannot convert {} to UTC timestamp", v.type_name()));
  }
}

// Reads both arguments without a check, so each caller tests for exactly two first.
bool null_pair(const Args& args) { return args[0].is_null() || args[1].is_null(); }

}  // namespace

QueryResultOr<Value> duration(Args args) {
  if (args.size() != 1) return fail("duration() takes 1 argument");
  const Value& a = args[0];
  if (a.is_null()) return Value();
  if (a.is_string()) return duration_from_text(a.as_string());
  if (a.is_map()) return duration_from_map(a.as_map());
  return fail("duration() requires a string or map");
}

QueryResultOr<Value> duration_between(Args args) {
  if (args.size() != 2) return fail("duration.between() requires 2 arguments");
  if (null_pair(args)) return Value();
  // Extended values have to be dealt with before operands, which would report them as an error.
  if (auto ext = extended_pair(args[0], args[1])) return Value(extended_between(ext->first, ext->second));
  auto ops = operands(args[0], args[1]);
  if (!ops) return std::unexpected(ops.error());
  const auto& [a, b] = *ops;
  // When either side is only a time, the dates are ignored altogether: from 2024-05-06T10:00 to a
  // LocalTime of 12:30 is 9000 seconds.
  if (is_time_kind(args[0]) || is_time_kind(args[1]))
    return Value(normalised(0, 0, time_nanos(b) - time_nanos(a)));
  const CivilDateTime dt1{*a.date, a.time};
  const CivilDateTime dt2{*b.date, b.time};
  // Whole months are taken out first and the rest is measured from the moved start. From
  // 2024-01-15T12:00 to 2024-03-20T10:00 there are 2 months, base is 2024-03-15T12:00, and the
  // remaining 424800 seconds split into 4 days and 79200 seconds.
  const std::int64_t months = months_between(*a.date, *b.date);
  CivilDateTime base = dt1;
  if (months != 0) {
    if (auto moved = a.date->add_months(months)) base.date = *moved;
  }
  const SecondsNanos diff = span(base, dt2);
  // Division truncates toward zero, so days and rest never have opposite signs.
  const std::int64_t days = diff.seconds / 86400;
  const std::int64_t rest = diff.seconds - days * 86400;
  return Value(normalised(months, days, rest, diff.nanos));
}

QueryResultOr<Value> duration_in_months(Args args) {
  if (args.size() != 2) return fail("duration.inMonths() requires 2 arguments");
  if (null_pair(args)) return Value();
  auto ops = operands(args[0], args[1]);
  if (!ops) return std::unexpected(ops.error());
  const auto& [a, b] = *ops;
  // A missing date is not an error: the answer is a duration of zero.
  if (!a.date || !b.date) return Value(DurationValue{});
  std::int64_t f = months_between(*a.date, *b.date);
  // months_between has looked only at the dates. On equal days of the month the clock decides
  // whether the last month is complete: 2024-01-15T12:00 to 2024-03-15T10:00 counts 1, not 2.
  if (a.date->day() == b.date->day() && f != 0) {
    const i128 t1 = time_nanos(a);
    const i128 t2 = time_nanos(b);
    if (f > 0 && t2 < t1) --f;
    else if (f < 0 && t2 > t1) ++f;
  }
  return Value(DurationValue{f, 0, 0, 0});
}

QueryResultOr<Value> duration_in_days(Args args) {
  if (args.size() != 2) return fail("duration.inDays() requires 2 arguments");
  if (null_pair(args)) return Value();
  auto ops = operands(args[0], args[1]);
  if (!ops) return std::unexpected(ops.error());
  const auto& [a, b] = *ops;
  if (!a.date || !b.date) return Value(DurationValue{});
  const SecondsNanos diff = span(CivilDateTime{*a.date, a.time}, CivilDateTime{*b.date, b.time});
  // Days are full spans of 86400 seconds, not changes of date: from noon on 1 January to 11:00 on
  // 3 January is 169200 seconds, which is 1 day.
  return Value(DurationValue{0, diff.seconds / 86400, 0, 0});
}

QueryResultOr<Value> duration_in_seconds(Args args) {
  if (args.size() != 2) return fail("duration.inSeconds() requires 2 arguments");
  if (null_pair(args)) return Value();
  const Value& a = args[0];
  const Value& b = args[1];
  if (auto ext = extended_pair(a, b)) {
    const auto& [x, y] = *ext;
    const i128 days = days_from_civil(y.year, static_cast<unsigned>(y.month), static_cast<unsigned>(y.day)) -
                      days_from_civil(x.year, static_cast<unsigned>(x.month), static_cast<unsigned>(x.day));
    return Value(normalised(0, 0, days * 86400 * kNanos + field_time_nanos(y) - field_time_nanos(x)));
  }
  // Picks out a DateTime with a named zone next to a value that has no offset, which is then read
  // in that zone so that clock changes count. From 2024-03-31T00:00 in Europe/Paris to a local
  // 12:00 that day is 39600 seconds, not 43200.
  auto zone_partner = [](const Value& dt, const Value& other) {
    return dt.kind() == ValueKind::DateTime && dt.as_datetime().timezone_name.has_value() &&
           (other.kind() == ValueKind::Date || other.kind() == ValueKind::LocalTime ||
            other.kind() == ValueKind::LocalDateTime);
  };
  // At most one side can qualify, because the other value must not be a DateTime. Every other
  // pairing goes on to operands.
  const Value* zoned = zone_partner(a, b) ? &a : zone_partner(b, a) ? &b : nullptr;
  if (zoned) {
    const std::string_view name = zoned->as_datetime().timezone_name->view();
    auto zone = zones::find_zone(name);
    if (!zone) return fail(std::format("Invalid timezone: {}", name));
    // Each value is given the other as its partner, since a LocalTime on either side takes its
    // date from there.
    auto ts1 = to_utc_timestamp(a, b, *zone);
    if (!ts1) return std::unexpected(ts1.error());
    auto ts2 = to_utc_timestamp(b, a, *zone);
    if (!ts2) return std::unexpected(ts2.error());
    return Value(normalised(0, 0, *ts2 - *ts1));
  }
  auto ops = operands(a, b);
  if (!ops) return std::unexpected(ops.error());
  const auto& [x, y] = *ops;
  // If one side has no date, only the times of day are compared, and the result is negative when
  // the second is earlier.
  if (!x.date || !y.date) return Value(normalised(0, 0, time_nanos(y) - time_nanos(x)));
  const SecondsNanos diff = span(CivilDateTime{*x.date, x.time}, CivilDateTime{*y.date, y.time});
  return Value(normalised(0, 0, diff.seconds, diff.nanos));
}

}  // namespace vyn::temporal
