/*
 * Checks runtime values and their stored property counterparts: the debug text and type names they
 * give, how one family converts into the other, and how copying, moving and assigning behave.
 * Builder helpers make dates, times, nodes and relationships, and tables pair a value with the
 * exact text expected. That text also serves as the means of comparison in the conversion and copy
 * tests, so a change to debug formatting shows up well beyond the two table tests. The pair tests
 * draw their values from one shared list and assign every holding over every other.
 */
#include "vyn/result/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vyn {
namespace {

// Dereferences the result of from_ymd with no check, so pass only dates that exist. Negative years
// and years above 9999 are used below.
CalendarDate ymd(std::int64_t y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }
// Also unwraps without a check. The nanosecond part may pass one second when the second is 59:
// hms(23, 59, 59, 1'500'000'000) is the leap second shown as 23:59:60.500.
TimeOfDay hms(unsigned h, unsigned m, unsigned s, unsigned ns = 0) { return *TimeOfDay::from_hms_nano(h, m, s, ns); }

// Takes labels and properties by value and moves them into the node, so temporaries written in a
// table are not copied again here. Leaving out props gives an empty property map.
NodeValue node(std::uint64_t id, std::vector<std::string> labels, ValueMap props = {}) {
  return NodeValue{id, std::move(labels), std::move(props)};
}
// The two numbers after the type are the start node id and then the end node id, so rel(7,
// "KNOWS", 1, 2) runs from node 1 to node 2.
RelationshipValue rel(std::uint64_t id, std::string type, std::uint64_t s, std::uint64_t e, ValueMap props = {}) {
  return RelationshipValue{id, std::move(type), s, e, std::move(props)};
}

// Floats must stay distinguishable from integers, so a whole float keeps ".0". Plain digits are
// used for 1e15 and 0.0001, while 1e16 and 1e-5 switch to exponent form. The sign of zero is kept,
// the sign of NaN is dropped, and 0.1 + 0.2 shows all the digits needed to read the same double
// back.
TEST(ValueDebugText, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value v;
    // Holds the escaped form: the expected text for a NUL byte is a backslash followed by a zero,
    // two ordinary characters, so the NUL does not cut the comparison short.
    const char* text;
  };
  // The string holding a NUL is built with length 5 (three letters, the NUL, one letter), because
  // a plain literal would end at the NUL. One literal is split before "b" since b is a hex digit
  // and would join the \xa0 escape. Time fractions print in groups of three digits: 250'000'000 ns
  // gives .250, 4'000 gives .000004 and 5 gives .000000005. Years beyond four digits carry a plus
  // sign, offsets show seconds only when they have some, and durations are not normalised, so 14
  // months stays 14.
  const Case cases[] = {
      {Value(), "Null"},
      {Value::boolean(true), "Boolean(true)"},
      {Value::boolean(false), "Boolean(false)"},
      {Value::integer(-42), "Integer(-42)"},
      {Value::integer(std::numeric_limits<std::int64_t>::min()), "Integer(-9223372036854775808)"},
      {Value::floating(1.0), "Float(1.0)"},
      {Value::floating(0.5), "Float(0.5)"},
      {Value::floating(-0.0), "Float(-0.0)"},
      {Value::floating(0.0), "Float(0.0)"},
      {Value::floating(1e16), "Float(1e16)"},
      {Value::floating(1e15), "Float(1000000000000000.0)"},
      {Value::floating(0.0001), "Float(0.0001)"},
      {Value::floating(1e-5), "Float(1e-5)"},
      {Value::floating(1.5e-5), "Float(1.5e-5)"},
      {Value::floating(-2.5e20), "Float(-2.5e20)"},
      {Value::floating(0.1 + 0.2), "Float(0.30000000000000004)"},
      {Value::floating(123.456), "Float(123.456)"},
      {Value::floating(nan), "Float(NaN)"},
      {Value::floating(-nan), "Float(NaN)"},
      {Value::floating(inf), "Float(inf)"},
      {Value::floating(-inf), "Float(-inf)"},
      {Value::floating(std::numeric_limits<double>::max()), "Float(1.7976931348623157e308)"},
      {Value::floating(5e-324), "Float(5e-324)"},
      {Value::string(""), "String(\"\")"},
      {Value::string("a"), "String(\"a\")"},
      {Value::string("line\nbreak\ttab\r\"q\"\\"), "String(\"line\\nbreak\\ttab\\r\\\"q\\\"\\\\\")"},
      {Value::string(std::string("nul\0x", 5)), "String(\"nul\\0x\")"},
      {Value::string("\x01\x1b\x7f"), "String(\"\\u{1}\\u{1b}\\u{7f}\")"},
      {Value::string("\xc2\x85"), "String(\"\\u{85}\")"},
      {Value::string("é日本🙂"), "String(\"é日本🙂\")"},
      {Value::string("e\xcc\x81"), "String(\"e\\u{301}\")"},                  // combining acute accent
      {Value::string("a\xc2\xa0" "b\xe2\x80\x8b\xe2\x80\xa8"), "String(\"a\\u{a0}b\\u{200b}\\u{2028}\")"},
      {Value::string("\xff\xfe"), "String(\"\xff\xfe\")"},  // not UTF-8: bytes kept
      {Value::list({}), "List([])"},
      {Value::list({Value::integer(1), Value()}), "List([Integer(1), Null])"},
      {Value::map({}), "Map({})"},
      {Value::map(ValueMap{{"k", Value::integer(1)}, {"a\"b", Value::list({})}}),
       "Map({\"k\": Integer(1), \"a\\\"b\": List([])})"},
      {Value(node(5, {"A", "B"}, ValueMap{{"name", Value::string("x")}})),
       "Node(NodeValue { id: 5, labels: [\"A\", \"B\"], properties: {\"name\": String(\"x\")} })"},
      {Value(rel(7, "KNOWS", 1, 2)),
       "Relationship(RelationshipValue { id: 7, rel_type: \"KNOWS\", start_node_id: 1, end_node_id: 2, "
       "properties: {} })"},
      {Value(PathValue{{node(1, {}), node(2, {"L"})}, {rel(3, "T", 1, 2)}}),
       "Path(PathValue { nodes: [NodeValue { id: 1, labels: [], properties: {} }, NodeValue { id: 2, labels: "
       "[\"L\"], properties: {} }], relationships: [RelationshipValue { id: 3, rel_type: \"T\", start_node_id: 1, "
       "end_node_id: 2, properties: {} }] })"},
      {Value(PathValue{{node(1, {})}, {}}),
       "Path(PathValue { nodes: [NodeValue { id: 1, labels: [], properties: {} }], relationships: [] })"},
      {Value(DateValue{ymd(2024, 5, 1)}), "Date(DateValue { date: 2024-05-01 })"},
      {Value(DateValue{ymd(-1, 12, 31)}), "Date(DateValue { date: -0001-12-31 })"},
      {Value(DateValue{ymd(12345, 1, 2)}), "Date(DateValue { date: +12345-01-02 })"},
      {Value(TimeValue{hms(10, 30, 0), *FixedOffset::east(3600)}),
       "Time(TimeValue { time: 10:30:00, offset: +01:00 })"},
      {Value(TimeValue{hms(10, 30, 0, 250'000'000), *FixedOffset::east(-(5 * 3600 + 30 * 60))}),
       "Time(TimeValue { time: 10:30:00.250, offset: -05:30 })"},
      {Value(LocalTimeValue{hms(1, 2, 3, 4'000)}), "LocalTime(LocalTimeValue { time: 01:02:03.000004 })"},
      {Value(LocalTimeValue{hms(1, 2, 3, 5)}), "LocalTime(LocalTimeValue { time: 01:02:03.000000005 })"},
      {Value(LocalTimeValue{hms(23, 59, 59, 1'500'000'000)}), "LocalTime(LocalTimeValue { time: 23:59:60.500 })"},
      {Value(DateTimeValue{*OffsetDateTime::from_local(CivilDateTime{ymd(2024, 5, 1), hms(10, 30, 0)},
                                                       *FixedOffset::east(3600)),
                           std::nullopt}),
       "DateTime(DateTimeValue { datetime: 2024-05-01T10:30:00+01:00, timezone_name: None })"},
      {Value(DateTimeValue{*OffsetDateTime::from_local(CivilDateTime{ymd(2024, 5, 1), hms(10, 30, 0)},
                                                       *FixedOffset::east(30)),
                           SharedString("Europe/Berlin")}),
       "DateTime(DateTimeValue { datetime: 2024-05-01T10:30:00+00:00:30, timezone_name: "
       "Some(\"Europe/Berlin\") })"},
      {Value(LocalDateTimeValue{CivilDateTime{ymd(2024, 5, 1), hms(0, 0, 0)}}),
       "LocalDateTime(LocalDateTimeValue { datetime: 2024-05-01T00:00:00 })"},
      {Value(DurationValue{14, 3, -90, 5}), "Duration(DurationValue { months: 14, days: 3, seconds: -90, nanos: 5 })"},
      {Value(ExtendedDateValue{300000, 1, 2}), "ExtendedDate(ExtendedDateValue { year: 300000, month: 1, day: 2 })"},
      {Value(ExtendedLocalDateTimeValue{{-300000, 12, 31}, 23, 5, 9, 10}),
       "ExtendedLocalDateTime(ExtendedLocalDateTimeValue { date: ExtendedDateValue { year: -300000, month: 12, "
       "day: 31 }, hour: 23, minute: 5, second: 9, nanosecond: 10 })"},
  };
  // EXPECT_EQ does not stop the loop, so one run reports each row that differs.
  for (const auto& c : cases) EXPECT_EQ(c.v.debug_string(), c.text);
}

// The stored family has its own spelling: a boolean prints as "Bool" here and as "Boolean" for a
// runtime value.
TEST(PropertyValueDebugText, Table) {
  struct Case {
    PropertyValue v;
    const char* text;
  };
  // The wide temporal kinds print the same outer name whichever form they hold, and the inner
  // Standard or Extended tells the two apart. An extended stored date-time keeps its time as one
  // field, where the runtime type lists hour, minute, second and nanosecond.
  const Case cases[] = {
      {PropertyValue(), "Null"},
      {PropertyValue::boolean(true), "Bool(true)"},
      {PropertyValue::integer(3), "Integer(3)"},
      {PropertyValue::floating(2.0), "Float(2.0)"},
      {PropertyValue::string("x"), "String(\"x\")"},
      {PropertyValue::list({PropertyValue::boolean(false), PropertyValue()}), "List([Bool(false), Null])"},
      {PropertyValue::map(PropertyMap{{"a", PropertyValue::integer(1)}}), "Map({\"a\": Integer(1)})"},
      {PropertyValue(DateValue{ymd(2024, 5, 1)}), "Date(DateValue { date: 2024-05-01 })"},
      {PropertyValue(WideDate(ymd(2024, 5, 1))), "ExtendedDate(Standard(2024-05-01))"},
      {PropertyValue(WideDate(ExtendedDate{300000, 1, 2})),
       "ExtendedDate(Extended(ExtendedDate { year: 300000, month: 1, day: 2 }))"},
      {PropertyValue(WideLocalDateTime(CivilDateTime{ymd(2024, 5, 1), hms(10, 0, 0, 5'000'000)})),
       "ExtendedLocalDateTime(Standard(2024-05-01T10:00:00.005))"},
      {PropertyValue(WideLocalDateTime(ExtendedLocalDateTime{{-300000, 1, 2}, hms(10, 0, 0)})),
       "ExtendedLocalDateTime(Extended(ExtendedLocalDateTime { date: ExtendedDate { year: -300000, month: 1, "
       "day: 2 }, time: 10:00:00 }))"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.debug_string(), c.text);
}

// The temporal payloads are default-constructed because only the kind decides the name.
TEST(ValueTypeName, Table) {
  EXPECT_EQ(Value().type_name(), "NULL");
  EXPECT_EQ(Value::boolean(true).type_name(), "BOOLEAN");
  EXPECT_EQ(Value::integer(1).type_name(), "INTEGER");
  EXPECT_EQ(Value::floating(1).type_name(), "FLOAT");
  EXPECT_EQ(Value::string("").type_name(), "STRING");
  EXPECT_EQ(Value::list({}).type_name(), "LIST");
  EXPECT_EQ(Value::map({}).type_name(), "MAP");
  EXPECT_EQ(Value(node(1, {})).type_name(), "NODE");
  EXPECT_EQ(Value(rel(1, "T", 1, 1)).type_name(), "RELATIONSHIP");
  EXPECT_EQ(Value(PathValue{}).type_name(), "PATH");
  EXPECT_EQ(Value(DateValue{}).type_name(), "DATE");
  EXPECT_EQ(Value(TimeValue{}).type_name(), "TIME");
  EXPECT_EQ(Value(LocalTimeValue{}).type_name(), "LOCAL TIME");
  EXPECT_EQ(Value(DateTimeValue{}).type_name(), "DATE TIME");
  EXPECT_EQ(Value(LocalDateTimeValue{}).type_name(), "LOCAL DATE TIME");
  EXPECT_EQ(Value(DurationValue{}).type_name(), "DURATION");
  // The extended kinds share the names of the ordinary ones, "DATE" and "LOCAL DATE TIME". Code
  // that must tell them apart has to look at kind() instead.
  EXPECT_EQ(Value(ExtendedDateValue{}).type_name(), "DATE");
  EXPECT_EQ(Value(ExtendedLocalDateTimeValue{}).type_name(), "LOCAL DATE TIME");
}

// The id and labels are written under reserved keys before the node's own properties, and the
// property order follows.
TEST(ValueConversion, NodeBecomesMapWithIdAndLabelsFirst) {
  Value n(node(5, {"A", "B"}, ValueMap{{"name", Value::string("x")}}));
  EXPECT_EQ(n.to_property_value().debug_string(),
            "Map({\"_id\": Integer(5), \"_labels\": List([String(\"A\"), String(\"B\")]), \"name\": String(\"x\")})");
  // A property that uses a reserved key replaces the value but keeps the slot: _id becomes 9
  // instead of 5 and is still the first entry, ahead of _labels.
  Value shadow(node(5, {"A"}, ValueMap{{"name", Value::string("x")}, {"_id", Value::integer(9)}}));
  EXPECT_EQ(shadow.to_property_value().debug_string(),
            "Map({\"_id\": Integer(9), \"_labels\": List([String(\"A\")]), \"name\": String(\"x\")})");
}

TEST(ValueConversion, RelationshipAndPath) {
  // Here the property _type takes over the reserved key, so the type "T" is lost and Integer(0)
  // appears in second place, between _id and _start.
  Value r(rel(3, "T", 1, 2, ValueMap{{"w", Value::floating(0.5)}, {"_type", Value::integer(0)}}));
  EXPECT_EQ(r.to_property_value().debug_string(),
            "Map({\"_id\": Integer(3), \"_type\": Integer(0), \"_start\": Integer(1), \"_end\": Integer(2), "
            "\"w\": Float(0.5)})");
  Value p(PathValue{{node(1, {}), node(2, {})}, {rel(3, "T", 1, 2)}});
  PropertyValue pm = p.to_property_value();
  // These two assertions end the test on failure, so entry_at is not reached with an index the map
  // does not have.
  ASSERT_EQ(pm.kind(), PropertyKind::Map);
  ASSERT_EQ(pm.as_map().size(), 2u);
  EXPECT_EQ(pm.as_map().entry_at(0).key, "_nodes");
  EXPECT_EQ(pm.as_map().entry_at(0).value.as_list().size(), 2u);
  EXPECT_EQ(pm.as_map().entry_at(1).key, "_relationships");
  EXPECT_EQ(pm.as_map().entry_at(1).value.as_list().size(), 1u);
}

TEST(ValueConversion, ExtendedBecomeText) {
  // A stored property made from an extended date is plain text. The year has no plus sign here,
  // unlike the "+12345" in the debug text of ordinary dates, while a minus sign is kept.
  EXPECT_EQ(Value(ExtendedDateValue{300000, 1, 2}).to_property_value().debug_string(), "String(\"300000-01-02\")");
  EXPECT_EQ(Value(ExtendedDateValue{-300000, 1, 2}).to_property_value().debug_string(), "String(\"-300000-01-02\")");
  // Trailing zeros of the fraction are dropped in this text: 600'000'000 ns becomes .6, not the
  // .600 that grouping by three digits would give.
  EXPECT_EQ(Value(ExtendedLocalDateTimeValue{{300000, 1, 2}, 3, 4, 5, 600'000'000}).to_property_value().as_string(),
            "300000-01-02T03:04:05.6");
}

TEST(ValueConversion, StoredExtendedBackToValue) {
  // A wide date holding an ordinary date comes back as the ordinary Date kind. Only the extended
  // form leads to the extended kind, as the next lines check.
  EXPECT_EQ(PropertyValue(WideDate(ymd(2024, 5, 1))).to_value().kind(), ValueKind::Date);
  Value e = PropertyValue(WideDate(ExtendedDate{300000, 1, 2})).to_value();
  ASSERT_EQ(e.kind(), ValueKind::ExtendedDate);
  EXPECT_EQ(e.as_extended_date(), (ExtendedDateValue{300000, 1, 2}));
  // The single time of day is taken apart into the fields of the runtime type, so 13:14:15 with 16
  // ns must arrive as 13, 14, 15, 16.
  Value l = PropertyValue(WideLocalDateTime(ExtendedLocalDateTime{{300000, 1, 2}, hms(13, 14, 15, 16)})).to_value();
  ASSERT_EQ(l.kind(), ValueKind::ExtendedLocalDateTime);
  EXPECT_EQ(l.as_extended_local_datetime(), (ExtendedLocalDateTimeValue{{300000, 1, 2}, 13, 14, 15, 16}));
  EXPECT_EQ(PropertyValue(WideLocalDateTime(CivilDateTime{ymd(1, 1, 1), hms(0, 0, 0)})).to_value().kind(),
            ValueKind::LocalDateTime);
}

TEST(ValueConversion, RoundTripKeepsScalarsAndOrder) {
  // Keys are deliberately not in alphabetical order, so a conversion that sorted them would fail
  // the text comparison.
  PropertyValue p = PropertyValue::map(PropertyMap{
      {"b", PropertyValue::boolean(true)},
      {"a", PropertyValue::list({PropertyValue::integer(1), PropertyValue::floating(2.5), PropertyValue::string("s")})},
      {"d", PropertyValue(DurationValue{1, 2, 3, 4})},
  });
  Value v = p.to_value();
  EXPECT_EQ(v.debug_string(),
            "Map({\"b\": Boolean(true), \"a\": List([Integer(1), Float(2.5), String(\"s\")]), \"d\": "
            "Duration(DurationValue { months: 1, days: 2, seconds: 3, nanos: 4 })})");
  // Equality after both conversions holds because every kind in this map has a counterpart in the
  // other family. An extended date would come back as a string.
  EXPECT_EQ(v.to_property_value(), p);
}

TEST(MakeNodeValue, ConvertsPropertiesInOrder) {
  std::vector<std::string> labels{"X", "Y"};
  // The wide date holds an ordinary date, so it must reach the node as the Date kind, and "z" must
  // stay ahead of "a".
  PropertyMap props{{"z", PropertyValue::integer(1)}, {"a", PropertyValue(WideDate(ymd(2020, 1, 1)))}};
  NodeValue n = make_node_value(9, labels, props);
  EXPECT_EQ(n.id, 9u);
  EXPECT_EQ(n.labels, labels);
  ASSERT_EQ(n.properties.size(), 2u);
  EXPECT_EQ(n.properties.entry_at(0).key, "z");
  EXPECT_EQ(n.properties.entry_at(1).value.kind(), ValueKind::Date);
}

TEST(ValueCopies, AreIndependent) {
  Value a = Value::list({Value::integer(1)});
  Value b = a;
  // Writing through b must not reach a, even if the copy shares storage with it: a keeps one
  // element while b grows to two.
  b.mutable_list().push_back(Value::integer(2));
  EXPECT_EQ(a.as_list().size(), 1u);
  EXPECT_EQ(b.as_list().size(), 2u);
  Value m = Value::map(ValueMap{{"k", Value::string("v")}});
  Value m2 = m;
  // Replaces an existing key with a value of another kind, so the copy has to separate both the
  // map and the entry from the original.
  m2.mutable_map().insert_or_assign("k", Value::integer(0));
  EXPECT_EQ(m.as_map().find("k")->as_string(), "v");
  EXPECT_EQ(m2.as_map().find("k")->as_int(), 0);
}

}  // namespace
}  // namespace vyn

namespace vyn {
namespace {

// Reading as the wrong kind yields the empty value of the requested type: 0, an empty list, or a
// node with id 0. Null behaves the same way.
TEST(ValueAccess, WrongKindReadsEmptyInsteadOfCrashing) {
  Value s = Value::string("x");
  EXPECT_EQ(s.as_int(), 0);
  EXPECT_TRUE(s.as_list().empty());
  EXPECT_EQ(s.as_node().id, 0u);
  Value i = Value::integer(3);
  // Mutable access on the wrong kind is destructive: the integer 3 is discarded, the value becomes
  // an empty list, and the push leaves a list with one element.
  i.mutable_list().push_back(Value::integer(1));
  EXPECT_EQ(i.debug_string(), "List([Integer(1)])");
  EXPECT_TRUE(PropertyValue().as_map().empty());
}

}  // namespace
}  // namespace vyn

namespace vyn {
namespace {

// One value of each way a kind is held: inline (plain bytes), a shared
// handle, and a boxed temporal payload.
std::vector<Value> one_of_each_holding() {
  // Twelve values, which makes 144 pairs in the test below. Both pair tests draw from this list,
  // so a kind held in a new way should be added here to be covered.
  return {
      Value(),
      Value::integer(-7),
      Value::floating(2.5),
      Value(DateValue{ymd(2024, 2, 29)}),
      Value(TimeValue{hms(23, 59, 59, 999'999'999), FixedOffset{-3600}}),
      Value(LocalDateTimeValue{CivilDateTime{ymd(-5, 1, 2), hms(1, 2, 3, 4)}}),
      Value::string("text"),
      Value::list({Value::integer(1), Value::string("two")}),
      Value(node(3, {"A"}, ValueMap{{"k", Value::integer(1)}})),
      Value(DateTimeValue{*OffsetDateTime::from_local(CivilDateTime{ymd(2024, 5, 1), hms(10, 30, 0)},
                                                      FixedOffset{3600}),
                          SharedString("Europe/Paris")}),
      Value(DurationValue{14, 3, -90, 5}),
      Value(ExtendedDateValue{-300000, 12, 31}),
  };
}

// Every pair: copies and moves in all four forms leave the target equal to
// the source and a copied source unchanged.
TEST(ValueCopies, EveryPairOfHoldings) {
  const auto values = one_of_each_holding();
  for (const Value& from : values) {
    // Taken before anything is copied, so later comparisons also reveal damage to the source.
    const std::string text = from.debug_string();
    SCOPED_TRACE(text);
    Value copied(from);
    EXPECT_EQ(copied.debug_string(), text);
    // Moves from the copy because from is const, and std::move on a const value would select the
    // copy constructor.
    Value moved(std::move(copied));
    EXPECT_EQ(moved.debug_string(), text);
    for (const Value& to : values) {
      SCOPED_TRACE(to.debug_string());
      // Starts from a fresh holding in each round, since the assignment has to release whatever
      // the target held and then take on the new kind.
      Value target = to;
      target = from;
      EXPECT_EQ(target.debug_string(), text);
      // Matters most when both loops are at the same element: target and from may then share one
      // payload, and releasing the old one must leave from intact.
      EXPECT_EQ(from.debug_string(), text);
      Value source = from;
      Value target2 = to;
      target2 = std::move(source);
      EXPECT_EQ(target2.debug_string(), text);
      target2 = target2;  // self-assignment keeps the value
      EXPECT_EQ(target2.debug_string(), text);
    }
  }
}

// Assigning a part of a value to the value itself must not read the part
// after the whole has been let go.
TEST(ValueCopies, AssignFromOwnPayload) {
  Value v = Value::list({Value::list({Value::string("inner")}), Value::integer(1)});
  // The right side is a reference into the list that v itself owns, so the element must be secured
  // before the list is released.
  v = v.as_list()[0];
  EXPECT_EQ(v.debug_string(), "List([String(\"inner\")])");
  // The same hazard with a move: the source lives inside the payload that the assignment replaces.
  v = std::move(v.mutable_list()[0]);
  EXPECT_EQ(v.debug_string(), "String(\"inner\")");
  Value m = Value::map(ValueMap{{"k", Value(DurationValue{1, 0, 0, 0})}});
  m = *m.as_map().find("k");
  EXPECT_EQ(m.debug_string(), "Duration(DurationValue { months: 1, days: 0, seconds: 0, nanos: 0 })");
}

TEST(PropertyValueCopies, EveryPairOfHoldings) {
  std::vector<PropertyValue> values;
  for (const Value& v : one_of_each_holding()) {
    // Nodes are left out, since converting one yields a map. The extended date in the list arrives
    // here as a string.
    if (!v.is_node()) values.push_back(v.to_property_value());
  }
  // Added by hand, because conversion from a runtime value does not produce a stored extended
  // date.
  values.push_back(PropertyValue(WideDate(ExtendedDate{300000, 1, 2})));
  for (const PropertyValue& from : values) {
    const std::string text = from.debug_string();
    SCOPED_TRACE(text);
    for (const PropertyValue& to : values) {
      PropertyValue target = to;
      target = from;
      EXPECT_EQ(target, from);
      EXPECT_EQ(target.debug_string(), text);
      PropertyValue source = from;
      PropertyValue target2 = to;
      target2 = std::move(source);
      EXPECT_EQ(target2.debug_string(), text);
    }
    // Back to the runtime family and again to the stored one: same text
    // (an extended date comes back as its text).
    if (from.kind() != PropertyKind::ExtendedDate) {
      EXPECT_EQ(from.to_value().to_property_value().debug_string(), text);
    }
  }
}

}  // namespace
}  // namespace vyn
