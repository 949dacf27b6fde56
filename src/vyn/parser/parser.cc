/*
 * Runs the grammar over a query text and turns the outcome into a tree or a readable error. The
 * parser state carries everything between the two: on success its nodes become the tree, on
 * failure its flags, positions and rule lists decide which error is built. Building an error
 * computes the line and column from the byte offset, copies the failing line and shortens it when
 * it is long. Rendering that error as text is a separate step, taken when the caller wants a
 * ParseError instead of the structured SyntaxError.
 */
#include "vyn/parser/parser.h"

#include <algorithm>
#include <format>

#include "vyn/parser/parser_state.h"

namespace vyn {
namespace {

std::string rule_list(const std::vector<Rule>& rules) {
  std::string out;
  const std::size_t n = rules.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Two rules give "a or b", three give "a, b, or c".
    if (i > 0) out += n == 2 ? " or " : (i + 1 == n ? ", or " : ", ");
    out += rule_name(rules[i]);
  }
  return out;
}

// Sorting comes first because std::unique drops only neighbouring duplicates.
void sort_unique(std::vector<Rule>& rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

// Length in bytes of the UTF-8 character that starts with byte `b` (1 for a
// stray continuation byte, so every walk advances).
std::size_t char_length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

// The byte offset `n` characters after `from` in `s` (or its end).
std::size_t advance_chars(std::string_view s, std::size_t from, std::size_t n) {
  while (n > 0 && from < s.size()) {
    from += char_length(static_cast<unsigned char>(s[from]));
    --n;
  }
  // A character cut off at the end of the text can claim more bytes than remain, so the offset is
  // clamped; callers pass it to substr, which throws when the start is past the end.
  return std::min(from, s.size());
}

// Cuts a line longer than kMaxShownLine characters to half that many on
// each side of the failure column, so that an error in a huge one-line
// query keeps a readable size.
void cut_long_line(SyntaxError& e) {
  constexpr std::size_t kHalf = SyntaxError::kMaxShownLine / 2;
  const std::string_view line = e.line_text;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); i += char_length(static_cast<unsigned char>(line[i]))) ++chars;
  if (chars <= SyntaxError::kMaxShownLine) return;
  // The test keeps the unsigned subtraction from wrapping for a failure near the start of the
  // line; the excerpt then begins at the first character.
  const std::size_t first = e.column > kHalf + 1 ? e.column - 1 - kHalf : 0;  // first shown character
  const std::size_t begin = advance_chars(line, 0, first);
  const std::size_t end = advance_chars(line, begin, SyntaxError::kMaxShownLine);
  std::string shown;
  if (begin > 0) shown += "...";
  shown.append(line.substr(begin, end - begin));
  if (end < line.size()) shown += "...";
  // With column 500 in a line of 1000 characters, `first` is 299, so the excerpt starts at
  // character 300 behind three dots and the failure lands in column 500 - 299 + 3 = 204.
  e.excerpt_column = e.column - first + (begin > 0 ? 3 : 0);
  // `line` is a view of this string, so it is replaced only after the last use of the view.
  e.line_text = std::move(shown);
}

// What a nesting rule is called in messages.
std::string_view nesting_name(Rule r) {
  switch (r) {
    case Rule::parenthesized_expression: return "parenthesized expression";
    case Rule::list_literal: return "list";
    case Rule::map_literal: return "map";
    case Rule::case_expression: return "CASE expression";
    case Rule::list_comprehension: return "list comprehension";
    case Rule::pattern_comprehension: return "pattern comprehension";
    case Rule::reduce_expression: return "reduce()";
    case Rule::existential_subquery: return "EXISTS subquery";
    case Rule::function_invocation: return "function call";
    case Rule::bracket_access: return "index or slice";
    case Rule::quantifier: case Rule::all_expression: case Rule::any_expression: case Rule::none_expression:
    case Rule::single_expression: case Rule::extract_expression: return "list predicate";
    default: return "expression";
  }
}

// The configured limit is quoted only when it was the one reached; when the stack ran short, the
// level alone is given.
std::string nesting_message(const ParserState& p, const ParseLimits& limits) {
  if (!p.stack_hit) {
    return std::format("nesting too deep: {} at level {} (at most {} levels of brackets, CASE, comprehensions and "
                       "subqueries may nest)",
                       nesting_name(p.nesting_rule), p.nesting_level, limits.max_nesting);
  }
  return std::format("nesting too deep: {} at level {} leaves the parser too little stack",
                     nesting_name(p.nesting_rule), p.nesting_level);
}

}  // namespace

SyntaxError make_syntax_error(std::string_view text, std::size_t position, std::vector<Rule> expected,
                              std::vector<Rule> unexpected, std::optional<std::string> message) {
  SyntaxError e;
  position = std::min(position, text.size());
  // A message replaces the rule lists: when one is given, both lists stay empty even if the caller
  // passed rules.
  if (message) {
    e.message = std::move(message);
  } else {
    sort_unique(expected);
    sort_unique(unexpected);
    e.expected_rules = std::move(expected);
    e.unexpected_rules = std::move(unexpected);
  }
  e.position = position;
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < position;) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      column = 1;
      ++i;
    } else if (c == '\r' && i + 1 < position && text[i + 1] == '\n') {
      ++line;
      column = 1;
      i += 2;
    } else {
      ++column;
      i += char_length(static_cast<unsigned char>(c));
    }
  }
  e.line = line;
  e.column = column;
  // A newline at `position` belongs to the line it ends, so the search starts one byte earlier. At
  // offset 0 there is no earlier byte, and the subtraction would wrap.
  const std::size_t before = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t after = text.find('\n', position);
  const std::size_t line_end = after == std::string_view::npos ? text.size() : after + 1;
  const std::string_view raw = text.substr(line_start, line_end - line_start);
  // Line breaks are normally dropped from the shown line. When the failure is at a break, they
  // appear as visible symbols so that the caret has something to point at: in "a\nb" at offset 1
  // the column is 2, under the symbol after "a".
  const bool at_break = position < text.size() && (text[position] == '\n' || text[position] == '\r');
  for (char c : raw) {
    if (c == '\n' || c == '\r') {
      if (at_break) e.line_text += c == '\n' ? "\u240A" : "\u240D";
    } else {
      e.line_text += c;
    }
  }
  cut_long_line(e);
  return e;
}

std::string SyntaxError::to_string() const {
  const std::string number = std::to_string(line);
  const std::string pad(number.size(), ' ');
  std::string caret;
  std::size_t seen = 0;
  const std::size_t caret_column = excerpt_column != 0 ? excerpt_column : column;
  for (std::size_t i = 0; i < line_text.size() && seen + 1 < caret_column;) {
    const char c = line_text[i];
    // Tabs are copied into the padding so that the caret lines up with the text above whatever the
    // tab width. Column 3 gets two padding characters.
    caret += c == '\t' ? '\t' : ' ';
    ++seen;
    i += char_length(static_cast<unsigned char>(c));
  }
  std::string msg;
  if (message) {
    msg = *message;
  } else if (!unexpected_rules.empty() && !expected_rules.empty()) {
    msg = std::format("unexpected {}; expected {}", rule_list(unexpected_rules), rule_list(expected_rules));
  } else if (!unexpected_rules.empty()) {
    msg = "unexpected " + rule_list(unexpected_rules);
  } else if (!expected_rules.empty()) {
    msg = "expected " + rule_list(expected_rules);
  } else {
    msg = "unknown parsing error";
  }
  std::string out;
  out += std::format("{}--> {}:{}\n", pad, line, column);
  out += std::format("{} |\n", pad);
  out += std::format("{} | {}\n", number, line_text);
  out += std::format("{} | {}^---\n", pad, caret);
  out += std::format("{} |\n", pad);
  out += std::format("{} = {}", pad, msg);
  return out;
}

std::expected<ParseTree, SyntaxError> run_parser(std::string_view text, Rule start, const ParseLimits& limits) {
  // Refused before any parsing, since nodes store their offsets in 32 bits.
  if (text.size() >= 0x7FFFFFFFu) {
    return std::unexpected(make_syntax_error(text, 0, {}, {}, std::string("call limit reached")));
  }
  ParserState p(text, limits);
  const bool ok = run_rule(p, start);
  // The stop flags are read before `ok`, so a parse that was cut short is never reported as an
  // ordinary mismatch or returned as a tree. Nesting comes first because it has a position worth
  // showing.
  if (p.nesting_hit) return std::unexpected(make_syntax_error(text, p.nesting_pos, {}, {}, nesting_message(p, limits)));
  if (p.limit_hit) {
    // Reported at the start of the text: the furthest attempt is meaningless
    // once the parse was cut short.
    return std::unexpected(make_syntax_error(text, 0, {}, {}, std::string("call limit reached")));
  }
  if (!ok) {
    return std::unexpected(make_syntax_error(text, p.attempt_pos, p.expected_rules(), std::move(p.unexpected),
                                             std::nullopt));
  }
  // The tree takes over the nodes but only views `text`.
  return ParseTree(text, p.nodes.take());
}

std::expected<ParseTree, SyntaxError> QueryParser::parse_detailed(std::string_view text, Rule start,
                                                                  const ParseLimits& limits) {
  return run_parser(text, start, limits);
}

std::expected<ParseTree, ParseError> QueryParser::parse(std::string_view text, Rule start) {
  auto result = parse_detailed(text, start);
  // The structured fields end here: the ParseError receives just the rendered text, so callers
  // needing the line or column use parse_detailed.
  if (!result) return std::unexpected(ParseError::syntax(result.error().to_string()));
  return std::move(*result);
}

}  // namespace vyn
