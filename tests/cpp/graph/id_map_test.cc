#include "vyn/graph/storage/id_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace vyn {
namespace {

// Against a std::map, with id patterns that mix dense runs, far ids that
// later fall inside the vector, re-sets and erases.
TEST(IdMap, AgreesWithAPlainMap) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937_64 rng(seed);
    IdMap m;
    std::map<std::uint64_t, SlotIndex> want;
    std::uint64_t next = 1;
    for (int step = 0; step < 20000; ++step) {
      std::uint64_t id;
      switch (rng() % 5) {
        case 0: id = next++; break;                      // dense creation
        case 1: id = next + 100 + rng() % 50000; break;   // restored ahead
        case 2: id = rng(); break;                        // anywhere, even huge
        default: id = want.empty() ? 0 : std::next(want.begin(), static_cast<long>(rng() % want.size()))->first;
      }
      if (rng() % 3 == 0) {
        EXPECT_EQ(m.erase(id), want.erase(id) == 1);
      } else {
        auto slot = static_cast<SlotIndex>(rng() % 1000);
        m.set(id, slot);
        want[id] = slot;
      }
      ASSERT_EQ(m.size(), want.size());
      ASSERT_EQ(m.find(id), want.contains(id) ? want[id] : NO_SLOT);
    }
    for (const auto& [id, slot] : want) ASSERT_EQ(m.find(id), slot);
    EXPECT_EQ(m.find(UINT64_MAX - 1), want.contains(UINT64_MAX - 1) ? want[UINT64_MAX - 1] : NO_SLOT);
  }
}

TEST(IdMap, HugeIdsDoNotGrowTheVector) {
  IdMap m;
  m.set(UINT64_MAX, 1);
  m.set(1'000'000'000'000, 2);
  m.set(1, 3);
  EXPECT_EQ(m.find(UINT64_MAX), 1u);
  EXPECT_EQ(m.find(1'000'000'000'000), 2u);
  EXPECT_EQ(m.find(1), 3u);
  EXPECT_EQ(m.find(2), NO_SLOT);
  EXPECT_EQ(m.size(), 3u);
}

}  // namespace
}  // namespace vyn
