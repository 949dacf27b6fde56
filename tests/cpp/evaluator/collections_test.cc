/*
 * Checks the evaluator's helpers for reading one element, cutting a slice, counting characters and
 * testing membership. A table row holds the operands and the expected text; a loop calls the
 * helper, turns the result into text and compares. Where a helper can fail, show folds the error
 * into the same text, so values and error messages share one column. Rows share no mutable state,
 * so their order does not matter.
 */
#include "vyn/executor/evaluator/collections.h"

#include <gtest/gtest.h>

#include <string>

#include "test_values.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

std::string show(const QueryResultOr<Value>& r) { return r ? r->debug_string() : r.error().to_string(); }

const Value kL = L({I(10), I(20), I(30)});

// Negative indexes count from the end: on the three elements of kL, -1 reads position 2 and -3
// position 0, while -4 falls outside and gives Null, not an error. A Null on either side wins
// before types are checked, which is why I(5) indexed by Null is Null.
TEST(Indexing, Table) {
  NodeValue n;
  n.properties.insert_or_assign("name", S("x"));
  struct Case {
    Value c, i;
    std::string expected;
  } cases[] = {
      {kL, I(0), "Integer(10)"},
      {kL, I(2), "Integer(30)"},
      {kL, I(3), "Null"},
      {kL, I(100), "Null"},
      {kL, I(-1), "Integer(30)"},
      {kL, I(-3), "Integer(10)"},
      {kL, I(-4), "Null"},
      {kL, I(kMin), "Null"},
      {kL, I(kMax), "Null"},
      {L({}), I(0), "Null"},
      {L({}), I(-1), "Null"},
      {kL, N(), "Null"},
      {N(), I(0), "Null"},
      {N(), S("a"), "Null"},
      {I(5), N(), "Null"},
      {S("abc"), N(), "Null"},
      {kL, S("0"), "Type error: Cannot index LIST with STRING"},
      {kL, F(1.0), "Type error: Cannot index LIST with FLOAT"},
      {M({{"a", I(1)}}), I(0), "Type error: Cannot index MAP with INTEGER"},
      {S("abc"), I(0), "Type error: Cannot index STRING with INTEGER"},
      {M({{"a", I(1)}, {"b", N()}}), S("b"), "Null"},
      {M({{"a", I(1)}}), S("A"), "Null"},
      {M({{"a", I(1)}}), S("a"), "Integer(1)"},
      {Value(n), S("name"), "String(\"x\")"},
      {Value(n), S("age"), "Null"},
      {Value(n), I(0), "Type error: Cannot index NODE with INTEGER"},
      {Dur(0, 1, 0, 0), S("days"), "Type error: Cannot index DURATION with STRING"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(index_value(c.c, c.i)), c.expected) << c.c.debug_string() << "[" << c.i.debug_string() << "]";
  }
}

// An empty optional is an open bound. A negative bound has the length added and is then clamped,
// so on five elements -2 becomes 3 and yields [4, 5], and -10 becomes 0. The upper bound is
// exclusive.
TEST(Slicing, ListTable) {
  const Value m = L({I(1), I(2), I(3), I(4), I(5)});
  using B = std::optional<std::int64_t>;
  struct Case {
    B from, to;
    std::string expected;
  } cases[] = {
      {1, 3, "[2, 3]"},       {1, {}, "[2, 3, 4, 5]"}, {{}, 2, "[1, 2]"},  {-2, {}, "[4, 5]"},
      {{}, -1, "[1, 2, 3, 4]"}, {-10, 2, "[1, 2]"},    {0, 100, "[1, 2, 3, 4, 5]"},
      {3, 1, "[]"},           {2, 2, "[]"},            {5, {}, "[]"},     {{}, -10, "[]"},
      {{}, {}, "[1, 2, 3, 4, 5]"}, {kMin, kMax, "[1, 2, 3, 4, 5]"}, {kMax, kMin, "[]"},
  };
  for (const Case& c : cases) {
    Value r = slice_value(m, c.from, c.to);
    std::string text;
    for (const Value& v : r.as_list()) text += (text.empty() ? "" : ", ") + std::to_string(v.as_int());
    EXPECT_EQ("[" + text + "]", c.expected);
  }
}

// Offsets count code points, not UTF-8 bytes. A byte-based slice of 1 to 3 on the first string
// would return é alone, since é takes two bytes.
TEST(Slicing, StringsCountCharacters) {
  EXPECT_EQ(slice_value(S("héllo"), 1, 3).debug_string(), "String(\"él\")");
  EXPECT_EQ(slice_value(S("abc"), -1, {}).debug_string(), "String(\"c\")");
  EXPECT_EQ(slice_value(S("abc"), 5, {}).debug_string(), "String(\"\")");
  EXPECT_EQ(slice_value(S("a😀b"), 1, 2).debug_string(), "String(\"😀\")");
  EXPECT_EQ(slice_value(S("a😀b"), -1, {}).debug_string(), "String(\"b\")");
  EXPECT_EQ(slice_value(S("e\u0301x"), 0, 1).debug_string(), "String(\"e\")");  // combining mark counts apart
  EXPECT_EQ(slice_value(S("日本語"), {}, {}).debug_string(), "String(\"日本語\")");
}

TEST(CharCount, CountsScalarValues) {
  EXPECT_EQ(char_count("aé😀"), 3u);
  EXPECT_EQ(char_count(""), 0u);
}

// A definite match beats an unknown one, so 1 IN [null, 1] is true while 4 IN [1, null, 3] is
// Null. An empty list compares nothing and gives false even for Null. With a string container IN
// means substring, and a candidate of another type is false, not an error.
TEST(Membership, Table) {
  struct Case {
    Value candidate, container;
    std::string expected;
  } cases[] = {
      {I(2), L({I(1), I(2), I(3)}), "Boolean(true)"},
      {I(4), L({I(1), I(2), I(3)}), "Boolean(false)"},
      {I(4), L({I(1), N(), I(3)}), "Null"},
      {I(1), L({N(), I(1)}), "Boolean(true)"},
      {I(1), L({}), "Boolean(false)"},
      {N(), L({}), "Boolean(false)"},
      {N(), L({I(1)}), "Null"},
      {I(1), N(), "Null"},
      {N(), N(), "Null"},
      {L({I(1), I(2)}), L({L({I(1), I(2)}), L({I(3)})}), "Boolean(true)"},
      {L({I(1), N()}), L({L({I(1), N()})}), "Null"},
      {F(1.0), L({I(1)}), "Boolean(true)"},
      {F(kNaN), L({F(kNaN)}), "Boolean(false)"},
      {S("bc"), S("abcd"), "Boolean(true)"},
      {S(""), S("abc"), "Boolean(true)"},
      {S(""), S(""), "Boolean(true)"},
      {S("x"), S("abc"), "Boolean(false)"},
      {S("B"), S("abc"), "Boolean(false)"},
      {I(1), S("abc"), "Boolean(false)"},
      {L({I(1)}), S("abc"), "Boolean(false)"},
      {N(), S("abc"), "Null"},
      {S("a"), M({{"a", I(1)}}), "Type error: IN requires a list or string, got MAP"},
      {I(1), I(1), "Type error: IN requires a list or string, got INTEGER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(membership(c.candidate, c.container)), c.expected)
        << c.candidate.debug_string() << " IN " << c.container.debug_string();
  }
}

}  // namespace
}  // namespace vyn
