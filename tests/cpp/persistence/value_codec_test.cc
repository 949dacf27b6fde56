// The JSON encoding of stored values: exact texts of every kind in both
// layouts, round trips, and what the reader accepts and refuses.
#include "vyn/persistence/value_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <format>
#include <limits>
#include <string>

namespace vyn {
namespace {

// Checks how one stored value turns into JSON and back, without a graph or a file. Short
// constructors build dates and times, and an encode and decode pair wraps the writer and the
// reader, so a case is just a value and its text. The main table is run in both directions and in
// both layouts. Other tables list the looser spellings the reader takes and the exact error for
// those it refuses. The last tests bring values to the nesting limit, where writer and reader have
// to agree.
CalendarDate ymd(std::int64_t y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }
// The result is dereferenced unchecked, so callers must pass a time that exists. The last argument
// is the whole fraction in nanoseconds: 500'000'000 is half a second.
TimeOfDay hms(unsigned h, unsigned m, unsigned s, unsigned ns = 0) { return *TimeOfDay::from_hms_nano(h, m, s, ns); }

DateTimeValue datetime(CivilDateTime local, std::int32_t offset, const char* zone = nullptr) {
  // The date and time are the local clock reading at that offset, with the offset in seconds east
  // of UTC: 10:00 at 3600 is the instant 09:00 UTC.
  DateTimeValue v{*OffsetDateTime::from_local(local, *FixedOffset::east(offset)), std::nullopt};
  // The zone name is stored beside the offset and does not change it. Without a name the field
  // stays empty, and the writer then leaves timezone_name out.
  if (zone != nullptr) v.timezone_name = SharedString(zone);
  return v;
}

std::string encode(const PropertyValue& v, JsonLayout layout = JsonLayout::Compact) {
  JsonWriter w(layout);
  write_property_value(w, v);
  // An EXPECT, because ASSERT can only be used in functions that return nothing. A refused value
  // is thus recorded as a failure, and the partial text is still returned.
  EXPECT_TRUE(w.ok());
  return w.take_text();
}

JsonResult<PropertyValue> decode(std::string_view text) {
  JsonReader r(text);
  auto v = read_property_value(r);
  if (!v) return v;
  // The value reader stops behind the value, so this check is what refuses extra text after it.
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return v;
}

std::string decode_error(std::string_view text) {
  auto v = decode(text);
  // A text that is accepted by mistake gives "(read)", so the comparison fails with a readable
  // result and does not touch a missing error.
  return v ? "(read)" : v.error().to_string();
}

struct Case {
  const char* name;
  PropertyValue value;
  const char* compact;
};

std::vector<Case> every_kind() {
  // Years outside four digits carry a sign: +12345, -0001. In Time, LocalTime, DateTime and
  // LocalDateTime a fraction takes 3, 6 or 9 digits, so a quarter second is .250; the Extended
  // forms drop trailing zeros and give .25. A time offset is written in seconds, so -18000 is five
  // hours west. Durations are not normalised: 1500000000 nanoseconds stay as they are and do not
  // carry into seconds. Map keys keep insertion order, b before a.
  return {
      {"null", PropertyValue(), "\"Null\""},
      {"bool", PropertyValue::boolean(true), "{\"Bool\":true}"},
      {"integer", PropertyValue::integer(-42), "{\"Integer\":-42}"},
      {"integer_min", PropertyValue::integer(std::numeric_limits<std::int64_t>::min()),
       "{\"Integer\":-9223372036854775808}"},
      {"float", PropertyValue::floating(0.5), "{\"Float\":0.5}"},
      {"float_big", PropertyValue::floating(1e16), "{\"Float\":1e+16}"},
      {"string", PropertyValue::string("a\"b\n\xc3\xa9"), "{\"String\":\"a\\\"b\\n\xc3\xa9\"}"},
      {"empty_list", PropertyValue::list({}), "{\"List\":[]}"},
      {"list", PropertyValue::list({PropertyValue::string("x"), PropertyValue()}),
       "{\"List\":[{\"String\":\"x\"},\"Null\"]}"},
      {"map_order", PropertyValue::map(PropertyMap{{"b", PropertyValue::integer(1)}, {"a", PropertyValue::integer(2)}}),
       "{\"Map\":{\"b\":{\"Integer\":1},\"a\":{\"Integer\":2}}}"},
      {"date", PropertyValue(DateValue{ymd(1990, 5, 17)}), "{\"Date\":{\"date\":\"1990-05-17\"}}"},
      {"date_far", PropertyValue(DateValue{ymd(12345, 1, 1)}), "{\"Date\":{\"date\":\"+12345-01-01\"}}"},
      {"date_negative", PropertyValue(DateValue{ymd(-1, 1, 1)}), "{\"Date\":{\"date\":\"-0001-01-01\"}}"},
      {"time", PropertyValue(TimeValue{hms(10, 30, 0, 500'000'000), *FixedOffset::east(-18000)}),
       "{\"Time\":{\"time\":\"10:30:00.500\",\"offset\":-18000}}"},
      {"time_micros", PropertyValue(TimeValue{hms(10, 30, 0, 1'000), *FixedOffset::east(86399)}),
       "{\"Time\":{\"time\":\"10:30:00.000001\",\"offset\":86399}}"},
      {"local_time", PropertyValue(LocalTimeValue{hms(23, 59, 59, 123)}),
       "{\"LocalTime\":{\"time\":\"23:59:59.000000123\"}}"},
      {"datetime_zone", PropertyValue(datetime({ymd(2024, 3, 1), hms(10, 0, 0)}, 3600, "Europe/Paris")),
       "{\"DateTime\":{\"datetime\":\"2024-03-01T10:00:00+01:00\",\"timezone_name\":\"Europe/Paris\"}}"},
      {"datetime_utc", PropertyValue(datetime({ymd(2024, 3, 1), hms(9, 0, 0)}, 0)),
       "{\"DateTime\":{\"datetime\":\"2024-03-01T09:00:00+00:00\"}}"},
      {"datetime_far", PropertyValue(datetime({ymd(12345, 6, 7), hms(1, 2, 3, 250'000'000)}, -34200)),
       "{\"DateTime\":{\"datetime\":\"+12345-06-07T01:02:03.250-09:30\"}}"},
      {"local_datetime", PropertyValue(LocalDateTimeValue{{ymd(2024, 3, 1), hms(10, 0, 0, 250'000'000)}}),
       "{\"LocalDateTime\":{\"datetime\":\"2024-03-01T10:00:00.250\"}}"},
      {"duration", PropertyValue(DurationValue{1, 2, 3600, 500'000'000}),
       "{\"Duration\":{\"months\":1,\"days\":2,\"seconds\":3600,\"nanos\":500000000}}"},
      {"duration_odd", PropertyValue(DurationValue{-1, -2, -3, 1'500'000'000}),
       "{\"Duration\":{\"months\":-1,\"days\":-2,\"seconds\":-3,\"nanos\":1500000000}}"},
      {"extended_date", PropertyValue(WideDate(ExtendedDate{1'000'000, 1, 1})), "{\"ExtendedDate\":\"+1000000-01-01\"}"},
      {"extended_date_standard", PropertyValue(WideDate(ymd(2024, 2, 29))), "{\"ExtendedDate\":\"2024-02-29\"}"},
      {"extended_local_datetime",
       PropertyValue(WideLocalDateTime(ExtendedLocalDateTime{{-5'000'000, 12, 31}, hms(23, 59, 59, 250'000'000)})),
       "{\"ExtendedLocalDateTime\":\"-5000000-12-31T23:59:59.25\"}"},
      {"extended_local_datetime_standard",
       PropertyValue(WideLocalDateTime(CivilDateTime{ymd(2024, 1, 2), hms(3, 4, 5, 500'000'000)})),
       "{\"ExtendedLocalDateTime\":\"2024-01-02T03:04:05.5\"}"},
  };
}

TEST(ValueCodec, EveryKindWritesItsTextAndReadsBackInBothLayouts) {
  for (const Case& c : every_kind()) {
    SCOPED_TRACE(c.name);
    // Text and value are checked separately, so a mistake made alike by writer and reader cannot
    // cancel itself out.
    EXPECT_EQ(encode(c.value), c.compact);
    auto compact = decode(c.compact);
    ASSERT_TRUE(compact) << compact.error().to_string();
    EXPECT_EQ(*compact, c.value);
    // The pretty text itself is not compared here; it only has to read back to the same value.
    const std::string pretty = encode(c.value, JsonLayout::Pretty);
    auto back = decode(pretty);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, c.value);
    // Equality alone would miss some losses: two date-times are equal when they name the same
    // instant, whatever their offsets. Writing the value again brings such a difference to light.
    EXPECT_EQ(encode(*back), c.compact);  // the same tokens in both layouts
  }
}

TEST(ValueCodec, WorkedExamples) {
  PropertyMap m;
  m.insert_or_assign("name", PropertyValue::string("Ann"));
  m.insert_or_assign("age", PropertyValue::integer(42));
  m.insert_or_assign("score", PropertyValue::floating(0.5));
  m.insert_or_assign("tags", PropertyValue::list({PropertyValue::string("x"), PropertyValue()}));
  m.insert_or_assign("born", PropertyValue(DateValue{ymd(1990, 5, 17)}));
  m.insert_or_assign("seen", PropertyValue(datetime({ymd(2024, 3, 1), hms(10, 0, 0)}, 3600, "Europe/Paris")));
  m.insert_or_assign("wait", PropertyValue(DurationValue{1, 2, 3600, 500'000'000}));
  // The keys must come out in the order they were inserted, which is neither sorted nor grouped by
  // kind. The list also shows that null is a bare string while other values are wrapped in an
  // object named after their kind.
  EXPECT_EQ(encode(PropertyValue::map(m)),
            R"({"Map":{"name":{"String":"Ann"},"age":{"Integer":42},"score":{"Float":0.5},"tags":{"List":[{"String":"x"},"Null"]},"born":{"Date":{"date":"1990-05-17"}},"seen":{"DateTime":{"datetime":"2024-03-01T10:00:00+01:00","timezone_name":"Europe/Paris"}},"wait":{"Duration":{"months":1,"days":2,"seconds":3600,"nanos":500000000}}}})");
  EXPECT_EQ(encode(PropertyValue(TimeValue{hms(10, 30, 0, 500'000'000), *FixedOffset::east(-18000)}), JsonLayout::Pretty),
            "{\n  \"Time\": {\n    \"time\": \"10:30:00.500\",\n    \"offset\": -18000\n  }\n}");
  // Null has no object around it, so both layouts give the same text.
  EXPECT_EQ(encode(PropertyValue(), JsonLayout::Pretty), "\"Null\"");
}

TEST(ValueCodec, NonFiniteFloatsWriteNullAndReadBackAsNaN) {
  for (double f : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    // Infinity is not kept: it is written as null like NaN and so would come back as NaN.
    EXPECT_EQ(encode(PropertyValue::floating(f)), "{\"Float\":null}");
  }
  auto v = decode("{\"Float\":null}");
  ASSERT_TRUE(v) << v.error().to_string();
  ASSERT_EQ(v->kind(), PropertyKind::Float);
  // Tested with isnan, since comparing with a NaN value would fail even for a correct result.
  EXPECT_TRUE(std::isnan(v->as_float()));
}

// The text has no room for seconds in the offset, so they are rounded to the nearest minute, with
// halves going away from zero: 90 seconds become +00:02, 89 become +00:01 and -90 become -00:02.
// 86399 would round to 24:00 and is held at +23:59. The clock reading itself stays 10:00:00 in
// each case.
TEST(ValueCodec, DateTimeOffsetsRoundToWholeMinutes) {
  const CivilDateTime local{ymd(2024, 3, 1), hms(10, 0, 0)};
  const struct {
    std::int32_t offset;
    const char* text;
  } cases[] = {
      {3600, "2024-03-01T10:00:00+01:00"}, {0, "2024-03-01T10:00:00+00:00"},
      {90, "2024-03-01T10:00:00+00:02"},   {89, "2024-03-01T10:00:00+00:01"},
      {-90, "2024-03-01T10:00:00-00:02"},  {86399, "2024-03-01T10:00:00+23:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datetime_text(datetime(local, c.offset).datetime), c.text) << c.offset;
    // The rounded text must be readable again, also at the upper end of the range.
    EXPECT_TRUE(parse_datetime_text(c.text)) << c.text;
  }
  // Z is accepted on input as offset zero, although the writer spells it +00:00.
  auto z = decode(R"({"DateTime":{"datetime":"2024-03-01T09:00:00Z"}})");
  ASSERT_TRUE(z);
  EXPECT_EQ(*z, PropertyValue(datetime(local, 3600)));  // the same instant
  // The comparison above passes for any offset that names the same instant, so the offset is
  // checked on its own.
  EXPECT_EQ(z->as_datetime().datetime.offset().seconds, 0);
}

TEST(ValueCodec, AcceptedForms) {
  // Records may be arrays in field order or objects in any order with unknown members. An integer
  // is accepted as a float, and 1e-400 is too small for a double and becomes 0. In the map with k,
  // j, k the later value 3 wins. Year 1000000 is divisible by 400 and so has a 29 February. An
  // ExtendedDate whose year fits the ordinary calendar type, such as 12345, comes back as that
  // type.
  const struct {
    const char* text;
    PropertyValue value;
  } cases[] = {
      {R"({"Null":null})", PropertyValue()},
      {R"({"Float":2})", PropertyValue::floating(2.0)},
      {R"({"Float":1e-400})", PropertyValue::floating(0.0)},
      {R"({"Integer":-9223372036854775808})", PropertyValue::integer(std::numeric_limits<std::int64_t>::min())},
      {R"({"Date":["2024-01-02"]})", PropertyValue(DateValue{ymd(2024, 1, 2)})},
      {R"({"Date":{"date":"2024-01-02","note":[1,{"x":2}]}})", PropertyValue(DateValue{ymd(2024, 1, 2)})},
      {R"({"DateTime":["2024-03-01T10:00:00+01:00",null]})",
       PropertyValue(datetime({ymd(2024, 3, 1), hms(10, 0, 0)}, 3600))},
      {R"({"DateTime":{"timezone_name":null,"datetime":"2024-03-01T10:00:00+01:00"}})",
       PropertyValue(datetime({ymd(2024, 3, 1), hms(10, 0, 0)}, 3600))},
      {R"({"Time":{"offset":-86399,"time":"10:00:00"}})", PropertyValue(TimeValue{hms(10, 0, 0), *FixedOffset::east(-86399)})},
      {R"({"Map":{"k":{"Integer":1},"j":{"Integer":2},"k":{"Integer":3}}})",
       PropertyValue::map(PropertyMap{{"k", PropertyValue::integer(3)}, {"j", PropertyValue::integer(2)}})},
      {R"({"ExtendedDate":"+1000000-02-29"})", PropertyValue(WideDate(ExtendedDate{1'000'000, 2, 29}))},
      {R"({"ExtendedDate":"+12345-01-01"})", PropertyValue(WideDate(ymd(12345, 1, 1)))},
      {R"({"ExtendedLocalDateTime":"+1000000-01-01T12:00:00.25"})",
       PropertyValue(WideLocalDateTime(ExtendedLocalDateTime{{1'000'000, 1, 1}, hms(12, 0, 0, 250'000'000)}))},
  };
  for (const auto& c : cases) {
    auto v = decode(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    // For date-times this compares instants only, so the zone and offset forms in this table are
    // not told apart by offset.
    EXPECT_EQ(*v, c.value) << c.text;
  }
}

TEST(ValueCodec, RefusedForms) {
  // Number limits are tried one step outside: 9223372036854775808 for i64, 2147483648 for i32, and
  // 86400 for an offset, which must stay below a full day. 2e3 is whole but spelled as a float, so
  // an integer field refuses it. 1e400 is an error, although numbers that are too small turn into
  // 0. Year 1000001 is not a leap year, and a year of more than four digits needs its sign. Where
  // a value parses but is not allowed, the column lies just past it.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("Integer")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
      {R"("Nothing")",
       "unknown variant `Nothing`, expected one of `Null`, `Bool`, `Integer`, `Float`, `String`, `List`, `Map`, "
       "`Date`, `Time`, `LocalTime`, `DateTime`, `LocalDateTime`, `Duration`, `ExtendedDate`, "
       "`ExtendedLocalDateTime` at line 1 column 10"},
      {R"({})", "expected a variant name, found an empty object at line 1 column 2"},
      {R"({"Null":{}})", "invalid type: map, expected unit at line 1 column 9"},
      {R"({"Bool":true,"Integer":1})", "expected `}` after the value of a variant at line 1 column 13"},
      {R"({5:1})", "invalid type: number, expected variant identifier at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
      {R"({"Integer":2.0})", "invalid type: floating point `2.0`, expected i64 at line 1 column 15"},
      {R"({"Integer":2e3})", "invalid type: floating point `2e3`, expected i64 at line 1 column 15"},
      {R"({"Integer":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 31"},
      {R"({"Float":1e400})", "number out of range at line 1 column 15"},
      {R"({"Float":"1"})", "invalid type: string, expected f64 at line 1 column 10"},
      {R"({"Time":["10:00:00"]})", "invalid length 1, expected struct TimeValue with 2 elements at line 1 column 21"},
      {R"({"Date":["2024-01-02",1]})", "invalid length 2, expected fewer elements in array at line 1 column 23"},
      {R"({"Date":"2024-01-02"})", "invalid type: string, expected struct DateValue at line 1 column 9"},
      {R"({"Date":{"date":"2024-01-02","date":"2024-01-03"}})", "duplicate field `date` at line 1 column 37"},
      {R"({"Time":{"time":"10:00:00"}})", "missing field `offset` at line 1 column 28"},
      {R"({"Time":{"time":"10:00:00","offset":86400}})", "invalid timezone offset at line 1 column 42"},
      {R"({"Time":{"time":"10:00:00","offset":2147483648}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 47"},
      {R"({"Date":{"date":"2024-02-30"}})", "invalid date text \"2024-02-30\" at line 1 column 29"},
      {R"({"Duration":{"months":1,"days":2,"seconds":3,"nanos":3000000000}})",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 64"},
      {R"({"ExtendedDate":"+1000001-02-29"})", "Invalid date: +1000001-02-29 at line 1 column 33"},
      {R"({"ExtendedDate":"+1000000000-01-01"})", "Invalid date: +1000000000-01-01 at line 1 column 36"},
      {R"({"ExtendedDate":"1000000-01-01"})", "Invalid date: 1000000-01-01 at line 1 column 32"},
      {R"({"ExtendedLocalDateTime":"+1000000-01-01"})", "Invalid datetime: +1000000-01-01 at line 1 column 42"},
      {R"({"ExtendedLocalDateTime":"+1000000-01-01T25:00:00"})", "Invalid time: 25:00:00 at line 1 column 51"},
      {R"({"List":[{"Integer":1},{"Bool":1}]})", "invalid type: number, expected a boolean at line 1 column 32"},
      {R"({"List":[)", "EOF while parsing a value at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.text), c.error) << c.text;
}

TEST(ValueCodec, LongTextsInMessagesAreCutAtACharacterBoundary) {
  // The date-like start and the padding make 9 + 54 = 63 bytes of ASCII, so the first two-byte
  // letter fills bytes 64 and 65.
  std::string text = "2024-01-0" + std::string(54, 'x');
  for (int i = 0; i < 10; ++i) text += "\xc3\xa9";
  const std::string doc = R"({"Date":{"date":")" + text + R"("}})";
  // A cut after 64 bytes would split that letter, so the message keeps 63 and adds three dots. The
  // position still refers to the full text: 17 bytes before it, 83 bytes of text and the closing
  // quote put the error at column 102.
  EXPECT_EQ(decode_error(doc), "invalid date text \"" + text.substr(0, 63) + "...\" at line 1 column 102");
}

PropertyValue nested_lists(std::size_t depth) {
  PropertyValue v = PropertyValue::integer(1);
  // Wraps from the inside outwards in a loop, so building the value needs no deep call stack. The
  // result has depth lists around a single integer.
  for (std::size_t i = 0; i < depth; ++i) v = PropertyValue::list({std::move(v)});
  return v;
}

TEST(ValueCodec, NestingLimitIsSharedByWriterAndReader) {
  // Each list level costs two JSON levels: the variant object and the array.
  constexpr std::size_t kLevels = kMaxJsonDepth / 2;
  {
    JsonWriter w(JsonLayout::Compact);
    write_property_value(w, nested_lists(kLevels - 1));
    ASSERT_TRUE(w.ok());
    auto back = decode(w.text());
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, nested_lists(kLevels - 1));
  }
  {
    JsonWriter w(JsonLayout::Compact);
    // With one list more the count is 2 * 524288 + 1 = 1048577, one level over the limit.
    write_property_value(w, nested_lists(kLevels));
    EXPECT_FALSE(w.ok());
  }
  // Far deeper values stop the writer at the limit without recursion.
  JsonWriter w(JsonLayout::Compact);
  write_property_value(w, nested_lists(3 * kLevels));
  EXPECT_FALSE(w.ok());
  // A list level takes 9 characters to open and 2 to close, so 12 per allowed level is a bound
  // that stopping at the limit cannot exceed. Writing the opening parts of all three times as many
  // levels would need 27 * kLevels.
  EXPECT_LT(w.text().size(), 12 * kLevels);

  std::string deep;
  for (std::size_t i = 0; i < kLevels + 10; ++i) deep += R"({"List":[)";
  // After kLevels repeats of 9 characters the limit is exactly used up, so the error falls on the
  // next opening brace, at 9 * 524288 + 1 = 4718593. The ten further repeats are not reached.
  EXPECT_EQ(decode_error(deep), std::format("recursion limit exceeded at line 1 column {}", 9 * kLevels + 1));
}

TEST(ValueCodec, PropertyMapRule) {
  // Read without the Map wrapper, in the form used for the properties of nodes and relationships.
  JsonReader r(R"({"b":{"Integer":1},"a":"Null","b":{"Integer":2}})");
  auto m = read_property_map(r);
  ASSERT_TRUE(m) << m.error().to_string();
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(m->entry_at(0).key, "b");
  // The repeated key keeps its first position but takes the last value: b stays at entry 0 and
  // holds 2, with a behind it.
  EXPECT_EQ(m->entry_at(0).value, PropertyValue::integer(2));
  EXPECT_EQ(m->entry_at(1).key, "a");
  JsonReader empty("{}");
  EXPECT_TRUE(read_property_map(empty).value().empty());
}

}  // namespace
}  // namespace vyn
