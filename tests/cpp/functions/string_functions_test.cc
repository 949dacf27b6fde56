/*
 * Checks the string functions on ASCII and multi-byte text, and ends with a test that feeds them
 * malformed bytes. Cutting, splitting and reversing work on characters, so many cases place an
 * accented letter where byte counting would give a different result. Most cases run as query text.
 * The oversized and malformed inputs are built in C++ and go straight to the registry, whose
 * lookup needs lower-case names.
 */
#include <string>

#include "function_test_util.h"

namespace vyn::function_tests {
namespace {

using StringFunctions = Functions;

TEST_F(StringFunctions, PrefixSuffixAndContainment) {
  // The empty string is a prefix, a suffix and a part of the text. Null is looked for in both
  // arguments before kinds are checked, so startsWith(1, null) is Null, not a type error. Matching
  // respects letter case.
  expect_all({{"startsWith('abc', 'ab')", "Boolean(true)"},
              {"startsWith('abc', '')", "Boolean(true)"},
              {"startsWith('ab', 'abc')", "Boolean(false)"},
              {"startsWith('Abc', 'a')", "Boolean(false)"},
              {"endsWith('abc', 'bc')", "Boolean(true)"},
              {"endsWith('abc', '')", "Boolean(true)"},
              {"contains('abc', '')", "Boolean(true)"},
              {"contains('abc', 'd')", "Boolean(false)"},
              {"contains('straße', 'ß')", "Boolean(true)"},
              {"startsWith(null, 'a')", "Null"},
              {"startsWith('a', null)", "Null"},
              {"startsWith(1, null)", "Null"},
              {"startsWith(1, 'a')", "Type error: startsWith() requires string arguments"},
              {"endsWith('a', 1)", "Type error: endsWith() requires string arguments"},
              {"contains([], 'a')", "Type error: contains() requires string arguments"},
              {"startsWith('a')", "Invalid argument: startsWith() requires exactly 2 arguments"},
              {"contains('a', 'b', 'c')", "Invalid argument: contains() requires exactly 2 arguments"}});
}

// Null is again tested ahead of the kinds, so left(1, null) and substring(1, null) give Null.
TEST_F(StringFunctions, CuttersCountCharacters) {
  // Counts below zero act as zero and counts past the end stop at the end. A negative start moves
  // to 0 without shortening the length: substring('hello', -2, 2) is 'he'. A start at or past the
  // end settles the result before the length is looked at, so substring('abc', 5, 'x') is empty,
  // not an error. The cases at the 64-bit limits would overflow if right negated its count or
  // substring added start and length in signed arithmetic.
  expect_all({{"left('hello', 2)", "String(\"he\")"},
              {"left('hello', 0)", "String(\"\")"},
              {"left('hello', -1)", "String(\"\")"},
              {"left('hello', 10)", "String(\"hello\")"},
              {"left('héllo', 2)", "String(\"hé\")"},
              {"left('ééé', 4)", "String(\"ééé\")"},
              {"right('hello', 2)", "String(\"lo\")"},
              {"right('hello', 10)", "String(\"hello\")"},
              {"right('añb', 2)", "String(\"ñb\")"},
              {"right('hello', -9223372036854775807 - 1)", "String(\"\")"},
              {"left('hello', 2.0)", "Type error: left() requires a string and an integer"},
              {"right(1, 2)", "Type error: right() requires a string and an integer"},
              {"left(null, 2)", "Null"},
              {"left('a', null)", "Null"},
              {"left(1, null)", "Null"},
              {"left('a')", "Invalid argument: left() requires exactly 2 arguments"},
              {"right('a', 1, 2)", "Invalid argument: right() requires exactly 2 arguments"},
              {"substring('hello', 1)", "String(\"ello\")"},
              {"substring('hello', 1, 3)", "String(\"ell\")"},
              {"substring('hello', -2, 2)", "String(\"he\")"},
              {"substring('hello', 1, -1)", "String(\"\")"},
              {"substring('hello', 1, 100)", "String(\"ello\")"},
              {"substring('hello', 5)", "String(\"\")"},
              {"substring('hello', 9, 1)", "String(\"\")"},
              {"substring('hello', 9223372036854775807, 9223372036854775807)", "String(\"\")"},
              {"substring('héllo', 1, 2)", "String(\"él\")"},
              {"substring('hello', 1, null)", "Null"},
              {"substring('hello', 7, null)", "String(\"\")"},
              {"substring('abc', 5, 'x')", "String(\"\")"},
              {"substring(1, null)", "Null"},
              {"substring(null, 'x')", "Null"},
              {"substring('hello', 1, 1.5)", "Type error: substring() length must be an integer"},
              {"substring('hello', 1.0)", "Type error: substring() requires (string, integer, integer?)"},
              {"substring(1, 1)", "Type error: substring() requires (string, integer, integer?)"},
              {"substring('hello')", "Invalid argument: substring() requires 2 or 3 arguments"}});
}

TEST_F(StringFunctions, TrimmingUsesUnicodeWhiteSpace) {
  // The doubled backslashes pass the escapes on to the query parser. Trimming removes what Unicode
  // counts as White_Space, such as U+3000, U+00A0 and U+0085. The zero width space U+200B is not
  // in that set, so it stays, and the debug text shows it escaped.
  expect_all({{"trim('  a b  ')", "String(\"a b\")"},
              {"ltrim('  a ')", "String(\"a \")"},
              {"rtrim('  a ')", "String(\"  a\")"},
              {"trim('\\t\\n\\r\\u3000\\u00a0\\u2028 ')", "String(\"\")"},
              {"trim('\\u200bx\\u200b')", "String(\"\\u{200b}x\\u{200b}\")"},
              {"trim('\\u0085x\\u205f')", "String(\"x\")"},
              {"ltrim('')", "String(\"\")"},
              {"trim(null)", "Null"},
              {"trim(1)", "Type error: trim() requires a string, got INTEGER"},
              {"ltrim(true)", "Type error: ltrim() requires a string, got BOOLEAN"},
              {"rtrim()", "Invalid argument: rtrim() requires exactly 1 argument"}});
}

TEST_F(StringFunctions, CaseMappingIsFullUnicode) {
  // A mapping can change the length: 'straße' has six characters and its upper case seven. Capital
  // sigma depends on its position, becoming ς at the end of each word, so a character-by-character
  // table is not enough. The function name itself may be written in any letter case.
  expect_all({{"toUpper('straße')", "String(\"STRASSE\")"},
              {"toLower('ΟΔΟΣ')", "String(\"οδος\")"},
              {"toLower('ΟΔΟΣ ΟΔΟΣ')", "String(\"οδος οδος\")"},
              {"toLower('ABC')", "String(\"abc\")"},
              {"toUpper('abc1-é')", "String(\"ABC1-É\")"},
              {"TOUPPER('a')", "String(\"A\")"},
              {"ToUpper('a')", "String(\"A\")"},
              {"toupper('a')", "String(\"A\")"},
              {"toUpper(DISTINCT 'a')", "String(\"A\")"},
              {"toUpper(null)", "Null"},
              {"toLower([])", "Type error: toLower() requires a string, got LIST"},
              {"toUpper(1, 2)", "Invalid argument: toUpper() requires exactly 1 argument"}});
}

TEST_F(StringFunctions, SplitAndReplace) {
  // Matches are taken from left to right without overlap: 'aaa' split by 'aa' leaves '' and 'a'.
  // An empty separator cuts at each character boundary, both ends included, so 'abc' has four
  // boundaries and gives five pieces, and '' has one and gives two. replace with an empty search
  // text inserts at the same boundaries, turning 'abc' into '-a-b-c-'. In both functions a null
  // argument wins over a wrong kind.
  expect_all({{"split('a,b,,c,', ',')",
               "List([String(\"a\"), String(\"b\"), String(\"\"), String(\"c\"), String(\"\")])"},
              {"split('abc', ',')", "List([String(\"abc\")])"},
              {"split('', ',')", "List([String(\"\")])"},
              {"split('aaa', 'aa')", "List([String(\"\"), String(\"a\")])"},
              {"split('abc', '')", "List([String(\"\"), String(\"a\"), String(\"b\"), String(\"c\"), String(\"\")])"},
              {"split('', '')", "List([String(\"\"), String(\"\")])"},
              {"split('éa', '')", "List([String(\"\"), String(\"é\"), String(\"a\"), String(\"\")])"},
              {"split(null, 1)", "Null"},
              {"split('a', 1)", "Type error: split() requires string arguments"},
              {"split('a')", "Invalid argument: split() requires exactly 2 arguments"},
              {"replace('aaa', 'aa', 'b')", "String(\"ba\")"},
              {"replace('abc', 'x', 'y')", "String(\"abc\")"},
              {"replace('abc', '', '-')", "String(\"-a-b-c-\")"},
              {"replace('éa', '', '-')", "String(\"-é-a-\")"},
              {"replace('', '', 'x')", "String(\"x\")"},
              {"replace('a.b.c', '.', '')", "String(\"abc\")"},
              {"replace('abc', 'b', null)", "Null"},
              {"replace(1, null, 2)", "Null"},
              {"replace(1, 'a', 'b')", "Type error: replace() requires string arguments"},
              {"replace('a', 'b')", "Invalid argument: replace() requires exactly 3 arguments"}});
}

TEST_F(StringFunctions, ReplaceRefusesAHugeResult) {
  // 2^20 boundaries times a 2 KiB replacement: past the text limit.
  std::string text(1 << 20, 'a');
  // Both inputs are small, but the product of 2^20 and 2^11 is 2^31 bytes, so the size has to be
  // worked out before the result is built, or the test would need about 2 GiB.
  std::string with(2048, 'x');
  EXPECT_EQ(call("replace", {Value::string(text), Value::string(""), Value::string(with)}),
            "Invalid argument: replace() result too large");
  // The same limit must hold for a search text that is not empty: each of the 2^20 letters is
  // replaced, giving 2^31 bytes again.
  EXPECT_EQ(call("replace", {Value::string(text), Value::string("a"), Value::string(with)}),
            "Invalid argument: replace() result too large");
}

TEST_F(StringFunctions, ToStringOfScalars) {
  // Floats are written without an exponent and lose a fraction of zero, so 1.0 becomes "1" and can
  // no longer be told from an integer, whereas debug texts print 1.0. Small values are spelled
  // out: 1.5e-7 becomes 0.00000015. exp(1000) serves as the source of infinity. A local time gains
  // its seconds, and lists and maps are refused.
  expect_all({{"toString(true)", "String(\"true\")"},
              {"toString(-42)", "String(\"-42\")"},
              {"toString(-9223372036854775807 - 1)", "String(\"-9223372036854775808\")"},
              {"toString(1.0)", "String(\"1\")"},
              {"toString(-2.0)", "String(\"-2\")"},
              {"toString(2.5)", "String(\"2.5\")"},
              {"toString(0.1)", "String(\"0.1\")"},
              {"toString(1e20)", "String(\"100000000000000000000\")"},
              {"toString(1.5e-7)", "String(\"0.00000015\")"},
              {"toString(123456789.125)", "String(\"123456789.125\")"},
              {"toString(sqrt(-1))", "String(\"NaN\")"},
              {"toString(exp(1000))", "String(\"inf\")"},
              {"toString(-exp(1000))", "String(\"-inf\")"},
              {"toString('x')", "String(\"x\")"},
              {"toString(null)", "Null"},
              {"toString(date('2024-05-01'))", "String(\"2024-05-01\")"},
              {"toString(duration('PT0S'))", "String(\"PT0S\")"},
              {"toString(localtime('10:30'))", "String(\"10:30:00\")"},
              {"toString([1])", "Type error: toString() cannot convert LIST to string"},
              {"toString({a: 1})", "Type error: toString() cannot convert MAP to string"},
              {"toString()", "Invalid argument: toString() requires exactly 1 argument"}});
}

}  // namespace
}  // namespace vyn::function_tests

namespace vyn::function_tests {
namespace {

// Text is well-formed UTF-8 wherever it comes from; malformed bytes must
// still never read past the text or crash.
TEST_F(Functions, MalformedTextIsHandledWithoutFaults) {
  // Several samples end in the middle of a character, where a decoder that trusts the lead byte
  // would read on past the end.
  const std::string samples[] = {"\x80", "a\xC3", "\xE6\x97", "\xF0\x9F\x98", "\xFF\xFE x \xC0\x80", "\x80\x80\x80",
                                 " \xC2"};
  for (const std::string& s : samples) {
    // The names are lower case because the calls bypass the query text.
    for (const char* name : {"trim", "ltrim", "rtrim", "toupper", "tolower", "reverse", "size", "length",
                             "tostring"}) {
      auto r = functions_.call(name, {Value::string(s)});
      // Only success is required. What the functions return for such text is left open, so no
      // result is compared.
      EXPECT_TRUE(r.has_value()) << name;
    }
    // The counts cover an empty cut, a cut inside the text and, with 5, one past the end of the
    // shorter samples.
    for (std::int64_t n : {0, 1, 2, 5}) {
      EXPECT_TRUE(functions_.call("left", {Value::string(s), Value::integer(n)}).has_value());
      EXPECT_TRUE(functions_.call("right", {Value::string(s), Value::integer(n)}).has_value());
      EXPECT_TRUE(functions_.call("substring", {Value::string(s), Value::integer(n), Value::integer(2)}).has_value());
    }
    // An empty separator or search text makes the function visit each character boundary, so it
    // has to step over every malformed byte.
    EXPECT_TRUE(functions_.call("split", {Value::string(s), Value::string("")}).has_value());
    EXPECT_TRUE(functions_.call("replace", {Value::string(s), Value::string(""), Value::string("-")}).has_value());
  }
}

}  // namespace
}  // namespace vyn::function_tests
