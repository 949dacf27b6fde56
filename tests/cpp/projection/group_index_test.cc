/*
 * Checks that group keys filed by hash keep their position and contents while thousands are added,
 * their widths change and early ones are released. The index receives a hash and a position, while
 * the arena holds the values, so a lookup hashes the key and compares candidates through a
 * callback into the arena. Positions count up from 0 in order of first filing, so both structures
 * must grow together.
 */
#include "vyn/executor/projection/group_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vyn::projection_detail {
namespace {

// Files keys into an index and an arena the way the grouped projection
// does; returns the position of `key`, filing it when it is new.
struct Groups {
  GroupIndex index;
  KeyArena<Value> keys;

  std::size_t find(const ValueList& key) const {
    const std::span<const Value> view(key);
    // Two keys can share a hash, so the callback compares the values held at position i before a
    // match counts.
    return index.find(key_hash(view), [&](std::size_t i) { return same_key(view, keys.key(i)); });
  }
  std::size_t file(const ValueList& key) {
    if (const std::size_t at = find(key); at != GroupIndex::kNone) return at;
    // Read before the push, the arena's size is the position the new key will get: with 3 keys
    // held, the fourth is filed at 3.
    const std::size_t at = keys.size();
    index.insert(key_hash(std::span<const Value>(key)), at);
    keys.push(key);
    return at;
  }
};

TEST(GroupIndexTest, KeysOfEveryWidthAreFoundAfterGrowth) {
  Groups g;
  std::vector<ValueList> filed;
  for (std::int64_t i = 0; i < 5000; ++i) {
    // Widths change part way: keys kept before the change stay readable.
    ValueList key{Value::integer(i)};
    if (i >= 3000) key.push_back(Value::string(std::to_string(i % 7)));
    // From 4000 on, even i files a Float and odd i the empty key, which is new only at 4001; that
    // makes 4000 + 500 + 1 = 4501 filed keys.
    if (i >= 4000) key.clear();
    if (i >= 4000 && i % 2 == 0) key.push_back(Value::floating(static_cast<double>(i)));
    const std::size_t before = g.keys.size();
    const std::size_t at = g.file(key);
    if (at == before) filed.push_back(key);
  }
  ASSERT_EQ(g.keys.size(), filed.size());
  for (std::size_t i = 0; i < filed.size(); ++i) {
    EXPECT_EQ(g.find(filed[i]), i);
    ASSERT_EQ(g.keys.key(i).size(), filed[i].size());
  }
  EXPECT_EQ(g.find({Value::integer(5000)}), GroupIndex::kNone);
}

TEST(GroupIndexTest, KeysOfOneWidthSpanBlocksUntilAWidthChanges) {
  // Many keys of one width (several blocks), then keys of other widths:
  // every key stays readable and found.
  Groups g;
  for (std::int64_t i = 0; i < 10000; ++i) ASSERT_EQ(g.file({Value::integer(i), Value::string("k")}), i);
  for (std::int64_t i = 0; i < 10000; i += 997) {
    EXPECT_EQ(g.find({Value::integer(i), Value::string("k")}), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(g.file({Value::integer(1)}), 10000u);
  EXPECT_EQ(g.file({}), 10001u);
  for (std::int64_t i = 0; i < 10000; ++i) {
    const auto key = g.keys.key(static_cast<std::size_t>(i));
    ASSERT_EQ(key.size(), 2u);
    ASSERT_EQ(key[0].as_int(), i);
    ASSERT_EQ(g.find({Value::integer(i), Value::string("k")}), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(g.keys.key(10000).size(), 1u);
  EXPECT_EQ(g.keys.key(10001).size(), 0u);
}

TEST(GroupIndexTest, KeysLetGoOfKeepTheOnesAfter) {
  KeyArena<Value> keys;
  for (std::int64_t i = 0; i < 10000; ++i) keys.push(ValueList{Value::string(std::to_string(i))});
  keys.release_before(9000);
  keys.release_before(100);  // earlier than before: nothing more goes
  // Starts below the bound of 9000: the test expects keys from 8192 on to outlive the release.
  for (std::size_t i = 8192; i < 10000; ++i) ASSERT_EQ(keys.key(i)[0].as_string(), std::to_string(i));
  std::span<Value> last = keys.key_items(9999);
  EXPECT_EQ(std::move(last[0]).as_string(), "9999");
}

TEST(GroupIndexTest, KeysGroupLikeTheirDebugTexts) {
  Groups g;
  const std::size_t one = g.file({Value::integer(1)});
  EXPECT_NE(g.file({Value::floating(1.0)}), one);
  EXPECT_EQ(g.file({Value::integer(1)}), one);
  // NaN does not equal itself as a number, yet both signs must land in one group.
  const std::size_t nan = g.file({Value::floating(std::nan(""))});
  EXPECT_EQ(g.file({Value::floating(-std::nan(""))}), nan);
  EXPECT_NE(g.file({Value::floating(0.0)}), g.file({Value::floating(-0.0)}));
  EXPECT_NE(g.file({}), g.file({Value::null()}));
}

}  // namespace
}  // namespace vyn::projection_detail
