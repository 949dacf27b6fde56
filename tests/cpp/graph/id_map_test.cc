/*
 * Applies the same sets and erases to an IdMap and to a std::map, and takes the std::map as the
 * model for sizes, finds and the result of each erase. One test draws ids at random from fixed
 * seeds, so a failure repeats; another runs short scripted changes that keep or break the in-order
 * form; the last mixes huge ids with a small one. An absent id must be answered with NO_SLOT.
 */
#include "vyn/graph/storage/id_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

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
        // Dense creation moves next on by about 4000 in a run, so some of these ids, 100 to 50099
        // ahead, are later reached by it and set again.
        case 1: id = next + 100 + rng() % 50000; break;   // restored ahead
        case 2: id = rng(); break;                        // anywhere, even huge
        // Remainders 3 and 4 both land here, so about two steps in five hit an id that is present.
        // With an empty model there is nothing to pick and the remainder by size would divide by
        // zero, so id 0 is used.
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
      // The contains test must come first: want[id] on a missing id would insert it and spoil the
      // next size comparison.
      ASSERT_EQ(m.find(id), want.contains(id) ? want[id] : NO_SLOT);
    }
    for (const auto& [id, slot] : want) ASSERT_EQ(m.find(id), slot);
    EXPECT_EQ(m.find(UINT64_MAX - 1), want.contains(UINT64_MAX - 1) ? want[UINT64_MAX - 1] : NO_SLOT);
  }
}

// Ids handed out in slot order keep no vector until one breaks the order;
// after every step the map agrees with a std::map, before and after the
// change of form.
TEST(IdMap, InOrderIdsUntilTheFirstThatBreaksTheOrder) {
  struct Step {
    bool erase;
    std::uint64_t id;
    SlotIndex slot;  // for a set
  };
  struct Case {
    const char* name;
    std::uint64_t first_id;
    std::vector<Step> steps;
    bool in_order_after;
  };
  const std::vector<Case> cases = {
      {"in order from 1", 1, {{false, 5, 4}, {false, 6, 5}}, true},
      {"in order from 0", 0, {{false, 4, 4}, {false, 5, 5}}, true},
      {"the same pair again", 1, {{false, 2, 1}}, true},
      {"the last erased, then the next in order", 1, {{true, 4, 0}, {false, 4, 3}}, true},
      {"an absent id erased", 1, {{true, 99, 0}, {true, 0, 0}}, true},
      {"an id skipped", 1, {{false, 6, 4}}, false},
      {"an id in another slot", 1, {{false, 2, 7}}, false},
      {"a middle id erased", 1, {{true, 2, 0}, {false, 5, 4}}, false},
      {"the last erased, its slot reused by a new id", 1, {{true, 4, 0}, {false, 5, 3}}, false},
      {"a huge id", 0, {{false, UINT64_MAX, 4}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdMap m(c.first_id);
    std::map<std::uint64_t, SlotIndex> want;
    for (SlotIndex k = 0; k < 4; ++k) {
      // Slot k holds first_id + k, which is the in-order rule. From 1, slots 0 to 3 hold ids 1 to
      // 4, so id 5 in slot 4 continues the run and id 6 there breaks it.
      m.set(c.first_id + k, k);
      want[c.first_id + k] = k;
    }
    EXPECT_TRUE(m.in_order());
    for (const Step& step : c.steps) {
      if (step.erase) {
        EXPECT_EQ(m.erase(step.id), want.erase(step.id) == 1);
      } else {
        m.set(step.id, step.slot);
        want[step.id] = step.slot;
      }
    }
    EXPECT_EQ(m.in_order(), c.in_order_after);
    EXPECT_EQ(m.size(), want.size());
    for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3},
                             std::uint64_t{4}, std::uint64_t{5}, std::uint64_t{6}, std::uint64_t{99}, UINT64_MAX}) {
      EXPECT_EQ(m.find(id), want.contains(id) ? want[id] : NO_SLOT) << id;
    }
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
