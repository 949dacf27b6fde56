// BlockPool: freed blocks are handed out again before new memory is taken,
// slabs whose blocks are all free go back (one kept per size), blocks of
// different sizes never overlap; and the stores give their property blocks
// back when nodes move to larger maps or are deleted.
#include "vyn/graph/storage/block_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vyn/graph/networkit_backend.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

constexpr std::size_t kPerSlab = BlockPool::kSlabBytes / 80;  // about, for 80-byte blocks

TEST(BlockPool, FreedBlocksAreHandedOutAgainBeforeNewSlabs) {
  BlockPool pool;
  std::vector<void*> first;
  for (std::size_t i = 0; i < 3 * kPerSlab; ++i) first.push_back(pool.allocate(80));
  const std::size_t slabs = pool.stats().slabs;
  EXPECT_EQ(pool.stats().live_blocks, first.size());
  // Every other block freed, then as many taken again: the same places.
  std::set<void*> freed;
  for (std::size_t i = 0; i < first.size(); i += 2) {
    pool.free(first[i], 80);
    freed.insert(first[i]);
  }
  std::set<void*> again;
  for (std::size_t i = 0; i < freed.size(); ++i) again.insert(pool.allocate(80));
  EXPECT_EQ(again, freed);
  EXPECT_EQ(pool.stats().slabs, slabs);
  for (std::size_t i = 0; i < first.size(); i += 2) pool.free(first[i], 80);
  for (std::size_t i = 1; i < first.size(); i += 2) pool.free(first[i], 80);
  EXPECT_EQ(pool.stats().live_blocks, 0u);
  EXPECT_EQ(pool.stats().slabs, 1u);  // the one kept for the size
}

TEST(BlockPool, SizesKeepApartAndEmptySlabsGoBack) {
  BlockPool pool;
  struct Block {
    unsigned char* at;
    std::size_t bytes;
  };
  std::vector<Block> blocks;
  // Sizes of every class and past the largest one, each block filled with
  // its own byte; a block written through another would show.
  for (std::size_t round = 0; round < 40; ++round)
    for (std::size_t bytes : {1, 8, 9, 56, 80, 104, 152, 296, 511, 512, 513, 4096}) {
      auto* at = static_cast<unsigned char*>(pool.allocate(bytes));
      std::memset(at, static_cast<int>(blocks.size() % 251), bytes);
      blocks.push_back({at, bytes});
    }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto fill = static_cast<unsigned char>(i % 251);
    EXPECT_TRUE(std::all_of(blocks[i].at, blocks[i].at + blocks[i].bytes, [&](unsigned char c) { return c == fill; }))
        << i;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i].at) % 8, 0u);
  }
  for (const Block& b : blocks) pool.free(b.at, b.bytes);
  const BlockPool::Stats s = pool.stats();
  EXPECT_EQ(s.live_blocks, 0u);
  EXPECT_LE(s.slabs, 8u);  // at most one kept for each of the 8 pooled sizes used

  // A size class emptied of many slabs keeps one of them.
  std::vector<void*> many;
  for (std::size_t i = 0; i < 5 * kPerSlab; ++i) many.push_back(pool.allocate(80));
  EXPECT_GE(pool.stats().slabs, s.slabs + 4);
  for (void* p : many) pool.free(p, 80);
  EXPECT_EQ(pool.stats().slabs, s.slabs);
}

TEST(BlockPool, ThreadsShareThePool) {
  BlockPool pool;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t)
    threads.emplace_back([&pool, t] {
      struct Held {
        std::uint64_t* at;
        std::size_t bytes;
        std::uint64_t mark;
      };
      std::vector<Held> held;
      for (std::uint64_t round = 0; round < 30000; ++round) {
        const std::size_t bytes = 8 * (1 + (round + t) % 6);
        auto* at = static_cast<std::uint64_t*>(pool.allocate(bytes));
        const std::uint64_t mark = round << 8 | t;
        std::fill(at, at + bytes / 8, mark);
        held.push_back({at, bytes, mark});
        if (round % 3 == 2) {  // free one from the middle, after checking it
          const auto i = static_cast<std::ptrdiff_t>(held.size() / 2);
          const Held h = held[static_cast<std::size_t>(i)];
          EXPECT_TRUE(std::all_of(h.at, h.at + h.bytes / 8, [&](std::uint64_t w) { return w == h.mark; }));
          pool.free(h.at, h.bytes);
          held.erase(held.begin() + i);
        }
      }
      for (const Held& h : held) {
        EXPECT_TRUE(std::all_of(h.at, h.at + h.bytes / 8, [&](std::uint64_t w) { return w == h.mark; }));
        pool.free(h.at, h.bytes);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(pool.stats().live_blocks, 0u);
  EXPECT_LE(pool.stats().slabs, 6u);
}

// A fork while another thread is taking and giving back blocks: the child
// finds no class left locked by the thread it did not inherit.
TEST(BlockPool, ForkWhileAnotherThreadAllocates) {
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    while (!stop.load(std::memory_order_relaxed)) property_blocks().free(property_blocks().allocate(80), 80);
  });
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      property_blocks().free(property_blocks().allocate(80), 80);
      ::_exit(0);
    }
    int status = 0;
    pid_t done = 0;
    for (int wait = 0; wait < 1000 && done == 0; ++wait) {
      done = ::waitpid(child, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the child hangs in round " << round;
      break;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
  }
  stop = true;
  busy.join();
}

// A store whose nodes move to larger maps and back, then go: the blocks
// come back to the pool, and the values stay exact all along.
template <class Store>
class StoreBlocks : public ::testing::Test {};
using Stores = ::testing::Types<PropertyGraph, NetworKitBackend>;
TYPED_TEST_SUITE(StoreBlocks, Stores);

TYPED_TEST(StoreBlocks, ComeBackWhenMapsGrowAndNodesGo) {
  constexpr std::int64_t kNodes = 3000;
  const std::size_t live_before = property_blocks().stats().live_blocks;
  std::vector<NodeId> ids;
  {
    TypeParam g;
    const std::vector<std::string> labels{"P"};
    for (std::int64_t i = 0; i < kNodes; ++i) {
      auto n = g.create_node(labels, {{"id", PropertyValue::integer(i)},
                                      {"name", PropertyValue::string("n" + std::to_string(i))},
                                      {"age", PropertyValue::integer(i % 90)}});
      ASSERT_TRUE(n.has_value());
      ids.push_back((*n)->id);
    }
    EXPECT_EQ(property_blocks().stats().live_blocks, live_before + kNodes);
    // Keys added and removed in cycles: one block per node all along.
    for (int cycle = 0; cycle < 6; ++cycle) {
      const std::string key = "k" + std::to_string(cycle % 4);
      for (NodeId id : ids) ASSERT_TRUE(g.set_node_property(id, key, PropertyValue::integer(cycle)).has_value());
      if (cycle % 2 == 1) {
        for (NodeId id : ids) ASSERT_TRUE(g.remove_node_property(id, "k" + std::to_string((cycle - 1) % 4)).has_value());
      }
      EXPECT_EQ(property_blocks().stats().live_blocks, live_before + kNodes) << cycle;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const NodeRecord* n = g.get_node(ids[i]);
      ASSERT_NE(n, nullptr);
      std::vector<std::pair<std::string, PropertyValue>> got;
      for (const auto& e : n->properties) got.emplace_back(g.symbols().name(e.key), e.value);
      const std::vector<std::pair<std::string, PropertyValue>> want{
          {"id", PropertyValue::integer(static_cast<std::int64_t>(i))},
          {"name", PropertyValue::string("n" + std::to_string(i))},
          {"age", PropertyValue::integer(static_cast<std::int64_t>(i) % 90)},
          {"k1", PropertyValue::integer(5)},
          {"k3", PropertyValue::integer(3)},
      };
      ASSERT_EQ(got, want) << i;
    }
    for (std::size_t i = 0; i < ids.size(); i += 2) ASSERT_TRUE(g.delete_node(ids[i]).has_value());
    EXPECT_EQ(property_blocks().stats().live_blocks, live_before + kNodes / 2);
  }
  EXPECT_EQ(property_blocks().stats().live_blocks, live_before);
}

}  // namespace
}  // namespace vyn
