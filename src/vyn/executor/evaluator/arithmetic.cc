/*
 * Carries out +, -, *, /, % and ^ on two query values, picking the rule from the kinds of both
 * operands. A bad pairing or range comes back as an error, and an undefined result as an empty
 * Value, which is Null. Subtracting a duration negates it and adds, so both directions share
 * add_duration, which hands each temporal kind to its own helper. Sub-day amounts are joined into
 * one 128-bit nanosecond total and split again by floor division, which keeps the nanoseconds
 * non-negative for negative totals. Only concatenation of long strings or lists can stop early on
 * an interrupt.
 */
#include "vyn/executor/evaluator/arithmetic.h"

#include <cmath>
#include <format>
#include <limits>
#include <utility>

#include "vyn/executor/functions/function_support.h"
#include "vyn/result/numeric.h"

namespace vyn {

namespace {

using i128 = __int128;
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr i128 kNanosPerDay = static_cast<i128>(kSecondsPerDay) * kNanosPerSecond;

QueryError type_error(std::string text) { return QueryError::type(std::move(text)); }

// The low 64 bits of a 128-bit number, as two's complement.
std::int64_t wrap64(i128 x) noexcept {
  // Going through unsigned types reduces the value modulo 2^64, so 2^63 becomes INT64_MIN.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<unsigned __int128>(x)));
}

// Must be asked before a 128-bit value is narrowed wherever overflow has to be reported rather
// than wrapped.
bool fits64(i128 x) noexcept { return x >= kI64Min && x <= kI64Max; }


// The kinds that can be moved by a duration. This set must match the cases of add_duration: a kind
// accepted here without a case there would quietly give Null.
bool is_temporal_addend(ValueKind k) {
  using enum ValueKind;
  return k == Date || k == Time || k == LocalTime || k == DateTime || k == LocalDateTime || k == ExtendedDate;
}

QueryError out_of_range(std::string_view what) { return QueryError::invalid_argument(std::format("{} out of range", what)); }
QueryError invalid_extended_date() { return QueryError::invalid_argument("Invalid extended date"); }
QueryError date_overflow() { return QueryError::invalid_argument("Date overflow"); }

// The month step of Date, LocalDateTime and DateTime.
QueryResultOr<CalendarDate> add_months(CalendarDate date, std::int64_t months) {
  CivilYmd ymd = date.ymd();
  // The sum is made in 128 bits because months may lie near the int64 limits. It can be zero or
  // negative: March minus 3 months gives t = 0, floor_div(-1, 12) = -1, so the year drops by one
  // and the month becomes -1 + 12 + 1 = 12, December. Truncating division would keep the old year.
  i128 t = static_cast<i128>(ymd.month) + months;  // 1-based month index
  i128 year = static_cast<i128>(ymd.year) + fn::floor_div<i128>(t - 1, 12);
  auto month = static_cast<unsigned>((t - 1) - fn::floor_div<i128>(t - 1, 12) * 12 + 1);
  if (year < kMinDateYear || year > kMaxDateYear) {
    return std::unexpected(QueryError::invalid_argument(
        std::format("Invalid date: year={}, month={}", static_cast<std::int64_t>(year), month)));
  }
  auto y = static_cast<std::int64_t>(year);
  // A day the target month lacks is pulled back to its last day: January 31 plus one month is
  // February 28, or 29 in a leap year.
  unsigned day = std::min(ymd.day, days_in_month(y, month));
  auto d = CalendarDate::from_ymd(y, month, day);
  if (!d) {
    return std::unexpected(QueryError::invalid_argument(std::format("Invalid date: year={}, month={}", y, month)));
  }
  return *d;
}

// Whole days of a sub-day total, truncated toward zero.
std::int64_t whole_days(const DurationValue& d) noexcept {
  // Seconds and nanoseconds are joined before dividing so that their signs combine: -90000 seconds
  // gives -1 day, and -3600 seconds gives 0.
  i128 t = static_cast<i128>(d.seconds) * kNanosPerSecond + d.nanos;
  return static_cast<std::int64_t>(t / kNanosPerDay);  // |t / day| < 2^63
}

// The part of the duration below a whole day is dropped, since a Date has no clock time. With days
// = 1 and seconds = 90000 the date moves by 1 and then 1 more day. The two amounts are applied one
// after the other because their sum could overflow int64.
QueryResultOr<Value> add_to_date(CalendarDate date, const DurationValue& d) {
  if (d.months != 0) {
    auto m = add_months(date, d.months);
    if (!m) return std::unexpected(std::move(m.error()));
    date = *m;
  }
  // The days, then the whole days of the sub-day part.
  for (const std::int64_t days : {d.days, whole_days(d)}) {
    if (days == 0) continue;
    auto n = date.add_days(days);
    if (!n) return std::unexpected(out_of_range("Date"));
    date = *n;
  }
  return Value(DateValue{date});
}

// Shared by LocalDateTime and DateTime; `what` names the kind in the range error. Months go first,
// as their day clamping depends on the starting date.
QueryResultOr<CivilDateTime> add_to_local(CivilDateTime dt, const DurationValue& d, std::string_view what) {
  if (d.months != 0) {
    auto m = add_months(dt.date, d.months);
    if (!m) return std::unexpected(std::move(m.error()));
    dt.date = *m;
  }
  const i128 day_seconds = static_cast<i128>(d.days) * kSecondsPerDay;
  // A day count times 86400 can pass int64, so the product is made in 128 bits and refused here
  // before it is narrowed.
  if (!fits64(day_seconds)) return std::unexpected(out_of_range(what));
  // The days (as seconds), then the seconds, then the nanoseconds.
  const std::pair<std::int64_t, std::int64_t> steps[] = {
      {static_cast<std::int64_t>(day_seconds), 0}, {d.seconds, 0}, {0, d.nanos}};
  // The three amounts are never summed, so they cannot overflow together. Each step has to succeed
  // on its own: a failing one ends the addition even if a later one would have led back into
  // range.
  for (const auto& [seconds, nanos] : steps) {
    if (seconds == 0 && nanos == 0) continue;
    auto n = dt.add_seconds(seconds, nanos);
    if (!n) return std::unexpected(out_of_range(what));
    dt = *n;
  }
  return dt;
}

// Months and days have no effect on a clock time; only the sub-day part counts, around the 24-hour
// clock.
TimeOfDay add_to_time(TimeOfDay t, const DurationValue& d) {
  i128 n = (static_cast<i128>(t.seconds_from_midnight()) + d.seconds) * kNanosPerSecond +
           (static_cast<i128>(t.nanosecond()) + d.nanos);
  // Floor division brings negative sums back into the day as well. 23:00 plus 7200 seconds is
  // 90000 seconds, less one day 3600, so 01:00. 00:30 minus 3600 seconds is -1800, plus one day
  // 84600, so 23:30.
  n -= fn::floor_div<i128>(n, kNanosPerDay) * kNanosPerDay;  // 0 .. one day
  auto r = TimeOfDay::from_seconds_nanos(static_cast<std::uint32_t>(n / kNanosPerSecond),
                                         static_cast<std::uint32_t>(n % kNanosPerSecond));
  return r ? *r : TimeOfDay();
}

QueryResultOr<Value> add_to_extended_date(const ExtendedDateValue& e, const DurationValue& d) {
  // The stored year, month and day are checked again by building the date anew, so an impossible
  // combination is an error before any arithmetic is done on it.
  auto date = ExtendedDateValue::from_ymd(e.year, e.month, e.day);
  if (!date) return std::unexpected(invalid_extended_date());
  if (d.months != 0) {
    date = date->add_months(d.months);
    if (!date) return std::unexpected(date_overflow());
  }
  for (const std::int64_t days : {d.days, whole_days(d)}) {
    if (days == 0) continue;
    date = date->add_days(days);
    if (!date) return std::unexpected(date_overflow());
  }
  // The kind of the result depends on the year reached, not on the operand: an extended date moved
  // into the ordinary range comes back as a plain Date.
  if (date->year >= kMinDateYear && date->year <= kMaxDateYear) {
    if (auto ordinary = date->to_date()) return Value(DateValue{*ordinary});
  }
  return Value(*date);
}

// A duration of `months`, `days` and the sub-day `total` in nanoseconds,
// split into seconds (floor, wrapping to 64 bits) and nanoseconds.
DurationValue wrapped_duration(std::int64_t months, std::int64_t days, i128 total) {
  const i128 secs = fn::floor_div<i128>(total, kNanosPerSecond);
  return DurationValue{months, days, wrap64(secs), static_cast<std::int32_t>(total - secs * kNanosPerSecond)};
}

// A signed nanosecond total split into whole seconds (floor) and
// nanoseconds 0..999'999'999; nothing when the seconds leave int64.
std::optional<DurationValue> normalise_nanos(__int128 total) noexcept {
  // The remainder of a floor division cannot be negative, so -1 nanosecond becomes -1 second and
  // 999,999,999 nanoseconds.
  i128 secs = fn::floor_div<i128>(total, kNanosPerSecond);
  if (!fits64(secs)) return std::nullopt;
  return DurationValue{0, 0, static_cast<std::int64_t>(secs), static_cast<std::int32_t>(total - secs * kNanosPerSecond)};
}

// Months, days and the sub-day part are added separately, with no carry from one to the next.
// Nanoseconds do carry into seconds: 700,000,000 + 600,000,000 becomes 1 second and 300,000,000.
DurationValue add_durations(const DurationValue& a, const DurationValue& b) {
  const std::int64_t s = wrapping_add(a.seconds, b.seconds);
  // Two normalised nanosecond parts sum to at most 1,999,999,998, which still fits int32; unsigned
  // addition keeps larger inputs free of signed overflow.
  const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.nanos) + static_cast<std::uint32_t>(b.nanos));
  return wrapped_duration(wrapping_add(a.months, b.months), wrapping_add(a.days, b.days),
                          static_cast<i128>(s) * kNanosPerSecond + n);
}

// Days since 1970-01-01 of a Date, or of an ExtendedDate when it is valid
// (InvalidArgument otherwise).
QueryResultOr<std::int64_t> day_number(const Value& v) {
  if (v.kind() == ValueKind::Date) return v.as_date().date.days_since_epoch();
  // Every kind other than Date is read as an ExtendedDate, so the caller must have checked the
  // kind first, as subtract_values does.
  const ExtendedDateValue& e = v.as_extended_date();
  if (!ExtendedDateValue::from_ymd(e.year, e.month, e.day)) return std::unexpected(invalid_extended_date());
  return days_from_civil(e.year, e.month, e.day);
}

Value days_duration(std::int64_t days) { return Value(DurationValue{0, days, 0, 0}); }

// Sub-day difference of two clock times, offsets ignored.
Value clock_difference(TimeOfDay a, TimeOfDay b) {
  // The first operand is widened before the subtraction, so a negative difference stays negative
  // even if the accessors return unsigned numbers.
  i128 total = (static_cast<i128>(a.seconds_from_midnight()) - b.seconds_from_midnight()) * kNanosPerSecond +
               (static_cast<i128>(a.nanosecond()) - b.nanosecond());
  // Two clock times differ by far less than int64 seconds, so the optional always holds a value
  // here.
  return Value(*normalise_nanos(total));
}

// The result has no months or days: two instants 48 hours apart give 172800 seconds.
Value instant_difference(const CivilDateTime& a, const CivilDateTime& b) {
  SecondsNanos diff = difference(a, b);
  i128 total = static_cast<i128>(diff.seconds) * kNanosPerSecond + diff.nanos;
  auto d = normalise_nanos(total);
  return Value(d ? *d : DurationValue{});
}

// Exact scaling of a duration by an integer; nothing when the seconds leave
// int64.
std::optional<DurationValue> scale_exact(const DurationValue& d, std::int64_t k) {
  i128 total = static_cast<i128>(d.seconds) * kNanosPerSecond + d.nanos;
  i128 scaled;
  // An int64 number of seconds in nanoseconds times another int64 can exceed even 128 bits, so the
  // multiplication itself is checked.
  if (__builtin_mul_overflow(total, static_cast<i128>(k), &scaled)) return std::nullopt;
  auto sub = normalise_nanos(scaled);
  if (!sub) return std::nullopt;
  // Months and days wrap on overflow, while an overflow in the sub-day part has already returned
  // nothing.
  return DurationValue{wrapping_mul(d.months, k), wrapping_mul(d.days, k), sub->seconds, sub->nanos};
}

// Float scaling: multiply (divide = false) or divide (divide = true) by f.
DurationValue scale_float(const DurationValue& d, double f, bool divide) {
  // Dividing directly, rather than multiplying by 1 / f, avoids an extra rounding.
  auto op = [&](double x) { return divide ? x / f : x * f; };
  double m = op(static_cast<double>(d.months));
  double mt = std::trunc(m);
  double dd = (m - mt) * 30.436875 + op(static_cast<double>(d.days));
  double dt = std::trunc(dd);
  double s = (dd - dt) * 86400.0 + op(static_cast<double>(d.nanos) / 1e9 + static_cast<double>(d.seconds));
  double st = std::trunc(s);
  double x = (s - st) * 1e9;
  double nt = std::trunc(x);
  // Floating-point error can leave a value just short of a whole nanosecond. A fraction above 0.99
  // is therefore taken to the next integer away from zero: 299,999,999.995 becomes 300,000,000.
  if (std::fabs(x - nt) > 0.99) nt += x > 0 ? 1.0 : -1.0;
  std::int32_t nanos = 0;
  // An infinite s makes s - st a NaN, and the nanoseconds then stay 0. The bounds below exist
  // because converting an out-of-range double to an integer is undefined in C++.
  if (!std::isnan(nt)) {
    if (nt >= 2147483647.0) {
      nanos = std::numeric_limits<std::int32_t>::max();
    } else if (nt <= -2147483648.0) {
      nanos = std::numeric_limits<std::int32_t>::min();
    } else {
      nanos = static_cast<std::int32_t>(nt);
    }
  }
  DurationValue r;
  r.months = saturating_float_to_int(mt);
  r.days = saturating_float_to_int(dt);
  std::int64_t secs = saturating_float_to_int(st);
  // The truncated parts share the sign of s, so they are joined and split again by floor: -1
  // second and -500,000,000 nanoseconds become -2 and 500,000,000. This also carries a nanosecond
  // part rounded up to a full second.
  i128 total = static_cast<i128>(secs) * kNanosPerSecond + nanos;
  i128 fs = fn::floor_div<i128>(total, kNanosPerSecond);
  // Negative nanoseconds borrow a second, which would take a count already at INT64_MIN one below
  // what int64 can hold.
  if (fs < kI64Min) {  // saturated at the lower end
    r.seconds = kI64Min;
    r.nanos = 0;
  } else {
    r.seconds = static_cast<std::int64_t>(fs);
    r.nanos = static_cast<std::int32_t>(total - fs * kNanosPerSecond);
  }
  return r;
}

}  // namespace

// ---- calendar helpers -------------------------------------------------------------

DurationValue negate_duration(const DurationValue& d) noexcept {
  // Negating the fields one by one would leave negative nanoseconds. As one total, 1 second and
  // 500,000,000 nanoseconds become -2 seconds and 500,000,000. Seconds of INT64_MIN with no
  // nanoseconds wrap back to INT64_MIN.
  return wrapped_duration(wrapping_neg(d.months), wrapping_neg(d.days),
                          -(static_cast<i128>(d.seconds) * kNanosPerSecond) - d.nanos);
}

namespace {

// A temporal value (Date, Time, LocalTime, DateTime, LocalDateTime,
// ExtendedDate) moved by a duration: months first, then days, then the
// sub-day part.
QueryResultOr<Value> add_duration(const Value& t, const DurationValue& d) {
  switch (t.kind()) {
    case ValueKind::Date:
      return add_to_date(t.as_date().date, d);
    case ValueKind::LocalDateTime: {
      auto r = add_to_local(t.as_local_datetime().datetime, d, "LocalDateTime");
      if (!r) return std::unexpected(std::move(r.error()));
      return Value(LocalDateTimeValue{*r});
    }
    case ValueKind::DateTime: {
      const OffsetDateTime& odt = t.as_datetime().datetime;
      auto local = add_to_local(odt.local(), d, "DateTime");
      if (!local) return std::unexpected(std::move(local.error()));
      // The duration was added to the local clock reading, and the operand's own offset is put
      // back unchanged; no new offset is worked out for the new date. The result's second member
      // is left empty whatever the operand carried.
      auto back = OffsetDateTime::from_local(*local, odt.offset());
      if (!back) return std::unexpected(QueryError::internal("DateTime conversion failed during DST transition"));
      return Value(DateTimeValue{*back, std::nullopt});
    }
    case ValueKind::Time:
      return Value(TimeValue{add_to_time(t.as_time().time, d), t.as_time().offset});
    case ValueKind::LocalTime:
      return Value(LocalTimeValue{add_to_time(t.as_local_time().time, d)});
    case ValueKind::ExtendedDate:
      return add_to_extended_date(t.as_extended_date(), d);
    default:
      return Value();
  }
}

// Appends `text` to `out` in pieces, with a look for an interrupt between
// them; false when the query is to stop.
bool append_text(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); at += fn::kBytesPerCheck) {
    // No check comes before the first piece, so a text of one piece or less is never interrupted.
    // On false, `out` holds only part of the text and must be thrown away.
    if (at != 0 && !runtime::keep_going_long()) return false;
    out.append(text.substr(at, fn::kBytesPerCheck));
  }
  return true;
}

}  // namespace

// ---- the operators ---------------------------------------------------------------

QueryResultOr<Value> add_values(Value l, const Value& r) {
  const ValueKind lk = l.kind();
  const ValueKind rk = r.kind();
  // Tested before the list branch, so Null plus a list is Null and not a list with a Null item.
  if (lk == ValueKind::Null || rk == ValueKind::Null) return Value();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) return Value::integer(wrapping_add(l.as_int(), r.as_int()));
  if (l.is_number() && r.is_number()) return Value::floating(l.as_number() + r.as_number());
  if (lk == ValueKind::String && rk == ValueKind::String) {
    // The size limit is applied before anything is allocated or copied.
    if (l.as_string().size() + r.as_string().size() > fn::kMaxTextResult) {
      return std::unexpected(fn::result_too_large("string concatenation"));
    }
    const std::size_t total = l.as_string().size() + r.as_string().size();
    if (total <= fn::kBytesPerCheck) {
      std::string s = std::move(l).take_string();
      s += r.as_string();
      return Value::string(std::move(s));
    }
    // A long text is copied in pieces with a look for an interrupt between
    // them: a row loop that has just run many short steps reads the clock
    // only every so many rows, each of which copies it whole.
    std::string s;
    s.reserve(total);
    if (!append_text(s, l.as_string()) || !append_text(s, r.as_string())) return fn::interrupted();
    return Value::string(std::move(s));
  }
  // A list joined to a list gives one flat list, and any other value counts as a single item: 1 +
  // [2, 3] has left = 1 and right = 2 and gives [1, 2, 3]. This stands before the temporal
  // branches, so a duration plus a list is also an append.
  if (lk == ValueKind::List || rk == ValueKind::List) {
    const std::size_t left = lk == ValueKind::List ? l.as_list().size() : 1;
    const std::size_t right = rk == ValueKind::List ? r.as_list().size() : 1;
    if (left + right > fn::kMaxListResult) return std::unexpected(fn::result_too_large("list concatenation"));
    // A short left list is taken over (moved when nothing else shares it);
    // a long one is copied in pieces with a look for an interrupt between
    // them, as is the right list.
    ValueList items;
    if (lk == ValueKind::List && left <= fn::kBytesPerCheck) {
      // `left` was counted beforehand because `l` is given up here and must not be read
      // afterwards.
      items = std::move(l).take_list();
      items.reserve(left + right);
    } else {
      items.reserve(left + right);
      if (lk != ValueKind::List) {
        items.push_back(std::move(l));
      } else if (!fn::append_items(items, l.as_list(), 0, left)) {
        return fn::interrupted();
      }
    }
    if (rk != ValueKind::List) {
      items.push_back(r);
    } else if (!fn::append_items(items, r.as_list(), 0, right)) {
      return fn::interrupted();
    }
    return Value::list(std::move(items));
  }
  if (is_temporal_addend(lk) && rk == ValueKind::Duration) return add_duration(l, r.as_duration());
  // The operands are swapped so that a duration may stand on either side of the plus sign.
  if (lk == ValueKind::Duration && is_temporal_addend(rk)) return add_duration(r, l.as_duration());
  if (lk == ValueKind::Duration && rk == ValueKind::Duration) return Value(add_durations(l.as_duration(), r.as_duration()));
  return Value();
}

QueryResultOr<Value> subtract_values(const Value& l, const Value& r) {
  const ValueKind lk = l.kind();
  const ValueKind rk = r.kind();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) return Value::integer(wrapping_sub(l.as_int(), r.as_int()));
  if (l.is_number() && r.is_number()) return Value::floating(l.as_number() - r.as_number());
  // A case whose right operand does not match breaks out to the duration test below the switch,
  // which is how a Date minus a Duration gets there.
  switch (lk) {
    case ValueKind::Date:
    case ValueKind::ExtendedDate:
      if (rk == ValueKind::Date || rk == ValueKind::ExtendedDate) {
        auto ln = day_number(l);
        if (!ln) return std::unexpected(std::move(ln.error()));
        auto rn = day_number(r);
        if (!rn) return std::unexpected(std::move(rn.error()));
        // The difference is given in days alone, never months: 2024-03-01 minus 2024-02-28 is 2
        // days.
        return days_duration(*ln - *rn);
      }
      break;
    case ValueKind::Time:
      if (rk == ValueKind::Time) return clock_difference(l.as_time().time, r.as_time().time);
      break;
    case ValueKind::LocalTime:
      if (rk == ValueKind::LocalTime) return clock_difference(l.as_local_time().time, r.as_local_time().time);
      break;
    case ValueKind::DateTime:
      // Both sides are taken in UTC, so equal instants written with different offsets differ by
      // zero.
      if (rk == ValueKind::DateTime) return instant_difference(l.as_datetime().datetime.utc(), r.as_datetime().datetime.utc());
      break;
    case ValueKind::LocalDateTime:
      if (rk == ValueKind::LocalDateTime) {
        return instant_difference(l.as_local_datetime().datetime, r.as_local_datetime().datetime);
      }
      break;
    case ValueKind::Duration:
      if (rk == ValueKind::Duration) return Value(add_durations(l.as_duration(), negate_duration(r.as_duration())));
      break;
    default:
      break;
  }
  // Month clamping makes this irreversible in places: March 31 minus one month is the last day of
  // February, and adding the month back gives March 28 or 29.
  if (is_temporal_addend(lk) && rk == ValueKind::Duration) return add_duration(l, negate_duration(r.as_duration()));
  return std::unexpected(type_error(std::format("Cannot subtract {} from {}", r.type_name(), l.type_name())));
}

QueryResultOr<Value> multiply_values(const Value& l, const Value& r) {
  const ValueKind lk = l.kind();
  const ValueKind rk = r.kind();
  if (lk == ValueKind::Integer && rk == ValueKind::Integer) return Value::integer(wrapping_mul(l.as_int(), r.as_int()));
  if (l.is_number() && r.is_number()) return Value::floating(l.as_number() * r.as_number());
  const Value* dur = lk == ValueKind::Duration ? &l : rk == ValueKind::Duration ? &r : nullptr;
  // With two durations the factor is the right one, which is no number, so the call ends in the
  // Type error. With none, `dur` is null and is tested before the factor is used.
  const Value* factor = dur == &l ? &r : &l;
  if (dur != nullptr && factor->is_number()) {
    const DurationValue& d = dur->as_duration();
    if (factor->is_int()) {
      if (factor->as_int() == 1) return Value(d);
      // An Integer factor keeps months, days and seconds apart and exact; a Float factor goes
      // through scale_float, where fractions spill into smaller units.
      auto s = scale_exact(d, factor->as_int());
      if (!s) return std::unexpected(out_of_range("Duration"));
      return Value(*s);
    }
    return Value(scale_float(d, factor->as_float(), /*divide=*/false));
  }
  return std::unexpected(type_error(std::format("Cannot multiply {} and {}", l.type_name(), r.type_name())));
}

QueryResultOr<Value> divide_values(const Value& l, const Value& r) {
  const ValueKind lk = l.kind();
  if (r.is_int()) {
    std::int64_t k = r.as_int();
    // Comes before any look at the left kind, so every left operand gives Null here, and
    // wrapping_div never sees a zero divisor.
    if (k == 0) return Value();
    if (lk == ValueKind::Integer) return Value::integer(wrapping_div(l.as_int(), k));
    if (lk == ValueKind::Float) return Value::floating(l.as_float() / static_cast<double>(k));
    if (lk == ValueKind::Duration) {
      if (k == 1) return l;
      // A duration is divided in floating point even by an Integer, since a month or day count
      // need not divide evenly.
      return Value(scale_float(l.as_duration(), static_cast<double>(k), /*divide=*/true));
    }
  } else if (r.is_float()) {
    double g = r.as_float();
    if (lk == ValueKind::Integer) return Value::floating(static_cast<double>(l.as_int()) / g);
    // A Float zero divisor is not caught for numbers: IEEE division gives an infinity or NaN. For
    // a duration it gives Null below.
    if (lk == ValueKind::Float) return Value::floating(l.as_float() / g);
    if (lk == ValueKind::Duration) {
      if (g == 0.0) return Value();
      if (g == 1.0) return l;
      return Value(scale_float(l.as_duration(), g, /*divide=*/true));
    }
  }
  return std::unexpected(type_error(std::format("Cannot divide {} by {}", l.type_name(), r.type_name())));
}

QueryResultOr<Value> modulo_values(const Value& l, const Value& r) {
  const ValueKind lk = l.kind();
  if (r.is_int()) {
    std::int64_t k = r.as_int();
    if (k == 0) return Value();
    if (lk == ValueKind::Integer) return Value::integer(wrapping_rem(l.as_int(), k));
    // fmod gives the result the sign of the dividend, as the Integer remainder does: -7.5 % 2 is
    // -1.5.
    if (lk == ValueKind::Float) return Value::floating(std::fmod(l.as_float(), static_cast<double>(k)));
  } else if (r.is_float()) {
    double g = r.as_float();
    // Unlike division, a remainder by Float zero is Null for numbers too.
    if (g == 0.0) return Value();
    if (lk == ValueKind::Integer) return Value::floating(std::fmod(static_cast<double>(l.as_int()), g));
    if (lk == ValueKind::Float) return Value::floating(std::fmod(l.as_float(), g));
  }
  return std::unexpected(type_error(std::format("Cannot compute {} % {}", l.type_name(), r.type_name())));
}

QueryResultOr<Value> power_values(const Value& l, const Value& r) {
  // The result is a Float even for two Integers, so 2 ^ 3 is 8.0.
  if (l.is_number() && r.is_number()) return Value::floating(std::pow(l.as_number(), r.as_number()));
  return std::unexpected(type_error(std::format("Cannot compute {} ^ {}", l.type_name(), r.type_name())));
}

}  // namespace vyn
