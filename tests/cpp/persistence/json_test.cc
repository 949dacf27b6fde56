// The JSON writer's exact texts and the reader's refusal of every kind of
// bad input, with the line and column of the error.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <format>
#include <string>

#include "vyn/persistence/json_reader.h"
#include "vyn/persistence/json_writer.h"

namespace vyn {
namespace {

// Pins down the JSON layer in both directions: what the writer puts out for numbers, strings and
// nesting, and where the reader stops on bad input. Writer tests drive the calls by hand and
// compare the collected text; once a value is refused, ok() turns false and finish() returns the
// reason. Reader tests mostly skip a whole document and then ask for the end of input, so one
// helper covers both syntax and trailing text. Depth and string length limits are tested at their
// exact edges, since both sides share the same constants.
std::string float_text(double f) {
  std::string out;
  append_json_float(out, f);
  return out;
}

// Plain decimals are used from 0.00001 up to below 1e16, and exponents outside that range:
// 0.000001 becomes 1e-6 and 1e16 becomes 1e+16, with an explicit plus sign. Whole numbers in the
// plain range get ".0", so the text still reads as a floating point number and not as an integer.
// Negative zero keeps its sign, and the digits are the shortest that give the same double back.
TEST(JsonWriter, FloatTexts) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {12.25, "12.25"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {2.5e300, "2.5e+300"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, NonFiniteFloatsAreNull) {
  JsonWriter w(JsonLayout::Compact);
  w.begin_array();
  // JSON has no spelling for NaN or the infinities, so all three become null, and with that the
  // sign of an infinity is lost.
  w.float_value(std::nan(""));
  w.float_value(std::numeric_limits<double>::infinity());
  w.float_value(-std::numeric_limits<double>::infinity());
  w.end_array();
  EXPECT_EQ(w.text(), "[null,null,null]");
}

TEST(JsonWriter, StringEscapes) {
  JsonWriter w(JsonLayout::Compact);
  w.string_value("q\" b\\ \b\t\n\f\r \x01\x1f \x7f / \xc3\xa9");
  EXPECT_EQ(w.text(), "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f \x7f / \xc3\xa9\"");
}

TEST(JsonWriter, PrettyLayout) {
  JsonWriter w(JsonLayout::Pretty);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.int_value(1);
  // An object and an array closed right after opening must print as {} and [] on one line, without
  // a line break or indentation inside.
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.key("b");
  w.string_value("x");
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"a\": [\n    1,\n    {},\n    []\n  ],\n  \"b\": \"x\"\n}");
}

TEST(JsonWriter, RefusesWhatCannotBeReadBack) {
  {
    JsonWriter w(JsonLayout::Compact);
    // Exactly kMaxJsonDepth open arrays are still allowed; the next begin_array is the first to be
    // refused.
    for (std::size_t i = 0; i < kMaxJsonDepth; ++i) w.begin_array();
    EXPECT_TRUE(w.ok());
    w.begin_array();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.finish().error(), "value nested deeper than 1048576 levels of arrays and objects");
  }
  {
    JsonWriter w(JsonLayout::Compact);
    w.string_value("ok \xff");
    EXPECT_EQ(w.finish().error(), "string is not valid UTF-8");
  }
  {
    JsonWriter w(JsonLayout::Compact);
    // These bytes would decode to U+D800. UTF-8 does not allow surrogates, so the string is
    // refused even though its bit pattern has the shape of a three-byte sequence.
    w.string_value("\xed\xa0\x80");  // an encoded surrogate
    EXPECT_FALSE(w.ok());
  }
  {
    JsonWriter w(JsonLayout::Compact);
    w.string_value(std::string(kMaxJsonStringBytes + 1, 'a'));
    EXPECT_EQ(w.finish().error(), "string of 268435457 bytes is longer than the 268435456 bytes a file may hold");
    // The length is checked before anything is copied: after refusing 268435457 bytes the writer
    // holds fewer than 10 characters and not a truncated string.
    EXPECT_LT(w.text().size(), 10u);
  }
}

// Skips one whole document; the error text, or "" on success.
std::string skip_all(std::string_view text) {
  JsonReader r(text);
  auto skipped = r.skip_value();
  if (!skipped) return skipped.error().to_string();
  // skip_value stops behind the first value, so without this call a text such as "{} x" would
  // pass.
  auto finished = r.finish();
  return finished ? "" : finished.error().to_string();
}

TEST(JsonReader, WellFormedDocuments) {
  for (const char* text : {"{}", "[]", " 0 ", "-0.5e+3", "\"\\u00e9\\ud83d\\ude00\"", "{\"a\":[1,{\"b\":null}],\"c\":true}",
                           "[\n  1,\n  2\n]\n"}) {
    EXPECT_EQ(skip_all(text), "") << text;
  }
}

TEST(JsonReader, ErrorsCarryLineAndColumn) {
  // Columns count bytes from 1, and a newline starts the next line at column 1. End of input is
  // reported one past the last byte: the four bytes of an unclosed "abc give column 5. For broken
  // UTF-8 the error points at the first byte that cannot fit: 0xff at once in column 2, but the
  // second byte, in column 3, for an overlong form, a surrogate or a code point above U+10FFFF.
  // The 5000 digits stop at the first one over the limit, column 4097.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"{\"a\": [1, 2", "EOF while parsing a list at line 1 column 12"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"[1,\n 2,\n x]", "expected value at line 3 column 2"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a number at line 1 column 3"},
      {"-", "EOF while parsing a number at line 1 column 2"},
      {"1e+", "EOF while parsing a number at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"nul!", "expected ident at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 14"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 8"},
      {"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xc3\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xe0\x80\x80\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 3"},
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 in string at line 1 column 3"},
      {std::string(5000, '1'), "number longer than 4096 characters at line 1 column 4097"},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_all(c.text), c.error) << c.text;
}

TEST(JsonReader, DeepNestingIsRefusedNotRecursed) {
  constexpr std::size_t kDepth = kMaxJsonDepth;
  // The limit itself is allowed: 1048576 nested arrays, all closed again, still read.
  EXPECT_EQ(skip_all(std::string(kDepth, '[') + std::string(kDepth, ']')), "");
  // One more level fails at the bracket that opens it, which is character 1048577.
  EXPECT_EQ(skip_all(std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']')),
            "recursion limit exceeded at line 1 column 1048577");
  // Far deeper input ends at the limit, without using the stack.
  EXPECT_EQ(skip_all(std::string(10'000'000, '[')), "recursion limit exceeded at line 1 column 1048577");
  std::string objects;
  // Each repeat is five characters long, so the first brace over the limit stands at 5 * 1048576 +
  // 1 = 5242881. The 72 extra levels are never reached.
  for (std::size_t i = 0; i < kDepth + 72; ++i) objects += "{\"a\":";
  EXPECT_EQ(skip_all(objects), std::format("recursion limit exceeded at line 1 column {}", kDepth * 5 + 1));
}

TEST(JsonReader, HugeStringsAreRefused) {
  std::string text = "\"" + std::string(kMaxJsonStringBytes + 10, 'a') + "\"";
  // Only the start of the message is compared; it ends inside the word "line", so the test does
  // not fix the position at which the reader gives up.
  EXPECT_EQ(skip_all(text).substr(0, 39), "string longer than 268435456 bytes at l");
}

// A source that hands out one byte at a time: every token crosses chunks.
class ByteSource : public JsonSource {
 public:
  explicit ByteSource(std::string text) : text_(std::move(text)) {}
  // The size of the buffer is ignored, since one byte is the most ever written; the caller must
  // offer room for at least that. Returning 0 means the end of the input.
  std::expected<std::size_t, std::string> read(char* buf, std::size_t) override {
    if (pos_ == text_.size()) return 0;
    buf[0] = text_[pos_++];
    return 1;
  }

 private:
  std::string text_;
  // Never passes text_.size(), so calls made after the end keep returning 0.
  std::size_t pos_ = 0;
};

TEST(JsonReader, ChunkedInputReadsLikeMemory) {
  // The escape, the two-byte letters, the exponent and the literals are all split between reads,
  // so a token kept only in the current chunk would be lost. The last number is the largest
  // unsigned 64-bit value.
  const std::string text = "{\n  \"k\\u00e9y\": [\"\xc3\xa9t\xc3\xa9\", -12.5e-3, true, null],\n  \"n\": 18446744073709551615\n}";
  ByteSource source(text);
  JsonReader r(source);
  ASSERT_TRUE(r.begin_object());
  std::string key, s;
  ASSERT_TRUE(r.next_key(key).value());
  EXPECT_EQ(key, "k\xc3\xa9y");
  ASSERT_TRUE(r.begin_array());
  ASSERT_TRUE(r.next_element().value());
  ASSERT_TRUE(r.read_string(s));
  EXPECT_EQ(s, "\xc3\xa9t\xc3\xa9");
  ASSERT_TRUE(r.next_element().value());
  auto n = r.read_number();
  ASSERT_TRUE(n);
  // A number comes back as its source text, so nothing is rounded before the caller picks a type.
  // The flag is false here because of the fraction and the exponent.
  EXPECT_EQ(n->text, "-12.5e-3");
  EXPECT_FALSE(n->integer);
  ASSERT_TRUE(r.next_element().value());
  EXPECT_TRUE(r.read_bool().value());
  ASSERT_TRUE(r.next_element().value());
  ASSERT_TRUE(r.read_null());
  // False means that the closing bracket has been consumed, which lets the reader go on with the
  // next key of the enclosing object. next_key ends an object in the same way.
  EXPECT_FALSE(r.next_element().value());
  ASSERT_TRUE(r.next_key(key).value());
  auto big = r.read_number();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text, "18446744073709551615");
  EXPECT_FALSE(r.next_key(key).value());
  EXPECT_TRUE(r.finish());

  // The input stops inside a string within a list within an object. The innermost open item is the
  // one reported, at column 13, one past the twelve bytes given.
  ByteSource cut("{\"a\": [1, \"x");
  JsonReader rc(cut);
  auto e = rc.skip_value();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().to_string(), "EOF while parsing a string at line 1 column 13");
}

}  // namespace
}  // namespace vyn
