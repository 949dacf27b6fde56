// The memo must be invisible, and no input may break the parser: for many
// generated texts, with and without the memo give the same tree or error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vyn/parser/parser.h"

namespace vyn {
namespace {

// Folds a parse into one string so two runs can be compared by plain equality. A success carries
// the tree and then " @" with the end offset of each top-level node, so runs that consume
// different amounts of text differ even where their trees print alike.
std::string outcome(const std::string& text, Rule start, bool memo) {
  ParseLimits limits;
  limits.memo = memo;
  auto result = QueryParser::parse_detailed(text, start, limits);
  if (!result) return "error " + result.error().to_string();
  std::string out = to_sexpr(*result);
  for (ParseNode n : result->top_level()) out += " @" + std::to_string(n.end());
  return out;
}

TEST(ParserMemo, SameResultsWithAndWithout) {
  const std::vector<std::string> tokens = {
      "[", "]", "(", ")", "{", "}", "x", "xs", "IN", "WHERE", "|", ",", "1", "..", "-", "+", "*",
      "a:", "=", "<", ">", "-->", "CASE", "WHEN", "THEN", "END", ".", "$p", "'s'", "NOT", "count",
      "any", "reduce", "EXISTS", "MATCH", "RETURN", "AS", "IS", "NULL", ":L", "--", "<-", "->",
  };
  // The fixed seed makes every run generate the same texts, so a mismatch can be reproduced.
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high 31 bits of the state: the low bits of a generator modulo a power of two
    // repeat after short periods, and the callers reduce the result with small moduli.
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (int i = 0; i < 4000; ++i) {
    std::string text = i % 2 ? "RETURN " : "";
    const std::uint32_t len = 1 + next() % 14;
    for (std::uint32_t k = 0; k < len; ++k) {
      text += tokens[next() % tokens.size()];
      // One draw in three adds no space, so neighbours fuse: "x" then "IN" becomes the name "xIN".
      if (next() % 3) text += ' ';
    }
    // Indexed by i % 6, so odd i, whose text begins with "RETURN ", gets script, while even i gets
    // expression, pattern or atom. Keep this order in step with the prefix above.
    const Rule starts[] = {Rule::expression, Rule::script, Rule::pattern, Rule::script, Rule::atom, Rule::script};
    const Rule start = starts[i % 6];
    const std::string with = outcome(text, start, true);
    const std::string without = outcome(text, start, false);
    ASSERT_EQ(with, without) << text;
  }
}

// Nested forms that make the choices re-read text, where the memo replays.
TEST(ParserMemo, SameResultsOnNestedForms) {
  const char* texts[] = {
      "RETURN [x IN [y IN ys WHERE y | y] WHERE x | [z IN x | z]]",
      "RETURN [x IN [y IN [z IN zs WHERE", "RETURN x[(y[(z[1..2])..])]", "RETURN x[(y[(z[1..",
      "RETURN ({a: ({b: (c)-->(d {e: [f IN g WHERE f]})})})", "RETURN ({a: ({b: (c)-->(d {e: [f IN g WHERE",
      "RETURN CASE WHEN CASE WHEN x THEN 1 END THEN CASE x WHEN 1 THEN 2 END END",
      "RETURN CASE WHEN CASE WHEN x THEN", "MATCH (a {x: [(b)-->(c {y: [(d)-->(e) | e]}) | c]}) RETURN a",
      "MATCH (a {x: [(b)-->(c {y: [(d)-->(e) |",
  };
  for (const char* t : texts) EXPECT_EQ(outcome(t, Rule::script, true), outcome(t, Rule::script, false)) << t;
}

}  // namespace
}  // namespace vyn

namespace vyn {
namespace {

// Arbitrary bytes (stray UTF-8 continuation bytes, truncated sequences, NUL)
// never crash the parser or the error rendering.
TEST(ParserRobustness, ArbitraryBytes) {
  std::uint64_t seed = 99;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  std::string alphabet = "()[]{}'\"`\\/*-<>=:.,|$ \t\r\n0x1eaRETURNmatch";
  // Appended as a char, since a NUL inside a literal would end the converted string there.
  alphabet += '\0';
  alphabet += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xFF";
  for (int i = 0; i < 3000; ++i) {
    std::string text = i % 3 ? "RETURN " : "";
    const std::uint32_t len = next() % 30;
    // Draws single bytes, so multi-byte characters are mostly torn apart.
    for (std::uint32_t k = 0; k < len; ++k) text += alphabet[next() % alphabet.size()];
    auto result = QueryParser::parse_detailed(text);
    if (!result) {
      EXPECT_FALSE(result.error().to_string().empty());
      // Equality is allowed because a parse can fail at the very end of the input.
      EXPECT_LE(result.error().position, text.size());
    }
  }
}

}  // namespace
}  // namespace vyn
