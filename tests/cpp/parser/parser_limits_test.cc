// Bounds of the parser: deep nesting ends in "nesting too deep" at the
// innermost level instead of a stack overflow, nested brackets and comprehensions stay fast, and big
// trees are cheap to build and to drop.
#include <gtest/gtest.h>

#include <pthread.h>

#include <format>
#include <string>

#include "vyn/parser/parser.h"

namespace vyn {
namespace {

// Runs `body` on a thread with a large stack: sanitizer builds use much
// more stack per level than the 8 MiB of the main thread allows for the
// deepest nesting the parser accepts.
template <class F>
void on_big_stack(F body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{512} << 20);
  pthread_t t;
  auto run = [](void* f) -> void* {
    (*static_cast<F*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &body), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParserLimits, DeepNestingIsASyntaxError) { on_big_stack([] {
  struct Case {
    std::string_view open;
    std::string_view what;
  };
  const Case cases[] = {
      {"(", "parenthesized expression"}, {"[", "list"}, {"{a: ", "map"}, {"[x IN ", "list"},
      {"x[(", "index or slice"}, {"CASE WHEN ", "CASE expression"}, {"- (", "parenthesized expression"},
      {"NOT (", "parenthesized expression"}, {"f(", "function call"},
  };
  for (const Case& c : cases) {
    const std::string query = "RETURN " + repeat(c.open, 100000) + "1";
    auto result = QueryParser::parse_detailed(query);
    ASSERT_FALSE(result.has_value()) << c.open;
    const SyntaxError& e = result.error();
    // Reported where the innermost level reached begins: the 1001st.
    EXPECT_EQ(e.message, std::format("nesting too deep: {} at level 1001 (at most 1000 levels of brackets, CASE, "
                                     "comprehensions and subqueries may nest)",
                                     c.what))
        << c.open;
    EXPECT_EQ(e.line, 1u);
    EXPECT_GT(e.column, 1000u) << c.open;
    EXPECT_LT(e.to_string().size(), 1000u) << c.open;
  }
  // Repetitions are loops, not nesting: a long run of signs is fine.
  EXPECT_TRUE(QueryParser::parse("RETURN " + repeat("NOT ", 50000) + repeat("-", 100000) + "1").has_value());
  auto wrapped = QueryParser::parse(repeat("(", 100000));
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_EQ(wrapped.error().kind(), ParseError::Kind::Syntax);
}); }

TEST(ParserLimits, ThousandLevelsOfEveryKindParse) { on_big_stack([] {
  struct Shape {
    std::string_view open, inner, close;
  };
  const Shape shapes[] = {
      {"(", "1", ")"}, {"[", "1", "]"}, {"{a: ", "1", "}"}, {"CASE WHEN true THEN ", "1", " END"},
      {"[x IN ", "xs", " | x]"}, {"EXISTS { MATCH (n) WHERE ", "true", " }"}, {"f(", "1", ")"},
  };
  for (const Shape& s : shapes) {
    for (int depth : {1000, 1001}) {
      const std::string query = "RETURN " + repeat(s.open, depth) + std::string(s.inner) + repeat(s.close, depth);
      auto result = QueryParser::parse_detailed(query);
      EXPECT_EQ(result.has_value(), depth == 1000) << s.open << depth;
    }
  }
}); }

TEST(ParserLimits, LittleStackEndsTheParseCleanly) {
  // On a 256 KiB stack the thread runs short long before 1000 levels.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{256} << 10);
  pthread_t t;
  std::string message;
  auto run = [](void* out) -> void* {
    auto result = QueryParser::parse_detailed("RETURN " + repeat("[", 1000) + "1" + repeat("]", 1000));
    *static_cast<std::string*>(out) = result ? "parsed" : result.error().message.value_or("");
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, &message), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(message.starts_with("nesting too deep: list at level ")) << message;
  EXPECT_TRUE(message.ends_with(" leaves the parser too little stack")) << message;
}

TEST(ParserLimits, NestingErrorPointsAtTheInnermostLevel) { on_big_stack([] {
  // Three lines; the innermost level reached opens on the third.
  const std::string query = "MATCH (n)\nRETURN " + repeat("[", 600) + "\n  " + repeat("(", 401) + "1";
  auto result = QueryParser::parse_detailed(query);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().line, 3u);
  EXPECT_EQ(result.error().column, 3u + 400u);
  EXPECT_NE(result.error().message->find("parenthesized expression at level 1001"), std::string::npos);
}); }

TEST(ParserLimits, DepthBoundIsConfigurable) {
  ParseLimits tight;
  tight.max_nesting = 5;
  EXPECT_TRUE(QueryParser::parse_detailed("RETURN ((1))").has_value());
  auto cut = QueryParser::parse_detailed("RETURN ((((((((1))))))))", Rule::script, tight);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().column, 13u);
  ParseLimits calls;
  calls.max_calls = 100;
  calls.calls_per_byte = 0;
  auto stopped = QueryParser::parse_detailed("RETURN ((((((((1))))))))", Rule::script, calls);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().message, "call limit reached");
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
