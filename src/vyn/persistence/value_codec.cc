/*
 * Writes property values as JSON and reads them back, each non-null value as an object whose one
 * key names its kind, such as {"Integer":3}, and a null as the bare string "Null". Nested lists
 * and maps are walked with an explicit stack in both directions, so nesting does not deepen the
 * call stack. On the way out a head is written first and its items follow; on the way in a head is
 * either a whole value or an opened container that later items fill. Temporal values travel as
 * small records, which one routine reads from either an object or a positional array. Read errors
 * come back as JsonResult and stop the read at once, while a failed writer is noticed through
 * ok().
 */
#include "vyn/persistence/value_codec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <format>
#include <limits>
#include <vector>

#include "vyn/persistence/try.h"

namespace vyn {

namespace {

// Variant names in PropertyKind order.
constexpr std::array<std::string_view, 15> kVariantNames = {
    "Null",     "Bool",          "Integer",  "Float",        "String",
    "List",     "Map",           "Date",     "Time",         "LocalTime",
    "DateTime", "LocalDateTime", "Duration", "ExtendedDate", "ExtendedLocalDateTime",
};

// The inverse of begin_variant: the position in kVariantNames is the kind's numeric value, so
// "Integer" at index 2 gives kind 2. The table and the enum must therefore change together. Names
// match exactly, case included, and an unknown one gives nullopt.
std::optional<PropertyKind> variant_kind(std::string_view name) {
  for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
    if (kVariantNames[i] == name) return static_cast<PropertyKind>(i);
  }
  return std::nullopt;
}

// A text for an error message, cut short when long.
std::string shortened(std::string_view text) {
  // The limit counts bytes, not characters. If a three-byte character fills bytes 62 to 64,
  // text[64] and text[63] are continuation bytes, so the cut moves back to 62 and the whole
  // character is dropped. Reading text[cut] is in range because shorter texts have already
  // returned.
  std::size_t cut = 64;
  if (text.size() <= cut) return std::string(text);
  // Never split a UTF-8 sequence: the message must stay valid text.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::format("{}...", text.substr(0, cut));
}

std::string quoted(std::string_view text) { return std::format("\"{}\"", shortened(text)); }

JsonError unknown_variant(JsonReader& r, std::string_view name) {
  // The list of accepted names is built from kVariantNames, so the message follows the table when
  // a kind is added.
  std::string names;
  for (std::size_t i = 0; i < kVariantNames.size(); ++i) {
    names += std::format("{}`{}`", i == 0 ? "" : ", ", kVariantNames[i]);
  }
  return r.error(std::format("unknown variant `{}`, expected one of {}", shortened(name), names));
}

// ---- writing --------------------------------------------------------------------

void begin_variant(JsonWriter& w, PropertyKind kind) {
  // Leaves the object open after the key: the caller must write exactly one value and then end the
  // object.
  w.begin_object();
  w.key(kVariantNames[static_cast<std::size_t>(kind)]);
}

// Writes a value that holds no list or map, or opens the list or map of one
// that does (its variant object and its array or object are left open).
void write_head(JsonWriter& w, const PropertyValue& v) {
  const PropertyKind kind = v.kind();
  // Null has no payload and so no variant object. Returning here also skips the end_object below,
  // which would have nothing to close.
  if (kind == PropertyKind::Null) {
    w.string_value("Null");
    return;
  }
  begin_variant(w, kind);
  switch (kind) {
    case PropertyKind::Null: break;
    case PropertyKind::Bool: w.bool_value(v.as_bool()); break;
    case PropertyKind::Integer: w.int_value(v.as_int()); break;
    case PropertyKind::Float: w.float_value(v.as_float()); break;
    case PropertyKind::String: w.string_value(v.as_string()); break;
    // These two return instead of breaking, so both the container and its variant object stay
    // open. write_property_value closes the two once the last item is out.
    case PropertyKind::List: w.begin_array(); return;
    case PropertyKind::Map: w.begin_object(); return;
    case PropertyKind::Date: write_date_value(w, v.as_date()); break;
    case PropertyKind::Time: write_time_value(w, v.as_time()); break;
    case PropertyKind::LocalTime: write_local_time_value(w, v.as_local_time()); break;
    case PropertyKind::DateTime: write_datetime_value(w, v.as_datetime()); break;
    case PropertyKind::LocalDateTime: write_local_datetime_value(w, v.as_local_datetime()); break;
    case PropertyKind::Duration: write_duration_value(w, v.as_duration()); break;
    // The extended kinds are written as plain text rather than as a record; read_wide parses that
    // text on the way back.
    case PropertyKind::ExtendedDate: w.string_value(v.as_wide_date().to_string()); break;
    case PropertyKind::ExtendedLocalDateTime: w.string_value(v.as_wide_local_datetime().to_string()); break;
  }
  w.end_object();
}

}  // namespace

void write_property_value(JsonWriter& w, const PropertyValue& root) {
  // Open lists and maps with the position of their next item.
  struct Frame {
    // Points into the tree under root, which must therefore stay unchanged until the walk ends.
    const PropertyValue* container;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const PropertyValue* v = &root;
  // Each turn writes one head, then the inner loop finds what comes next. For the list [1, "a"]
  // the turns write {"List":[ then {"Integer":1} then {"String":"a"}, and the inner loop ends with
  // ]}.
  for (;;) {
    write_head(w, *v);
    // An empty container is pushed too: with next 0 and size 0 the inner loop closes it straight
    // away, giving {"List":[]}.
    if (v->kind() == PropertyKind::List || v->kind() == PropertyKind::Map) stack.push_back(Frame{v, 0});
    // A writer that failed (too deep) stops the walk; a long list or map is
    // handed to the sink as it goes.
    if (!w.ok()) return;
    w.maybe_flush();
    // Ends as many finished containers as needed, innermost first, until one still has an item to
    // write. An empty stack means root itself is complete, which is at once the case for a scalar
    // root.
    for (;;) {
      if (stack.empty()) return;
      Frame& f = stack.back();
      if (f.container->kind() == PropertyKind::List) {
        const PropertyList& list = f.container->as_list();
        if (f.next < list.size()) {
          // The position is advanced before the item is written, so the frame already points past
          // it when the walk comes back from a nested container.
          v = &list[f.next++];
          break;
        }
        w.end_array();
      } else {
        const PropertyMap& map = f.container->as_map();
        if (f.next < map.size()) {
          const auto& entry = map.entry_at(f.next++);
          // The key must go out before the outer loop writes the value's head.
          w.key(entry.key);
          v = &entry.value;
          break;
        }
        w.end_object();
      }
      w.end_object();  // the variant object
      stack.pop_back();
    }
  }
}

// The map itself gets no variant object, only its values do: {"age":{"Integer":3}}.
// read_property_map expects this bare form, whereas a Map held as a property value is wrapped in
// {"Map":...}.
void write_property_map(JsonWriter& w, const PropertyMap& map) {
  w.begin_object();
  for (const auto& entry : map) {
    w.key(entry.key);
    write_property_value(w, entry.value);
  }
  w.end_object();
}

// Gives the same shape as write_property_map, with the keys resolved from symbols to text. `names`
// must be the symbol table the keys of `props` came from.
void write_record_properties(JsonWriter& w, const Symbols& names, const RecordProperties& props) {
  w.begin_object();
  for (const auto& entry : props) {
    w.key(names.name(entry.key));
    write_property_value(w, entry.value);
  }
  w.end_object();
}

// The field names in these temporal writers must match the k...Fields tables used by the readers:
// a renamed field would be skipped as unknown and then reported as missing.
void write_date_value(JsonWriter& w, const DateValue& v) {
  w.begin_object();
  w.key("date");
  w.string_value(v.date.to_string());
  w.end_object();
}

void write_time_value(JsonWriter& w, const TimeValue& v) {
  w.begin_object();
  w.key("time");
  w.string_value(time_debug_text(v.time));
  // The offset is a separate number in whole seconds, so it is kept exactly, unlike the rounded
  // minutes in the text of datetime_text.
  w.key("offset");
  w.int_value(v.offset.seconds);
  w.end_object();
}

void write_local_time_value(JsonWriter& w, const LocalTimeValue& v) {
  w.begin_object();
  w.key("time");
  w.string_value(time_debug_text(v.time));
  w.end_object();
}

void write_datetime_value(JsonWriter& w, const DateTimeValue& v) {
  w.begin_object();
  w.key("datetime");
  w.string_value(datetime_text(v.datetime));
  // A missing zone name is left out altogether; the reader allows that because kDateTimeSpec marks
  // this field as optional.
  if (v.timezone_name) {
    w.key("timezone_name");
    w.string_value(v.timezone_name->view());
  }
  w.end_object();
}

void write_local_datetime_value(JsonWriter& w, const LocalDateTimeValue& v) {
  w.begin_object();
  w.key("datetime");
  w.string_value(datetime_debug_text(v.datetime));
  w.end_object();
}

// All four parts are written even when zero, since kDurationSpec has no optional field and the
// reader would refuse a record lacking one.
void write_duration_value(JsonWriter& w, const DurationValue& v) {
  w.begin_object();
  w.key("months");
  w.int_value(v.months);
  w.key("days");
  w.int_value(v.days);
  w.key("seconds");
  w.int_value(v.seconds);
  w.key("nanos");
  w.int_value(v.nanos);
  w.end_object();
}

std::string datetime_text(const OffsetDateTime& dt) {
  std::string out = datetime_debug_text(dt.local());
  const std::int32_t s = dt.offset().seconds;
  // Widened to 64 bits before negating, because the smallest 32-bit value has no positive
  // counterpart. The sign is kept apart so that the division and remainder below work on a
  // non-negative number.
  const std::uint32_t magnitude = static_cast<std::uint32_t>(s < 0 ? -static_cast<std::int64_t>(s) : s);
  // Whole minutes, half a minute up; +24:00 is no offset, so the largest
  // offsets stay at 23:59.
  const std::uint32_t minutes = std::min<std::uint32_t>((magnitude + 30) / 60, 23 * 60 + 59);
  // An offset of -19800 seconds gives (19800 + 30) / 60 = 330 minutes, printed as -05:30. An
  // offset of 3629 seconds rounds down to +01:00 and 3630 up to +01:01, while 86399 would round to
  // 1440 minutes and is held at 1439, or +23:59.
  out += std::format("{}{:02}:{:02}", s < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out;
}

// ---- reading: scalars ----------------------------------------------------------------

JsonError invalid_type(JsonReader& r, std::string_view expected) {
  // Meant to be called while the offending value is still unread, since the message describes the
  // next value. If that value cannot even be described, the reader's own error is returned
  // instead.
  auto found = r.describe_next();
  if (!found) return std::move(found).error();
  return r.error(std::format("invalid type: {}, expected {}", *found, expected));
}

namespace {

template <class T>
JsonResult<T> read_integer(JsonReader& r, std::string_view type) {
  // Peeking first lets a wrong type be reported as such, with the value still unread for
  // invalid_type to describe.
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t != JsonToken::Number) return std::unexpected(invalid_type(r, type));
  VYN_TRY_ASSIGN(JsonNumber n, r.read_number());
  if (!n.integer) return std::unexpected(r.error(std::format("invalid type: floating point `{}`, expected {}", n.text, type)));
  T v{};
  // The range check comes from the target type: 4294967296 is out of range for u32, and -1 is
  // refused for the unsigned types because from_chars takes no minus sign there. Comparing `end`
  // refuses a number that was parsed only in part.
  auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  if (ec != std::errc() || end != n.text.data() + n.text.size()) {
    return std::unexpected(r.error(std::format("invalid value: integer `{}`, expected {}", n.text, type)));
  }
  return v;
}

JsonResult<double> read_float(JsonReader& r) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t == JsonToken::Null) {
    // The writers put null for NaN and the infinities.
    VYN_TRY(r.read_null());
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Unlike read_integer, this does not look at n.integer, so 3 is accepted as 3.0.
  if (t != JsonToken::Number) return std::unexpected(invalid_type(r, "f64"));
  VYN_TRY_ASSIGN(JsonNumber n, r.read_number());
  double v = 0;
  auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  // from_chars reports this for both extremes and leaves v untouched, so strtod is asked which one
  // it was: 1e400 becomes infinite and is refused, 1e-400 becomes zero and is kept. The copy
  // supplies the terminating null that strtod needs.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as the nearest tiny value or zero; overflow is refused.
    v = std::strtod(std::string(n.text).c_str(), nullptr);
    if (std::isinf(v)) return std::unexpected(r.error("number out of range"));
  } else if (ec != std::errc()) {
    return std::unexpected(r.error("invalid number"));
  }
  return v;
}

}  // namespace

JsonResult<std::int64_t> read_i64(JsonReader& r) { return read_integer<std::int64_t>(r, "i64"); }
JsonResult<std::uint64_t> read_u64(JsonReader& r) { return read_integer<std::uint64_t>(r, "u64"); }
JsonResult<std::uint32_t> read_u32(JsonReader& r) { return read_integer<std::uint32_t>(r, "u32"); }
JsonResult<std::int32_t> read_i32(JsonReader& r) { return read_integer<std::int32_t>(r, "i32"); }

// Drives the array only; storing the items is up to `read_item`, which must consume exactly one
// element per call. Its first error ends the read and is passed on.
JsonResult<void> read_array(JsonReader& r, const std::function<JsonResult<void>()>& read_item) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t != JsonToken::Array) return std::unexpected(invalid_type(r, "a sequence"));
  VYN_TRY(r.begin_array());
  for (;;) {
    VYN_TRY_ASSIGN(bool more, r.next_element());
    if (!more) return {};
    VYN_TRY(read_item());
  }
}

JsonResult<void> read_text(JsonReader& r, std::string& out) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t != JsonToken::String) return std::unexpected(invalid_type(r, "a string"));
  return r.read_string(out);
}

// ---- reading: records -------------------------------------------------------------------

JsonResult<void> read_record(JsonReader& r, const RecordSpec& spec,
                             const std::function<JsonResult<void>(std::size_t field)>& read_field) {
  // Fields are tracked as bits of a 64-bit word, so a spec can have at most 64 of them.
  const std::size_t n = spec.fields.size();
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  // The array form gives the fields by position and must hold all of them, optional ones included.
  // A date-time of one element is refused with "invalid length 1, expected struct DateTimeValue
  // with 2 elements".
  if (t == JsonToken::Array) {
    VYN_TRY(r.begin_array());
    for (std::size_t i = 0; i < n; ++i) {
      VYN_TRY_ASSIGN(bool more, r.next_element());
      if (!more) {
        return std::unexpected(r.error(std::format("invalid length {}, expected {} with {} element{}", i, spec.name,
                                                   n, n == 1 ? "" : "s")));
      }
      VYN_TRY(read_field(i));
    }
    // This call is needed even for a correct array, because it is what moves the reader past the
    // closing bracket.
    VYN_TRY_ASSIGN(bool extra, r.next_element());
    if (extra) return std::unexpected(r.error(std::format("invalid length {}, expected fewer elements in array", n + 1)));
    return {};
  }
  if (t != JsonToken::Object) return std::unexpected(invalid_type(r, spec.name));
  VYN_TRY(r.begin_object());
  // Bit i is set once field i has been met, whatever order the object lists its fields in.
  std::uint64_t seen = 0;
  std::string key;
  for (;;) {
    VYN_TRY_ASSIGN(bool more, r.next_key(key));
    if (!more) break;
    std::size_t i = 0;
    while (i < n && spec.fields[i] != key) ++i;
    // Unknown fields are skipped with their whole value, so a record with additional members still
    // reads. The array form has no such tolerance.
    if (i == n) {
      VYN_TRY(r.skip_value());
      continue;
    }
    // Checked before read_field, so a repeated field is refused instead of overwriting the first
    // one.
    if (seen & (std::uint64_t{1} << i)) return std::unexpected(r.error(std::format("duplicate field `{}`", key)));
    seen |= std::uint64_t{1} << i;
    VYN_TRY(read_field(i));
  }
  // Only a field that is neither seen nor optional is an error. With kDateTimeSpec (optional 0b10)
  // and only "datetime" read, seen is 0b01 and the record is complete; without "datetime", bit 0
  // is in neither mask and is reported.
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (!(seen & bit) && !(spec.optional & bit)) {
      return std::unexpected(r.error(std::format("missing field `{}`", spec.fields[i])));
    }
  }
  return {};
}

namespace {

constexpr std::string_view kDateFields[] = {"date"};
constexpr std::string_view kTimeFields[] = {"time", "offset"};
constexpr std::string_view kLocalTimeFields[] = {"time"};
constexpr std::string_view kDateTimeFields[] = {"datetime", "timezone_name"};
constexpr std::string_view kLocalDateTimeFields[] = {"datetime"};
constexpr std::string_view kDurationFields[] = {"months", "days", "seconds", "nanos"};

constexpr RecordSpec kDateSpec{"struct DateValue", kDateFields};
constexpr RecordSpec kTimeSpec{"struct TimeValue", kTimeFields};
constexpr RecordSpec kLocalTimeSpec{"struct LocalTimeValue", kLocalTimeFields};
// Bit 1 of the mask stands for the second entry of kDateTimeFields, timezone_name. Reordering that
// table means changing the mask and the index tests in read_datetime_value.
constexpr RecordSpec kDateTimeSpec{"struct DateTimeValue", kDateTimeFields, 0b10};
constexpr RecordSpec kLocalDateTimeSpec{"struct LocalDateTimeValue", kLocalDateTimeFields};
constexpr RecordSpec kDurationSpec{"struct DurationValue", kDurationFields};

// A JSON string parsed by `parse`; `what` names the form in the error.
template <class T, class Parse>
JsonResult<T> read_text_form(JsonReader& r, std::string_view what, Parse parse) {
  std::string text;
  VYN_TRY(read_text(r, text));
  std::optional<T> v = parse(std::string_view(text));
  if (!v) return std::unexpected(r.error(std::format("invalid {} text {}", what, quoted(text))));
  return *v;
}

JsonResult<CalendarDate> read_date_text(JsonReader& r) {
  return read_text_form<CalendarDate>(r, "date", [](std::string_view t) { return parse_date_ymd(t); });
}
JsonResult<TimeOfDay> read_time_text(JsonReader& r) {
  return read_text_form<TimeOfDay>(r, "time", [](std::string_view t) { return parse_time_hms(t); });
}
JsonResult<CivilDateTime> read_local_datetime_text(JsonReader& r) {
  return read_text_form<CivilDateTime>(r, "local date-time", [](std::string_view t) { return parse_local_datetime(t); });
}
JsonResult<OffsetDateTime> read_datetime_text(JsonReader& r) {
  return read_text_form<OffsetDateTime>(r, "date-time", [](std::string_view t) { return parse_datetime_text(t); });
}

JsonResult<FixedOffset> read_utc_offset(JsonReader& r) {
  VYN_TRY_ASSIGN(std::int32_t seconds, read_i32(r));
  // The number itself may be a valid i32 and still be no offset; FixedOffset decides that and its
  // refusal becomes a read error.
  auto offset = FixedOffset::east(seconds);
  if (!offset) return std::unexpected(r.error("invalid timezone offset"));
  return *offset;
}

}  // namespace

JsonResult<DateValue> read_date_value(JsonReader& r) {
  DateValue v;
  // The field index is ignored because the spec has a single field.
  VYN_TRY(read_record(r, kDateSpec, [&](std::size_t) { return assign_to(v.date, read_date_text(r)); }));
  return v;
}

JsonResult<TimeValue> read_time_value(JsonReader& r) {
  TimeValue v;
  VYN_TRY(read_record(r, kTimeSpec, [&](std::size_t i) {
    // The index follows kTimeFields: 0 is "time" and 1 is "offset", in whichever order the JSON
    // gives them.
    return i == 0 ? assign_to(v.time, read_time_text(r)) : assign_to(v.offset, read_utc_offset(r));
  }));
  return v;
}

JsonResult<LocalTimeValue> read_local_time_value(JsonReader& r) {
  LocalTimeValue v;
  VYN_TRY(read_record(r, kLocalTimeSpec, [&](std::size_t) { return assign_to(v.time, read_time_text(r)); }));
  return v;
}

JsonResult<DateTimeValue> read_datetime_value(JsonReader& r) {
  DateTimeValue v;
  VYN_TRY(read_record(r, kDateTimeSpec, [&](std::size_t i) -> JsonResult<void> {
    if (i == 0) return assign_to(v.datetime, read_datetime_text(r));
    // The zone name: a string, or null for none.
    VYN_TRY_ASSIGN(JsonToken t, r.peek());
    // timezone_name stays unset, just as when the field is absent. In the array form null is the
    // way to say "no zone", since the position cannot be left out.
    if (t == JsonToken::Null) return r.read_null();
    std::string name;
    VYN_TRY(read_text(r, name));
    v.timezone_name = SharedString(std::move(name));
    return {};
  }));
  return v;
}

JsonResult<LocalDateTimeValue> read_local_datetime_value(JsonReader& r) {
  LocalDateTimeValue v;
  VYN_TRY(read_record(r, kLocalDateTimeSpec,
                      [&](std::size_t) { return assign_to(v.datetime, read_local_datetime_text(r)); }));
  return v;
}

JsonResult<DurationValue> read_duration_value(JsonReader& r) {
  DurationValue v;
  // The cases follow the order of kDurationFields. The nanos are read as 32 bits and the other
  // parts as 64, so a nanos number beyond the i32 range is refused.
  VYN_TRY(read_record(r, kDurationSpec, [&](std::size_t i) {
    switch (i) {
      case 0: return assign_to(v.months, read_i64(r));
      case 1: return assign_to(v.days, read_i64(r));
      case 2: return assign_to(v.seconds, read_i64(r));
      default: return assign_to(v.nanos, read_i32(r));
    }
  }));
  return v;
}

// ---- reading: property values ------------------------------------------------------------

namespace {

// A list or map being read: the items so far and, for a map, the name of
// the member whose value is being read.
struct DecodeFrame {
  // Selects which of `list` and `map` is filled; the other stays empty. False means a map.
  bool is_list = false;
  PropertyList list;
  PropertyMap map;
  std::string key;
};

// After a variant's payload only the closing brace may follow.
JsonResult<void> close_variant(JsonReader& r) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t == JsonToken::End) return std::unexpected(r.eof_error("an object"));
  if (t != JsonToken::EndObject) return std::unexpected(r.error("expected `}` after the value of a variant"));
  std::string scratch;
  // The peek has shown the closing brace, so next_key only consumes it and its "no more keys"
  // answer is dropped. A second member, as in {"Integer":1,"x":2}, has been refused above.
  return r.next_key(scratch).transform([](bool) {});
}

// A temporal record read as the stored value holding it.
template <class T>
JsonResult<PropertyValue> stored(JsonResult<T>&& record) {
  return std::move(record).transform([](T&& v) { return PropertyValue(std::move(v)); });
}

// The payload of ExtendedDate or ExtendedLocalDateTime: a text parsed by
// Wide::parse.
template <class Wide>
JsonResult<PropertyValue> read_wide(JsonReader& r) {
  std::string text;
  VYN_TRY(read_text(r, text));
  auto wide = Wide::parse(text);
  if (!wide) return std::unexpected(r.error(std::move(wide).error()));
  return PropertyValue(*wide);
}

// Reads a variant's payload. A List or Map payload is opened and pushed
// onto the stack (returns nullopt); any other is read whole, with the
// variant's closing brace.
JsonResult<std::optional<PropertyValue>> read_payload(JsonReader& r, PropertyKind kind,
                                                      std::vector<DecodeFrame>& stack, ValueForms forms) {
  // Starts out as the null value, which is why the Null case only has to consume its payload.
  PropertyValue v;
  switch (kind) {
    case PropertyKind::Null: {
      VYN_TRY_ASSIGN(JsonToken t, r.peek());
      // This form is accepted only under ValueForms::Log; {"Null":null} is accepted under either
      // setting.
      if (forms == ValueForms::Log && t == JsonToken::Object) {
        // {"Null":{}}
        VYN_TRY(r.begin_object());
        std::string extra;
        // Finding no key also consumes the inner closing brace, so close_variant below meets the
        // outer one.
        VYN_TRY_ASSIGN(bool more, r.next_key(extra));
        if (more) return std::unexpected(r.error("invalid type: map, expected unit"));
        break;
      }
      if (t != JsonToken::Null) return std::unexpected(invalid_type(r, "unit"));
      VYN_TRY(r.read_null());
      break;
    }
    case PropertyKind::Bool: {
      VYN_TRY_ASSIGN(JsonToken t, r.peek());
      if (t != JsonToken::Bool) return std::unexpected(invalid_type(r, "a boolean"));
      VYN_TRY_ASSIGN(bool b, r.read_bool());
      v = PropertyValue::boolean(b);
      break;
    }
    case PropertyKind::Integer: {
      VYN_TRY_ASSIGN(std::int64_t i, read_i64(r));
      v = PropertyValue::integer(i);
      break;
    }
    case PropertyKind::Float: {
      VYN_TRY_ASSIGN(double f, read_float(r));
      v = PropertyValue::floating(f);
      break;
    }
    case PropertyKind::String: {
      std::string s;
      VYN_TRY(read_text(r, s));
      v = PropertyValue::string(std::move(s));
      break;
    }
    case PropertyKind::List: {
      VYN_TRY_ASSIGN(JsonToken t, r.peek());
      if (t != JsonToken::Array) return std::unexpected(invalid_type(r, "a sequence"));
      VYN_TRY(r.begin_array());
      // Returning here leaves the variant's closing brace unread. read_one_value takes it after
      // the container's last item.
      stack.emplace_back().is_list = true;
      return std::nullopt;
    }
    case PropertyKind::Map: {
      VYN_TRY_ASSIGN(JsonToken t, r.peek());
      if (t != JsonToken::Object) return std::unexpected(invalid_type(r, "a map"));
      VYN_TRY(r.begin_object());
      stack.emplace_back();
      return std::nullopt;
    }
    case PropertyKind::Date: VYN_TRY(assign_to(v, stored(read_date_value(r)))); break;
    case PropertyKind::Time: VYN_TRY(assign_to(v, stored(read_time_value(r)))); break;
    case PropertyKind::LocalTime: VYN_TRY(assign_to(v, stored(read_local_time_value(r)))); break;
    case PropertyKind::DateTime: VYN_TRY(assign_to(v, stored(read_datetime_value(r)))); break;
    case PropertyKind::LocalDateTime: VYN_TRY(assign_to(v, stored(read_local_datetime_value(r)))); break;
    case PropertyKind::Duration: VYN_TRY(assign_to(v, stored(read_duration_value(r)))); break;
    case PropertyKind::ExtendedDate: VYN_TRY(assign_to(v, read_wide<WideDate>(r))); break;
    case PropertyKind::ExtendedLocalDateTime: VYN_TRY(assign_to(v, read_wide<WideLocalDateTime>(r))); break;
  }
  VYN_TRY(close_variant(r));
  return std::optional<PropertyValue>(std::move(v));
}

// Reads the start of one value: a whole value, or the opening of a List or
// Map (pushed onto the stack; returns nullopt).
JsonResult<std::optional<PropertyValue>> read_head(JsonReader& r, std::vector<DecodeFrame>& stack,
                                                   std::string& name, ValueForms forms) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t == JsonToken::String) {
    // Only "Null" may stand as a bare string. A known name such as "Integer" gets its own message
    // because it lacks a payload, and any other text is reported as an unknown variant.
    VYN_TRY(r.read_string(name));
    if (name == "Null") return std::optional<PropertyValue>(PropertyValue());
    if (variant_kind(name)) return std::unexpected(r.error("invalid type: unit variant, expected newtype variant"));
    return std::unexpected(unknown_variant(r, name));
  }
  if (t == JsonToken::End) return std::unexpected(r.eof_error("a value"));
  if (t != JsonToken::Object) return std::unexpected(r.error("expected value"));
  VYN_TRY(r.begin_object());
  VYN_TRY_ASSIGN(JsonToken k, r.peek());
  if (k == JsonToken::EndObject) return std::unexpected(r.error("expected a variant name, found an empty object"));
  if (k != JsonToken::String) return std::unexpected(invalid_type(r, "variant identifier"));
  // The result needs no look at its "more" flag: the peek above has already shown that a key
  // follows.
  VYN_TRY(r.next_key(name));
  auto kind = variant_kind(name);
  if (!kind) return std::unexpected(unknown_variant(r, name));
  return read_payload(r, *kind, stack, forms);
}

// Reads one value, walking its lists and maps on `stack` (empty on entry
// and on a successful return).
JsonResult<PropertyValue> read_one_value(JsonReader& r, std::vector<DecodeFrame>& stack, ValueForms forms) {
  std::string name;
  PropertyValue v;
  // False right after a list or map was opened: there is no item to store yet, only the first one
  // to look for.
  bool have_value = false;
  for (;;) {
    {
      // For {"List":[{"Integer":1}]} the first head opens the list and returns nothing, and the
      // second returns 1. The inner loop then stores 1, finds no further element, turns the frame
      // into a list value and returns it once the stack is empty.
      VYN_TRY_ASSIGN(std::optional<PropertyValue> head, read_head(r, stack, name, forms));
      have_value = head.has_value();
      if (have_value) v = std::move(*head);
    }
    // Store the value read and move on to the next item, closing finished
    // lists and maps on the way.
    for (;;) {
      if (stack.empty()) return v;
      DecodeFrame& f = stack.back();
      if (have_value) {
        if (f.is_list) {
          f.list.push_back(std::move(v));
        } else {
          // The key is moved out here and filled again by next_key below, so the value must be
          // stored before the reader moves on. When a name occurs twice, the later value replaces
          // the earlier one.
          f.map.insert_or_assign(std::move(f.key), std::move(v));
        }
      }
      // Also the step that consumes the container's closing bracket or brace when nothing is left,
      // which close_variant below relies on.
      VYN_TRY_ASSIGN(bool more, f.is_list ? r.next_element() : r.next_key(f.key));
      if (more) break;
      // The finished container becomes the value in hand, and the next turn stores it in the frame
      // beneath, or returns it if there is none. It must be moved out before pop_back destroys the
      // frame.
      v = f.is_list ? PropertyValue::list(std::move(f.list)) : PropertyValue::map(std::move(f.map));
      stack.pop_back();
      VYN_TRY(close_variant(r));
      have_value = true;
    }
  }
}

}  // namespace

JsonResult<PropertyValue> read_property_value(JsonReader& r, ValueForms forms) {
  std::vector<DecodeFrame> stack;
  return read_one_value(r, stack, forms);
}

// Reads the bare form written by write_property_map and write_record_properties: the outer object
// is no variant, and its member names are property names.
JsonResult<PropertyMap> read_property_map(JsonReader& r, ValueForms forms) {
  VYN_TRY_ASSIGN(JsonToken t, r.peek());
  if (t != JsonToken::Object) return std::unexpected(invalid_type(r, "a map"));
  VYN_TRY(r.begin_object());
  PropertyMap map;
  std::string key;
  std::vector<DecodeFrame> stack;  // allocates only for a nested list or map
  for (;;) {
    VYN_TRY_ASSIGN(bool more, r.next_key(key));
    if (!more) return map;
    // One stack serves all the members. That works because read_one_value leaves it empty on
    // success, and a failure ends the whole read.
    VYN_TRY_ASSIGN(PropertyValue v, read_one_value(r, stack, forms));
    // A repeated property name is not an error: the last value wins, as it does in nested maps.
    map.insert_or_assign(std::move(key), std::move(v));
  }
}

}  // namespace vyn
