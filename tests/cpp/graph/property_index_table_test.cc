// PropertyIndex, the table behind a property index, against a plain model
// keyed by debug text (two values are one key exactly when their debug
// texts are equal): long runs of adds and removals of values of every
// shape, one of them held by many slots; and memory running out in an
// add, at every allocation in turn, which leaves the table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../failing_allocation.h"
#include "vyn/graph/property_index.h"

namespace vyn {
namespace {

using testing::FailingAllocation;
using Model = std::map<std::string, std::set<SlotIndex>>;

PropertyValue I(std::int64_t i) { return PropertyValue::integer(i); }

// A list nested `depth` deep around `leaf`: deeper than the value key walk
// keeps in place, so hashing and comparing it allocate.
PropertyValue nested(int depth, std::int64_t leaf) {
  PropertyValue v = I(leaf);
  for (int i = 0; i < depth; ++i) v = PropertyValue::list({std::move(v)});
  return v;
}

// Values of every shape, with pairs that are one key (two NaNs) and pairs
// that are not (1 and 1.0, 0.0 and -0.0, lists that differ deep down).
std::vector<PropertyValue> pool() {
  std::vector<PropertyValue> values;
  for (int i = 0; i < 40; ++i) values.push_back(I(i));
  for (int i = 0; i < 5; ++i) values.push_back(PropertyValue::floating(i));
  values.push_back(PropertyValue::floating(-0.0));
  values.push_back(PropertyValue::floating(std::numeric_limits<double>::quiet_NaN()));
  values.push_back(PropertyValue::floating(-std::numeric_limits<double>::quiet_NaN()));
  for (int i = 0; i < 10; ++i) values.push_back(PropertyValue::string("s" + std::to_string(i)));
  for (int i = 0; i < 5; ++i) values.push_back(PropertyValue::list({I(i), I(i + 1)}));
  values.push_back(nested(12, 1));
  values.push_back(nested(12, 2));
  values.push_back(PropertyValue::boolean(true));
  values.push_back(PropertyValue::null());
  return values;
}

std::set<SlotIndex> slots_of(const PropertyIndex::Entry& e) {
  std::set<SlotIndex> slots;
  e.for_each_slot([&](SlotIndex s) { EXPECT_TRUE(slots.insert(s).second) << "slot " << s << " twice"; });
  EXPECT_EQ(slots.size(), e.size());
  return slots;
}

// What the table holds, as the model holds it.
Model contents(const PropertyIndex& index) {
  Model m;
  std::size_t entries = 0;
  for (const PropertyIndex::Entry& e : index.buckets()) {
    if (e.empty()) continue;
    ++entries;
    EXPECT_FALSE(m.contains(e.value().debug_string())) << e.value().debug_string() << " filed twice";
    m[e.value().debug_string()] = slots_of(e);
  }
  EXPECT_EQ(entries, index.size());
  return m;
}

// Every value of the pool finds its entry, and the table holds the model.
void expect_holds(const PropertyIndex& index, const Model& model, const std::vector<PropertyValue>& values) {
  ASSERT_EQ(contents(index), model);
  for (const PropertyValue& v : values) {
    const auto it = model.find(v.debug_string());
    const PropertyIndex::Entry* e = index.entry_of(v);
    if (it == model.end()) {
      EXPECT_EQ(e, nullptr) << v.debug_string();
    } else {
      ASSERT_NE(e, nullptr) << v.debug_string();
      EXPECT_EQ(e->value().debug_string(), v.debug_string());
      EXPECT_EQ(slots_of(*e), it->second) << v.debug_string();
    }
  }
}

TEST(PropertyIndexTable, AddsAndRemovalsKeepEveryValueWithItsSlots) {
  const std::vector<PropertyValue> values = pool();
  PropertyIndex index;
  Model model;
  std::mt19937 rng(20240611);
  for (int step = 0; step < 30000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // A third of the changes go to one value, which so gathers many slots.
    const PropertyValue& v = rng() % 3 == 0 ? values[0] : values[rng() % values.size()];
    const SlotIndex slot = rng() % 300;
    std::set<SlotIndex>& held = model[v.debug_string()];
    // More adds than removals while the first half runs, then fewer: the
    // table and the sets grow, then shrink back to nothing.
    const bool add = rng() % 10 < (step < 15000 ? 6u : 3u);
    if (add) {
      // reserve_one() first, now and then: no other entry moves in the add.
      std::vector<std::size_t> places;
      if (step % 7 == 0) {
        index.reserve_one();
        for (const PropertyValue& w : values) places.push_back(index.find(w));
      }
      const PropertyIndex::Added a = index.add(v, slot);
      EXPECT_EQ(a.added, held.insert(slot).second);
      EXPECT_EQ(a.at, index.find(v));
      for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] != PropertyIndex::kNone) {
          EXPECT_EQ(index.find(values[i]), places[i]);
        }
      }
    } else {
      const auto filed_under_v_alone = [&] {
        return std::ranges::none_of(model, [&](const auto& m) { return m.first != v.debug_string() && m.second.contains(slot); });
      };
      if (step % 4 == 0 && filed_under_v_alone()) {
        index.remove_held(v, slot);
      } else if (step % 2 == 0) {
        index.remove(v, slot);
      } else if (const std::size_t at = index.find(v); at != PropertyIndex::kNone) {
        index.remove_at(at, slot);
      }
      held.erase(slot);
    }
    if (held.empty()) model.erase(v.debug_string());
    if (step % 500 == 0 || step + 1 == 30000) {
      ASSERT_NO_FATAL_FAILURE(expect_holds(index, model, values));
    }
  }
  // Everything left goes.
  for (const auto& [text, slots] : Model(model))
    for (const PropertyValue& v : values)
      if (v.debug_string() == text)
        for (SlotIndex s : slots) index.remove(v, s);
  EXPECT_EQ(index.size(), 0u);
  EXPECT_TRUE(contents(index).empty());
  // A moved table holds what the old one held; the old one is empty.
  index.add(values[1], 7);
  PropertyIndex moved(std::move(index));
  EXPECT_EQ(contents(moved), (Model{{values[1].debug_string(), {7}}}));
  EXPECT_EQ(index.find(values[1]), PropertyIndex::kNone);  // NOLINT: moved from, left empty
}

// An index of 12 values (the next one grows the table), value 100 held by
// slots 0 to 2 (the next slot grows its set) and value 200 by slot 9.
PropertyIndex prepared() {
  PropertyIndex index;
  for (SlotIndex s = 0; s < 3; ++s) index.add(I(100), s);
  index.add(I(200), 9);
  for (int i = 0; i < 10; ++i) index.add(PropertyValue::string("text number " + std::to_string(i)), 20 + i);
  return index;
}

struct AddCase {
  const char* name;
  PropertyValue value;
  SlotIndex slot;
};

TEST(PropertyIndexTable, AnAddThatRunsOutOfMemoryChangesNothing) {
  const AddCase cases[] = {
      {"a value that grows the table", I(300), 40},
      {"a second slot for a value", I(200), 41},
      {"a slot that grows a value's set", I(100), 42},
      {"a value nested deeper than the key walk keeps in place", nested(12, 3), 43},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyIndex reference = prepared();
    ASSERT_TRUE(reference.add(c.value, c.slot).added);
    const Model added = contents(reference);
    std::uint64_t k = 0;
    for (bool fired = true; fired; ++k) {
      ASSERT_LT(k, 1000u);
      SCOPED_TRACE("allocation " + std::to_string(k));
      PropertyIndex index = prepared();
      const Model before = contents(index);
      bool threw = false;
      {
        FailingAllocation failing(k);
        try {
          index.add(c.value, c.slot);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        fired = failing.fired();
      }
      ASSERT_EQ(threw, fired);
      if (fired) {
        ASSERT_EQ(contents(index), before);
        index.add(c.value, c.slot);
      }
      ASSERT_EQ(contents(index), added);
      ASSERT_NE(index.find(c.value), PropertyIndex::kNone);
    }
    EXPECT_GT(k, 1u);  // some allocation failed
  }
}

}  // namespace
}  // namespace vyn
