/*
 * Builds JSON text in buf_ token by token. Every key and value goes through before_value(), which
 * puts the comma and, in the pretty layout, the line break in front, judged by the stack open_ and
 * the flag after_key_. The token methods never flush: with a sink, the caller must call
 * maybe_flush() between them and finish() at the end. Nor do they test for an earlier failure; the
 * first one is kept in error_, and the next flush drops the text.
 */
#include "vyn/persistence/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <format>

namespace vyn {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at s[i] (a non-ASCII lead byte), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // counts as invalid.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_json_float(std::string& out, double f) {
  if (f == 0) {
    // -0.0 compares equal to 0, so the sign has to come from signbit.
    out += std::signbit(f) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: "-d.ddde+xx".
  char sci[40];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, f, std::chars_format::scientific);
  std::string_view text(sci, static_cast<std::size_t>(end - sci));
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const std::size_t e_pos = text.find('e');
  std::string digits;
  digits.push_back(text[0]);
  if (e_pos > 1) digits.append(text.substr(2, e_pos - 2));  // skip "d."
  int exp = 0;
  std::string_view exp_text = text.substr(e_pos + 1);
  // from_chars accepts a minus sign but no plus sign.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  if (exp >= -5 && exp <= 15) {
    const int n = static_cast<int>(digits.size());
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else if (exp + 1 >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exp + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exp + 1));
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char eb[8];
  auto [ee, eec] = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
  out.append(eb, ee);
}

JsonWriter::JsonWriter(JsonLayout layout, JsonSink* sink) : layout_(layout), sink_(sink) {
  if (sink_ != nullptr) buf_.reserve(kFlushAt + kFlushAt / 4);
}

void JsonWriter::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
}

void JsonWriter::newline_indent(std::size_t level) {
  buf_.push_back('\n');
  buf_.append(std::min(level, kMaxJsonIndentLevels) * 2, ' ');
}

// A key has already placed the comma and indent, so its value adds nothing. In {"a":1,"b":2} the
// key a finds 0 in open_ and sets 1, the value 1 only clears after_key_, and the key b finds 1 and
// writes the comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back() != 0) buf_.push_back(',');
  open_.back() = 1;
  if (layout_ == JsonLayout::Pretty) newline_indent(open_.size());
}

// The comma and indent belong to the container around, so before_value() runs before the push.
// Past the limit the level is pushed all the same, so the matching close() pops its own entry and
// not the parent's.
void JsonWriter::open(char bracket) {
  before_value();
  if (open_.size() >= kMaxJsonDepth) {
    fail(std::format("value nested deeper than {} levels of arrays and objects", kMaxJsonDepth));
  }
  open_.push_back(0);
  buf_.push_back(bracket);
}

void JsonWriter::close(char bracket) {
  if (open_.empty()) return;
  const bool had_items = open_.back() != 0;
  open_.pop_back();
  // The level is popped first, so the bracket lines up with the line that opened it.
  if (had_items && layout_ == JsonLayout::Pretty) newline_indent(open_.size());
  buf_.push_back(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  before_value();
  escape(name);
  if (layout_ == JsonLayout::Pretty) {
    buf_ += ": ";
  } else {
    buf_.push_back(':');
  }
  after_key_ = true;
}

void JsonWriter::null_value() {
  before_value();
  buf_ += "null";
}

void JsonWriter::bool_value(bool b) {
  before_value();
  buf_ += b ? "true" : "false";
}

void JsonWriter::int_value(std::int64_t i) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters, so the number fits and ec needs
  // no test.
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, i);
  buf_.append(tmp, end);
}

void JsonWriter::uint_value(std::uint64_t u) {
  before_value();
  char tmp[24];
  auto [end, ec] = std::to_chars(tmp, tmp + sizeof tmp, u);
  buf_.append(tmp, end);
}

void JsonWriter::float_value(double f) {
  before_value();
  if (!std::isfinite(f)) {
    buf_ += "null";
    return;
  }
  append_json_float(buf_, f);
}

void JsonWriter::string_value(std::string_view s) {
  before_value();
  escape(s);
}

void JsonWriter::escape(std::string_view s) {
  if (auto written = append_json_string(buf_, s); !written) fail(std::move(written).error());
}

// The limit applies to `s` before escaping, as the reader applies it to decoded text. Valid
// multi-byte sequences stay in the run and go out unchanged. For a"b the run a is copied at i = 1,
// the escaped quote follows, run becomes 2 and the last append copies b.
std::expected<void, std::string> append_json_string(std::string& out, std::string_view s) {
  if (s.size() > kMaxJsonStringBytes) {
    return std::unexpected(std::format("string of {} bytes is longer than the {} bytes a file may hold", s.size(),
                                       kMaxJsonStringBytes));
  }
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of plain bytes
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (json_detail::kPlainBytes.plain[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(s, i);
      if (n == 0) return std::unexpected("string is not valid UTF-8");
      i += n;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, sizeof esc);
      }
    }
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
  return {};
}

void JsonWriter::flush() {
  if (sink_ == nullptr) return;
  // After a failure the text is dropped instead of piling up in memory.
  if (error_.empty() && !buf_.empty()) {
    if (auto w = sink_->write(buf_); !w) fail(std::move(w).error());
  }
  buf_.clear();
}

// Does not look at open_: the caller must have closed what it opened. The failure is copied out,
// so a second call reports it again.
std::expected<void, std::string> JsonWriter::finish() {
  flush();
  if (!error_.empty()) return std::unexpected(error_);
  return {};
}

}  // namespace vyn
