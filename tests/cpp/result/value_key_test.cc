// same_debug_key / debug_key_hash must agree exactly with comparing debug texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vyn/result/value.h"

namespace vyn {
namespace {

std::vector<Value> sample_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto date = [](int d) { return DateValue{*CalendarDate::from_ymd(2024, 1, static_cast<unsigned>(d))}; };
  auto tod = [](unsigned s, unsigned ns) { return *TimeOfDay::from_seconds_nanos(s, ns); };
  auto dt = [&](unsigned h, std::int32_t off, const char* zone) {
    CivilDateTime local{*CalendarDate::from_ymd(2024, 5, 1), *TimeOfDay::from_hms_nano(h, 0, 0, 0)};
    DateTimeValue v{*OffsetDateTime::from_local(local, *FixedOffset::east(off)), std::nullopt};
    if (zone) v.timezone_name = SharedString(zone);
    return Value(v);
  };
  NodeValue n1{1, {"A"}, ValueMap{{"x", Value::integer(1)}}};
  NodeValue n1b{1, {"A"}, ValueMap{{"x", Value::floating(1)}}};
  NodeValue n1c{1, {"B"}, ValueMap{{"x", Value::integer(1)}}};
  RelationshipValue r1{5, "T", 1, 2, {}};
  RelationshipValue r1b{5, "U", 1, 2, {}};
  return {
      Value(), Value::boolean(true), Value::boolean(false), Value::integer(1), Value::integer(0),
      Value::floating(1.0), Value::floating(0.0), Value::floating(-0.0), Value::floating(nan),
      Value::floating(-nan), Value::floating(1e16), Value::string(""), Value::string("1"), Value::string("a"),
      Value::string("a"), Value::list({}), Value::list({Value::integer(1)}), Value::list({Value::floating(1)}),
      Value::list({Value::list({})}), Value::list({Value(), Value()}), Value::map({}),
      Value::map(ValueMap{{"a", Value::integer(1)}, {"b", Value::integer(2)}}),
      Value::map(ValueMap{{"b", Value::integer(2)}, {"a", Value::integer(1)}}),
      Value::map(ValueMap{{"a", Value::integer(1)}, {"b", Value::integer(2)}}), Value::map(ValueMap{{"a", Value()}}),
      Value(n1), Value(n1b), Value(n1c), Value(NodeValue(n1)), Value(r1), Value(r1b),
      Value(PathValue{{n1}, {}}), Value(PathValue{{n1b}, {}}), Value(PathValue{{n1, n1}, {r1}}),
      Value(date(1)), Value(date(2)), Value(ExtendedDateValue{2024, 1, 1}),
      Value(TimeValue{tod(3600, 0), *FixedOffset::east(3600)}), Value(TimeValue{tod(0, 0), *FixedOffset::east(0)}),
      Value(LocalTimeValue{tod(86399, 1'500'000'000)}), Value(LocalTimeValue{tod(86399, 500'000'000)}),
      dt(10, 3600, nullptr), dt(9, 0, nullptr), dt(10, 3600, "Europe/Berlin"), dt(10, 3600, nullptr),
      Value(LocalDateTimeValue{}), Value(DurationValue{0, 0, 1, 0}), Value(DurationValue{0, 0, 0, 1'000'000'000}),
      Value(ExtendedLocalDateTimeValue{{300000, 1, 1}, 1, 2, 3, 4}),
  };
}

TEST(DebugKey, AgreesWithDebugTexts) {
  auto values = sample_values();
  for (const auto& a : values) {
    for (const auto& b : values) {
      bool same_text = a.debug_string() == b.debug_string();
      ASSERT_EQ(same_debug_key(a, b), same_text) << a.debug_string() << " vs " << b.debug_string();
      if (same_text) {
        ASSERT_EQ(debug_key_hash(a), debug_key_hash(b)) << a.debug_string();
      }
    }
  }
}

TEST(DebugKey, PropertyValuesAgreeWithDebugTexts) {
  std::vector<PropertyValue> values;
  for (const auto& v : sample_values()) values.push_back(v.to_property_value());
  values.push_back(PropertyValue(WideDate(*CalendarDate::from_ymd(2024, 1, 1))));
  values.push_back(PropertyValue(WideDate(ExtendedDate{2024, 1, 1})));
  values.push_back(PropertyValue(WideDate(ExtendedDate{300000, 1, 1})));
  for (const auto& a : values) {
    for (const auto& b : values) {
      bool same_text = a.debug_string() == b.debug_string();
      ASSERT_EQ(same_debug_key(a, b), same_text) << a.debug_string() << " vs " << b.debug_string();
      if (same_text) {
        ASSERT_EQ(debug_key_hash(a), debug_key_hash(b)) << a.debug_string();
      }
    }
  }
}

TEST(DebugKey, DistinctValuesMostlyHashApart) {
  std::vector<std::size_t> hashes;
  for (int i = 0; i < 1000; ++i) hashes.push_back(debug_key_hash(Value::list({Value::integer(i), Value::string("x")})));
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

}  // namespace
}  // namespace vyn
