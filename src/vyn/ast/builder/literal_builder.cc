// Literals: numbers (decimal, hexadecimal, octal, floats), strings with their
// escapes, booleans, null, lists and maps; and the text helpers they share.
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "vyn/ast/builder/builder_internal.h"

namespace vyn::ast {
namespace {

// The ranges follow the Unicode White_Space property, so the no-break space U+00A0 counts, while
// the zero width space U+200B does not.
bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f ||
         cp == 0x3000;
}

// The code point of the UTF-8 sequence text[i, i+len), or a value that is no
// white space when the bytes are not a valid sequence.
std::uint32_t code_point(std::string_view text, std::size_t i, std::size_t len) {
  // The caller must make sure that text holds len bytes from i on, as nothing is bounds-checked
  // here. The lead byte gives 5, 4 or 3 payload bits and each later byte adds 6: E3 80 80 yields
  // 3, 0, 0 and so U+3000.
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (len == 1) return b0;
  std::uint32_t cp = len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  return cp;
}

// Reads the length off the high bits of the lead byte. A byte that cannot lead a sequence counts
// as 1, so a caller stepping by the result always moves forward.
std::size_t sequence_length(unsigned char b0) {
  if (b0 < 0x80) return 1;
  if ((b0 & 0xe0) == 0xc0) return 2;
  if ((b0 & 0xf0) == 0xe0) return 3;
  if ((b0 & 0xf8) == 0xf0) return 4;
  return 1;
}

// Picks the shortest encoding for the code point: U+00E9 becomes C3 A9, U+1F600 becomes F0 9F 98
// 80. Surrogates are not filtered here; unescape_string_literal rejects them before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// The -1 for a non-digit lets callers test and convert in one call. parse_integer_literal uses it
// for decimal and octal too, comparing the result with the base.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads up to four hexadecimal digits at text[pos]; returns how many.
std::size_t read_hex4(std::string_view text, std::size_t pos, std::uint32_t& value) {
  value = 0;
  std::size_t n = 0;
  while (n < 4 && pos + n < text.size() && hex_value(text[pos + n]) >= 0) {
    value = value * 16 + static_cast<std::uint32_t>(hex_value(text[pos + n]));
    ++n;
  }
  return n;
}

}  // namespace

// The result is a view into the caller's text, so it lives only as long as that storage. Text made
// up of white space alone comes back empty.
std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    // The clamp matters when the text ends in the middle of a sequence: the lead byte may promise
    // more bytes than are left.
    const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    if (!is_unicode_space(code_point(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Going backwards, the lead byte must be found first: step over continuation bytes (10xxxxxx),
    // looking at four bytes at most. Judging the last byte alone would misread C3 A0 (U+00E0) as
    // ending in a no-break space, A0.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
      --start;
    }
    const std::size_t len = text.size() - start;
    // The lead byte must announce exactly the bytes walked over; otherwise the tail is no complete
    // character and trimming stops.
    if (sequence_length(static_cast<unsigned char>(text[start])) != len ||
        !is_unicode_space(code_point(text, start, len))) {
      break;
    }
    text.remove_suffix(len);
  }
  return text;
}

namespace detail {

// The prefix test comes first because E is also a hexadecimal digit: 0x1E is an integer, 1E5 a
// float. It looks at every position, so a leading minus does not hide the prefix. Writing i + 1 <
// size keeps empty text from wrapping around.
bool is_float_text(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X' || text[i + 1] == 'o' || text[i + 1] == 'O')) {
      return false;
    }
  }
  return text.find_first_of(".eE") != std::string_view::npos;
}

// Collects the magnitude unsigned and applies the sign last: -0x10 gives 16, then -16. Missing
// digits, a digit outside the base and a value out of range all return the same overflow error.
Built<std::int64_t> parse_integer_literal(std::string_view text) {
  auto overflow = [&] { return std::unexpected(ParseError::integer_overflow(std::string(text))); };
  std::string_view d = text;
  const bool negative = d.starts_with("-");
  if (negative) d.remove_prefix(1);
  unsigned base = 10;
  std::string_view digits = d;
  if (d.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  } else if (d.starts_with("0o")) {
    base = 8;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return overflow();
  std::uint64_t value = 0;
  for (char c : digits) {
    const int v = hex_value(c);
    if (v < 0 || static_cast<unsigned>(v) >= base) return overflow();
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With base 10 and
    // value 1844674407370955161, a next digit of 5 gives exactly the 64-bit maximum and passes,
    // while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(v)) / base) return overflow();
    value = value * base + static_cast<unsigned>(v);
  }
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Up to kMax both the cast and the negation fit in int64_t. The magnitude 2^63 does not, which
  // is why it is handled separately below.
  if (value <= kMax) return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  // Only a literal carrying its own minus sign reaches 2^63 as the smallest
  // integer; in decimal it must be written without leading zeros.
  if (negative && value == kMax + 1 && (base != 10 || d == "9223372036854775808")) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return overflow();
}

Built<double> parse_float_literal(std::string_view text) {
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // Success needs the whole text consumed; from_chars stops quietly at the first character it
  // cannot use.
  if (res.ec == std::errc() && res.ptr == text.data() + text.size()) return value;
  if (res.ec != std::errc::result_out_of_range) return std::unexpected(ParseError::missing_element("float"));
  // Out of range: beyond the largest double (infinity) or below the smallest
  // (zero). The decimal order of magnitude tells which.
  std::string_view t = text;
  const bool negative = t.starts_with("-");
  if (negative) t.remove_prefix(1);
  const std::size_t e = t.find_first_of("eE");
  const std::string_view mantissa = t.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view et = t.substr(e + 1);
    // from_chars accepts a minus sign but no plus, so the plus has to go first.
    if (et.starts_with("+")) et.remove_prefix(1);
    const auto r = std::from_chars(et.data(), et.data() + et.size(), exponent);
    if (r.ec == std::errc::result_out_of_range) exponent = et.starts_with("-") ? -(1LL << 40) : (1LL << 40);
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  long long order = 0;
  if (first != std::string_view::npos) {
    // Power of ten of the first nonzero digit: 123.4 has point 3 and first 0, giving 2; 0.001 has
    // point 1 and first 4, giving -3.
    order = first < point ? static_cast<long long>(point - first) - 1 : -static_cast<long long>(first - point);
  }
  // The sign of the sum is enough, because only values already known to be out of range get here,
  // far from 10^0. For 0.001e-400 the sum is -403, hence zero.
  const double magnitude = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  // Negating keeps the sign of zero as well: -1e-400 becomes -0.0.
  return negative ? -magnitude : magnitude;
}

// Expects the surrounding quotes and drops the first and last character without looking at them.
Built<std::string> unescape_string_literal(std::string_view quoted) {
  std::string_view s = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string_view{};
  std::string out;
  // No escape grows when decoded, so the source length is enough for the result.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash with nothing after it is copied as it stands, which also keeps the read of the
    // escape letter in bounds.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = 0;
        const std::size_t n = read_hex4(s, i + 1, cp);
        if (n == 0) {
          out += "\\u";
          break;
        }
        // Taken while i is still on the u, so that i - 1 is the backslash; the error message below
        // quotes it.
        const std::string_view written = s.substr(i - 1, n + 2);
        // Leaves i on the last digit, and the loop's own increment then moves past it.
        i += n;
        if (cp >= 0xd800 && cp <= 0xdbff) {
          // A high surrogate must be followed by an escaped low surrogate:
          // together they write one character beyond U+FFFF.
          std::uint32_t low = 0;
          if (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' && read_hex4(s, i + 3, low) == 4 &&
              low >= 0xdc00 && low <= 0xdfff) {
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
            append_utf8(out, 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00));
            // Skips the six characters of the second escape; the break leaves the switch, so the
            // surrogate check below is not reached.
            i += 6;
            break;
          }
        }
        // Catches a lone low surrogate as well as a high one without its partner. UTF-8 has no
        // encoding for either.
        if (cp >= 0xd800 && cp <= 0xdfff) {
          return std::unexpected(ParseError::syntax("invalid string escape " + std::string(written) +
                                                    ": unpaired UTF-16 surrogate"));
        }
        append_utf8(out, cp);
        break;
      }
      default:
        // An unknown escape keeps its backslash, so \d stays two characters.
        out += '\\';
        out += e;
    }
  }
  return out;
}

Built<Expression> Builder::literal(ParseNode node) {
  if (!node.has_children()) return std::unexpected(missing("literal"));
  ParseNode c = node.children().front();
  switch (c.rule()) {
    case Rule::number_literal: {
      const std::string_view text = c.text();
      // Integers and floats share one grammar rule, so the text decides: 1e3 is the float 1000,
      // 0x1e3 the integer 483.
      if (is_float_text(text)) {
        BUILD_TRY(double d, parse_float_literal(text));
        return Expression(Literal::floating(d));
      }
      BUILD_TRY(std::int64_t i, parse_integer_literal(text));
      return Expression(Literal::integer(i));
    }
    case Rule::string_literal: {
      BUILD_TRY(std::string s, unescape_string_literal(c.text()));
      return Expression(Literal::string(std::move(s)));
    }
    case Rule::boolean_literal: {
      if (!c.has_children()) return std::unexpected(missing("boolean"));
      const Rule b = c.children().front().rule();
      if (b == Rule::TRUE) return Expression(Literal::boolean(true));
      if (b == Rule::FALSE) return Expression(Literal::boolean(false));
      return std::unexpected(unexpected("boolean", b));
    }
    case Rule::null_literal: return Expression(Literal::null());
    case Rule::list_literal: {
      // Must run before the elements are built, or [x IN xs] would become a list holding one
      // membership test.
      if (auto comprehension = bare_comprehension(c)) return list_comprehension_of(*comprehension);
      List list;
      for (ParseNode e : c.children()) {
        if (e.rule() != Rule::expression) continue;
        BUILD_TRY(Expression x, expression(e));
        list.elements.push_back(std::move(x));
      }
      return Expression(std::move(list));
    }
    case Rule::map_literal: {
      BUILD_TRY(ExpressionMap m, map_entries(c));
      return Expression(Map{std::move(m)});
    }
    default: return std::unexpected(unexpected("literal", c.rule()));
  }
}

namespace {

// Walks down levels that hold a single child until a node of `rule`; a
// parenthesised expression on the way ends the walk, so `[(x IN xs)]` stays
// a list of one membership test.
std::optional<ParseNode> single_path_to(ParseNode node, Rule rule) {
  // The rule is compared before anything else, so the starting node itself may be the match.
  while (node.rule() != rule) {
    if (node.rule() == Rule::parenthesized_expression) return std::nullopt;
    auto children = node.children();
    if (children.empty()) return std::nullopt;
    auto it = children.begin();
    ParseNode first = *it;
    // A second child means this level combines operands instead of just passing one through, so
    // the node is not alone on its path.
    if (++it != children.end()) return std::nullopt;
    node = first;
  }
  return node;
}

}  // namespace

// The grammar tries list literals before list comprehensions, so the bare
// comprehension [x IN list] (no WHERE, no "|") arrives as a list literal of
// the single element x IN list. Recognise that shape: one element that is an
// IN whose left side is a lone variable.
std::optional<Builder::BareComprehension> Builder::bare_comprehension(ParseNode list_literal) {
  auto elements = list_literal.children().to_vector();
  if (elements.size() != 1 || elements[0].rule() != Rule::expression) return std::nullopt;
  auto in = single_path_to(elements[0], Rule::in_expression);
  if (!in) return std::nullopt;
  auto parts = in->children().to_vector();
  if (parts.size() != 3 || parts[1].rule() != Rule::IN) return std::nullopt;
  auto variable = single_path_to(parts[0], Rule::variable);
  if (!variable) return std::nullopt;
  auto symbol = variable->first_child(Rule::symbol);
  if (!symbol) return std::nullopt;
  // Holds parse nodes only; nothing is built until list_comprehension_of runs.
  return BareComprehension{*symbol, parts[2]};
}

Built<Expression> Builder::list_comprehension_of(const BareComprehension& c) {
  BUILD_TRY(Expression list, expression(c.list));
  // The last two members stay empty, as this form has neither a WHERE nor a "|" part.
  return Expression(ListComprehension{name_of_symbol(c.variable), Box<Expression>(std::move(list)), {}, {}});
}

Built<ExpressionMap> Builder::map_entries(ParseNode node) {
  ExpressionMap m;
  // Maps each key to its position in m.entries, which keeps the written order that a hash map
  // would lose.
  std::unordered_map<std::string, std::size_t> index;
  for (ParseNode entry : node.children()) {
    if (entry.rule() != Rule::map_entry) continue;
    auto parts = entry.children().to_vector();
    if (parts.size() < 2) return std::unexpected(missing("map entry"));
    // Unescaped before the lookup, so duplicates are found by the resulting name and not by its
    // spelling.
    std::string key = unescape_symbol(parts[0].text());
    BUILD_TRY(Expression value, expression(parts[1]));
    // A key written twice keeps its first place and its last value.
    auto [it, fresh] = index.try_emplace(key, m.entries.size());
    if (fresh) {
      // The key can be moved from here because the index has stored its own copy.
      m.entries.emplace_back(std::move(key), std::move(value));
    } else {
      // For {a: 1, b: 2, a: 3} this overwrites position 0, giving a: 3, b: 2.
      m.entries[it->second].second = std::move(value);
    }
  }
  return m;
}

}  // namespace detail
}  // namespace vyn::ast
