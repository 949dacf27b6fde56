/*
 * Pins down how values compare and how sorting behaves on top of that. Small builders make the
 * values, and tables of pairs go through total_cmp, partial_cmp, values_equal_simple and
 * operator==, which can answer differently for the same pair. The wrappers total and partial turn
 * the orderings into ints, so one table type serves both. The later tests cover stable_sort_by and
 * check that stable_sorted_positions followed by apply_permutation gives the same result as
 * sorting directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "vyn/result/sort.h"
#include "vyn/result/value.h"

namespace vyn {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Value I(std::int64_t i) { return Value::integer(i); }
Value F(double f) { return Value::floating(f); }
Value S(const char* s) { return Value::string(s); }
Value L(ValueList l) { return Value::list(std::move(l)); }
Value M(ValueMap m) { return Value::map(std::move(m)); }
Value Node(std::uint64_t id) { return Value(NodeValue{id, {}, {}}); }
Value Rel(std::uint64_t id) { return Value(RelationshipValue{id, "T", 1, 2, {}}); }
Value Path(std::vector<std::uint64_t> nodes, std::vector<std::uint64_t> rels) {
  PathValue p;
  for (auto n : nodes) p.nodes.push_back(NodeValue{n, {}, {}});
  for (auto r : rels) p.relationships.push_back(RelationshipValue{r, "T", 0, 0, {}});
  return Value(std::move(p));
}
Value Date(std::int64_t y, unsigned m, unsigned d) { return Value(DateValue{*CalendarDate::from_ymd(y, m, d)}); }
// The offset is in seconds east of UTC, so Time(10, 0, 3600) stands for 09:00 UTC.
Value Time(unsigned h, unsigned m, std::int32_t offset) {
  return Value(TimeValue{*TimeOfDay::from_hms_nano(h, m, 0, 0), *FixedOffset::east(offset)});
}
Value LocalTime(unsigned h) { return Value(LocalTimeValue{*TimeOfDay::from_hms_nano(h, 0, 0, 0)}); }
Value DateTime(unsigned h, std::int32_t offset, const char* zone = nullptr) {
  CivilDateTime local{*CalendarDate::from_ymd(2024, 5, 1), *TimeOfDay::from_hms_nano(h, 0, 0, 0)};
  DateTimeValue v{*OffsetDateTime::from_local(local, *FixedOffset::east(offset)), std::nullopt};
  if (zone) v.timezone_name = SharedString(zone);
  return Value(v);
}
Value LocalDateTime(unsigned h) {
  return Value(
      LocalDateTimeValue{CivilDateTime{*CalendarDate::from_ymd(2024, 5, 1), *TimeOfDay::from_hms_nano(h, 0, 0, 0)}});
}
Value Dur(std::int64_t months, std::int64_t days, std::int64_t secs, std::int32_t nanos) {
  return Value(DurationValue{months, days, secs, nanos});
}
Value ExtDate(std::int64_t y) { return Value(ExtendedDateValue{y, 1, 1}); }
Value ExtLdt(std::int64_t y, std::uint8_t h) { return Value(ExtendedLocalDateTimeValue{{y, 1, 1}, h, 0, 0, 0}); }

constexpr int kLess = -1, kEq = 0, kGreater = 1, kUnordered = 2;

int total(const Value& a, const Value& b) {
  auto c = total_cmp(a, b);
  return c < 0 ? kLess : c > 0 ? kGreater : kEq;
}
int partial(const Value& a, const Value& b) {
  auto c = partial_cmp(a, b);
  // Has to come first: an unordered result is neither below nor above zero and would otherwise
  // fall through to kEq.
  if (c == std::partial_ordering::unordered) return kUnordered;
  return c < 0 ? kLess : c > 0 ? kGreater : kEq;
}

struct PairCase {
  Value a, b;
  int expected;
};

// Maps sort first and null last. Integers and floats share the numeric rank, in which NaN stands
// above the numbers, so I(0) precedes F(kNaN). Each pair is tried both ways round, so swapping the
// arguments must flip the sign.
TEST(ValueTotalCmp, RanksInAscendingOrder) {
  // One value of each rank, ascending.
  const std::vector<Value> ranked = {
      M({}),       Node(1),     Rel(1),          L({}),        Path({1}, {}),  S(""),
      Value::boolean(false), I(0), F(kNaN),     Date(2024, 1, 1), LocalTime(1), LocalDateTime(1),
      Dur(0, 0, 0, 0), Value(),
  };
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    for (std::size_t j = 0; j < ranked.size(); ++j) {
      int expected = i < j ? kLess : i > j ? kGreater : kEq;
      EXPECT_EQ(total(ranked[i], ranked[j]), expected) << ranked[i].debug_string() << " vs " << ranked[j].debug_string();
    }
  }
}

TEST(ValueTotalCmp, WithinRank) {
  // The first difference decides: the map {a: 2} is above {a: 1, z: 0} although it is shorter, and
  // entries are taken in key order, not insertion order. Paths with the same nodes tie even if
  // their relationship ids differ. Durations compare field by field, not by length: one day is
  // above 1,000,000 seconds, which is more than eleven days. A calendar date ties with an extended
  // one.
  const PairCase cases[] = {
      {I(2), F(2.0), kEq},
      {F(2.0), I(2), kEq},
      {I(2), F(2.5), kLess},
      {F(-0.0), F(0.0), kEq},
      {F(kNaN), F(-kNaN), kEq},
      {F(std::numeric_limits<double>::infinity()), F(kNaN), kLess},
      {I(std::numeric_limits<std::int64_t>::max()), I(std::numeric_limits<std::int64_t>::max() - 1), kGreater},
      {Value::boolean(false), Value::boolean(true), kLess},
      {S("ab"), S("abc"), kLess},
      {S("b"), S("abc"), kGreater},
      {S("\xc3\xa9"), S("z"), kGreater},  // bytewise: 0xc3 > 'z'
      {L({I(1), I(2)}), L({I(1), I(3)}), kLess},
      {L({I(1)}), L({I(1), Value()}), kLess},
      {L({I(1), F(2.0)}), L({F(1.0), I(2)}), kEq},
      {M({{"b", I(1)}, {"a", I(2)}}), M({{"a", I(2)}, {"b", I(1)}}), kEq},
      {M({{"a", I(1)}}), M({{"a", I(1)}, {"b", I(0)}}), kLess},
      {M({{"a", I(2)}}), M({{"a", I(1)}, {"z", I(0)}}), kGreater},
      {M({{"b", I(0)}}), M({{"a", I(9)}}), kGreater},
      {Node(3), Node(10), kLess},
      {Rel(10), Rel(3), kGreater},
      {Path({1, 2}, {5}), Path({1, 2}, {6}), kEq},
      {Path({1, 2}, {5}), Path({1}, {}), kGreater},
      {Path({1, 3}, {5}), Path({1, 2}, {5}), kGreater},
      {Date(2024, 1, 1), Date(2023, 12, 31), kGreater},
      {Date(2024, 1, 1), ExtDate(300000), kEq},
      {ExtDate(-300000), ExtDate(300000), kLess},
      {Time(10, 0, 3600), Time(9, 0, 0), kEq},
      {Time(10, 0, 0), Time(10, 0, 3600), kGreater},
      {Time(1, 0, 0), LocalTime(5), kEq},
      {LocalTime(5), LocalTime(6), kLess},
      {DateTime(10, 3600), DateTime(9, 0, "UTC"), kEq},
      {DateTime(10, 0), DateTime(9, 0), kGreater},
      {DateTime(10, 0), LocalDateTime(1), kEq},
      {LocalDateTime(1), ExtLdt(300000, 1), kEq},
      {ExtLdt(300000, 1), ExtLdt(300000, 2), kLess},
      {Dur(1, 0, 0, 0), Dur(0, 40, 0, 0), kGreater},
      {Dur(0, 1, 0, 0), Dur(0, 0, 1000000, 0), kGreater},
      {Dur(0, 0, 1, 0), Dur(0, 0, 0, 999'999'999), kGreater},
      {Dur(0, 0, std::numeric_limits<std::int64_t>::max(), 0), Dur(0, 0, std::numeric_limits<std::int64_t>::min(), 0),
       kGreater},
      {Value(), Value(), kEq},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(total(c.a, c.b), c.expected) << c.a.debug_string() << " vs " << c.b.debug_string();
  }
}

TEST(ValuePartialCmp, Table) {
  // Lists stop at the first pair that is not equal: [0, null] is below [1, 2] because 0 < 1
  // settles it, while [1, null] against [1, 2] reaches the null and is unordered. Maps, nodes,
  // relationships and paths are unordered even against an equal copy, and so is a calendar date
  // against an extended one, a pair that ties in total_cmp.
  const PairCase cases[] = {
      {Value(), Value(), kEq},
      {Value(), I(1), kUnordered},
      {I(1), Value(), kUnordered},
      {I(1), I(2), kLess},
      {I(2), F(2.0), kEq},
      {F(-0.0), I(0), kEq},
      {F(kNaN), F(kNaN), kUnordered},
      {F(kNaN), I(1), kUnordered},
      {Value::boolean(true), Value::boolean(false), kGreater},
      {Value::boolean(true), I(1), kUnordered},
      {S("a"), S("b"), kLess},
      {S("a"), I(1), kUnordered},
      {L({I(1), I(2)}), L({I(1), I(2)}), kEq},
      {L({I(1), Value()}), L({I(1), Value()}), kEq},
      {L({I(1), Value()}), L({I(1), I(2)}), kUnordered},
      {L({I(1), I(2)}), L({I(1)}), kGreater},
      {L({I(0), Value()}), L({I(1), I(2)}), kLess},
      {M({{"a", I(1)}}), M({{"a", I(1)}}), kUnordered},
      {Node(1), Node(1), kUnordered},
      {Rel(1), Rel(1), kUnordered},
      {Path({1}, {}), Path({1}, {}), kUnordered},
      {Date(2024, 1, 1), Date(2024, 1, 2), kLess},
      {Date(2024, 1, 1), ExtDate(2024), kUnordered},
      {Time(10, 0, 3600), Time(9, 0, 0), kEq},
      {Time(10, 0, 0), LocalTime(10), kUnordered},
      {DateTime(10, 3600), DateTime(9, 0), kEq},
      {LocalDateTime(1), ExtLdt(2024, 1), kUnordered},
      {Dur(0, 0, 1, 0), Dur(0, 0, 2, 0), kLess},
      {ExtDate(300000), ExtDate(300001), kLess},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(partial(c.a, c.b), c.expected) << c.a.debug_string() << " vs " << c.b.debug_string();
  }
}

TEST(ValuesEqualSimple, Table) {
  struct Case {
    Value a, b;
    bool expected;
  };
  // Floats may differ slightly: 0.1 + 0.2 and 0.3 are about 5.6e-17 apart and count as equal,
  // while 1 and 1.0000000000000002 are about 2.2e-16 apart and do not. Maps, dates and nodes give
  // false even for identical contents, so false does not prove that two values differ.
  const Case cases[] = {
      {Value(), Value(), true},
      {Value(), I(0), false},
      {Value::boolean(true), Value::boolean(true), true},
      {I(3), I(3), true},
      {I(1), F(1.0000000000000002), false},
      {F(0.1 + 0.2), F(0.3), true},
      {F(kNaN), F(kNaN), false},
      {I(1), F(1.0), true},
      {S("x"), S("x"), true},
      {S("x"), S("y"), false},
      {L({I(1), F(2.0)}), L({F(1.0), I(2)}), true},
      {L({I(1)}), L({I(1), I(1)}), false},
      {M({{"a", I(1)}}), M({{"a", I(1)}}), false},
      {Date(2024, 1, 1), Date(2024, 1, 1), false},
      {Node(1), Node(1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values_equal_simple(c.a, c.b), c.expected) << c.a.debug_string() << " vs " << c.b.debug_string();
  }
}

TEST(ValueEq, Table) {
  struct Case {
    Value a, b;
    bool expected;
  };
  ValueMap big_a, big_b;
  // The same 40 keys go in in opposite orders, with integers on one side and floats on the other,
  // so entries have to be matched by key and numbers by value.
  for (int i = 0; i < 40; ++i) big_a.insert_or_assign("k" + std::to_string(i), I(i));
  for (int i = 39; i >= 0; --i) big_b.insert_or_assign("k" + std::to_string(i), F(i));
  // Nodes are equal by id, whatever their labels and properties. Paths also look at relationship
  // ids, which total_cmp lets tie. 10:00 at +01:00 equals 09:00 UTC as a date-time but not as a
  // plain time, and a zone name on one side only makes date-times unequal. One second and
  // 1,000,000,000 nanoseconds are different durations.
  const Case cases[] = {
      {Value(), Value(), true},
      {Value(), I(0), false},
      {I(1), F(1.0), true},
      {I(9007199254740993), F(9007199254740992.0), true},  // the integer rounds to the float
      {F(0.0), F(-0.0), true},
      {F(kNaN), F(kNaN), false},
      {S("a"), S("a"), true},
      {L({I(1), L({S("x")})}), L({F(1.0), L({S("x")})}), true},
      {L({I(1)}), L({I(1), I(2)}), false},
      {M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}), true},
      {M({{"a", I(1)}}), M({{"a", I(1)}, {"b", I(2)}}), false},
      {M({{"a", Value()}}), M({{"b", Value()}}), false},
      {M(big_a), M(big_b), true},
      {Node(1), Value(NodeValue{1, {"Other"}, {{"p", I(1)}}}), true},
      {Node(1), Node(2), false},
      {Rel(4), Rel(4), true},
      {Path({1, 2}, {3}), Path({1, 2}, {3}), true},
      {Path({1, 2}, {3}), Path({1, 2}, {4}), false},
      {Date(2024, 1, 1), Date(2024, 1, 1), true},
      {Date(2024, 1, 1), ExtDate(2024), false},
      {Time(10, 0, 3600), Time(9, 0, 0), false},  // field by field
      {DateTime(10, 3600), DateTime(9, 0), true},   // same instant, no zone
      {DateTime(10, 3600, "Europe/Berlin"), DateTime(9, 0), false},
      {Dur(1, 2, 3, 4), Dur(1, 2, 3, 4), true},
      {Dur(0, 0, 1, 0), Dur(0, 0, 0, 1'000'000'000), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.expected) << c.a.debug_string() << " vs " << c.b.debug_string();
    EXPECT_EQ(c.b == c.a, c.expected) << c.b.debug_string() << " vs " << c.a.debug_string();
  }
}

// The counting form orders as total_cmp does and reports the pairs of
// elements and map entries it walked (a sort charges its interrupt checks
// with them): nothing for scalars, one per pair compared, and a map pair's
// entries once for sorting them by key.
TEST(ValueTotalCmp, CountsTheElementsItWalks) {
  ValueList long_list;
  // Comparing this list with a copy of itself finds no difference to stop at, so all 1000 pairs
  // are counted.
  for (int i = 0; i < 1000; ++i) long_list.push_back(I(i));
  // The walk ends at the deciding pair, so [5] against [1, 2, 3] counts 1. In the nested row two
  // outer and two inner pairs make 4. In the map row the two entries of each map count 4 for the
  // sorting, and the two pairs compared bring it to 6.
  const struct {
    Value a, b;
    std::size_t visited;
  } cases[] = {
      {I(1), I(2), 0},
      {S("a"), L({I(1)}), 0},  // ranks differ: no walk
      {L({I(1), I(2), I(3)}), L({I(1), I(2), I(4)}), 3},
      {L({I(5)}), L({I(1), I(2), I(3)}), 1},
      {L({}), L({I(1)}), 0},
      {L({I(1), L({I(2), I(3)})}), L({I(1), L({I(2), I(4)})}), 4},
      {M({{"b", I(2)}, {"a", I(1)}}), M({{"a", I(1)}, {"b", I(3)}}), 6},
      {L(long_list), L(long_list), 1000},
  };
  for (const auto& c : cases) {
    std::size_t visited = 0;
    EXPECT_EQ(total_cmp(c.a, c.b, visited), total_cmp(c.a, c.b)) << c.a.debug_string() << " vs " << c.b.debug_string();
    EXPECT_EQ(visited, c.visited) << c.a.debug_string() << " vs " << c.b.debug_string();
  }
}

TEST(StableSortBy, SortsWithTotalOrderAndKeepsTiesInPlace) {
  // 1.0 ties with 1, 3 with 3.0 and the calendar date with ExtDate(1), so input order decides:
  // Float(1.0) comes out before Integer(1), and 2024 before year 1.
  std::vector<Value> v = {I(3), Value(), F(1.0), S("a"), I(1), F(kNaN), M({}), F(3.0), Date(2024, 1, 1),
                          ExtDate(1)};
  stable_sort_by(v, [](const Value& a, const Value& b) { return total_cmp(a, b); });
  std::string got;
  // The text shows the type, which == would hide: Float(1.0) and Integer(1) in the wrong order
  // would still compare equal.
  for (const auto& x : v) got += x.debug_string() + " ";
  EXPECT_EQ(got,
            "Map({}) String(\"a\") Float(1.0) Integer(1) Integer(3) Float(3.0) Float(NaN) Date(DateValue { date: "
            "2024-01-01 }) ExtendedDate(ExtendedDateValue { year: 1, month: 1, day: 1 }) Null ");
}

TEST(StableSortBy, LargeInputIsStableAndSorted) {
  std::vector<std::pair<int, int>> v;
  // The first member is a key with 13 possible values, for example 7919 % 13 = 2 for i = 1. The
  // second records the input position, so ties that changed places show up.
  for (int i = 0; i < 1000; ++i) v.push_back({(i * 7919) % 13, i});
  stable_sort_by(v, [](const auto& a, const auto& b) { return a.first <=> b.first; });
  for (std::size_t i = 1; i < v.size(); ++i) {
    ASSERT_LE(v[i - 1].first, v[i].first);
    if (v[i - 1].first == v[i].first) {
      ASSERT_LT(v[i - 1].second, v[i].second);
    }
  }
}

// perm[i] is the index of the item that ends up at position i, not the place where item i goes.
// With {1, 2, 3, 4, 0}, position 0 receives item 1 and position 4 receives item 0.
TEST(ApplyPermutation, MovesEachItemToItsPlace) {
  // Identity, one long cycle, several cycles and fixed points, reversal.
  const std::vector<std::vector<std::uint32_t>> perms = {
      {}, {0}, {0, 1, 2, 3}, {1, 2, 3, 4, 0}, {4, 0, 1, 2, 3}, {1, 0, 2, 4, 3, 5, 7, 8, 6}, {5, 4, 3, 2, 1, 0},
  };
  for (const auto& perm : perms) {
    // Move-only items: each is moved, never copied.
    std::vector<std::unique_ptr<int>> items;
    for (std::size_t i = 0; i < perm.size(); ++i) items.push_back(std::make_unique<int>(static_cast<int>(i)));
    // A copy, because apply_permutation rewrites the order and leaves it as the identity, while
    // perm is still needed for the checks.
    std::vector<std::uint32_t> order = perm;
    apply_permutation(items, order);
    for (std::size_t i = 0; i < perm.size(); ++i) {
      ASSERT_NE(items[i], nullptr);
      EXPECT_EQ(*items[i], static_cast<int>(perm[i])) << "position " << i;
      EXPECT_EQ(order[i], i);
    }
  }
}

TEST(ApplyPermutation, GivesTheStableSortOfManyItems) {
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < 5000; ++i) v.push_back({(i * 7919) % 31, i});
  std::vector<std::pair<int, int>> expected = v;
  auto cmp = [](const auto& a, const auto& b) { return a.first <=> b.first; };
  stable_sort_by(expected, cmp);
  // The positions refer to v as it stands now, so v must not change before they are applied.
  std::vector<std::uint32_t> order = stable_sorted_positions(v, cmp);
  apply_permutation(v, order);
  EXPECT_EQ(v, expected);
}

TEST(StableSortBy, InconsistentComparatorStillTerminatesWithPermutation) {
  std::vector<int> v;
  for (int i = 0; i < 500; ++i) v.push_back(i);
  unsigned state = 1;
  // The answers -1, 0 and 1 ignore the arguments and follow no order, which would be undefined
  // behaviour for std::sort. The fixed start state makes each run the same, and the unsigned
  // arithmetic wraps by definition.
  stable_sort_by(v, [&](int, int) {
    state = state * 1103515245 + 12345;
    return static_cast<int>((state >> 16) % 3) - 1;
  });
  // Once sorted, the values must be exactly 0 to 499, which shows that no item was lost or
  // repeated.
  std::sort(v.begin(), v.end());
  for (int i = 0; i < 500; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vyn
