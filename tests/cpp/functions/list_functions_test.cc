/*
 * Checks the list, range, reverse and path functions by comparing debug texts, mostly from
 * evaluated query text. Paths are built in C++ by path_of and handed to the registry through call,
 * or through functions_.call where a test looks into the returned elements. Error texts are
 * compared in full, so rewording a message fails these tests as surely as a wrong result does.
 * GoogleTest builds a new fixture for each test, so a name bound in scope_ does not reach the next
 * one.
 */
#include <limits>
#include <string>

#include "function_test_util.h"

namespace vyn::function_tests {
namespace {

using ListFunctions = Functions;

// Builds a chain with one more node than relationships. Node ids count from 1 and relationship ids
// from 10, and relationship i joins nodes i + 1 and i + 2. So path_of(2) has nodes 1, 2, 3 with
// relationships 10 (1 to 2) and 11 (2 to 3), and path_of(0) is a single node.
PathValue path_of(std::size_t relationships) {
  PathValue p;
  for (std::size_t i = 0; i <= relationships; ++i) p.nodes.push_back(NodeValue{i + 1, {"L"}, {}});
  for (std::size_t i = 0; i < relationships; ++i) {
    p.relationships.push_back(RelationshipValue{i + 10, "R", i + 1, i + 2, {}});
  }
  return p;
}

TEST_F(ListFunctions, SizesCountElementsAndCharacters) {
  // Characters are counted, not UTF-8 bytes: 'héé' takes five bytes but has size 3. A nested list
  // counts as one element, so [1, [2, 3]] has size 2.
  expect_all({{"size('')", "Integer(0)"},
              {"size('héé')", "Integer(3)"},
              {"size([1, [2, 3]])", "Integer(2)"},
              {"size(null)", "Null"},
              {"size(1)", "Type error: size() requires a list or string, got INTEGER"},
              {"size()", "Invalid argument: size() requires exactly 1 argument"},
              {"length([1, 2])", "Integer(2)"},
              {"length('日本')", "Integer(2)"},
              {"length(null)", "Null"},
              {"length({})", "Type error: length() requires a path, string, or list, got MAP"}});
  // Only length takes a path, and it counts relationships rather than nodes: path_of(0) has one
  // node and length 0, path_of(3) has four nodes and length 3.
  EXPECT_EQ(call("size", {Value(path_of(1))}), "Type error: size() requires a list or string, got PATH");
  EXPECT_EQ(call("length", {Value(path_of(0))}), "Integer(0)");
  EXPECT_EQ(call("length", {Value(path_of(3))}), "Integer(3)");
}

TEST_F(ListFunctions, HeadLastTail) {
  // On an empty list head and last give Null, while tail gives an empty list. Null from head is
  // therefore ambiguous, as head([null, 1]) gives it too.
  expect_all({{"head([])", "Null"},
              {"last([])", "Null"},
              {"tail([])", "List([])"},
              {"tail([1])", "List([])"},
              {"tail([1, 2, 3])", "List([Integer(2), Integer(3)])"},
              {"head([null, 1])", "Null"},
              {"head([[1], 2])", "List([Integer(1)])"},
              {"last([1, 'x'])", "String(\"x\")"},
              {"head(null)", "Null"},
              {"head(5)", "Type error: head() requires a list, got INTEGER"},
              {"last('ab')", "Type error: last() requires a list, got STRING"},
              {"tail({})", "Type error: tail() requires a list, got MAP"},
              {"head(1, 2)", "Invalid argument: head() requires exactly 1 argument"}});
}

// Arguments are judged from left to right, and the first that is null or of a wrong kind decides:
// range(null, 'x') is Null, but range('a', null) is a type error.
TEST_F(ListFunctions, RangeBoundsAreInclusive) {
  // The end is included only when a step lands on it: range(0, 10, 3) stops at 9 because 12 would
  // pass 10. A step that leads away from the end gives an empty list. The cases near the 64-bit
  // limits have a next value that does not fit, such as 9223372036854775806 + 5, so the loop must
  // stop without computing it in signed arithmetic.
  expect_all({{"range(1, 5)", "List([Integer(1), Integer(2), Integer(3), Integer(4), Integer(5)])"},
              {"range(5, 1)", "List([])"},
              {"range(5, 1, -1)", "List([Integer(5), Integer(4), Integer(3), Integer(2), Integer(1)])"},
              {"range(1, 5, -1)", "List([])"},
              {"range(0, 10, 3)", "List([Integer(0), Integer(3), Integer(6), Integer(9)])"},
              {"range(0, 9, 3)", "List([Integer(0), Integer(3), Integer(6), Integer(9)])"},
              {"range(5, 1, -2)", "List([Integer(5), Integer(3), Integer(1)])"},
              {"range(3, 3)", "List([Integer(3)])"},
              {"range(9223372036854775806, 9223372036854775807, 5)", "List([Integer(9223372036854775806)])"},
              {"range(9223372036854775805, 9223372036854775807, 2)",
               "List([Integer(9223372036854775805), Integer(9223372036854775807)])"},
              {"range(-9223372036854775807, -9223372036854775807 - 1, -3)", "List([Integer(-9223372036854775807)])"},
              {"range(-9223372036854775807 - 1, 9223372036854775807, 9223372036854775807)",
               "List([Integer(-9223372036854775808), Integer(-1), Integer(9223372036854775806)])"},
              {"range(1, 5, 0)", "Invalid argument: range() step cannot be 0"},
              {"range(1, null)", "Null"},
              {"range(null, 'x')", "Null"},
              {"range(1, 2, null)", "Null"},
              {"range(1, 2.0)", "Type error: range() requires integers, got FLOAT"},
              {"range('a', null)", "Type error: range() requires integers, got STRING"},
              {"range(1)", "Invalid argument: range() requires 2 or 3 arguments"},
              {"range(1, 2, 3, 4)", "Invalid argument: range() requires 2 or 3 arguments"}});
}

TEST_F(ListFunctions, RangeRefusesAHugeSpanInsteadOfExhaustingMemory) {
  // The limit applies to the number of elements, not to the distance covered: the last case spans
  // the same distance as the first but yields just two values.
  expect_all({{"range(0, 9223372036854775807)", "Invalid argument: range() would produce more than 33554432 elements"},
              {"range(-9223372036854775807 - 1, 9223372036854775807, 1)",
               "Invalid argument: range() would produce more than 33554432 elements"},
              {"range(0, 9223372036854775807, 9223372036854775807)",
               "List([Integer(0), Integer(9223372036854775807)])"}});
  // With both ends included, 0 to 33554432 holds 33554433 values, one more than the message
  // allows.
  EXPECT_EQ(call("range", {Value::integer(0), Value::integer(33554432)}),
            "Invalid argument: range() would produce more than 33554432 elements");
}

TEST_F(ListFunctions, ReverseChecksTheKindBeforeTheCount) {
  // The kind of the first argument is judged before the count, so reverse(1, 2) complains about
  // INTEGER. A null passes the kind check, which is why reverse(null, 2) reports the count instead
  // of giving Null.
  expect_all({{"reverse('abc')", "String(\"cba\")"},
              {"reverse('añ日')", "String(\"日ña\")"},
              {"reverse('')", "String(\"\")"},
              {"reverse([1, 2, 3])", "List([Integer(3), Integer(2), Integer(1)])"},
              {"reverse([])", "List([])"},
              {"reverse(null)", "Null"},
              {"reverse(1, 2)", "Type error: reverse() requires a string or list, got INTEGER"},
              {"reverse([1], 2)", "Invalid argument: reverse() requires exactly 1 argument"},
              {"reverse(null, 2)", "Invalid argument: reverse() requires exactly 1 argument"},
              {"reverse()", "Invalid argument: reverse() requires exactly 1 argument"}});
}

TEST_F(ListFunctions, ReverseLeavesTheArgumentUntouched) {
  scope_.bind("xs", Value::list({Value::integer(1), Value::integer(2)}));
  // The expression reads xs twice, so reversing the bound list in place would show up in the
  // second item.
  EXPECT_EQ(eval("[reverse(xs), xs]"), "List([List([Integer(2), Integer(1)]), List([Integer(1), Integer(2)])])");
}

TEST_F(ListFunctions, PathMembers) {
  Value p(path_of(2));
  auto nodes = functions_.call("nodes", {p});
  ASSERT_TRUE(nodes && nodes->is_list());
  // The size must be asserted first, because a failed ASSERT leaves the test before the indexing
  // below can run past the end.
  ASSERT_EQ(nodes->as_list().size(), 3U);
  EXPECT_EQ(nodes->as_list()[2].as_node().id, 3U);
  EXPECT_EQ(nodes->as_list()[0].as_node().labels, std::vector<std::string>{"L"});
  auto rels = functions_.call("relationships", {p});
  ASSERT_TRUE(rels && rels->is_list());
  ASSERT_EQ(rels->as_list().size(), 2U);
  // Index 1 is the second relationship: id 1 + 10 = 11, starting at node 1 + 1 = 2.
  EXPECT_EQ(rels->as_list()[1].as_relationship().id, 11U);
  EXPECT_EQ(rels->as_list()[1].as_relationship().start_node_id, 2U);
  EXPECT_EQ(call("relationships", {Value(path_of(0))}), "List([])");
  EXPECT_EQ(call("nodes", {Value()}), "Null");
  EXPECT_EQ(call("relationships", {Value()}), "Null");
  EXPECT_EQ(call("nodes", {Value(NodeValue{1, {}, {}})}), "Type error: nodes() requires a path, got NODE");
  EXPECT_EQ(call("relationships", {Value::list({})}), "Type error: relationships() requires a path, got LIST");
  EXPECT_EQ(call("nodes", {}), "Invalid argument: nodes() requires exactly 1 argument");
}

TEST_F(ListFunctions, ExtractPointsToListComprehensions) {
  const char* text = "Invalid argument: extract() is implemented via list comprehension syntax: [x IN list | expression]";
  // The hint comes back for no arguments and for two alike, so extract reports neither a count nor
  // a kind error here.
  EXPECT_EQ(call("extract", {}), text);
  EXPECT_EQ(call("extract", {Value::list({}), Value::integer(2)}), text);
}

}  // namespace
}  // namespace vyn::function_tests
