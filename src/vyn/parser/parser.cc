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
    if (i > 0) out += n == 2 ? " or " : (i + 1 == n ? ", or " : ", ");
    out += rule_name(rules[i]);
  }
  return out;
}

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

}  // namespace

SyntaxError make_syntax_error(std::string_view text, std::size_t position, std::vector<Rule> expected,
                              std::vector<Rule> unexpected, std::optional<std::string> message) {
  SyntaxError e;
  position = std::min(position, text.size());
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
  const std::size_t before = position == 0 ? std::string_view::npos : text.rfind('\n', position - 1);
  const std::size_t line_start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t after = text.find('\n', position);
  const std::size_t line_end = after == std::string_view::npos ? text.size() : after + 1;
  const std::string_view raw = text.substr(line_start, line_end - line_start);
  const bool at_break = position < text.size() && (text[position] == '\n' || text[position] == '\r');
  for (char c : raw) {
    if (c == '\n' || c == '\r') {
      if (at_break) e.line_text += c == '\n' ? "\u240A" : "\u240D";
    } else {
      e.line_text += c;
    }
  }
  return e;
}

std::string SyntaxError::to_string() const {
  const std::string number = std::to_string(line);
  const std::string pad(number.size(), ' ');
  std::string caret;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < line_text.size() && seen + 1 < column;) {
    const char c = line_text[i];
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
  if (text.size() >= 0x7FFFFFFFu) {
    return std::unexpected(make_syntax_error(text, 0, {}, {}, std::string("call limit reached")));
  }
  ParserState p(text, limits);
  const bool ok = run_rule(p, start);
  if (p.limit_hit) {
    // Reported at the start of the text: the furthest attempt is meaningless
    // once the parse was cut short.
    return std::unexpected(make_syntax_error(text, 0, {}, {}, std::string("call limit reached")));
  }
  if (!ok) {
    return std::unexpected(make_syntax_error(text, p.attempt_pos, p.expected_rules(), std::move(p.unexpected),
                                             std::nullopt));
  }
  return ParseTree(text, p.nodes.take());
}

std::expected<ParseTree, SyntaxError> QueryParser::parse_detailed(std::string_view text, Rule start,
                                                                  const ParseLimits& limits) {
  return run_parser(text, start, limits);
}

std::expected<ParseTree, ParseError> QueryParser::parse(std::string_view text, Rule start) {
  auto result = parse_detailed(text, start);
  if (!result) return std::unexpected(ParseError::syntax(result.error().to_string()));
  return std::move(*result);
}

}  // namespace vyn
