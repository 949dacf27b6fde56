#include "vyn/executor/functions/string_functions.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

// ---- characters of UTF-8 text ------------------------------------------------------

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of the character at position `n` (the text's size when it has
// `n` characters or fewer, or when the query is to stop).
std::size_t offset_of_char(std::string_view text, std::size_t n) {
  fn::StepCheck check;
  std::size_t i = 0;
  while (i < text.size() && n > 0) {
    if (!check.keep_going()) return text.size();
    ++i;
    while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
    --n;
  }
  return i;
}

// Byte offset where the last `n` characters begin (0 when the text has `n`
// characters or fewer, or when the query is to stop).
std::size_t offset_of_last_chars(std::string_view text, std::size_t n) {
  fn::StepCheck check;
  std::size_t i = text.size();
  while (i > 0 && n > 0) {
    if (!check.keep_going()) return 0;
    --i;
    while (i > 0 && is_continuation(static_cast<unsigned char>(text[i]))) --i;
    --n;
  }
  return i;
}

// Calls `f` with each character of `text` in turn (a stray byte is one),
// looking for an interrupt every fn::kCheckEvery characters; false when
// the query is to stop.
template <class F>
bool for_each_char(std::string_view text, F&& f) {
  std::size_t i = 0;
  for (std::size_t steps = 1; i < text.size(); ++steps) {
    if (steps % fn::kCheckEvery == 0 && !runtime::keep_going()) return false;
    std::size_t j = i + 1;
    while (j < text.size() && is_continuation(static_cast<unsigned char>(text[j]))) ++j;
    f(text.substr(i, j - i));
    i = j;
  }
  return true;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Bytes of leading white space (all of them when the query is to stop).
std::size_t leading_space(std::string_view t) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(t.data());
  const auto n = static_cast<int32_t>(t.size());
  fn::StepCheck check;
  int32_t i = 0;
  while (i < n) {
    if (!check.keep_going()) return t.size();
    int32_t next = i;
    UChar32 c;
    U8_NEXT(s, next, n, c);
    if (!is_white_space(c)) break;
    i = next;
  }
  return static_cast<std::size_t>(i);
}

// Bytes of the text before its trailing white space (none when the query
// is to stop).
std::size_t end_before_trailing_space(std::string_view t) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(t.data());
  fn::StepCheck check;
  auto i = static_cast<int32_t>(t.size());
  while (i > 0) {
    if (!check.keep_going()) return 0;
    int32_t prev = i;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (!is_white_space(c)) break;
    i = prev;
  }
  return static_cast<std::size_t>(i);
}

// Case mapping works through the text in pieces of about this many bytes,
// looking for an interrupt between them.
constexpr std::size_t kCasePiece = std::size_t{1} << 16;

// Lower-case mapping has one context-dependent rule in the root locale: a
// capital sigma becomes a final sigma when the nearest character before it
// that is not case-ignorable is cased and the nearest one after it is not.
// Such a neighbour is an anchor; of an anchor the rule reads only whether
// it is cased. (Invalid UTF-8 reads as U+FFFD: an anchor, not cased.)
bool is_anchor(UChar32 c) { return c < 0 || !u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE); }

// A one-unit stand-in with the casing of anchor `c` that maps to one unit.
UChar stand_in(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_CASED) ? u'A' : u'0'; }

void map_ascii_case(std::string_view text, bool upper, std::string& out) {
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i) {
    char& c = out[i];
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Full mapping in the root locale: ß -> SS, final sigma at word ends.
// `before` / `after` (0: none): stand-ins for the anchors next to `text`
// in the whole text, mapped with it and dropped, so that a piece maps as
// it does within the whole.
void map_unicode_case(std::string_view text, bool upper, std::string& out, UChar before = 0, UChar after = 0) {
  icu::UnicodeString u;
  if (before != 0) u.append(before);
  const auto piece = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.append(piece);
  if (after != 0) u.append(after);
  if (upper) {
    u.toUpper(icu::Locale::getRoot());
  } else {
    u.toLower(icu::Locale::getRoot());
  }
  if (after != 0) u.truncate(u.length() - 1);
  if (before != 0) u.remove(0, 1);
  const std::size_t from = out.size();
  u.toUTF8String(out);
  // ICU tells of memory it could not get by a bogus string, or by leaving
  // out the text it could not convert.
  if (piece.isBogus() || u.isBogus() || (out.size() == from && !u.isEmpty())) throw std::bad_alloc();
}

// The anchors around the pieces of a text, found as the pieces go: each
// byte is read at most once by each search.
class Anchors {
 public:
  explicit Anchors(std::string_view text) : s_(reinterpret_cast<const std::uint8_t*>(text.data())), n_(text.size()) {}

  // Stand-in for the last anchor before `at` (0: none), once the piece
  // [from, at) is passed: the last anchor in it, else the one before it.
  UChar before(std::size_t from, std::size_t at) {
    auto i = static_cast<int32_t>(at);
    while (i > static_cast<int32_t>(from)) {
      UChar32 c;
      U8_PREV(s_, static_cast<int32_t>(from), i, c);
      if (is_anchor(c)) return last_ = stand_in(c);
    }
    return last_;
  }

  // Stand-in for the first anchor at or after `at` (0: none, the text ends
  // first); nullopt when the query is to stop. `at` never decreases.
  std::optional<UChar> after(std::size_t at) {
    if (!found_ || next_ < at) {
      found_ = true;
      next_ = at;
      const auto n = static_cast<int32_t>(n_);
      while (next_ < n_) {
        if (!check_.keep_going()) return std::nullopt;
        auto i = static_cast<int32_t>(next_);
        UChar32 c;
        U8_NEXT(s_, i, n, c);
        if (is_anchor(c)) break;
        next_ = static_cast<std::size_t>(i);
      }
    }
    if (next_ >= n_) return UChar{0};
    auto i = static_cast<int32_t>(next_);
    UChar32 c;
    U8_NEXT(s_, i, static_cast<int32_t>(n_), c);
    return stand_in(c);
  }

 private:
  const std::uint8_t* s_;
  std::size_t n_;
  UChar last_ = 0;
  // The first anchor at or after the last position asked for (n_: none),
  // once one was asked for.
  std::size_t next_ = 0;
  bool found_ = false;
  fn::StepCheck check_;
};

// The case mapping of `text`, in pieces of about kCasePiece bytes cut at
// character boundaries, with a look for an interrupt between them (an
// ASCII piece without ICU). A lower-case piece is mapped between stand-ins
// for the anchors around it.
QueryResultOr<std::string> map_case(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  Anchors anchors(text);
  UChar before = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (at != 0 && !runtime::keep_going_long()) return fn::interrupted();
    std::size_t end = std::min(text.size(), at + kCasePiece);
    while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view piece = text.substr(at, end - at);
    if (is_ascii(piece)) {
      map_ascii_case(piece, upper, out);
    } else if (upper) {
      map_unicode_case(piece, upper, out);
    } else {
      const std::optional<UChar> after = anchors.after(end);
      if (!after) return fn::interrupted();
      map_unicode_case(piece, upper, out, before, *after);
    }
    if (out.size() > fn::kMaxTextResult) return std::unexpected(fn::result_too_large(upper ? "toUpper()" : "toLower()"));
    if (!upper) before = anchors.before(at, end);
    at = end;
  }
  return out;
}

// ---- shapes --------------------------------------------------------------------------

enum class OneText { Trim, LTrim, RTrim, Lower, Upper };

template <OneText op>
QueryResultOr<Value> one_text(FunctionArgs& args) {
  Value& v = args[0];
  std::string_view t = v.as_string();
  switch (op) {
    case OneText::Trim:
    case OneText::LTrim:
    case OneText::RTrim: {
      std::size_t from = op == OneText::RTrim ? 0 : leading_space(t);
      std::size_t to = op == OneText::LTrim ? t.size() : from + end_before_trailing_space(t.substr(from));
      if (runtime::stop_requested()) return fn::interrupted();
      if (from == 0 && to == t.size()) return std::move(v);
      return Value::string(t.substr(from, to - from));
    }
    case OneText::Lower:
    case OneText::Upper: {
      const bool upper = op == OneText::Upper;
      if (t.size() > fn::kMaxTextResult) {
        return std::unexpected(fn::result_too_large(upper ? "toUpper()" : "toLower()"));
      }
      auto out = map_case(t, upper);
      if (!out) return std::unexpected(std::move(out.error()));
      return Value::string(std::move(*out));
    }
  }
  return Value();
}

enum class TwoTexts { StartsWith, EndsWith, Contains, Split };

QueryResultOr<Value> split_text(std::string_view text, std::string_view delimiter) {
  ValueList pieces;
  if (delimiter.empty()) {
    // The empty delimiter sits at every character boundary, both ends included.
    if (text.size() + 2 > fn::kMaxListResult) {
      return std::unexpected(fn::result_too_large("split()"));
    }
    pieces.push_back(Value::string(std::string()));
    if (!for_each_char(text, [&](std::string_view c) { pieces.push_back(Value::string(c)); })) return fn::interrupted();
    pieces.push_back(Value::string(std::string()));
    return Value::list(std::move(pieces));
  }
  std::size_t start = 0;
  while (true) {
    if (pieces.size() >= fn::kMaxListResult) {
      return std::unexpected(fn::result_too_large("split()"));
    }
    if (pieces.size() % fn::kCheckEvery == 0 && !runtime::keep_going()) {
      return std::unexpected(runtime::interrupted());
    }
    std::size_t hit = fn::find_text(text, delimiter, start);
    if (hit == std::string_view::npos) {
      if (runtime::stop_requested()) return fn::interrupted();
      break;
    }
    pieces.push_back(Value::string(text.substr(start, hit - start)));
    start = hit + delimiter.size();
  }
  pieces.push_back(Value::string(text.substr(start)));
  return Value::list(std::move(pieces));
}

template <TwoTexts op>
QueryResultOr<Value> two_texts(FunctionArgs& args) {
  std::string_view a = args[0].as_string();
  std::string_view b = args[1].as_string();
  switch (op) {
    case TwoTexts::StartsWith: return Value::boolean(a.starts_with(b));
    case TwoTexts::EndsWith: return Value::boolean(a.ends_with(b));
    case TwoTexts::Contains: {
      const bool found = fn::find_text(a, b) != std::string_view::npos;
      if (runtime::stop_requested()) return fn::interrupted();
      return Value::boolean(found);
    }
    case TwoTexts::Split: return split_text(a, b);
  }
  return Value();
}

template <bool left>
QueryResultOr<Value> left_right(FunctionArgs& args) {
  const std::int64_t n = args[1].as_int();
  if (n <= 0) return Value::string(std::string());
  std::string_view t = args[0].as_string();
  const auto count = static_cast<std::size_t>(n);
  if (count >= t.size()) return std::move(args[0]);  // never more characters than bytes
  const std::size_t cut = left ? offset_of_char(t, count) : offset_of_last_chars(t, count);
  if (runtime::stop_requested()) return fn::interrupted();
  return Value::string(left ? t.substr(0, cut) : t.substr(cut));
}

QueryResultOr<Value> substring_function(FunctionArgs args) {
  if (args.size() != 2 && args.size() != 3) return fn::invalid("substring() requires 2 or 3 arguments");
  if (args[0].is_null()) return Value();
  if (!args[0].is_string() || !args[1].is_int()) {
    if (args[1].is_null()) return Value();
    return fn::type_text("substring() requires (string, integer, integer?)");
  }
  std::string_view t = args[0].as_string();
  const std::int64_t start_pos = args[1].as_int() < 0 ? 0 : args[1].as_int();
  const std::size_t from = offset_of_char(t, static_cast<std::size_t>(start_pos));
  if (runtime::stop_requested()) return fn::interrupted();
  // A start at or past the end gives the empty text before the length is looked at.
  if (from >= t.size()) return Value::string(std::string());
  if (args.size() == 2) return Value::string(t.substr(from));
  const Value& length = args[2];
  if (length.is_null()) return Value();
  if (!length.is_int()) return fn::type_text("substring() length must be an integer");
  if (length.as_int() <= 0) return Value::string(std::string());
  std::string_view rest = t.substr(from);
  const std::size_t to = offset_of_char(rest, static_cast<std::size_t>(length.as_int()));
  if (runtime::stop_requested()) return fn::interrupted();
  return Value::string(rest.substr(0, to));
}

QueryResultOr<Value> replace_body(FunctionArgs& args) {
  std::string_view text = args[0].as_string();
  std::string_view search = args[1].as_string();
  std::string_view with = args[2].as_string();
  std::string out;
  if (search.empty()) {
    // The empty search text sits at every character boundary, both ends included.
    std::size_t boundaries = 1;
    fn::StepCheck check;
    for (unsigned char c : text) {
      if (!check.keep_going()) return fn::interrupted();
      if (!is_continuation(c)) ++boundaries;
    }
    if (!with.empty() &&
        (text.size() > fn::kMaxTextResult || boundaries > (fn::kMaxTextResult - text.size()) / with.size())) {
      return std::unexpected(fn::result_too_large("replace()"));
    }
    out.reserve(text.size() + boundaries * with.size());
    out.append(with);
    if (!for_each_char(text, [&](std::string_view c) { out.append(c).append(with); })) return fn::interrupted();
    return Value::string(std::move(out));
  }
  std::size_t start = 0;
  for (std::size_t steps = 1;; ++steps) {
    if (steps % fn::kCheckEvery == 0 && !runtime::keep_going()) return std::unexpected(runtime::interrupted());
    std::size_t hit = fn::find_text(text, search, start);
    if (hit == std::string_view::npos) {
      if (runtime::stop_requested()) return fn::interrupted();
      break;
    }
    out.append(text.substr(start, hit - start)).append(with);
    if (out.size() > fn::kMaxTextResult) return std::unexpected(fn::result_too_large("replace()"));
    start = hit + search.size();
  }
  if (start == 0) return std::move(args[0]);
  out.append(text.substr(start));
  return Value::string(std::move(out));
}

QueryResultOr<Value> to_string_body(FunctionArgs& args) {
  Value& v = args[0];
  if (v.is_string()) return std::move(v);
  std::string out;
  if (!scalar_text(v, out)) {
    return fn::type_text("toString() cannot convert " + std::string(v.type_name()) + " to string");
  }
  return Value::string(std::move(out));
}

constexpr fn::Kinds kText = fn::kinds<ValueKind::String>;
constexpr fn::Kinds kInt = fn::kinds<ValueKind::Integer>;
constexpr fn::Signature kTrim{"trim", 1, 1, {kText}, "trim() requires a string, got {}", one_text<OneText::Trim>};
constexpr fn::Signature kLTrim{"ltrim", 1, 1, {kText}, "ltrim() requires a string, got {}", one_text<OneText::LTrim>};
constexpr fn::Signature kRTrim{"rtrim", 1, 1, {kText}, "rtrim() requires a string, got {}", one_text<OneText::RTrim>};
constexpr fn::Signature kLower{"toLower", 1, 1, {kText}, "toLower() requires a string, got {}",
                               one_text<OneText::Lower>};
constexpr fn::Signature kUpper{"toUpper", 1, 1, {kText}, "toUpper() requires a string, got {}",
                               one_text<OneText::Upper>};
constexpr fn::Signature kStartsWith{"startsWith", 2, 2, {kText, kText}, "startsWith() requires string arguments",
                                    two_texts<TwoTexts::StartsWith>};
constexpr fn::Signature kEndsWith{"endsWith", 2, 2, {kText, kText}, "endsWith() requires string arguments",
                                  two_texts<TwoTexts::EndsWith>};
constexpr fn::Signature kContains{"contains", 2, 2, {kText, kText}, "contains() requires string arguments",
                                  two_texts<TwoTexts::Contains>};
constexpr fn::Signature kSplit{"split", 2, 2, {kText, kText}, "split() requires string arguments",
                               two_texts<TwoTexts::Split>};
constexpr fn::Signature kLeft{"left", 2, 2, {kText, kInt}, "left() requires a string and an integer", left_right<true>};
constexpr fn::Signature kRight{"right", 2, 2, {kText, kInt}, "right() requires a string and an integer",
                               left_right<false>};
constexpr fn::Signature kReplace{"replace", 3, 3, {kText, kText, kText}, "replace() requires string arguments",
                                 replace_body};
constexpr fn::Signature kToString{"toString", 1, 1, {}, {}, to_string_body};

}  // namespace

bool is_ascii(std::string_view s) {
  return std::ranges::none_of(s, [](unsigned char c) { return c >= 0x80; });
}

void prepare_case_mapping() { static_cast<void>(icu::Locale::getRoot()); }

bool scalar_text(const Value& v, std::string& out) {
  switch (v.kind()) {
    case ValueKind::Boolean: out = v.as_bool() ? "true" : "false"; return true;
    case ValueKind::Integer: out = std::to_string(v.as_int()); return true;
    case ValueKind::Float: out = render_float(v.as_float()); return true;
    case ValueKind::String: out = v.as_string(); return true;
    case ValueKind::Date: out = v.as_date().date.to_string(); return true;
    case ValueKind::Time: out = v.as_time().to_string(); return true;
    case ValueKind::LocalTime: out = v.as_local_time().to_string(); return true;
    case ValueKind::DateTime: out = v.as_datetime().to_string(); return true;
    case ValueKind::LocalDateTime: out = v.as_local_datetime().to_string(); return true;
    case ValueKind::Duration: out = v.as_duration().to_string(); return true;
    case ValueKind::ExtendedDate: out = v.as_extended_date().to_string(); return true;
    case ValueKind::ExtendedLocalDateTime: out = v.as_extended_local_datetime().to_string(); return true;
    default: return false;
  }
}

void register_string_functions(FunctionTable& table) {
  fn::add_screened<kStartsWith, kEndsWith, kContains, kSplit, kLeft, kRight, kTrim, kLTrim, kRTrim, kLower, kUpper,
                   kReplace, kToString>(table);
  table.add("substring", substring_function);
}

}  // namespace vyn
