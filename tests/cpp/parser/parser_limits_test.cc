// Bounds of the parser: deep nesting ends in "call limit reached" instead of
// a stack overflow, nested brackets and comprehensions stay fast, and big
// trees are cheap to build and to drop.
#include <gtest/gtest.h>

#include <string>

#include "vyn/parser/parser.h"

namespace vyn {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParserLimits, DeepNestingIsASyntaxError) {
  for (std::string_view open : {"(", "[", "{a: ", "[x IN ", "x[(", "CASE WHEN ", "- (", "NOT ("}) {
    const std::string query = "RETURN " + repeat(open, 100000) + "1";
    auto result = QueryParser::parse_detailed(query);
    ASSERT_FALSE(result.has_value()) << open;
    EXPECT_EQ(result.error().message, "call limit reached") << open;
    EXPECT_EQ(result.error().to_string(),
              " --> 1:1\n  |\n1 | " + query + "\n  | ^---\n  |\n  = call limit reached");
  }
  // Repetitions are loops, not nesting: a long run of signs is fine.
  EXPECT_TRUE(QueryParser::parse("RETURN " + repeat("NOT ", 50000) + repeat("-", 100000) + "1").has_value());
  auto wrapped = QueryParser::parse(repeat("(", 100000));
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_EQ(wrapped.error().kind(), ParseError::Kind::Syntax);
}

TEST(ParserLimits, DepthBoundIsConfigurable) {
  ParseLimits tight;
  tight.max_depth = 100;
  EXPECT_TRUE(QueryParser::parse_detailed("RETURN ((1))").has_value());
  auto cut = QueryParser::parse_detailed("RETURN ((((((((1))))))))", Rule::script, tight);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().message, "call limit reached");
}

// Forms that the ordered choices read twice per level (list literal, then
// comprehension; slice, then index; pattern predicate, then parenthesized
// map; simple, then generic CASE). Without the memo each level doubles the
// work; the call budget here would be exceeded by orders of magnitude.
TEST(ParserLimits, NestedAlternativesStayLinear) {
  ParseLimits budget;
  budget.max_calls = 200000;
  budget.calls_per_byte = 0;
  struct Shape {
    std::string_view open, close;
  };
  const Shape shapes[] = {
      {"[x IN ", " WHERE x]"},
      {"x[(", ")]"},
      {"({a: (", ")})"},
      {"[(a)-->(b {x: ", "})]"},
      {"[x IN [y IN ys WHERE y | ", "] WHERE x]"},
      {"CASE WHEN ", " THEN 1 END"},
      {"reduce(s = 0, x IN ", " | s)"},
  };
  for (const Shape& s : shapes) {
    for (bool closed : {true, false}) {
      const std::string query =
          "RETURN " + repeat(s.open, 40) + "1" + (closed ? repeat(s.close, 40) : std::string());
      auto result = QueryParser::parse_detailed(query, Rule::script, budget);
      if (closed) {
        EXPECT_TRUE(result.has_value()) << query;
      } else {
        ASSERT_FALSE(result.has_value()) << query;
        EXPECT_FALSE(result.error().message.has_value()) << query;
      }
    }
  }
}

// The memo must not change what a failure reports: the same unclosed text
// fails with the same expected rules whether the nesting is shallow or deep.
TEST(ParserLimits, MemoKeepsErrorsExact) {
  for (int depth : {1, 2, 5, 30}) {
    auto result = QueryParser::parse_detailed("RETURN " + repeat("[x IN ", depth) + "xs WHERE");
    ASSERT_FALSE(result.has_value());
    const std::string text = result.error().to_string();
    EXPECT_EQ(text.substr(text.rfind(" = ")), " = expected not_expression") << depth;
  }
}

TEST(ParserLimits, LargeFlatTree) {
  std::string query = "RETURN [";
  for (int i = 0; i < 200000; ++i) query += i ? ", 1" : "1";
  query += "]";
  auto result = QueryParser::parse(query);
  ASSERT_TRUE(result.has_value());
  EXPECT_GT(result->node_count(), 200000u);
  ParseTree moved = std::move(*result);
  EXPECT_EQ(moved.root().rule(), Rule::script);
}

}  // namespace
}  // namespace vyn
