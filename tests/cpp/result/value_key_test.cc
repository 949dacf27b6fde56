// same_debug_key / debug_key_hash must agree exactly with comparing debug texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vyn/result/value.h"
#include "vyn/result/value_key.h"

namespace vyn {
namespace {

// Near pairs that expose a key which drops a detail: one instant at two offsets, one second given
// as seconds and as nanoseconds, maps with their entries in either order, nodes that differ in one
// label or one property's type. Some values occur twice, built separately, so equal texts also
// come from distinct objects.
std::vector<Value> sample_values() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto date = [](int d) { return DateValue{*CalendarDate::from_ymd(2024, 1, static_cast<unsigned>(d))}; };
  auto tod = [](unsigned s, unsigned ns) { return *TimeOfDay::from_seconds_nanos(s, ns); };
  // The hour is local and off counts seconds east of UTC, so dt(10, 3600, nullptr) and dt(9, 0,
  // nullptr) are both 09:00 UTC. A null zone leaves timezone_name unset.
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
      // The texts are the reference. Each value also meets itself, so a NaN must match itself here
      // although it is unequal to itself as a number.
      bool same_text = a.debug_string() == b.debug_string();
      ASSERT_EQ(same_debug_key(a, b), same_text) << a.debug_string() << " vs " << b.debug_string();
      if (same_text) {
        // Hashes are compared only when the texts are equal, since different texts may collide.
        ASSERT_EQ(debug_key_hash(a), debug_key_hash(b)) << a.debug_string();
      }
    }
  }
}

TEST(DebugKey, PropertyValuesAgreeWithDebugTexts) {
  std::vector<PropertyValue> values;
  for (const auto& v : sample_values()) values.push_back(v.to_property_value());
  // The first two name the same day, once as a calendar date and once as an extended date. No
  // answer is written down for them: whatever the texts say, the keys must say too.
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
  // unique drops only neighbouring duplicates, hence the sort before it. It returns end() only if
  // all 1000 hashes differ, so a single collision fails the test.
  EXPECT_EQ(std::unique(hashes.begin(), hashes.end()), hashes.end());
}

// ---- a generated corpus ------------------------------------------------------

// Values drawn from small pools, so that equal texts come up often: the same
// scalars, lists and maps built again from separate payloads, maps with the
// same entries in other orders, floats whose bits differ (NaN payloads,
// -0.0), strings that print escapes or look like other texts.
class Corpus {
 public:
  // The seed fixes the whole sequence of draws, so two Corpus objects with one seed build the same
  // structure when asked for the same thing.
  explicit Corpus(std::uint64_t seed) : rng_(seed) {}

  Value any(int depth) {
    // The cases that nest are 6 and up, so a depth of zero or less leaves only the six leaf cases
    // and the recursion ends. Each nesting case passes on one level less.
    switch (pick(depth > 0 ? 10 : 6)) {
      case 0: return scalar();
      case 1: return Value::floating(pick_of(floats()));
      case 2: return Value::string(pick_of(strings()));
      case 3:
      case 4: return temporal();
      case 5: return Value::integer(pick_of(std::vector<std::int64_t>{0, 1, -1, 5, kMin, kMax}));
      case 6: {
        ValueList items;
        for (std::size_t n = pick(4); n > 0; --n) items.push_back(any(depth - 1));
        return Value::list(std::move(items));
      }
      case 7: return Value::map(map(depth - 1));
      case 8: return Value(node(depth - 1));
      default: return graph(depth - 1);
    }
  }

  // Stored values: converted runtime values and the stored extended dates.
  PropertyValue stored(int depth) {
    // One draw in five makes a list of up to two items. Depth does not stop this nesting, chance
    // does: a list holds one item on average, and one item in five is again a list.
    if (pick(5) == 0) {
      PropertyList items;
      for (std::size_t n = pick(3); n > 0; --n) items.push_back(stored(depth - 1));
      return PropertyValue::list(std::move(items));
    }
    switch (pick(8)) {
      case 0: return PropertyValue(WideDate(*CalendarDate::from_ymd(2024, 1, 1)));
      case 1: return PropertyValue(WideDate(ExtendedDate{2024, 1, 1}));
      case 2: return PropertyValue(WideDate(ExtendedDate{300000, 1, 1}));
      case 3: return PropertyValue(WideLocalDateTime(CivilDateTime{*CalendarDate::from_ymd(2024, 1, 1), tod(60, 0)}));
      case 4: return PropertyValue(WideLocalDateTime(ExtendedLocalDateTime{{2024, 1, 1}, tod(60, 0)}));
      default: return any(depth).to_property_value();
    }
  }

 private:
  static constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

  // The distribution includes both bounds, hence n - 1. n must be at least 1, because 0 - 1 would
  // wrap to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  template <class T>
  T pick_of(const std::vector<T>& pool) {
    return pool[pick(pool.size())];
  }

  // The pool holds neighbouring doubles (1e23 and the one just below it, 0.1 + 0.2 and 0.3), the
  // extremes of the range, and NaNs of different sign and payload, which are made from their bits.
  static std::vector<double> floats() {
    auto bits = [](std::uint64_t b) { return std::bit_cast<double>(b); };
    return {0.0, -0.0, 1.0, 5.0, -1.0, 0.1 + 0.2, 0.3, 1e15, 1e16, 1e-4, 1e-5, 1e23, std::nextafter(1e23, 0.0),
            std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
            -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            bits(0x7ff8000000000000ull), bits(0xfff8000000000000ull), bits(0x7ff0000000000001ull),
            bits(0x7ff8dead0000beefull)};
  }
  static std::vector<std::string> strings() {
    using namespace std::string_literals;
    // The s suffix on the NUL entry matters: without it the literal would convert as a C string,
    // end at the NUL and come out empty. Control characters stand beside strings that spell out
    // their escapes, and some entries are invalid UTF-8.
    return {"", "a", "A", "\"", "\\", "\\\"", "\"\\", "\n", "\\n", "\t", "\0"s, "\\0", "\x01", "\\u{1}", "\x7f",
            "\xc3\xa9", "e\xcc\x81", "\xc2\xa0", "\xe2\x80\x8f", "\xff", "\xc3", "\xf0\x9f\x98\x80",
            "a\", \"b", "String(\"x\")", "Integer(1)", "1", "Null", "Europe/Berlin"};
  }
  static TimeOfDay tod(unsigned s, unsigned ns) { return *TimeOfDay::from_seconds_nanos(s, ns); }

  Value scalar() {
    switch (pick(3)) {
      case 0: return Value();
      case 1: return Value::boolean(true);
      default: return Value::boolean(false);
    }
  }

  Value temporal() {
    const std::vector<CalendarDate> dates = {*CalendarDate::from_ymd(2024, 1, 1), *CalendarDate::from_ymd(0, 1, 1),
                                             *CalendarDate::from_ymd(-1, 12, 31),
                                             *CalendarDate::from_ymd(10000, 1, 1)};
    // The small fractions are one milli-, micro- and nanosecond. The last two share 23:59:59, one
    // with a fraction of more than a full second and the other with half a second.
    const std::vector<TimeOfDay> times = {tod(0, 0),       tod(3600, 0),          tod(3600, 1'000'000),
                                          tod(3600, 1000), tod(3600, 1),          tod(86399, 1'500'000'000),
                                          tod(86399, 500'000'000)};
    const std::vector<std::int32_t> offsets = {0, 3600, -3600, 3661};
    switch (pick(8)) {
      case 0: return Value(DateValue{pick_of(dates)});
      case 1: return Value(TimeValue{pick_of(times), *FixedOffset::east(pick_of(offsets))});
      case 2: return Value(LocalTimeValue{pick_of(times)});
      case 3: {
        // 10:00+01:00 and 09:00Z are one instant with other texts.
        const std::int32_t off = pick_of(std::vector<std::int32_t>{0, 3600});
        CivilDateTime local{dates[0], tod(off == 0 ? 9 * 3600 : 10 * 3600, 0)};
        DateTimeValue v{*OffsetDateTime::from_local(local, *FixedOffset::east(off)), std::nullopt};
        if (std::size_t z = pick(3); z > 0) v.timezone_name = SharedString(z == 1 ? "Europe/Berlin" : "");
        return Value(v);
      }
      case 4: return Value(LocalDateTimeValue{CivilDateTime{pick_of(dates), pick_of(times)}});
      case 5: {
        const std::vector<DurationValue> durations = {
            {0, 0, 1, 0}, {0, 0, 0, 1'000'000'000}, {1, 0, 0, 0}, {0, 30, 0, 0}, {0, 0, 0, 0}, {-1, 0, 0, 0}};
        return Value(pick_of(durations));
      }
      case 6: return Value(ExtendedDateValue{pick_of(std::vector<std::int64_t>{2024, 300000, -300000}), 1, 1});
      default: return Value(ExtendedLocalDateTimeValue{{300000, 1, 1}, 1, 2, 3, pick(2) ? 0u : 4u});
    }
  }

  ValueMap map(int depth) {
    std::vector<std::string> keys = {"a", "b", "a\"", "", "\\"};
    std::shuffle(keys.begin(), keys.end(), rng_);
    ValueMap m;
    // n runs from at most 3 down to 1 over distinct shuffled keys, so the map gets exactly the
    // drawn number of entries, in varying order. At depth 0 each value is the integer 1, which
    // makes equal maps more likely.
    for (std::size_t n = pick(4); n > 0; --n) m.insert_or_assign(keys[n], depth > 0 ? any(depth) : Value::integer(1));
    return m;
  }

  NodeValue node(int depth) {
    const std::vector<std::vector<std::string>> labels = {{}, {"A"}, {"A", "B"}, {"B", "A"}};
    // Braced initialisation evaluates from left to right, so the draws happen in a fixed order and
    // a seed gives the same node each time.
    return NodeValue{1 + pick(2), pick_of(labels), map(depth)};
  }

  RelationshipValue relationship(int depth) {
    return RelationshipValue{1 + pick(2), pick(2) ? "T" : "U", 1, 1 + pick(2), map(depth)};
  }

  Value graph(int depth) {
    if (pick(2) == 0) return Value(relationship(depth));
    PathValue p{{node(depth)}, {}};
    // Half of the paths are a single node. The others gain one relationship and a second node, so
    // there is one node more than there are relationships.
    if (pick(2) == 0) {
      p.relationships.push_back(relationship(depth));
      p.nodes.push_back(node(depth));
    }
    return Value(std::move(p));
  }

  // Every draw advances this one generator, so adding or moving a pick changes what a seed builds
  // from there on.
  std::mt19937_64 rng_;
};

// Every value from its own seed, then the first ones once more from the same
// seeds: equal structures over separate payloads.
template <class V, class Make>
std::vector<V> generated(Make make) {
  std::vector<V> out;
  for (std::uint64_t seed = 0; seed < 700; ++seed) out.push_back(make(seed));
  // Repeats the first 150 seeds, for 850 values in all, so that at least 150 pairs match across
  // separate payloads.
  for (std::uint64_t seed = 0; seed < 150; ++seed) out.push_back(make(seed));
  return out;
}

// Texts and hashes are computed once per value, because the loops visit 850 * 850 = 722,500 pairs.
// The ASSERT macros return from the function they stand in, which therefore has to return void.
template <class V>
void expect_keys_agree_with_texts(const std::vector<V>& values) {
  std::vector<std::string> texts;
  std::vector<std::size_t> hashes;
  for (const V& v : values) {
    texts.push_back(v.debug_string());
    hashes.push_back(debug_key_hash(v));
  }
  std::size_t equal_pairs = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < values.size(); ++j) {
      const bool same_text = texts[i] == texts[j];
      // Counts ordered pairs, so one match adds two. The repeated seeds alone give 300, and the
      // bound below asks for more, so matches between different seeds are needed as well.
      equal_pairs += same_text && i != j;
      ASSERT_EQ(same_debug_key(values[i], values[j]), same_text) << texts[i] << "\nvs\n" << texts[j];
      if (same_text) {
        ASSERT_EQ(hashes[i], hashes[j]) << texts[i];
      }
    }
  }
  // The corpus is only a test if it makes equal texts from unequal payloads.
  EXPECT_GT(equal_pairs, 300u);
}

TEST(DebugKey, GeneratedValuesAgreeWithDebugTexts) {
  expect_keys_agree_with_texts(generated<Value>([](std::uint64_t seed) { return Corpus(seed).any(3); }));
}

TEST(DebugKey, GeneratedStoredValuesAgreeWithDebugTexts) {
  expect_keys_agree_with_texts(generated<PropertyValue>([](std::uint64_t seed) { return Corpus(seed).stored(3); }));
}

// The cases where texts and intuition part ways, each spelled out.
struct OddCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  Value a, b;
  bool same;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

class DebugKeyOddCases : public ::testing::TestWithParam<OddCase> {};

TEST_P(DebugKeyOddCases, KeyFollowsText) {
  const OddCase& c = GetParam();
  // Checks the table against the texts first and stops on a mismatch, so a later failure points at
  // the key and not at the expectation.
  ASSERT_EQ(c.a.debug_string() == c.b.debug_string(), c.same) << c.a.debug_string() << " / " << c.b.debug_string();
  EXPECT_EQ(same_debug_key(c.a, c.b), c.same);
  if (c.same) {
    EXPECT_EQ(debug_key_hash(c.a), debug_key_hash(c.b));
  }
  // The same flag speaks only of the runtime values. Conversion need not keep every difference, so
  // the stored pair is judged by its own texts.
  EXPECT_EQ(same_debug_key(c.a.to_property_value(), c.b.to_property_value()),
            c.a.to_property_value().debug_string() == c.b.to_property_value().debug_string());
}

Value F(double d) { return Value::floating(d); }
Value S(std::string s) { return Value::string(std::move(s)); }
Value F_bits(std::uint64_t b) { return F(std::bit_cast<double>(b)); }
DateTimeValue instant(unsigned hour, std::int32_t offset) {
  CivilDateTime local{*CalendarDate::from_ymd(2024, 5, 1), *TimeOfDay::from_hms_nano(hour, 0, 0, 0)};
  return DateTimeValue{*OffsetDateTime::from_local(local, *FixedOffset::east(offset)), std::nullopt};
}
// The offset stays at 3600 whatever the zone, so the result differs from instant(10, 3600) only in
// its zone name.
DateTimeValue zoned(const char* zone) {
  DateTimeValue v = instant(10, 3600);
  v.timezone_name = SharedString(zone);
  return v;
}

// NaNs must share a key whatever their bits, and 0.1 + 0.2 is the very same double as
// 0.30000000000000004. The rows marked false catch a key that is too loose: 0.0 and -0.0 are equal
// as numbers, and the string holding quotes and a comma would look like two list items if it were
// not escaped. The closing lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, DebugKeyOddCases,
    ::testing::Values(
        OddCase{"nan_payloads", F_bits(0x7ff8000000000000ull), F_bits(0xfff8dead0000beefull), true},
        OddCase{"signalling_nan", F_bits(0x7ff0000000000001ull), F(std::nan("")), true},
        OddCase{"zero_signs", F(0.0), F(-0.0), false},
        OddCase{"integer_and_float", Value::integer(5), F(5.0), false},
        OddCase{"adjacent_floats", F(1e23), F(std::nextafter(1e23, 0.0)), false},
        OddCase{"sum_and_literal", F(0.1 + 0.2), F(0.30000000000000004), true},
        OddCase{"escape_text_and_control", S("\\u{1}"), S("\x01"), false},
        OddCase{"quote_inside_string_and_two_strings", Value::list({S("a\", \"b")}),
                Value::list({S("a"), S("b")}), false},
        OddCase{"composed_and_combining", S("\xc3\xa9"), S("e\xcc\x81"), false},
        OddCase{"invalid_bytes", S("\xff"), S("\xfe"), false},
        OddCase{"map_order", Value::map(ValueMap{{"a", Value::integer(1)}, {"b", Value()}}),
                Value::map(ValueMap{{"b", Value()}, {"a", Value::integer(1)}}), false},
        OddCase{"one_instant_two_offsets", Value(instant(10, 3600)), Value(instant(9, 0)), false},
        OddCase{"empty_zone_and_none", Value(zoned("")), Value(instant(10, 3600)), false},
        OddCase{"date_and_extended_date", Value(DateValue{*CalendarDate::from_ymd(2024, 1, 1)}),
                Value(ExtendedDateValue{2024, 1, 1}), false},
        OddCase{"node_labels_order", Value(NodeValue{1, {"A", "B"}, {}}), Value(NodeValue{1, {"B", "A"}, {}}), false},
        OddCase{"node_same_id_other_properties", Value(NodeValue{1, {}, ValueMap{{"x", Value::integer(1)}}}),
                Value(NodeValue{1, {}, ValueMap{{"x", F(1.0)}}}), false}),
    [](const ::testing::TestParamInfo<OddCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyn
