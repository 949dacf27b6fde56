// The builder's readers of literal texts and names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vyn/ast/builder/builder.h"
#include "vyn/ast/builder/builder_internal.h"

namespace vyn::ast {
namespace {

// The outer pair of backquotes goes and a doubled one inside becomes single, so the six characters
// of the first case give a`b. Two backquotes are an empty quoted name, while a lone one has no
// partner to close it and stays as it is.
TEST(BuilderText, UnescapeSymbol) {
  EXPECT_EQ(unescape_symbol("`a``b`"), "a`b");
  EXPECT_EQ(unescape_symbol("name"), "name");
  EXPECT_EQ(unescape_symbol("``"), "");
  EXPECT_EQ(unescape_symbol("`"), "`");
  EXPECT_EQ(unescape_symbol("`Person`"), "Person");
  EXPECT_EQ(unescape_symbol("`a b`"), "a b");
}

// Trimming works on whole UTF-8 characters at both ends. The no-break space is the two bytes C2 A0
// and the ideographic space the three bytes E3 80 80, while the final byte A9 of an accented
// letter must survive. Comments count as text, and input made of blanks alone becomes empty.
TEST(BuilderText, TrimUnicodeSpace) {
  EXPECT_EQ(trim_unicode_space("  a + 1\t\n"), "a + 1");
  EXPECT_EQ(trim_unicode_space("\xc2\xa0x\xe3\x80\x80"), "x");  // no-break space, ideographic space
  EXPECT_EQ(trim_unicode_space("a /* c */ "), "a /* c */");
  EXPECT_EQ(trim_unicode_space("caf\xc3\xa9 "), "caf\xc3\xa9");
  EXPECT_EQ(trim_unicode_space(" \n "), "");
}

// The sign is passed as part of the text because the magnitude 2^63 fits in 64 bits only when it
// is negative.
TEST(BuilderText, Integers) {
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // A leading zero does not mean octal: 007 is 7, and base eight needs the 0o prefix, as in 0o777
  // = 7*64 + 7*8 + 7 = 511. The last three cases all spell -2^63, the octal one as 8^21.
  const Case ok[] = {
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"0xff", 255},
      {"0xFF", 255},
      {"0xFf", 255},
      {"0x1E", 30},
      {"0o777", 511},
      {"0x7fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
      {"-0x8000000000000000", std::numeric_limits<std::int64_t>::min()},
      {"-0x08000000000000000", std::numeric_limits<std::int64_t>::min()},
      {"-0o1000000000000000000000", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : ok) {
    auto r = detail::parse_integer_literal(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, c.value) << c.text;
  }
  // The smallest integer in decimal is accepted without a leading zero and rejected with one,
  // unlike its hexadecimal form above. The error must quote the text as written, with sign and
  // prefix.
  for (const char* text : {"9223372036854775808", "-09223372036854775808", "0x8000000000000000",
                           "-0x8000000000000001", "99999999999999999999999"}) {
    auto r = detail::parse_integer_literal(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().to_string(), std::string("Integer overflow: ") + text);
  }
  // In 0x1E the E is a hexadecimal digit, not an exponent, so the prefix has to be considered
  // before looking for one.
  EXPECT_FALSE(detail::is_float_text("0x1E"));
  EXPECT_TRUE(detail::is_float_text("1E3"));
  EXPECT_TRUE(detail::is_float_text(".5"));
}

// Out of range values are not errors here, unlike integers: too large gives an infinity with the
// sign of the text, too small gives zero. The last case has a modest exponent, but its 30 integer
// digits bring it to about 1.2e329, past the largest double.
TEST(BuilderText, Floats) {
  EXPECT_EQ(*detail::parse_float_literal("1e3"), 1000.0);
  EXPECT_EQ(*detail::parse_float_literal("1E3"), 1000.0);
  EXPECT_EQ(*detail::parse_float_literal(".5"), 0.5);
  EXPECT_EQ(*detail::parse_float_literal("-1.5"), -1.5);
  EXPECT_EQ(*detail::parse_float_literal("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*detail::parse_float_literal("-1e400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*detail::parse_float_literal("1e-400"), 0.0);
  EXPECT_EQ(*detail::parse_float_literal("0.000000000000000000000000000000000001e-400"), 0.0);
  EXPECT_EQ(*detail::parse_float_literal("123456789012345678901234567890.5e300"),
            std::numeric_limits<double>::infinity());
}

TEST(BuilderText, Strings) {
  struct Case {
    const char* quoted;
    std::string value;
  };
  // Two surrogate escapes join into one character: D83D gives 3D * 400 = F400 and DE00 gives 200
  // in hexadecimal, and with 10000 added that is U+1F600, the four bytes F0 9F 98 80.
  const Case cases[] = {
      {R"('it\'s')", "it's"},
      {R"("say \"hi\"")", "say \"hi\""},
      {"''", ""},
      {R"('a\\b\/c')", "a\\b/c"},
      {R"('\b\f\n\r\t')", "\b\f\n\r\t"},
      {R"('\u00e9\u00E9')", "\xc3\xa9\xc3\xa9"},
      {R"('\u0000')", std::string(1, '\0')},
      {R"('\uD83D\uDE00')", "\xf0\x9f\x98\x80"},
      {R"('x\ud83d\ude00y')", "x\xf0\x9f\x98\x80y"},
  };
  for (const auto& c : cases) {
    auto r = detail::unescape_string_literal(c.quoted);
    ASSERT_TRUE(r.has_value()) << c.quoted;
    EXPECT_EQ(*r, c.value) << c.quoted;
  }
  // The four ways to break a pair: a high half at the end, the halves in reverse order, a high
  // half before a plain letter, and a high half before an escape that is no surrogate.
  for (const char* bad : {R"('\uD800')", R"('\uDE00\uD83D')", R"('\uD83Dx')", R"('\uD83D\u0041')"}) {
    auto r = detail::unescape_string_literal(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_TRUE(r.error().to_string().starts_with("Parse error: invalid string escape \\u")) << bad;
    EXPECT_TRUE(r.error().to_string().ends_with(": unpaired UTF-16 surrogate")) << bad;
  }
}

}  // namespace
}  // namespace vyn::ast
