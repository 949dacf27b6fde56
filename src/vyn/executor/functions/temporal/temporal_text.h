// Readers of the temporal texts that queries write: dates (calendar, signed
// extended, compact, year-month, ISO week and ordinal forms), times of day
// (with 1-9 fraction digits and second 60 as a leap second), offsets and zone
// names, local date-times and RFC 3339 instants.
//
// Who: the temporal constructors, truncation and durations. Pure functions
// apart from parse_timezone_offset, which reads the statement clock for the
// current offset of a named zone. Errors are the engine's InvalidArgument
// texts; nothing throws or reads outside the given text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "vyn/result/error.h"
#include "vyn/result/temporal.h"

namespace vyn::temporal {

// A date read from text or built from components: an ordinary date, or one
// whose year lies outside the ordinary range.
using AnyDate = std::variant<CalendarDate, ExtendedDateValue>;

// Decimal numbers as queries' temporal texts write them (fn::read_integer):
// an optional '+' (and '-' for the signed readers), then one or more ASCII
// digits, nothing else, in range.
std::optional<std::int32_t> read_i32(std::string_view s) noexcept;
std::optional<std::uint32_t> read_u32(std::string_view s) noexcept;
std::optional<std::uint8_t> read_u8(std::string_view s) noexcept;

// The pieces of `text` between `sep`s: one more than there are separators,
// empty pieces kept.
std::vector<std::string_view> split_date_parts(std::string_view text, char sep);

// A date from year, month, day: an ordinary date when the year is in range,
// an extended one otherwise. Errors "Invalid date: year={}, month={}, day={}",
// "Invalid month: {}", "Invalid day {} for year {} month {}".
QueryResultOr<AnyDate> make_date(std::int64_t year, std::uint32_t month, std::uint32_t day);

// Every date text form; error "Invalid date string '{}'".
QueryResultOr<AnyDate> parse_date_string(std::string_view s);

// The week-date pieces of a text ("2020", "11", optional "7").
struct WeekDateParts {
  std::int32_t year;
  std::uint32_t week;
  std::uint32_t weekday;
};
std::optional<WeekDateParts> parse_week_date_parts(std::string_view year, std::string_view week,
                                                   std::optional<char> weekday) noexcept;

// "%H:%M:%S%.f", "%H:%M:%S" or "%H:%M" (one or two digits per field, second
// 60 a leap second), whole text.
std::optional<TimeOfDay> parse_time_formats(std::string_view s) noexcept;
// Those forms and the compact ones (12, 1230, 123045, 123045.25); error
// "Invalid time string '{}'".
QueryResultOr<TimeOfDay> parse_time_string(std::string_view s);

// "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S" or "%Y-%m-%dT%H:%M", whole text.
std::optional<CivilDateTime> parse_local_datetime_formats(std::string_view s) noexcept;

// An offset text ("Z", "+01:00", "-0530", "+05", "+01:00:30") or a zone name
// (its offset at the statement clock's instant) to seconds east of UTC.
QueryResultOr<std::int32_t> parse_timezone_offset(std::string_view text);

}  // namespace vyn::temporal
