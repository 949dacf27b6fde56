// The JSON encoding of stored values, shared by every file vyn writes.
//
// A PropertyValue is externally tagged: Null is the bare string "Null",
// every other kind a one-member object named after the kind around its
// payload ({"Integer":42}, {"List":[...]}, {"Date":{"date":"2024-01-02"}}).
// A property map is an object of name -> value in insertion order. Temporal
// records are objects with fixed member names and text forms:
//   Date {"date"}  Time {"time","offset"}  LocalTime {"time"}
//   DateTime {"datetime","timezone_name"?}  LocalDateTime {"datetime"}
//   Duration {"months","days","seconds","nanos"}
// The writers work in either JsonWriter layout; the readers take records in
// object form (members in any order, unknown members skipped) or array form.
//
// Writing and reading walk nested lists and maps with an explicit stack,
// never by recursion. A NaN or infinite Float is written {"Float":null} and
// read back as NaN.
//
// Who: the dump file (graph_dump.h) and the write-ahead log.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vyn/graph/records.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/json_writer.h"
#include "vyn/result/temporal.h"
#include "vyn/result/temporal.h"
#include "vyn/result/value.h"

namespace vyn {

// ---- writers ------------------------------------------------------------------
void write_property_value(JsonWriter& w, const PropertyValue& value);
void write_property_map(JsonWriter& w, const PropertyMap& map);
// A store record's properties, keys resolved through the store's names.
void write_record_properties(JsonWriter& w, const Symbols& names, const RecordProperties& props);

void write_date_value(JsonWriter& w, const DateValue& v);
void write_time_value(JsonWriter& w, const TimeValue& v);
void write_local_time_value(JsonWriter& w, const LocalTimeValue& v);
void write_datetime_value(JsonWriter& w, const DateTimeValue& v);
void write_local_datetime_value(JsonWriter& w, const LocalDateTimeValue& v);
void write_duration_value(JsonWriter& w, const DurationValue& v);

// The RFC 3339 text of a date-time: local date and time in the value's
// offset, fraction of 3, 6 or 9 digits when not zero, offset as ±hh:mm
// rounded to the nearest minute (half a minute up; never "Z").
std::string datetime_text(const OffsetDateTime& dt);
// RFC 3339 text back: parse_rfc3339 with signed years beyond four digits
// allowed ("+12345-01-01T00:00:00+00:00").
inline std::optional<OffsetDateTime> parse_datetime_text(std::string_view text) {
  return parse_rfc3339(text, Rfc3339Year::Signed);
}

// ---- readers ---------------------------------------------------------------------

// The log's reader also takes {"Null":{}} for Null; the dump's refuses it.
enum class ValueForms : std::uint8_t { Document, Log };

JsonResult<PropertyValue> read_property_value(JsonReader& r, ValueForms forms = ValueForms::Document);
// An object read by the property map rule: members in document order; a
// repeated name keeps its first place and takes its last value.
JsonResult<PropertyMap> read_property_map(JsonReader& r, ValueForms forms = ValueForms::Document);

JsonResult<DateValue> read_date_value(JsonReader& r);
JsonResult<TimeValue> read_time_value(JsonReader& r);
JsonResult<LocalTimeValue> read_local_time_value(JsonReader& r);
JsonResult<DateTimeValue> read_datetime_value(JsonReader& r);
JsonResult<LocalDateTimeValue> read_local_datetime_value(JsonReader& r);
JsonResult<DurationValue> read_duration_value(JsonReader& r);

// ---- pieces shared with the record readers of the files --------------------------

// A record given as an object (members by name in any order, unknown names
// skipped, each field at most once, every field not in `optional` present)
// or as an array of the field values in order. Errors: "missing field `x`",
// "duplicate field `x`", "invalid length n, expected struct X with k
// elements", "invalid type: ..., expected struct X".
struct RecordSpec {
  std::string_view name;  // "struct GraphNode"
  std::span<const std::string_view> fields;
  std::uint32_t optional = 0;  // bit i: field i may be left out of the object form
};
JsonResult<void> read_record(JsonReader& r, const RecordSpec& spec,
                             const std::function<JsonResult<void>(std::size_t field)>& read_field);

// Integers of a given width ("invalid type: floating point `1.5`, expected
// u64"; "invalid value: integer `-1`, expected u64").
JsonResult<std::int64_t> read_i64(JsonReader& r);
JsonResult<std::uint64_t> read_u64(JsonReader& r);
JsonResult<std::uint32_t> read_u32(JsonReader& r);
JsonResult<std::int32_t> read_i32(JsonReader& r);
// A JSON array whose elements `read_item` reads one by one ("invalid type:
// ..., expected a sequence").
JsonResult<void> read_array(JsonReader& r, const std::function<JsonResult<void>()>& read_item);
// A JSON string ("invalid type: ..., expected a string").
JsonResult<void> read_text(JsonReader& r, std::string& out);
// "invalid type: {found}, expected {expected}" for the next value.
JsonError invalid_type(JsonReader& r, std::string_view expected);

}  // namespace vyn
