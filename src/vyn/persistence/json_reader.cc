/*
 * Reads JSON text through a window of bytes: p_ moves from base_ to end_, and when they meet,
 * refill() loads the next chunk over the old one, or reports the end for input in memory. Tokens
 * are taken byte by byte, so one may straddle two chunks. Commas, colons and closing brackets are
 * consumed by next_key() and next_element(), which rely on the flag fresh_ that open() sets. The
 * reader does not record the kinds of the open containers, so the caller must pair each begin with
 * its own next method.
 */
#include "vyn/persistence/json_reader.h"

#include <cstring>
#include <format>
#include <vector>

#include "vyn/persistence/try.h"

namespace vyn {

namespace {

// Numbers longer than this are refused (the writers never come near it).
constexpr std::size_t kMaxNumberChars = 4096;


int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs a code point up to U+10FFFF that is no surrogate, which read_string() makes sure of.
// U+00E9 is below 0x800, so it gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string JsonError::to_string() const { return std::format("{} at line {} column {}", message, line, column); }

JsonReader::JsonReader(std::string_view text)
    : p_(text.data()), end_(text.data() + text.size()), base_(text.data()) {}

JsonReader::JsonReader(JsonSource& source) : source_(&source), chunk_(new char[kChunk]) {
  p_ = end_ = base_ = chunk_.get();
}

// To be called only when p_ has reached end_: bytes left in the chunk would be overwritten and yet
// counted in consumed_. Returns false at the end, for input in memory and after a failed read; a
// failure stays in io_error_, and the source is not asked again.
bool JsonReader::refill() {
  if (source_ == nullptr || !io_error_.empty()) return false;
  consumed_ += static_cast<std::uint64_t>(end_ - base_);
  p_ = end_ = base_ = chunk_.get();
  auto n = source_->read(chunk_.get(), kChunk);
  if (!n) {
    io_error_ = std::move(n).error();
    return false;
  }
  end_ = base_ + *n;
  return *n != 0;
}

JsonError JsonReader::error(std::string message) const {
  return JsonError{std::move(message), line_, offset() - line_start_ + 1};
}

JsonError JsonReader::eof_error(std::string_view what) const {
  if (!io_error_.empty()) return error(io_error_);
  return error(std::format("EOF while parsing {}", what));
}

// Returns the next byte without consuming it, or -1. Lines are counted only here, which is enough
// because read_string() refuses a raw line feed inside a string.
int JsonReader::skip_ws() {
  for (;;) {
    while (p_ < end_) {
      const char c = *p_;
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = consumed_ + static_cast<std::uint64_t>(p_ - base_);
        // Indentation: eight spaces at a time.
        constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
        // Filled by memcpy, so p_ need not be aligned. An indent of 20 spaces takes two words and
        // leaves four spaces to the byte loop.
        std::uint64_t word;
        while (end_ - p_ >= 8 && (std::memcpy(&word, p_, 8), word == kSpaces)) p_ += 8;
      } else {
        return static_cast<unsigned char>(c);
      }
    }
    if (!refill()) return -1;
  }
}

// Decides by the first byte alone: `nul` counts as Null here and fails only in read_null(). End
// also stands for a failed read, which eof_error() then tells apart.
JsonResult<JsonToken> JsonReader::peek() {
  switch (skip_ws()) {
    case -1: return JsonToken::End;
    case 'n': return JsonToken::Null;
    case 't':
    case 'f': return JsonToken::Bool;
    case '"': return JsonToken::String;
    case '{': return JsonToken::Object;
    case '[': return JsonToken::Array;
    case '}': return JsonToken::EndObject;
    case ']': return JsonToken::EndArray;
    case ',': return JsonToken::Comma;
    case ':': return JsonToken::Colon;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return JsonToken::Number;
    default: return JsonToken::Invalid;
  }
}

JsonResult<std::string_view> JsonReader::describe_next() {
  VYN_TRY_ASSIGN(JsonToken t, peek());
  switch (t) {
    case JsonToken::Null: return "null";
    case JsonToken::Bool: return "boolean";
    case JsonToken::Number: return "number";
    case JsonToken::String: return "string";
    case JsonToken::Object: return "map";
    case JsonToken::Array: return "sequence";
    case JsonToken::End: return std::unexpected(eof_error("a value"));
    default: return std::unexpected(error("expected value"));
  }
}

JsonResult<void> JsonReader::open(char bracket) {
  const int c = skip_ws();
  if (c == -1) return std::unexpected(eof_error("a value"));
  if (c != bracket) return std::unexpected(error(std::format("expected `{}`", bracket)));
  if (depth_ >= kMaxJsonDepth) return std::unexpected(error("recursion limit exceeded"));
  ++p_;
  ++depth_;
  fresh_ = true;
  return {};
}

// Clearing fresh_ is what makes one flag enough for all levels: the container around the closed
// one now holds at least that one, so its next call must see a comma or its end.
void JsonReader::close() {
  ++p_;
  --depth_;
  fresh_ = false;
}

JsonResult<void> JsonReader::begin_object() { return open('{'); }
JsonResult<void> JsonReader::begin_array() { return open('['); }

// On true the colon has been consumed and `key` holds the name; repeated names are passed on as
// they come. For {"a":1,"b":2} the first call finds fresh_ set and wants no comma, the second
// takes the comma before reading b, and the third closes and returns false.
JsonResult<bool> JsonReader::next_key(std::string& key) {
  int c = skip_ws();
  if (c == '}' && fresh_) {
    close();
    return false;
  }
  if (!fresh_) {
    if (c == '}') {
      close();
      return false;
    }
    if (c == -1) return std::unexpected(eof_error("an object"));
    if (c != ',') return std::unexpected(error("expected `,` or `}`"));
    ++p_;
    c = skip_ws();
    if (c == '}') return std::unexpected(error("trailing comma"));
  }
  fresh_ = false;
  if (c == -1) return std::unexpected(eof_error("an object"));
  if (c != '"') return std::unexpected(error("key must be a string"));
  VYN_TRY(read_string(key));
  c = skip_ws();
  if (c == -1) return std::unexpected(eof_error("an object"));
  if (c != ':') return std::unexpected(error("expected `:`"));
  ++p_;
  return true;
}

// Does not check that a value follows: at the end of input after `[` or a comma it returns true,
// and the caller's read of the element reports the error.
JsonResult<bool> JsonReader::next_element() {
  int c = skip_ws();
  if (fresh_) {
    fresh_ = false;
    if (c == ']') {
      close();
      return false;
    }
    return true;
  }
  if (c == ']') {
    close();
    return false;
  }
  if (c == -1) return std::unexpected(eof_error("a list"));
  if (c != ',') return std::unexpected(error("expected `,` or `]`"));
  ++p_;
  if (skip_ws() == ']') return std::unexpected(error("trailing comma"));
  return true;
}

JsonResult<std::uint32_t> JsonReader::read_hex4() {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = peek_byte();
    if (c == -1) return std::unexpected(eof_error("a string"));
    const int h = hex_value(c);
    if (h < 0) return std::unexpected(error("invalid escape"));
    ++p_;
    v = v * 16 + static_cast<std::uint32_t>(h);
  }
  return v;
}

// Called with the lead byte already consumed. The lead fixes how many bytes follow and narrows the
// range of the first of them, which shuts out overlong forms (E0 80, F0 80) and code points above
// U+10FFFF (F4 90).
JsonResult<void> JsonReader::read_utf8_tail(unsigned char lead, std::string& out) {
  int n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Steps back so that the error's column is that of the lead byte; read_string() has just moved
    // past it in this same chunk.
    --p_;
    return std::unexpected(error("invalid UTF-8 in string"));
  }
  out.push_back(static_cast<char>(lead));
  for (int i = 0; i < n; ++i) {
    const int c = peek_byte();
    if (c == -1) return std::unexpected(eof_error("a string"));
    const unsigned first_lo = i == 0 ? lo : 0x80, first_hi = i == 0 ? hi : 0xBF;
    if (static_cast<unsigned>(c) < first_lo || static_cast<unsigned>(c) > first_hi) {
      return std::unexpected(error("invalid UTF-8 in string"));
    }
    out.push_back(static_cast<char>(c));
    ++p_;
  }
  return {};
}

JsonResult<void> JsonReader::read_string(std::string& out) {
  out.clear();
  const int first = skip_ws();
  if (first == -1) return std::unexpected(eof_error("a value"));
  if (first != '"') return std::unexpected(error("expected string"));
  ++p_;
  for (;;) {
    const char* run = p_;
    while (p_ < end_ && json_detail::kPlainBytes.plain[static_cast<unsigned char>(*p_)]) ++p_;
    // The run must be copied before the refill() below, which overwrites the chunk it points into.
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (out.size() > kMaxJsonStringBytes) {
      return std::unexpected(error(std::format("string longer than {} bytes", kMaxJsonStringBytes)));
    }
    if (p_ == end_) {
      if (!refill()) return std::unexpected(eof_error("a string"));
      continue;
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return {};
    }
    if (c < 0x20) return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    ++p_;
    if (c >= 0x80) {
      VYN_TRY(read_utf8_tail(c, out));
      continue;
    }
    // A reverse solidus.
    const int e = peek_byte();
    if (e == -1) return std::unexpected(eof_error("a string"));
    ++p_;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        VYN_TRY_ASSIGN(std::uint32_t cp, read_hex4());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone trailing surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (peek_byte() != '\\') return std::unexpected(error("lone leading surrogate in hex escape"));
          ++p_;
          if (peek_byte() != 'u') return std::unexpected(error("lone leading surrogate in hex escape"));
          ++p_;
          VYN_TRY_ASSIGN(std::uint32_t low, read_hex4());
          if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

// Collects the text in number_, because a number may run across two chunks and the returned view
// needs one piece. The grammar is checked but nothing is converted: `-12` is an integer, `1e3` is
// not. The byte after the number is left unread, so the `x` of `12x` is for the next call to
// refuse.
JsonResult<JsonNumber> JsonReader::read_number() {
  number_.clear();
  bool integer = true;
  int c = skip_ws();
  if (c == -1) return std::unexpected(eof_error("a value"));
  auto take = [&] {
    number_.push_back(static_cast<char>(c));
    ++p_;
    c = peek_byte();
  };
  // False for no digit at all as well as for a text that has reached the limit; invalid() sorts
  // out which.
  auto digits = [&]() -> bool {
    if (!is_digit(c)) return false;
    while (is_digit(c)) {
      if (number_.size() >= kMaxNumberChars) return false;
      take();
    }
    return true;
  };
  auto invalid = [&] {
    if (number_.size() >= kMaxNumberChars) return error(std::format("number longer than {} characters", kMaxNumberChars));
    if (c == -1) return eof_error("a number");
    return error("invalid number");
  };
  if (c == '-') take();
  if (c == '0') {
    take();
    if (is_digit(c)) return std::unexpected(invalid());
  } else if (!digits()) {
    return std::unexpected(invalid());
  }
  if (c == '.') {
    integer = false;
    take();
    if (!digits()) return std::unexpected(invalid());
  }
  if (c == 'e' || c == 'E') {
    integer = false;
    take();
    if (c == '+' || c == '-') take();
    if (!digits()) return std::unexpected(invalid());
  }
  if (number_.size() >= kMaxNumberChars) return std::unexpected(invalid());
  return JsonNumber{number_, integer};
}

// Consumes as it compares, so a mismatch is reported at the byte that differs. What follows the
// word is not looked at: the `x` of `truex` is left for the next call.
JsonResult<void> JsonReader::expect_literal(std::string_view word) {
  for (char w : word) {
    const int c = peek_byte();
    if (c == -1) return std::unexpected(eof_error("a value"));
    if (c != static_cast<unsigned char>(w)) return std::unexpected(error("expected ident"));
    ++p_;
  }
  return {};
}

JsonResult<bool> JsonReader::read_bool() {
  const int c = skip_ws();
  if (c == 't') {
    VYN_TRY(expect_literal("true"));
    return true;
  }
  if (c == 'f') {
    VYN_TRY(expect_literal("false"));
    return false;
  }
  if (c == -1) return std::unexpected(eof_error("a value"));
  return std::unexpected(error("expected boolean"));
}

JsonResult<void> JsonReader::read_null() {
  if (skip_ws() == -1) return std::unexpected(eof_error("a value"));
  return expect_literal("null");
}

// Goes through the same read functions as a wanted value, so skipped text is checked just as
// strictly. The stack of kinds takes the place of recursion. For {"a":[1]} it pushes an object and
// an array and reads 1; then next_element() and next_key() each return false and pop a level, and
// the empty stack ends the skip.
JsonResult<void> JsonReader::skip_value() {
  // Kinds of the containers entered here: true for an object.
  std::vector<bool> objects;
  std::string scratch;
  for (;;) {
    VYN_TRY_ASSIGN(JsonToken t, peek());
    switch (t) {
      case JsonToken::Object:
        VYN_TRY(begin_object());
        objects.push_back(true);
        break;
      case JsonToken::Array:
        VYN_TRY(begin_array());
        objects.push_back(false);
        break;
      case JsonToken::String: VYN_TRY(read_string(scratch)); break;
      case JsonToken::Number: VYN_TRY(read_number()); break;
      case JsonToken::Bool: VYN_TRY(read_bool()); break;
      case JsonToken::Null: VYN_TRY(read_null()); break;
      case JsonToken::End: return std::unexpected(eof_error("a value"));
      default: return std::unexpected(error("expected value"));
    }
    // Close the containers that are complete; stop at the next value.
    for (;;) {
      if (objects.empty()) return {};
      JsonResult<bool> more = objects.back() ? next_key(scratch) : next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (*more) break;
      objects.pop_back();
    }
  }
}

// The failed read is tested before the byte, because skip_ws() returns -1 for it too and the
// document would otherwise pass as complete.
JsonResult<void> JsonReader::finish() {
  const int c = skip_ws();
  if (!io_error_.empty()) return std::unexpected(error(io_error_));
  if (c != -1) return std::unexpected(error("trailing characters"));
  return {};
}

}  // namespace vyn
