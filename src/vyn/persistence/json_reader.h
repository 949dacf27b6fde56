// JsonReader: a pull reader of JSON text, token by token, without recursion
// and without a document tree. The caller walks the document: it asks what
// comes next (peek), enters objects and arrays, reads member names, strings,
// numbers and literals, and skips values it does not want.
//
// Input comes from memory or from a source read in chunks (a file), so a
// document of any size is read in constant buffer space.
//
// No input can make it misbehave: nesting beyond kMaxJsonDepth containers,
// strings longer than kMaxJsonStringBytes, invalid UTF-8, lone surrogates in
// \u escapes, control characters in strings, malformed numbers and cut-off
// input are errors. Every error carries the line and column (1-based, in
// bytes) where reading stopped: "EOF while parsing a value at line 3 column 1".
//
// Who: the value decoder and the dump reader. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "vyn/persistence/json_writer.h"

namespace vyn {

struct JsonError {
  std::string message;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // "{message} at line {line} column {column}".
  std::string to_string() const;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;

// Chunks of input; read() returns 0 at the end.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  virtual std::expected<std::size_t, std::string> read(char* buf, std::size_t cap) = 0;
};

enum class JsonToken : std::uint8_t {
  Null, Bool, Number, String, Object, Array,
  EndObject, EndArray, Comma, Colon, End, Invalid,
};

// The text of a number token, and whether it is an integer (no fraction, no
// exponent).
struct JsonNumber {
  std::string_view text;
  bool integer = true;
};

class JsonReader {
 public:
  static constexpr std::size_t kChunk = std::size_t{64} << 10;

  explicit JsonReader(std::string_view text);
  explicit JsonReader(JsonSource& source);
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // The kind of the next token, after white space.
  JsonResult<JsonToken> peek();

  // Objects: begin_object(), then next_key() until it returns false (the
  // closing brace was read); after each true, read or skip the value.
  JsonResult<void> begin_object();
  JsonResult<bool> next_key(std::string& key);
  // Arrays: begin_array(), then next_element() until false; after each true
  // read or skip the element.
  JsonResult<void> begin_array();
  JsonResult<bool> next_element();

  JsonResult<void> read_string(std::string& out);
  // The view stays valid until the next call.
  JsonResult<JsonNumber> read_number();
  JsonResult<bool> read_bool();
  JsonResult<void> read_null();
  // Skips one well-formed value of any kind.
  JsonResult<void> skip_value();
  // Only white space may follow the document.
  JsonResult<void> finish();

  // Bytes read so far (the white space after the last token included when
  // peek() has looked past it).
  std::uint64_t offset() const { return consumed_ + static_cast<std::uint64_t>(p_ - base_); }
  // For a reader of one value cut out of a larger document: counts `depth`
  // containers as open around it, so the nesting limit is the document's.
  // REQUIRES: nothing read yet.
  void start_inside(std::size_t depth) { depth_ = depth; }

  // An error at the current position.
  JsonError error(std::string message) const;
  // "EOF while parsing {what}", or the input's read failure if there was one.
  JsonError eof_error(std::string_view what) const;
  // "string", "integer", "floating point", "boolean", "null", "map",
  // "sequence" for the next value (serde-like names for type errors).
  JsonResult<std::string_view> describe_next();

 private:
  // The next byte without consuming it; -1 at the end (or a read failure,
  // kept in io_error_).
  int peek_byte() {
    if (p_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(*p_);
  }
  bool refill();
  int skip_ws();
  JsonResult<void> expect_literal(std::string_view word);
  JsonResult<void> open(char bracket);
  void close();
  JsonResult<std::uint32_t> read_hex4();
  JsonResult<void> read_utf8_tail(unsigned char lead, std::string& out);

  JsonSource* source_ = nullptr;
  std::unique_ptr<char[]> chunk_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  const char* base_ = nullptr;   // start of the current chunk
  std::uint64_t consumed_ = 0;   // bytes before base_
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // offset of the current line's first byte
  std::size_t depth_ = 0;
  bool fresh_ = false;  // a container was just opened: nothing read in it yet
  std::string io_error_;
  std::string number_;
};

}  // namespace vyn
