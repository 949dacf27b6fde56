// LabelMembers against a std::set through every form it takes: slots in
// order (no positions kept), the vector of positions and the map.
#include "vyn/graph/storage/label_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace vyn {
namespace {

// Compares members as sorted lists, so the order they are held in is not tested, while a slot held
// twice still shows as a difference. Scripted cases compare after each step and random runs after
// all their changes; both then remove every member to end with an empty list. The tests add only
// absent slots and remove only present ones, and pass add a bound one past the highest slot used
// so far.
void expect_members(const LabelMembers& m, const std::set<SlotIndex>& want) {
  std::vector<SlotIndex> got(m.slots().begin(), m.slots().end());
  std::ranges::sort(got);
  EXPECT_EQ(got, std::vector<SlotIndex>(want.begin(), want.end()));
}

TEST(LabelMembers, AgreesWithASetInEveryForm) {
  struct Step {
    bool remove;
    SlotIndex slot;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after the members 0 .. 9 in order
  };
  const std::vector<Case> cases = {
      {"the last removed and added again", {{true, 9}, {true, 8}, {false, 8}, {false, 9}, {false, 10}}},
      {"a middle one removed", {{true, 4}, {false, 4}, {true, 0}, {true, 9}}},
      {"a slot skipped", {{false, 12}, {false, 10}, {true, 3}, {true, 12}}},
      {"a far slot (the map)", {{false, 100000}, {true, 2}, {false, 2}, {true, 100000}, {false, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelMembers m;
    std::set<SlotIndex> want;
    std::size_t bound = 0;  // one past the highest slot in use, as a store's
    for (SlotIndex s = 0; s < 10; ++s) {
      bound = s + 1;
      m.add(s, bound);
      want.insert(s);
    }
    for (const Step& step : c.steps) {
      if (step.remove) {
        m.remove(step.slot);
        want.erase(step.slot);
      } else {
        // The bound never falls, even when the highest slot is removed: adding 12 raises it to 13,
        // and adding 10 next leaves it there. The slot is widened before the addition so that it
        // cannot wrap.
        bound = std::max<std::size_t>(bound, std::size_t{step.slot} + 1);
        m.add(step.slot, bound);
        want.insert(step.slot);
      }
      ASSERT_NO_FATAL_FAILURE(expect_members(m, want));
    }
    // Every member can still be removed: the positions are right.
    for (SlotIndex s : std::vector<SlotIndex>(want.begin(), want.end())) {
      m.remove(s);
      want.erase(s);
      ASSERT_NO_FATAL_FAILURE(expect_members(m, want));
    }
    EXPECT_TRUE(m.empty());
  }
}

TEST(LabelMembers, RandomChangesAgreeWithASet) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(seed);
    LabelMembers m;
    std::set<SlotIndex> want;
    SlotIndex bound = 0;
    for (int step = 0; step < 3000; ++step) {
      if (!want.empty() && rng() % 3 == 0) {
        const SlotIndex s = *std::next(want.begin(), static_cast<long>(rng() % want.size()));
        m.remove(s);
        want.erase(s);
      } else {
        // About three adds in four take the next slot in order; the others land anywhere below
        // 5000, so they can leave gaps or fall into earlier ones.
        const SlotIndex s = rng() % 4 == 0 ? static_cast<SlotIndex>(rng() % 5000) : bound;
        // Only a random slot can already be a member, since bound lies past every slot added.
        if (want.contains(s)) continue;
        bound = std::max(bound, s + 1);
        m.add(s, bound);
        want.insert(s);
      }
    }
    ASSERT_NO_FATAL_FAILURE(expect_members(m, want));
    // With the positions wrong after the random changes, some member would be left behind here.
    for (SlotIndex s : std::vector<SlotIndex>(want.begin(), want.end())) m.remove(s);
    EXPECT_TRUE(m.empty());
  }
}

}  // namespace
}  // namespace vyn
