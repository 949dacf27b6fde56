// Syntax errors: the exact six-line texts users see after "Parse error: ".
#include <gtest/gtest.h>

#include <string>

#include "vyn/parser/parser.h"

namespace vyn {
namespace {

struct ErrorCase {
  Rule start;
  std::string input;
  std::string text;
};

std::string twelve_lines() {
  std::string q;
  for (int i = 1; i <= 11; ++i) q += "MATCH (n" + std::to_string(i) + ")\n";
  return q + "RETURN n1 AS";
}

TEST(SyntaxError, Texts) {
  const ErrorCase cases[] = {
      {Rule::script, "MATCH (n RETURN n",
       " --> 1:10\n  |\n1 | MATCH (n RETURN n\n  |          ^---\n  |\n  = expected node_label or properties"},
      {Rule::script, "", " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement"},
      {Rule::script, ";;", " --> 1:1\n  |\n1 | ;;\n  | ^---\n  |\n  = expected statement"},
      {Rule::script, "MATCH (n) RETURN n;;",
       " --> 1:20\n  |\n1 | MATCH (n) RETURN n;;\n  |                    ^---\n  |\n  = expected EOI or statement"},
      // The skip consumes whitespace and comments; the failure is at the end.
      {Rule::script, "  /* only a comment */  ",
       " --> 1:25\n  |\n1 |   /* only a comment */  \n  |                         ^---\n  |\n  = expected statement"},
      {Rule::script, twelve_lines(),
       "  --> 12:13\n   |\n12 | RETURN n1 AS\n   |             ^---\n   |\n   = expected symbol"},
      // At a line break the shown line keeps its breaks as visible symbols.
      {Rule::MATCH, "\r\nx", " --> 1:1\n  |\n1 | \u240D\u240A\n  | ^---\n  |\n  = expected MATCH"},
      // "\r\n" is one line break; a lone "\r" is an ordinary character.
      {Rule::script, "RETURN 1\r\nRETURN 2 +",
       " --> 2:11\n  |\n2 | RETURN 2 +\n  |           ^---\n  |\n  = expected unary_expression"},
      {Rule::script, "MATCH (n)\rRETURN n x",
       " --> 1:20\n  |\n1 | MATCH (n)RETURN n x\n  |                    ^---\n  |\n  = expected EOI, UNION, "
       "clause, AS, ORDER, SKIP, LIMIT, node_label, property_lookup, OR, XOR, AND, comparison_operator, PLUS, "
       "MINUS, MULT, DIV, MOD, predicate_expression, IN, or bracket_access"},
      // Tabs stay tabs in the caret line; columns count characters.
      {Rule::script, "\tSET", " --> 1:5\n  |\n1 | \tSET\n  | \t   ^---\n  |\n  = expected set_item"},
      {Rule::script, "RETURN '\u00e4' +",
       " --> 1:13\n  |\n1 | RETURN '\u00e4' +\n  |             ^---\n  |\n  = expected unary_expression"},
      // An unterminated block comment is no comment: DIV takes its "/".
      {Rule::script, "MATCH (n) RETURN n /* open",
       " --> 1:21\n  |\n1 | MATCH (n) RETURN n /* open\n  |                     ^---\n  |\n  = expected "
       "unary_expression"},
      // A form feed is not whitespace.
      {Rule::script, "MATCH (n)\fRETURN n",
       " --> 1:10\n  |\n1 | MATCH (n)\fRETURN n\n  |          ^---\n  |\n  = expected EOI, UNION, clause, USING, "
       "WHERE, or left_arrow_head"},
      {Rule::script, "RETURN n ORDER", " --> 1:15\n  |\n1 | RETURN n ORDER\n  |               ^---\n  |\n  = expected BY"},
      {Rule::script, "RETURN a STARTS x",
       " --> 1:17\n  |\n1 | RETURN a STARTS x\n  |                 ^---\n  |\n  = expected WITH_KW"},
      {Rule::script, "RETURN [1, 2,]",
       " --> 1:14\n  |\n1 | RETURN [1, 2,]\n  |              ^---\n  |\n  = expected not_expression"},
      // A keyword glued to "_" is a name: AS_x is no alias.
      {Rule::script, "WITH 1 AS_x RETURN _x",
       " --> 1:8\n  |\n1 | WITH 1 AS_x RETURN _x\n  |        ^---\n  |\n  = expected EOI, UNION, clause, AS, "
       "WHERE, ORDER, SKIP, LIMIT, node_label, property_lookup, OR, XOR, AND, comparison_operator, PLUS, MINUS, "
       "MULT, DIV, MOD, predicate_expression, IN, or bracket_access"},
      {Rule::script, "RETURN_x", " --> 1:1\n  |\n1 | RETURN_x\n  | ^---\n  |\n  = expected statement"},
  };
  for (const ErrorCase& c : cases) {
    auto result = QueryParser::parse_detailed(c.input, c.start);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().to_string(), c.text) << c.input;
  }
}

TEST(SyntaxError, FieldsAndWrapping) {
  auto detailed = QueryParser::parse_detailed("MATCH (n RETURN n");
  ASSERT_FALSE(detailed.has_value());
  const SyntaxError& e = detailed.error();
  EXPECT_EQ(e.expected_rules, (std::vector<Rule>{Rule::node_label, Rule::properties}));
  EXPECT_TRUE(e.unexpected_rules.empty());
  EXPECT_FALSE(e.message.has_value());
  EXPECT_EQ(e.position, 9u);
  EXPECT_EQ(e.line, 1u);
  EXPECT_EQ(e.column, 10u);
  EXPECT_EQ(e.line_text, "MATCH (n RETURN n");

  auto wrapped = QueryParser::parse("MATCH (n RETURN n");
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_EQ(wrapped.error().kind(), ParseError::Kind::Syntax);
  EXPECT_EQ(wrapped.error().to_string(), "Parse error: " + e.to_string());
}

// A failing line longer than kMaxShownLine characters is shown as the
// characters around the column, each cut-off end marked "...", with the
// caret still under the failing character; line and column stay exact.
TEST(SyntaxError, LongLinesAreCutAroundTheColumn) {
  struct Case {
    std::size_t before, after;  // characters of the line around the stray ")"
    bool cut_left, cut_right;
  };
  const Case cases[] = {
      {20, 1000000, false, true}, {1000000, 10, true, false}, {1000000, 1000000, true, true}, {150, 150, false, false},
  };
  for (const Case& c : cases) {
    // A string of "é" (two bytes) and "1": columns count characters.
    std::string query = "RETURN ['";
    const std::size_t body = c.before - 11;
    for (std::size_t i = 0; i < body; ++i) query += i % 2 ? "1" : "\u00e9";
    query += "' )";
    const std::size_t column = c.before + 1;
    query += std::string(c.after, ' ');
    auto result = QueryParser::parse_detailed(query);
    ASSERT_FALSE(result.has_value());
    const SyntaxError& e = result.error();
    EXPECT_EQ(e.line, 1u);
    EXPECT_EQ(e.column, column);
    EXPECT_EQ(e.line_text.starts_with("..."), c.cut_left);
    EXPECT_EQ(e.line_text.ends_with("..."), c.cut_right);
    const std::string text = e.to_string();
    EXPECT_LT(text.size(), 1500u);
    // The caret line: "  | " and one blank per character before the column.
    const std::string shown = text.substr(text.find("1 | ") + 4, e.line_text.size());
    const std::size_t caret_line = text.find("  | ", text.find("1 | "));
    const std::size_t blanks = text.find('^', caret_line) - (caret_line + 4);
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < blanks; ++chars) i += (static_cast<unsigned char>(shown[i]) >= 0xC0) ? 2 : 1;
    EXPECT_EQ(shown[i], ')');
  }
}

TEST(SyntaxError, RuleListsAndMessages) {
  SyntaxError e;
  e.line_text = "x";
  e.expected_rules = {Rule::EOI, Rule::clause, Rule::reserved_word};
  EXPECT_EQ(e.to_string(), " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = expected EOI, clause, or reserved_word");
  e.unexpected_rules = {Rule::MATCH};
  EXPECT_EQ(e.to_string().substr(e.to_string().rfind('=')), "= unexpected MATCH; expected EOI, clause, or reserved_word");
  e.expected_rules.clear();
  EXPECT_EQ(e.to_string().substr(e.to_string().rfind('=')), "= unexpected MATCH");
  e.unexpected_rules.clear();
  EXPECT_EQ(e.to_string().substr(e.to_string().rfind('=')), "= unknown parsing error");
  e.message = "call limit reached";
  EXPECT_EQ(e.to_string().substr(e.to_string().rfind('=')), "= call limit reached");
}

}  // namespace
}  // namespace vyn
