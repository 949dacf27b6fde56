/*
 * Pins down which patterns the regex code accepts, how they match and how refusals read, through
 * regex_search on raw text, regex_match on Values and RegexCache::compile by itself. Passing
 * nullptr runs regex_search without a cache; the parameterised table runs each case with and
 * without one, so both paths must agree. A failed result carries a QueryError, and some tests
 * compare its text word for word.
 */
#include "vyn/executor/evaluator/regex.h"

#include <gtest/gtest.h>

#include <string>

#include "test_values.h"

namespace vyn {
namespace {

struct Case {
  const char* text;
  const char* pattern;
  bool matches;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. CaseNames also builds the test names from its text.
void PrintTo(const Case& c, std::ostream* os) { *os << c.text << " =~ " << c.pattern; }

class RegexSearch : public ::testing::TestWithParam<Case> {};

TEST_P(RegexSearch, MatchesAnywhereWithTheLanguageDefaults) {
  const Case& c = GetParam();
  RegexCache cache;
  auto cached = regex_search(c.text, c.pattern, &cache);
  auto fresh = regex_search(c.text, c.pattern, nullptr);
  ASSERT_TRUE(cached) << cached.error().to_string();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*cached, c.matches) << c.text << " =~ " << c.pattern;
  EXPECT_EQ(*fresh, c.matches);
}

// Without flags, ^ matches at the start of the text alone and the dot stops at a newline; (?m) and
// (?s) lift that. Classes follow Unicode: the Arabic digit satisfies \d and U+00A0 satisfies \s.
// The dot takes a whole code point, so the two-byte é passes ^.$.
INSTANTIATE_TEST_SUITE_P(
    Table, RegexSearch,
    ::testing::Values(Case{"abc", "b", true}, Case{"abc", "^b", false}, Case{"abc", "^abc$", true},
                      Case{"ABC", "abc", false}, Case{"ABC", "(?i)abc", true}, Case{"a\nb", "^b", false},
                      Case{"a\nb", "(?m)^b", true}, Case{"a\nb", "a.b", false}, Case{"a\nb", "(?s)a.b", true},
                      Case{"ÉTÉ", "(?i)été", true}, Case{"é", "^.$", true}, Case{"٣", "^\\d$", true},
                      Case{"ß", "^\\w$", true}, Case{"a\u00A0b", "a\\sb", true}, Case{"a b", "a\\Sb", false},
                      Case{"x-y", "[\\w-]+$", true}, Case{"é", "[^\\w]", false}, Case{"\\d", "\\\\d", true},
                      Case{"\\d", "\\Q\\d\\E", true}, Case{"]a", "[]a]+", true}, Case{"", "", true},
                      Case{"abc", "[[:alpha:]]+", true}),
    testing_values::CaseNames());

TEST(Regex, RefusedPatternsAreInvalidRegex) {
  // Besides malformed patterns, this covers well-formed syntax of other dialects: the
  // backreference \1, lookahead and lookbehind. The last pattern has its repetition bounds
  // reversed.
  for (const char* p : {"(", "a)", "(a)\\1", "(?=a)", "(?<!a)b", "*", "a{2,1}"}) {
    auto r = regex_search("a", p, nullptr);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind(), QueryError::Kind::InvalidRegex) << p;
    EXPECT_TRUE(r.error().to_string().starts_with("Invalid regex pattern: ")) << r.error().to_string();
  }
}

TEST(Regex, RefusalDescribesThePatternAsWritten) {
  // The Unicode rewrite of \d must not leak into the description.
  auto r = regex_search("a", "\\d(", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string().find("Nd"), std::string::npos) << r.error().to_string();
}

TEST(Regex, NestingLimit) {
  std::string ok(250, '(');
  ok += "a" + std::string(250, ')');
  EXPECT_TRUE(regex_search("a", ok, nullptr));
  std::string deep(251, '(');
  deep += "a" + std::string(251, ')');
  auto r = regex_search("a", deep, nullptr);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("nesting limit"), std::string::npos);
  // Very deep nesting is refused, not a crash.
  std::string huge(100000, '(');
  EXPECT_FALSE(regex_search("a", huge, nullptr));
}

TEST(Regex, SizeLimit) {
  auto r = regex_search("a", "\\pL{1000}", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid regex pattern: regex exceeds the compiled size limit of 10485760 bytes");
}

TEST(Regex, PathologicalPatternRunsInLinearTime) {
  std::string text(100000, 'a');
  // Nothing can follow $ here, so no match exists. A backtracking engine would try exponentially
  // many ways to split the run of a's before giving up.
  auto r = regex_search(text, "(a+)+$b", nullptr);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  auto r2 = regex_search(text + "!", "^(a|aa)*$", nullptr);
  ASSERT_TRUE(r2);
  EXPECT_FALSE(*r2);
}

TEST(Regex, CacheCompilesEachPatternOnceAndRemembersRefusals) {
  RegexCache cache;
  auto a = cache.compile("a+");
  auto b = cache.compile("a+");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(cache.compile("("));
  EXPECT_FALSE(cache.compile("("));
  // The refused "(" takes up an entry just as "a+" does, hence 2 after four calls.
  EXPECT_EQ(cache.size(), 2u);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cache.compile("x" + std::to_string(i)));
  EXPECT_LE(cache.size(), 256u);
}

TEST(Regex, MatchOperatorOnValues) {
  auto t = regex_match(Value::string("abc"), Value::string("b"), nullptr);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, Value::boolean(true));
  // A null operand gives null, not a type error.
  EXPECT_EQ(*regex_match(Value::string("a"), Value(), nullptr), Value());
  auto bad = regex_match(Value::integer(1), Value::string("a"), nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "Type error: Cannot regex match INTEGER with STRING");
  auto bad2 = regex_match(Value::string("a"), Value::integer(1), nullptr);
  ASSERT_FALSE(bad2);
  EXPECT_EQ(bad2.error().to_string(), "Type error: Cannot regex match STRING with INTEGER");
}

}  // namespace
}  // namespace vyn
