// The record parts with a small-size layout, against plain models:
// RecordProperties below and above the size where it keeps a hash index,
// LabelSet inside its inline room and past it. Lookups, order after changes,
// and copies that stay independent of their source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vyn/graph/records.h"

namespace vyn {
namespace {

using Model = std::vector<std::pair<SymbolId, std::int64_t>>;

void expect_equal(const RecordProperties& p, const Model& m) {
  ASSERT_EQ(p.size(), m.size());
  std::size_t i = 0;
  for (const RecordProperties::Entry& e : p) {
    EXPECT_EQ(e.key, m[i].first) << i;
    EXPECT_EQ(e.value, PropertyValue::integer(m[i].second)) << i;
    ++i;
  }
  for (const auto& [key, value] : m) {
    const PropertyValue* found = p.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, PropertyValue::integer(value)) << key;
  }
  EXPECT_EQ(p.find(9999), nullptr);
}

class RecordPropertiesSizes : public ::testing::TestWithParam<SymbolId> {};

TEST_P(RecordPropertiesSizes, FollowTheModelAndCopyIndependently) {
  const SymbolId n = GetParam();
  RecordProperties p;
  Model m;
  for (SymbolId k = 0; k < n; ++k) {
    p.set(k * 3, PropertyValue::integer(k));
    m.emplace_back(k * 3, k);
  }
  ASSERT_NO_FATAL_FAILURE(expect_equal(p, m));
  // Setting a present key keeps its place; removing keeps the others' order.
  p.set(3, PropertyValue::integer(100));
  m[1].second = 100;
  p.remove(0);
  m.erase(m.begin());
  ASSERT_NO_FATAL_FAILURE(expect_equal(p, m));

  RecordProperties copy = p;
  Model copy_model = m;
  copy.set(5000, PropertyValue::integer(1));
  copy_model.emplace_back(5000, 1);
  copy.remove(3);
  copy_model.erase(copy_model.begin());
  ASSERT_NO_FATAL_FAILURE(expect_equal(copy, copy_model));
  ASSERT_NO_FATAL_FAILURE(expect_equal(p, m));

  RecordProperties assigned;
  assigned.set(1, PropertyValue::integer(1));
  assigned = copy;
  ASSERT_NO_FATAL_FAILURE(expect_equal(assigned, copy_model));
  RecordProperties moved = std::move(assigned);
  ASSERT_NO_FATAL_FAILURE(expect_equal(moved, copy_model));

  p.clear();
  ASSERT_NO_FATAL_FAILURE(expect_equal(p, {}));
  p.set(6, PropertyValue::integer(6));
  ASSERT_NO_FATAL_FAILURE(expect_equal(p, {{6, 6}}));
}

// Small maps scan their entries; from 24 keys on a hash index is kept.
INSTANTIATE_TEST_SUITE_P(Sizes, RecordPropertiesSizes, ::testing::Values(3, 24, 25, 40),
                         [](const ::testing::TestParamInfo<SymbolId>& info) {
                           return "keys_" + std::to_string(info.param);
                         });

// The map's block holds values that own heap memory: they survive a block
// reserved exactly and then outgrown, removals that shift them, and the
// crossing of the index size both ways; copies share nothing mutable.
TEST(RecordProperties, OwningValuesSurviveReserveGrowthAndRemoval) {
  auto text = [](SymbolId k) { return PropertyValue::string("a text too long for a small buffer, key " + std::to_string(k)); };
  RecordProperties p;
  p.reserve(2);
  for (SymbolId k = 0; k < 30; ++k) p.set(k, text(k));
  RecordProperties copy = p;
  for (SymbolId k = 0; k < 30; k += 2) EXPECT_EQ(p.remove(k), text(k));
  ASSERT_EQ(p.size(), 15u);  // below the index size again
  std::size_t i = 0;
  for (const auto& [key, value] : p) {
    EXPECT_EQ(key, 2 * i + 1);
    EXPECT_EQ(value, text(key));
    ++i;
  }
  EXPECT_EQ(p.find(4), nullptr);
  ASSERT_NE(p.find(29), nullptr);
  ASSERT_EQ(copy.size(), 30u);
  for (SymbolId k = 0; k < 30; ++k) EXPECT_EQ(*copy.find(k), text(k)) << k;
  EXPECT_EQ(RecordProperties().begin(), RecordProperties().end());
}

void expect_labels(const LabelSet& set, const std::vector<SymbolId>& model) {
  EXPECT_EQ(std::vector<SymbolId>(set.begin(), set.end()), model);
  EXPECT_EQ(set.size(), model.size());
  EXPECT_EQ(set.empty(), model.empty());
  for (SymbolId l = 0; l < 12; ++l)
    EXPECT_EQ(set.contains(l), std::find(model.begin(), model.end(), l) != model.end()) << l;
}

class LabelSetSizes : public ::testing::TestWithParam<SymbolId> {};

TEST_P(LabelSetSizes, FollowTheModelAndCopyIndependently) {
  const SymbolId n = GetParam();
  LabelSet set;
  std::vector<SymbolId> model;
  for (SymbolId l = 0; l < n; ++l) {
    EXPECT_TRUE(set.insert(l * 2 + 1));
    EXPECT_FALSE(set.insert(l * 2 + 1));  // a repeat counts once
    model.push_back(l * 2 + 1);
  }
  ASSERT_NO_FATAL_FAILURE(expect_labels(set, model));
  if (n > 0) {  // the first added goes; the others keep their order
    EXPECT_TRUE(set.erase(1));
    model.erase(model.begin());
  }
  EXPECT_FALSE(set.erase(1));
  ASSERT_NO_FATAL_FAILURE(expect_labels(set, model));

  LabelSet copy = set;
  EXPECT_TRUE(copy == set);
  EXPECT_TRUE(copy.insert(0));
  EXPECT_FALSE(copy == set);
  ASSERT_NO_FATAL_FAILURE(expect_labels(set, model));
  std::vector<SymbolId> copy_model = model;
  copy_model.push_back(0);
  ASSERT_NO_FATAL_FAILURE(expect_labels(copy, copy_model));

  LabelSet assigned;
  assigned.insert(11);
  assigned = copy;
  ASSERT_NO_FATAL_FAILURE(expect_labels(assigned, copy_model));
  LabelSet moved = std::move(assigned);
  ASSERT_NO_FATAL_FAILURE(expect_labels(moved, copy_model));
  assigned = std::move(moved);  // a moved-from set takes a value again
  ASSERT_NO_FATAL_FAILURE(expect_labels(assigned, copy_model));
  while (!copy_model.empty()) {  // emptied from the back
    EXPECT_TRUE(assigned.erase(copy_model.back()));
    copy_model.pop_back();
  }
  ASSERT_NO_FATAL_FAILURE(expect_labels(assigned, {}));
}

// Two labels sit inside the set; from three on they move to the heap (room
// for four, then doubling); an erase down to two brings them back inside.
INSTANTIATE_TEST_SUITE_P(Sizes, LabelSetSizes, ::testing::Values(0, 1, 2, 3, 5, 9),
                         [](const ::testing::TestParamInfo<SymbolId>& info) {
                           return "labels_" + std::to_string(info.param);
                         });

// A symbol no name table hands out (the set flags its heap form beside the
// inline symbols) is refused, inline and on the heap alike.
TEST(LabelSet, RefusesASymbolPastTheNameTable) {
  static_assert(sizeof(LabelSet) == 8);
  for (SymbolId n : {0u, 3u}) {
    LabelSet set;
    std::vector<SymbolId> model;
    for (SymbolId l = 0; l < n; ++l) {
      set.insert(l);
      model.push_back(l);
    }
    EXPECT_THROW(set.insert(Symbols::kMaxId + 1), std::length_error);
    EXPECT_TRUE(set.insert(Symbols::kMaxId));
    model.push_back(Symbols::kMaxId);
    EXPECT_EQ(std::vector<SymbolId>(set.begin(), set.end()), model);
  }
}

}  // namespace
}  // namespace vyn
