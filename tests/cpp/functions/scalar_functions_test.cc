/*
 * Checks graph accessors, conversions, coalesce, timestamp, between and function lookup. Nodes and
 * relationships are made by two helpers and passed to the registry by lower-case name, while most
 * other cases run as query text. Two tests also call the text readers read_integer and
 * parse_decimal_text directly, to reach inputs that are awkward to write in a query. Text that
 * does not read as the wanted type gives Null, whereas an argument of an unsupported kind is a
 * type error, and the conversion tests keep these two outcomes apart.
 */
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "function_test_util.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/scalar_functions.h"

namespace vyn::function_tests {
namespace {

using ScalarFunctions = Functions;

// The null property x separates two accessors: keys leaves it out, while properties returns it.
NodeValue node_with_null_property() {
  NodeValue n;
  n.id = 7;
  n.labels = {"A", "B"};
  n.properties.insert_or_assign("x", Value());
  n.properties.insert_or_assign("y", Value::integer(1));
  return n;
}

// The id and both end ids differ, so an accessor that reads the wrong one is caught. The null
// property plays the same part as in the node helper.
RelationshipValue relationship() {
  RelationshipValue r;
  r.id = 3;
  r.rel_type = "KNOWS";
  r.start_node_id = 11;
  r.end_node_id = 12;
  r.properties.insert_or_assign("since", Value::integer(2020));
  r.properties.insert_or_assign("gone", Value());
  return r;
}

TEST_F(ScalarFunctions, GraphAccessorsReadTheValues) {
  Value n(node_with_null_property());
  Value r(relationship());
  EXPECT_EQ(call("id", {n}), "Integer(7)");
  EXPECT_EQ(call("id", {r}), "Integer(3)");
  EXPECT_EQ(call("type", {r}), "String(\"KNOWS\")");
  EXPECT_EQ(call("labels", {n}), "List([String(\"A\"), String(\"B\")])");
  // A node without labels gives an empty list, not Null.
  EXPECT_EQ(call("labels", {Value(NodeValue{})}), "List([])");
  EXPECT_EQ(call("keys", {n}), "List([String(\"y\")])");
  EXPECT_EQ(call("keys", {r}), "List([String(\"since\")])");
  EXPECT_EQ(call("properties", {n}), "Map({\"x\": Null, \"y\": Integer(1)})");
  // The expected text follows insertion order, with since ahead of gone, not alphabetical order.
  EXPECT_EQ(call("properties", {r}), "Map({\"since\": Integer(2020), \"gone\": Null})");
  // The registered startNode/endNode build a bare node from the end ids.
  auto start = functions_.call("startnode", {r});
  // Without this ASSERT, as_node below could be called on a failed result or on another kind of
  // value.
  ASSERT_TRUE(start && start->is_node());
  EXPECT_EQ(start->as_node().id, 11U);
  EXPECT_TRUE(start->as_node().labels.empty());
  EXPECT_TRUE(start->as_node().properties.empty());
  auto end = functions_.call("endnode", {r});
  ASSERT_TRUE(end && end->is_node());
  EXPECT_EQ(end->as_node().id, 12U);
  EXPECT_EQ(call("labels", {r}), "Type error: labels() requires a node, got RELATIONSHIP");
  EXPECT_EQ(call("type", {n}), "Type error: type() requires a relationship, got NODE");
  // The registry is asked for the lower-case name, but the message spells it startNode().
  EXPECT_EQ(call("startnode", {n}), "Type error: startNode() requires a relationship, got NODE");
  EXPECT_EQ(call("endnode", {Value::integer(1)}), "Type error: endNode() requires a relationship, got INTEGER");
  EXPECT_EQ(call("endnode", {}), "Invalid argument: endNode() requires exactly 1 argument");
}

TEST_F(ScalarFunctions, GraphAccessorsOnMapsNullsAndWrongKinds) {
  // Maps differ from nodes and relationships in keys: {a: null, b: 1} lists both names although a
  // is null. The properties of a map are the map itself, in the order written.
  expect_all({{"id(null)", "Null"},
              {"type(null)", "Null"},
              {"labels(null)", "Null"},
              {"keys(null)", "Null"},
              {"properties(null)", "Null"},
              {"startNode(null)", "Null"},
              {"endNode(null)", "Null"},
              {"id()", "Invalid argument: id() requires exactly 1 argument"},
              {"id(1, 2)", "Invalid argument: id() requires exactly 1 argument"},
              {"id(1)", "Type error: id() requires a node or relationship, got INTEGER"},
              {"keys({})", "List([])"},
              {"keys({a: null, b: 1})", "List([String(\"a\"), String(\"b\")])"},
              {"properties({b: 1, a: null})", "Map({\"b\": Integer(1), \"a\": Null})"},
              {"keys([])", "Type error: keys() requires a node, relationship, or map, got LIST"},
              {"properties('x')", "Type error: properties() requires a node, relationship, or map, got STRING"},
              {"type(1, 2)", "Invalid argument: type() requires exactly 1 argument"},
              {"keys()", "Invalid argument: keys() requires exactly 1 argument"},
              {"properties()", "Invalid argument: properties() requires exactly 1 argument"}});
}

// Four outcomes are kept apart: a number, a clamped number, Null for text that does not read, and
// a type error for kinds such as LIST. Surrounding spaces are not trimmed, so ' 12' is Null.
TEST_F(ScalarFunctions, ToInteger) {
  // Fractions are cut toward zero, for text and floats alike: '-1.9' gives -1 and 2.9 gives 2.
  // Values beyond the 64-bit range stop at the nearer limit, so '9223372036854775808' gives
  // 9223372036854775807 and -1e30 gives the smallest integer. NaN has no nearer limit and gives 0.
  expect_all({{"toInteger('12')", "Integer(12)"},
              {"toInteger('+12')", "Integer(12)"},
              {"toInteger('-12')", "Integer(-12)"},
              {"toInteger(' 12')", "Null"},
              {"toInteger('12 ')", "Null"},
              {"toInteger('')", "Null"},
              {"toInteger('+')", "Null"},
              {"toInteger('+-1')", "Null"},
              {"toInteger('abc')", "Null"},
              {"toInteger('0x10')", "Null"},
              {"toInteger('1_000')", "Null"},
              {"toInteger('1.9')", "Integer(1)"},
              {"toInteger('-1.9')", "Integer(-1)"},
              {"toInteger('1e3')", "Integer(1000)"},
              {"toInteger('.5e1')", "Integer(5)"},
              {"toInteger('9223372036854775807')", "Integer(9223372036854775807)"},
              {"toInteger('-9223372036854775808')", "Integer(-9223372036854775808)"},
              {"toInteger('9223372036854775808')", "Integer(9223372036854775807)"},
              {"toInteger('-99999999999999999999999')", "Integer(-9223372036854775808)"},
              {"toInteger('nan')", "Integer(0)"},
              {"toInteger('inf')", "Integer(9223372036854775807)"},
              {"toInteger('-inf')", "Integer(-9223372036854775808)"},
              {"toInteger(2.9)", "Integer(2)"},
              {"toInteger(-2.9)", "Integer(-2)"},
              {"toInteger(1e30)", "Integer(9223372036854775807)"},
              {"toInteger(-1e30)", "Integer(-9223372036854775808)"},
              {"toInteger(sqrt(-1))", "Integer(0)"},
              {"toInteger(true)", "Integer(1)"},
              {"toInteger(false)", "Integer(0)"},
              {"toInteger(5)", "Integer(5)"},
              {"toInteger(null)", "Null"},
              {"TOINTEGER('7')", "Integer(7)"},
              {"toInteger([1])", "Type error: Cannot convert LIST to integer"},
              {"toInteger()", "Invalid argument: toInteger() requires exactly 1 argument"}});
}

// The decimal reader under toInteger and the temporal texts: which texts
// read, and to what.
TEST(ReadInteger, AcceptsSignedDecimalDigitsOnly) {
  // An empty optional means the text was refused, which keeps a refusal distinct from a text that
  // reads as 0.
  struct IntCase {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // This reader is stricter than toInteger: '1e3' and '9223372036854775808' are refused here,
  // where toInteger gives 1000 and the largest integer. Leading zeros do not count toward the
  // range, so a long run of them before the largest value still reads. The smallest value must
  // read too, although its digits without the sign exceed INT64_MAX, so a reader cannot simply
  // collect a positive int64 and negate it.
  const IntCase cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"-007", -7},
      {"+0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"+9223372036854775807", INT64_MAX},
      {"00000000000000000000009223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"++1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+ 1", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"1_000", std::nullopt},
      {"12a", std::nullopt},
  };
  // The quotes in the failure message make leading and trailing spaces visible.
  for (const auto& c : cases) EXPECT_EQ(fn::read_integer(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(ScalarFunctions, ToFloatAndDecimalText) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it rounds to the even neighbour
  // ending in 992. Digits may be missing on one side of the point but not on both, and an exponent
  // needs at least one digit. Texts too large become infinity and texts too small become 0.0;
  // '0.000001e-320' is 1e-326, below the smallest double. The exponent of
  // '123456e99999999999999999999' does not fit in 64 bits itself and must still give infinity.
  expect_all({{"toFloat(1)", "Float(1.0)"},
              {"toFloat(9007199254740993)", "Float(9007199254740992.0)"},
              {"toFloat(2.5)", "Float(2.5)"},
              {"toFloat('1.5')", "Float(1.5)"},
              {"toFloat('.5')", "Float(0.5)"},
              {"toFloat('5.')", "Float(5.0)"},
              {"toFloat('+1E-2')", "Float(0.01)"},
              {"toFloat('1e400')", "Float(inf)"},
              {"toFloat('-1e400')", "Float(-inf)"},
              {"toFloat('1e-400')", "Float(0.0)"},
              {"toFloat('0.000001e-320')", "Float(0.0)"},
              {"toFloat('123456e99999999999999999999')", "Float(inf)"},
              {"toFloat('InFiNiTy')", "Float(inf)"},
              {"toFloat('-inf')", "Float(-inf)"},
              {"toFloat('NaN')", "Float(NaN)"},
              {"toFloat(' 1.5')", "Null"},
              {"toFloat('1.5 ')", "Null"},
              {"toFloat('.')", "Null"},
              {"toFloat('e5')", "Null"},
              {"toFloat('1e')", "Null"},
              {"toFloat('1e+')", "Null"},
              {"toFloat('infinit')", "Null"},
              {"toFloat('0x1p3')", "Null"},
              {"toFloat(null)", "Null"},
              {"toFloat(true)", "Type error: Cannot convert BOOLEAN to float"},
              {"toFloat(date('2020-01-01'))", "Type error: Cannot convert DATE to float"},
              {"toFloat(1, 2)", "Invalid argument: toFloat() requires exactly 1 argument"}});
  // Leading zeros in the exponent must not make it look huge: this is 1e2.
  EXPECT_EQ(parse_decimal_text("1e000000000000000000000002"), 100.0);
  // Digits and exponent have to be weighed together. 25 after 400 zeros is 2.5e-401, and e401
  // brings it back to 2.5, although 1e401 alone would overflow.
  EXPECT_EQ(parse_decimal_text("0." + std::string(400, '0') + "25e401"), 2.5);
  // 400 nines are just under 1e400, beyond a double, but e-400 brings the value to just under 1,
  // which rounds to 1.0.
  EXPECT_EQ(parse_decimal_text(std::string(400, '9') + "e-400"), 1.0);
  // Here the exponent is not enough: 400 ones are about 1.1e399, and e-50 leaves about 1.1e349,
  // still above the largest double.
  EXPECT_EQ(parse_decimal_text(std::string(400, '1') + ".5e-50"), std::numeric_limits<double>::infinity());
  // 1e-310 lies below the smallest normal double but is still representable with reduced
  // precision, so it must not be flushed to zero.
  auto subnormal = parse_decimal_text("1e-310");
  ASSERT_TRUE(subnormal);
  EXPECT_EQ(*subnormal, 1e-310);
}

TEST_F(ScalarFunctions, ToBoolean) {
  // Text matches true and false in any letter case, and other text gives Null, not an error. An
  // integer is true unless it is zero, so -3 is true, but a float is refused even when it is
  // whole.
  expect_all({{"toBoolean('TRUE')", "Boolean(true)"},
              {"toBoolean('True')", "Boolean(true)"},
              {"toBoolean('FALSE')", "Boolean(false)"},
              {"toBoolean('yes')", "Null"},
              {"toBoolean(' true')", "Null"},
              {"toBoolean('')", "Null"},
              {"toBoolean('\\u212Arue')", "Null"},
              {"toBoolean(0)", "Boolean(false)"},
              {"toBoolean(-3)", "Boolean(true)"},
              {"toBoolean(false)", "Boolean(false)"},
              {"toBoolean(null)", "Null"},
              {"toBoolean(1.0)", "Type error: Cannot convert FLOAT to boolean"},
              {"toBoolean([])", "Type error: Cannot convert LIST to boolean"},
              {"toBoolean()", "Invalid argument: toBoolean() requires exactly 1 argument"}});
}

TEST_F(ScalarFunctions, CoalesceAndTimestamp) {
  // An empty list is not null, so coalesce returns it. For timestamp a null still counts as an
  // argument and is refused.
  expect_all({{"coalesce()", "Null"},
              {"coalesce(null, null)", "Null"},
              {"coalesce(null, 1, 2)", "Integer(1)"},
              {"coalesce(null, [])", "List([])"},
              {"timestamp(null)", "Invalid argument: timestamp() takes no arguments"}});
  // The call is bracketed by two readings of the system clock in milliseconds since the epoch, the
  // unit the result is compared in. The order of the three steps matters, and the bounds include
  // equality because all three may fall in the same millisecond.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  auto t = functions_.call("timestamp", {});
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  ASSERT_TRUE(t && t->is_int());
  EXPECT_GE(t->as_int(), before);
  EXPECT_LE(t->as_int(), after);
}

// A null in any position gives Null before kinds are compared, even in between(1, 'a', null),
// where the kinds would not match. This differs from range and atan2, which stop at the first bad
// argument.
TEST_F(ScalarFunctions, Between) {
  // Both bounds are included, and swapped bounds give false rather than being reordered. Integers
  // and floats mix, while temporal values must all be of one kind. Strings follow code points, so
  // 'é' sorts after 'z'. Zoned times compare by clock reading: 10:00+02:00 lies between 09:00Z and
  // 11:00Z, although it is 08:00 in UTC. Datetimes compare as instants: 10:00+02:00 equals both
  // bounds of 08:00Z. Comparison with NaN gives false.
  expect_all({{"between(5, 1, 10)", "Boolean(true)"},
              {"between(1, 1, 1)", "Boolean(true)"},
              {"between(10, 1, 10)", "Boolean(true)"},
              {"between(0, 1, 10)", "Boolean(false)"},
              {"between(5, 10, 1)", "Boolean(false)"},
              {"between(5, 1.5, 10)", "Boolean(true)"},
              {"between(2.5, 1, 3)", "Boolean(true)"},
              {"between(9223372036854775807, 9223372036854775806, 9223372036854775807)", "Boolean(true)"},
              {"between(sqrt(-1), 1, 2)", "Boolean(false)"},
              {"between(1, sqrt(-1), 2)", "Boolean(false)"},
              {"between('b', 'a', 'c')", "Boolean(true)"},
              {"between('ab', 'a', 'b')", "Boolean(true)"},
              {"between('é', 'z', '\\uffff')", "Boolean(true)"},
              {"between(null, 'a', 1)", "Null"},
              {"between(1, 'a', null)", "Null"},
              {"between(5, 'a', 10)",
               "Type error: between() requires comparable values of the same type, got INTEGER, STRING, INTEGER"},
              {"between(true, false, true)",
               "Type error: between() requires comparable values of the same type, got BOOLEAN, BOOLEAN, BOOLEAN"},
              {"between([1], [0], [2])",
               "Type error: between() requires comparable values of the same type, got LIST, LIST, LIST"},
              {"between(date('2020-01-02'), date('2020-01-01'), date('2020-01-03'))", "Boolean(true)"},
              {"between(date('2020-01-02'), localdatetime('2020-01-01T00:00'), date('2020-01-03'))",
               "Type error: between() requires comparable values of the same type, got DATE, LOCAL DATE TIME, DATE"},
              {"between(time('10:00+02:00'), time('09:00Z'), time('11:00Z'))", "Boolean(true)"},
              {"between(localtime('10:00'), localtime('09:00'), localtime('09:30'))", "Boolean(false)"},
              {"between(datetime('2020-01-01T10:00+02:00'), datetime('2020-01-01T08:00Z'), "
               "datetime('2020-01-01T08:00Z'))",
               "Boolean(true)"},
              {"between(localdatetime('2020-01-01T10:00'), localdatetime('2020-01-01T10:00'), "
               "localdatetime('2020-01-02T00:00'))",
               "Boolean(true)"},
              {"between(duration('PT1S'), duration('PT0S'), duration('PT2S'))",
               "Type error: between() requires comparable values of the same type, got DURATION, DURATION, DURATION"},
              {"between(5)", "Invalid argument: between() requires 3 arguments: value, min, max"}});
}

TEST_F(ScalarFunctions, ArgumentsAreEvaluatedBeforeTheNameIsLookedUp) {
  // Names in query text reach the lookup in lower case, hence foobar in the message. The unbound
  // variable is reported instead of the unknown function because the argument fails first.
  expect_all({{"FooBar(1)", "Unknown function: foobar"},
              {"count(1)", "Unknown function: count"},
              {"fooBar(unbound)", "Variable not found: unbound"}});
  // The registry itself does not change the name, so a direct call must pass the lower-case form
  // to find a function, and the message keeps the spelling given.
  EXPECT_EQ(call("FooBar", {}), "Unknown function: FooBar");
}

}  // namespace
}  // namespace vyn::function_tests
