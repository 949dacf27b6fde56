#include "vyn/executor/projection/held_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyn::projection_detail {
namespace {

// A text long enough to live on the heap, so that a value read after its
// block was let go of is caught by the sanitizers.
Value text(std::size_t i) { return Value::string("row number " + std::to_string(i) + " of the held rows"); }

// Rows of two slots and one key, over several blocks; the held rows are
// pruned, read in order, then grow again.
TEST(HeldRows, RowsKeepTheirValuesAcrossBlocks) {
  HeldRows rows(2, 1);
  constexpr std::size_t kRows = 10'000;
  for (std::size_t i = 0; i < kRows; ++i) {
    std::vector<Value> slots = {Value::integer(static_cast<std::int64_t>(i)), text(i)};
    std::vector<Value> keys = {Value::integer(-static_cast<std::int64_t>(i))};
    rows.push(slots, keys);
  }
  ASSERT_EQ(rows.size(), kRows);
  std::vector<std::uint32_t> kept;
  for (std::uint32_t i = 1; i < kRows; i += 3) kept.push_back(i);
  rows.keep(kept);
  ASSERT_EQ(rows.size(), kept.size());
  for (std::size_t j = 0; j < kept.size(); ++j) {
    EXPECT_EQ(rows.keys(j)[0].as_int(), -static_cast<std::int64_t>(kept[j]));
  }
  rows.drop_keys();
  for (std::size_t j = 0; j < kept.size(); ++j) {
    const std::span<Value> slots = rows.slots(j);
    ASSERT_EQ(slots[0].as_int(), static_cast<std::int64_t>(kept[j])) << j;
    ASSERT_EQ(slots[1].as_string(), text(kept[j]).as_string()) << j;
  }
  HeldRows more(1, 0);
  for (std::size_t i = 0; i < 5; ++i) {
    std::vector<Value> slot = {text(i)};
    more.push(slot, {});
  }
  more.keep(std::vector<std::uint32_t>{1, 3});
  for (std::size_t i = 5; i < 5000; ++i) {
    std::vector<Value> slot = {text(i)};
    more.push(slot, {});
  }
  ASSERT_EQ(more.size(), 4997u);
  EXPECT_EQ(more.slots(1)[0].as_string(), text(3).as_string());
  EXPECT_EQ(more.slots(4996)[0].as_string(), text(4999).as_string());
}

}  // namespace
}  // namespace vyn::projection_detail
