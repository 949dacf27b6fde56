/*
 * Reads a named property from a map or a named component from a temporal value or duration. Small
 * helpers each know one family of keys (date, clock, offset, duration) and return nothing for a
 * key outside it. The dispatch on the value's kind tries the helpers that fit that kind in turn,
 * and only when all have declined does it build the error. Maps are more lenient than temporal
 * values: an absent map key gives Null, an unknown component is an error.
 */
#include "vyn/executor/evaluator/property_access.h"

#include <format>

#include "vyn/executor/evaluator/arithmetic.h"

namespace vyn {

namespace {

Value integer(std::int64_t i) { return Value::integer(i); }

// Calendar components of a date; nothing for a key that is not one.
std::optional<Value> date_component(CalendarDate d, std::string_view key) {
  if (key == "year") return integer(d.ymd().year);
  if (key == "month") return integer(d.month());
  if (key == "day") return integer(d.day());
  // Integer division groups the months by three: August gives (8 - 1) / 3 + 1 = 3.
  if (key == "quarter") return integer((d.month() - 1) / 3 + 1);
  if (key == "week") return integer(d.iso_week().week);
  // The ISO week year can differ from the calendar year near New Year: 2021-01-01 lies in week 53
  // of 2020. Pair `week` with this key, not with `year`.
  if (key == "weekYear") return integer(d.iso_week().year);
  if (key == "weekDay") return integer(d.weekday());
  if (key == "ordinalDay") return integer(d.ordinal());
  if (key == "dayOfQuarter") {
    CivilYmd ymd = d.ymd();
    // First month of the quarter: for August, 7 / 3 * 3 + 1 = 7, so 15 August is 45 days after 1
    // July and counts as day 46.
    unsigned first_month = (ymd.month - 1) / 3 * 3 + 1;
    auto first = CalendarDate::from_ymd(ymd.year, first_month, 1);
    if (!first) return std::nullopt;  // cannot happen for a valid date
    return integer(d.days_since(*first) + 1);
  }
  return std::nullopt;
}

std::optional<Value> clock_component(TimeOfDay t, std::string_view key) {
  if (key == "hour") return integer(t.hour());
  if (key == "minute") return integer(t.minute());
  if (key == "second") return integer(t.second());
  // These three give the whole fraction of the second at growing resolution, not successive
  // remainders: 123456789 ns reads as 123, 123456 and 123456789.
  if (key == "millisecond") return integer(t.nanosecond() / 1'000'000);
  if (key == "microsecond") return integer(t.nanosecond() / 1'000);
  if (key == "nanosecond") return integer(t.nanosecond());
  return std::nullopt;
}

std::optional<Value> offset_component(FixedOffset offset, std::string_view key) {
  if (key == "offset") return Value::string(offset_text(offset));
  // For an offset of 19800 seconds this gives 330.
  if (key == "offsetMinutes") return integer(offset.seconds / 60);
  if (key == "offsetSeconds") return integer(offset.seconds);
  return std::nullopt;
}

std::optional<Value> duration_component(const DurationValue& d, std::string_view key) {
  // Months, days and seconds are separate amounts and are never converted into each other, so a
  // duration of 40 days has 0 months. Division truncates toward zero and remainders keep the sign:
  // -14 months are -1 years and -2 monthsOfYear, which still add up to -14.
  const std::int64_t m = d.months;
  const std::int64_t days = d.days;
  const std::int64_t s = d.seconds;
  const std::int64_t n = d.nanos;
  if (key == "years") return integer(m / 12);
  if (key == "quarters") return integer(m / 3);
  if (key == "months") return integer(m);
  if (key == "weeks") return integer(days / 7);
  if (key == "days") return integer(days);
  // A total over the seconds field, which may exceed 24 and leaves `days` out.
  if (key == "hours") return integer(s / 3600);
  if (key == "minutes") return integer(s / 60);
  if (key == "seconds") return integer(s);
  // The nanosecond field is folded in after scaling: 2 s and 500000000 ns give 2500. Scaling a
  // large count of seconds can exceed 64 bits, and signed overflow would be undefined, hence the
  // wrapping helpers.
  if (key == "milliseconds") return integer(wrapping_add(wrapping_mul(s, 1000), n / 1'000'000));
  if (key == "microseconds") return integer(wrapping_add(wrapping_mul(s, 1'000'000), n / 1000));
  if (key == "nanoseconds") return integer(wrapping_add(wrapping_mul(s, 1'000'000'000), n));
  if (key == "monthsOfYear") return integer(m % 12);
  if (key == "quartersOfYear") return integer(m % 12 / 3);
  if (key == "monthsOfQuarter") return integer(m % 3);
  if (key == "daysOfWeek") return integer(days % 7);
  // Of 3725 seconds, the remainder after full hours is 125, giving 2 minutes; secondsOfMinute
  // gives 5, and `minutes` gives the total of 62.
  if (key == "minutesOfHour") return integer(s % 3600 / 60);
  if (key == "secondsOfMinute") return integer(s % 60);
  // The OfSecond keys read the nanosecond field alone, without the seconds.
  if (key == "millisecondsOfSecond") return integer(n / 1'000'000);
  if (key == "microsecondsOfSecond") return integer(n / 1000);
  if (key == "nanosecondsOfSecond") return integer(n);
  return std::nullopt;
}

QueryError missing(std::string_view kind, std::string_view key) {
  return QueryError::property_not_found(std::format("{} has no property '{}'", kind, key));
}

// Type error "Cannot access property '{}' on type {}".
QueryError property_type_error(std::string_view key, const Value& v) {
  return QueryError::type(std::format("Cannot access property '{}' on type {}", key, v.type_name()));
}

// The component `key` of a temporal value or a duration; the Type error for
// any other value.
QueryResultOr<Value> temporal_component(const Value& v, std::string_view key) {
  switch (v.kind()) {
    case ValueKind::Date:
      if (auto r = date_component(v.as_date().date, key)) return std::move(*r);
      // The key is known here, so an empty result means that the start of the quarter could not be
      // built, which is reported as internal instead of as a missing property.
      if (key == "dayOfQuarter") return std::unexpected(QueryError::internal("Invalid quarter start date"));
      return std::unexpected(missing("Date", key));
    case ValueKind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      if (auto r = date_component(dt.date, key)) return std::move(*r);
      if (auto r = clock_component(dt.time, key)) return std::move(*r);
      return std::unexpected(missing("LocalDateTime", key));
    }
    case ValueKind::DateTime: {
      const DateTimeValue& z = v.as_datetime();
      // Date and clock keys answer in the value's own offset, while the epoch keys below use UTC,
      // so equal instants with different offsets agree on the epoch but may differ in `hour` or
      // `day`.
      CivilDateTime local = z.datetime.local();
      if (auto r = date_component(local.date, key)) return std::move(*r);
      if (auto r = clock_component(local.time, key)) return std::move(*r);
      if (auto r = offset_component(z.datetime.offset(), key)) return std::move(*r);
      if (key == "timezone") return Value::string(z.timezone_text());
      const CivilDateTime& utc = z.datetime.utc();
      if (key == "epochSeconds") return integer(utc.epoch_seconds());
      if (key == "epochMillis") {
        // The milliseconds are added to the scaled seconds, also for a negative count: -1 s with
        // 750000000 ns gives -250.
        return integer(wrapping_add(wrapping_mul(utc.epoch_seconds(), 1000), utc.time.nanosecond() / 1'000'000));
      }
      return std::unexpected(missing("DateTime", key));
    }
    case ValueKind::Time: {
      const TimeValue& t = v.as_time();
      if (auto r = clock_component(t.time, key)) return std::move(*r);
      if (auto r = offset_component(t.offset, key)) return std::move(*r);
      if (key == "timezone") return Value::string(offset_text(t.offset));
      return std::unexpected(missing("Time", key));
    }
    case ValueKind::LocalTime:
      if (auto r = clock_component(v.as_local_time().time, key)) return std::move(*r);
      return std::unexpected(missing("LocalTime", key));
    case ValueKind::Duration:
      if (auto r = duration_component(v.as_duration(), key)) return std::move(*r);
      return std::unexpected(missing("Duration", key));
    default:
      // Reached by each kind without a case above, whatever the key.
      return std::unexpected(property_type_error(key, v));
  }
}

}  // namespace

QueryResultOr<Value> value_property(const Value& v, std::string_view key) {
  if (v.is_null()) return Value();
  if (v.is_map()) {
    const Value* found = v.as_map().find(key);
    // A key that is absent and a key that holds Null look the same to the caller.
    return found ? *found : Value();
  }
  return temporal_component(v, key);
}

}  // namespace vyn
