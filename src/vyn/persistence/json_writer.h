// JsonWriter: a streaming JSON writer in one pass, without a document tree.
// Text goes into a growing buffer; with an output sink attached, the buffer
// is handed to the sink whenever it passes kFlushAt bytes, so a whole dump
// never sits in memory.
//
// Two layouts carry the same tokens: Compact (no white space outside
// strings; the log lines) and Pretty (every member and element on its own
// line, two spaces of indent per level, ": " after a key, empty containers
// as {} and [], indent capped at kMaxJsonIndentLevels; the dump files).
//
// The writer refuses what the reader (json_reader.h) could not read back:
// nesting deeper than kMaxJsonDepth containers, strings longer than
// kMaxJsonStringBytes and strings that are not valid UTF-8. The first such
// failure, or the first failure of the sink, is kept; later calls do nothing
// and finish() reports it.
//
// Who: the value encoder and the dump writer. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

// Limits shared by the writer and the reader. The depth is far beyond any
// value a program stores on purpose (a list nested half a million levels;
// neither side recurses), yet bounds what a hostile file costs to read.
inline constexpr std::size_t kMaxJsonDepth = std::size_t{1} << 20;
// The Pretty layout indents no deeper than this many levels, so a deeply
// nested value costs file space in proportion to its size, not its depth
// squared.
inline constexpr std::size_t kMaxJsonIndentLevels = 64;
inline constexpr std::size_t kMaxJsonStringBytes = std::size_t{256} << 20;

// Where a writer's text goes. write() gets every byte once, in order.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
};

enum class JsonLayout : std::uint8_t { Compact, Pretty };

class JsonWriter {
 public:
  static constexpr std::size_t kFlushAt = std::size_t{256} << 10;

  // Without a sink the text stays in the buffer (text()).
  explicit JsonWriter(JsonLayout layout, JsonSink* sink = nullptr);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A member name; the member's value must follow.
  void key(std::string_view name);

  void null_value();
  void bool_value(bool b);
  void int_value(std::int64_t i);
  void uint_value(std::uint64_t u);
  // The shortest digits that read back to `f` (see append_json_float);
  // NaN and the infinities as null.
  void float_value(double f);
  void string_value(std::string_view s);

  // Ends a top-level value with a line feed: files of one value per line
  // write their values one after the other into one writer.
  void end_line() { buf_.push_back('\n'); }
  // Appends text the caller has already encoded, outside the writer's
  // bookkeeping: only between top-level values.
  void raw(std::string_view text) { buf_.append(text); }
  // Forgets the text and any failure; the buffer keeps its capacity.
  void clear() {
    buf_.clear();
    error_.clear();
    open_.clear();
    after_key_ = false;
  }

  // For a writer of a fixed layout that puts most of its text into the
  // buffer itself (the dump writer): the buffer, to append to between the
  // writer's own values, and the failure it meets (kept when the first).
  std::string& buffer() { return buf_; }
  void fail(std::string message);
  // Writes the next value as inside `depth` open containers, just after a
  // member name: the text of a value nested that deep in a document.
  // REQUIRES: nothing written since the last clear().
  void start_inside(std::size_t depth) {
    open_.assign(depth, 1);
    after_key_ = true;
  }

  bool ok() const { return error_.empty(); }
  // Open containers.
  std::size_t depth() const { return open_.size(); }

  // Hands the buffer to the sink when it is large enough (or drops it once
  // the writer has failed).
  void maybe_flush() {
    if (sink_ != nullptr && (buf_.size() >= kFlushAt || !error_.empty())) flush();
  }
  // Flushes what is left to the sink; the first failure met, if any.
  std::expected<void, std::string> finish();

  // The text written so far (the whole text when there is no sink).
  const std::string& text() const { return buf_; }
  std::string take_text() { return std::move(buf_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t level);
  void escape(std::string_view s);
  void flush();

  JsonLayout layout_;
  JsonSink* sink_;
  std::string buf_;
  std::string error_;
  // Per open container: whether it has a member or element already.
  std::vector<std::uint8_t> open_;
  bool after_key_ = false;
};

// The float text of the files: shortest round-trip digits, positional when
// the decimal exponent is -5..15 (integral values end in ".0"), otherwise
// d[.ddd]e±x; 0.0 and -0.0. REQUIRES: `f` finite.
void append_json_float(std::string& out, double f);

namespace json_detail {
// The bytes a JSON string holds as themselves (printable ASCII other than
// the quotation mark and the reverse solidus): the fast path of the string
// writer and reader.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
inline constexpr PlainBytes kPlainBytes;
}  // namespace json_detail

// Appends `s` as a JSON string (quoted, escaped); the writer's failure
// text when it cannot be written ("string is not valid UTF-8", ...), and
// then `out` holds a part of it.
std::expected<void, std::string> append_json_string(std::string& out, std::string_view s);

// Whether `s` is valid UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace vyn
