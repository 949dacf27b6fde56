// PerThread: one object per thread, made on the thread's first need and
// destroyed when the thread exits.
#include "vyn/runtime/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vyn {
namespace {

std::atomic<int> g_alive{0};

struct Tracked {
  Tracked() { g_alive.fetch_add(1); }
  ~Tracked() { g_alive.fetch_sub(1); }
  int value = 0;
};

TEST(PerThread, EachThreadHasItsOwnObjectUntilItExits) {
  Tracked* mine = runtime::PerThread<Tracked>::get();
  ASSERT_NE(mine, nullptr);
  mine->value = 1;
  EXPECT_EQ(runtime::PerThread<Tracked>::get(), mine);
  const int before = g_alive.load();
  const Tracked* theirs = nullptr;
  int their_value = -1;
  int alive_there = 0;
  std::thread other([&] {
    theirs = runtime::PerThread<Tracked>::get();
    their_value = theirs != nullptr ? theirs->value : -1;
    alive_there = g_alive.load();
  });
  other.join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(their_value, 0);
  EXPECT_EQ(alive_there, before + 1);
  EXPECT_EQ(g_alive.load(), before);
  EXPECT_EQ(mine->value, 1);
}

}  // namespace
}  // namespace vyn
