// QueryParser: turns a query text into the tree of matched grammar rules
// (ParseTree), or into a SyntaxError naming the line, the column and the rules
// expected there. The query pipeline parses every query with the start rule
// `script`; any Rule may be the start rule (tests, tools).
//
// Usage:
//   std::expected<ParseTree, ParseError> tree = QueryParser::parse(text);
//   // on failure: tree.error().kind() == ParseError::Kind::Syntax and
//   // tree.error().to_string() == "Parse error: " + SyntaxError::to_string()
//
// The tree refers to `text`; keep the text alive while the tree is used.
// Reentrant: each call has its own working state; no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/parser/parse_tree.h"
#include "vyn/parser/rule.h"
#include "vyn/result/error.h"

namespace vyn {

// Where and why a parse failed.
struct SyntaxError {
  // Rules that failed at `position`, ascending by number, each once.
  std::vector<Rule> expected_rules;
  // Rules that matched inside a negative look-ahead at `position` (the
  // grammar has none, so always empty).
  std::vector<Rule> unexpected_rules;
  // Set only when a parse limit stopped the parse: "call limit reached".
  std::optional<std::string> message;
  std::size_t position = 0;  // byte offset
  std::size_t line = 1;      // from 1
  std::size_t column = 1;    // from 1, counted in characters
  // The failing line as shown in the text; a line longer than
  // kMaxShownLine characters is cut to the characters around the column,
  // with "..." for each cut-off end.
  std::string line_text;
  // The column of the failure within `line_text` when that is an excerpt;
  // 0 when `line_text` is the whole line (then `column` holds).
  std::size_t excerpt_column = 0;

  static constexpr std::size_t kMaxShownLine = 400;

  // The six-line error text shown after "Parse error: ".
  std::string to_string() const;
  friend bool operator==(const SyntaxError&, const SyntaxError&) = default;
};

// Bounds that keep every parse finite in time and stack. More rule calls
// than these end the parse with "call limit reached" (at 1:1); deeper
// nesting ends it with "nesting too deep: ..." at the start of the
// innermost level reached. The thread's stack is a bound as well: a parse
// that would leave too little of it stops the same way.
struct ParseLimits {
  // Levels of brackets, CASE, comprehensions, subqueries and function
  // calls, one inside the other.
  std::uint32_t max_nesting = 1000;
  std::uint32_t max_depth = 60000;         // nested rule invocations
  // Rule invocations in one parse: max_calls plus calls_per_byte for every
  // byte of the text, so that long but plain queries always fit.
  std::uint64_t max_calls = 20'000'000;
  std::uint64_t calls_per_byte = 1000;
  // Reuse of results at a position (see ParserState::invoke_memo); off only
  // to check in tests that it changes nothing.
  bool memo = true;
};

struct QueryParser {
  // Runs `start` from offset 0 of `text`. `script` must consume the whole
  // text; other start rules may stop early.
  static std::expected<ParseTree, ParseError> parse(std::string_view text, Rule start = Rule::script);
  static std::expected<ParseTree, SyntaxError> parse_detailed(std::string_view text, Rule start = Rule::script,
                                                              const ParseLimits& limits = {});
};

}  // namespace vyn
