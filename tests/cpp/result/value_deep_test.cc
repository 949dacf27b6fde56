// Values nested far deeper than any native stack allows must be printed,
// compared, converted, copied and dropped without recursion.
#include <gtest/gtest.h>

#include "vyn/result/value.h"

namespace vyn {
namespace {

// A recursive walk would need at least one stack frame per level, far more in total than a usual
// native stack holds.
constexpr int kDepth = 200'000;

// The leaf is wrapped from the inside out, so building is a plain loop. Depth 0 returns the leaf
// itself.
Value deep_list(int depth, Value leaf) {
  Value v = std::move(leaf);
  for (int i = 0; i < depth; ++i) v = Value::list({std::move(v)});
  return v;
}

Value deep_map(int depth) {
  Value v = Value::integer(1);
  for (int i = 0; i < depth; ++i) v = Value::map(ValueMap{{"k", std::move(v)}});
  return v;
}

PropertyValue deep_property_list(int depth) {
  PropertyValue v = PropertyValue::integer(1);
  for (int i = 0; i < depth; ++i) v = PropertyValue::list({std::move(v)});
  return v;
}

TEST(DeepValues, DebugTextOfDeepList) {
  Value v = deep_list(kDepth, Value::integer(7));
  std::string s = v.debug_string();
  // Each level adds the 8 characters of "List([])" and the leaf adds 10, so the text has 1,600,010
  // characters.
  EXPECT_EQ(s.size(), static_cast<std::size_t>(kDepth) * std::string("List([])").size() + std::string("Integer(7)").size());
  EXPECT_EQ(s.substr(0, 12), "List([List([");
  EXPECT_EQ(s.find("Integer(7)"), static_cast<std::size_t>(kDepth) * std::string("List([").size());
  EXPECT_EQ(s.substr(s.size() - 4), "])])");
}

TEST(DeepValues, CompareAndEqualDeepLists) {
  Value a = deep_list(kDepth, Value::integer(1));
  // The float 1.0 ties with the integer 1, and c differs from a only in its leaf, so each answer
  // depends on the innermost values.
  Value b = deep_list(kDepth, Value::floating(1.0));
  Value c = deep_list(kDepth, Value::integer(2));
  EXPECT_EQ(total_cmp(a, b), std::weak_ordering::equivalent);
  EXPECT_EQ(total_cmp(a, c), std::weak_ordering::less);
  EXPECT_EQ(partial_cmp(c, a), std::partial_ordering::greater);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(values_equal_simple(a, b));
}

TEST(DeepValues, DeepMaps) {
  Value a = deep_map(kDepth);
  Value b = a;  // shares the payload
  // Built apart from a, so their equality cannot come from a shared payload.
  Value c = deep_map(kDepth);
  EXPECT_TRUE(a == c);
  EXPECT_EQ(total_cmp(a, c), std::weak_ordering::equivalent);
  EXPECT_EQ(a.debug_string().size(), b.debug_string().size());
  PropertyValue p = c.to_property_value();
  EXPECT_EQ(p.kind(), PropertyKind::Map);
  Value back = std::move(p).into_value();
  EXPECT_TRUE(back == a);
}

TEST(DeepValues, ConversionsAndCopies) {
  PropertyValue p = deep_property_list(kDepth);
  PropertyValue q = p.clone();
  EXPECT_TRUE(p == q);
  Value v = p.to_value();
  EXPECT_EQ(v.kind(), ValueKind::List);
  PropertyValue again = v.to_property_value();
  EXPECT_TRUE(again == p);
  EXPECT_EQ(again.debug_string(), p.debug_string());
}

TEST(DeepValues, DeepNodePropertiesAndDrop) {
  NodeValue n{1, {"L"}, ValueMap{{"deep", deep_list(kDepth, Value())}}};
  Value v(std::move(n));
  Value copy = v;
  copy.mutable_node().properties.insert_or_assign("x", Value::integer(1));
  // Writing to copy must leave v as it was: v keeps one property while copy has two.
  EXPECT_EQ(v.as_node().properties.size(), 1u);
  EXPECT_EQ(copy.as_node().properties.size(), 2u);
  PropertyValue p = copy.to_property_value();
  // The two properties plus two entries that the conversion adds for the node itself.
  EXPECT_EQ(p.as_map().size(), 4u);
  // Dropping everything here must not overflow the stack.
}

TEST(DeepValues, WideAndDeepMixDestroysCleanly) {
  ValueList wide;
  for (int i = 0; i < 100; ++i) wide.push_back(deep_list(2000, Value::string("s")));
  Value v = Value::list(std::move(wide));
  // The innermost value of w is a copy of v. Locals are destroyed in reverse order, so w goes
  // first, while v is still alive.
  Value w = deep_list(kDepth, v);
  EXPECT_EQ(total_cmp(w, w), std::weak_ordering::equivalent);
}

}  // namespace
}  // namespace vyn
