/*
 * Checks a string-keyed map that iterates in insertion order, and the conversions from double to
 * 64-bit integer. Small maps are compared through a printed key list; a map of 300 entries is
 * compared with a plain vector that receives the same edits. The conversion cases sit at the edges
 * of the integer range, where a plain cast would be undefined.
 */
#include "vyn/result/ordered_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vyn/result/numeric.h"

namespace vyn {
namespace {

std::string keys(const OrderedMap<int>& m) {
  std::string s;
  for (const auto& e : m) s += e.key + "=" + std::to_string(e.value) + " ";
  return s;
}

TEST(OrderedMap, ReplaceKeepsPositionRemoveKeepsOrder) {
  OrderedMap<int> m;
  EXPECT_TRUE(m.insert_or_assign("b", 1));
  EXPECT_TRUE(m.insert_or_assign("a", 2));
  EXPECT_TRUE(m.insert_or_assign("c", 3));
  // False means the key already existed: b takes the value 9 but stays first, ahead of a and c.
  EXPECT_FALSE(m.insert_or_assign("b", 9));
  EXPECT_EQ(keys(m), "b=9 a=2 c=3 ");
  EXPECT_EQ(m.remove("a"), 2);
  EXPECT_EQ(m.remove("a"), std::nullopt);
  EXPECT_EQ(keys(m), "b=9 c=3 ");
  // Indexing with an absent key appends it, so d lands at position 2 behind b and c.
  m["d"] = 4;
  EXPECT_EQ(keys(m), "b=9 c=3 d=4 ");
  EXPECT_EQ(*m.position("d"), 2u);
}

TEST(OrderedMap, LargeMapsUseTheIndexConsistently) {
  // Grow past the index threshold, remove from the middle, re-add; lookups
  // and order must agree with a plain model at every step.
  OrderedMap<int> m;
  std::vector<std::pair<std::string, int>> model;
  // A failed ASSERT leaves just this lambda, not the test around it, so later phases still run.
  auto check = [&] {
    ASSERT_EQ(m.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(m.entry_at(i).key, model[i].first);
      ASSERT_NE(m.find(model[i].first), nullptr);
      ASSERT_EQ(*m.find(model[i].first), model[i].second);
    }
    ASSERT_EQ(m.find("missing"), nullptr);
  };
  for (int i = 0; i < 300; ++i) {
    m.insert_or_assign("k" + std::to_string(i), i);
    model.push_back({"k" + std::to_string(i), i});
  }
  check();
  // Drops 100 keys, which shifts the later entries down, so any stored positions must follow.
  for (int i = 0; i < 300; i += 3) {
    m.remove("k" + std::to_string(i));
    std::erase_if(model, [&](const auto& p) { return p.first == "k" + std::to_string(i); });
  }
  check();
  // Of these 150 keys, the 50 multiples of 6 were removed above and return at the end; the other
  // 100 are replaced in place.
  for (int i = 0; i < 300; i += 2) {
    bool fresh = m.insert_or_assign("k" + std::to_string(i), -i);
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == "k" + std::to_string(i); });
    EXPECT_EQ(fresh, it == model.end());
    if (it == model.end()) {
      model.push_back({"k" + std::to_string(i), -i});
    } else {
      it->second = -i;
    }
  }
  check();
  OrderedMap<int> copy = m;
  m.clear();
  EXPECT_EQ(m.find("k1"), nullptr);
  // k1 was touched by neither loop, so it still holds 1. The copy must not depend on storage that
  // clear() empties.
  EXPECT_EQ(*copy.find("k1"), 1);
}

TEST(FloatToInt, SaturatesAndMapsNaNToZero) {
  const double inf = std::numeric_limits<double>::infinity();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double f;
    std::int64_t want;
  };
  // 9223372036854775808.0 is 2^63, one above kMax, and saturates. The next double below it is 2^63
  // - 1024, which converts exactly. Fractions are cut toward zero, so -2.9 gives -2.
  const Case cases[] = {
      {std::nan(""), 0}, {inf, kMax}, {-inf, kMin}, {1e300, kMax}, {-1e300, kMin},
      {9223372036854775808.0, kMax}, {-9223372036854775808.0, kMin}, {9223372036854774784.0, 9223372036854774784},
      {2.9, 2}, {-2.9, -2}, {-0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_float_to_int(c.f), c.want) << c.f;
  EXPECT_FALSE(checked_float_to_int(std::nan("")));
  EXPECT_FALSE(checked_float_to_int(9223372036854775808.0));
  // -2^63 is exactly kMin and is accepted, although its positive twin is refused.
  EXPECT_EQ(checked_float_to_int(-9223372036854775808.0), kMin);
}

}  // namespace
}  // namespace vyn
