// Component maps of the temporal functions ({year: 2020, week: 11},
// {hour: 10, nanosecond: 5}, ...): reading their fields and the builders and
// appliers that the constructors and truncation share.
//
// Who: the temporal constructors and truncation. Keys are matched exactly; a
// component is used only when its value is an Integer and is narrowed to its
// low 32 bits (years signed, every other field unsigned, which is also how
// range tests compare and messages print them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyn/result/error.h"
#include "vyn/result/temporal.h"
#include "vyn/result/value.h"

namespace vyn::temporal {

// The failure of a temporal function: an invalid argument.
inline std::unexpected<QueryError> fail(std::string text) {
  return std::unexpected(QueryError::invalid_argument(std::move(text)));
}

// Value(V{*r, rest...}), or r's failure.
template <class V, class T, class... Rest>
QueryResultOr<Value> value_of(QueryResultOr<T> r, Rest&&... rest) {
  if (!r) return std::unexpected(std::move(r.error()));
  return Value(V{std::move(*r), std::forward<Rest>(rest)...});
}

// The Integer under `key`, or none (missing, or another kind).
std::optional<std::int64_t> int_field(const ValueMap& m, std::string_view key);
// The low 32 bits of an Integer, signed and unsigned.
inline std::int32_t low_i32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
inline std::uint32_t low_u32(std::int64_t v) { return static_cast<std::uint32_t>(v); }
std::optional<std::int32_t> i32_field(const ValueMap& m, std::string_view key);
std::optional<std::uint32_t> u32_field(const ValueMap& m, std::string_view key);

// "Invalid time: hour={}, minute={}, second={}, nanosecond={}".
QueryError invalid_time_error(std::uint32_t hour, std::uint32_t minute, std::uint32_t second,
                              std::uint32_t nanosecond);

// True for hour 0-23, minute 0-59, second 0-59 and nanosecond below 10^9, or
// below 2 * 10^9 at second 59 (a leap second).
bool valid_time_fields(std::uint32_t hour, std::uint32_t minute, std::uint32_t second, std::uint32_t nanosecond);

// millisecond * 10^6 + microsecond * 10^3 + nanosecond (wrapping 64-bit) when
// any of the three keys is present, else `default_nanos`.
std::int64_t read_subsecond_fields(const ValueMap& m, std::int64_t default_nanos);

// The time of day from a map's hour/minute/second and sub-second keys over a
// base time; invalid_time_error when they do not form one.
QueryResultOr<TimeOfDay> time_from_fields(const ValueMap& m, TimeOfDay base);

// Overrides of a time of day: hour, minute, second replace; nanosecond is
// added. Empty map: unchanged.
QueryResultOr<TimeOfDay> apply_time_components(TimeOfDay time, const ValueMap& m);
// Overrides of a date: year, month, day, or dayOfWeek (the given weekday of
// the date's week). Empty map: unchanged.
QueryResultOr<CalendarDate> apply_date_components(CalendarDate date, const ValueMap& m);
// Both, on a local date-time.
QueryResultOr<CivilDateTime> apply_datetime_components(CivilDateTime dt, const ValueMap& m);

// The map forms without a base date.
QueryResultOr<CalendarDate> date_from_week_fields(const ValueMap& m);
QueryResultOr<CalendarDate> date_from_ordinal_fields(const ValueMap& m);
QueryResultOr<CalendarDate> date_from_quarter_fields(const ValueMap& m);

// The ISO week date (year, week, weekday) over a base date for the map forms
// that carry "week" besides a base: year and dayOfWeek default to the base's
// ISO week-year and weekday. `with_weekday_in_message` selects the error text
// "Invalid ISO week date: year={}, week={}, dayOfWeek={}" over the shorter
// one without the weekday.
QueryResultOr<CalendarDate> week_date_over_base(const ValueMap& m, CalendarDate base, bool with_weekday_in_message);

// Moves a wall-clock time of day by `delta` seconds within the day. A time in
// a leap second moves only when it lands on second 59 again.
TimeOfDay shift_time_of_day(TimeOfDay t, std::int64_t delta);

// The wall-clock date of a Date, LocalDateTime or DateTime, the time of day
// of a Time, LocalTime, LocalDateTime or DateTime, and the offset of a Time
// or DateTime; none for any other value.
std::optional<CalendarDate> date_of(const Value& v);
std::optional<TimeOfDay> time_of(const Value& v);
std::optional<FixedOffset> offset_of(const Value& v);

// The current UTC date-time of the statement clock.
CivilDateTime statement_now_utc();

// A date-time from the parts of the components; invalid when out of range.
std::optional<CivilDateTime> local_from_epoch_seconds(std::int64_t seconds, std::uint32_t nanos);

}  // namespace vyn::temporal
