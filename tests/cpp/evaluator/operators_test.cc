/*
 * Checks operators by running rows of operands through them and comparing the rendered outcome
 * with an expected string, so one column can hold a value, Null or an error message. Binary rows
 * share one test body that is instantiated once per group of behaviour, and unary rows follow the
 * same pattern with their own body. The plain tests call the underlying helpers directly for what
 * a row cannot express: payload sharing, nesting depth, and text and label matching. No test
 * changes state that another one reads.
 */
#include "vyn/executor/evaluator/operators.h"

#include <gtest/gtest.h>

#include <string>

#include "test_values.h"
#include "vyn/executor/evaluator/arithmetic.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT
using ast::BinaryOperator;
using Op = ast::BinaryOperator;

// Folds success and failure into one string. The debug text carries the kind, so a row expecting
// Integer(3) fails on Float(3.0) even though the numbers are equal.
std::string show(const QueryResultOr<Value>& r) { return r ? r->debug_string() : r.error().to_string(); }

// The fields stand in reading order, so a row reads as left, operator, right, outcome.
struct BinaryCase {
  Value left;
  Op op;
  Value right;
  std::string expected;  // the result's debug text, or the error text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BinaryCase. A failing row then prints as an expression rather than as raw bytes.
void PrintTo(const BinaryCase& c, std::ostream* os) {
  *os << c.left.debug_string() << " " << ast::symbol_of(c.op) << " " << c.right.debug_string();
}

class BinaryOperatorTable : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryOperatorTable, Result) {
  const BinaryCase& c = GetParam();
  EXPECT_EQ(show(apply_binary_operator(c.op, c.left, c.right, nullptr)), c.expected);
}

const Value kTrue = B(true);
const Value kFalse = B(false);

// Null inside a collection leaves equality open but does not end the walk: [null, 1] = [null, 2]
// is false because 1 and 2 differ, while [1, null] = [1, null] stays Null. A length or key
// mismatch is false at once, even if the extra element is Null. NaN equals nothing, itself
// included, and gives false rather than Null, also within lists. Integers and floats compare by
// number. 12:00+01:00 and 11:00Z are the same instant yet not equal, and Date and XDate differ
// even for the same day.
INSTANTIATE_TEST_SUITE_P(
    Equality, BinaryOperatorTable,
    ::testing::Values(
        BinaryCase{N(), Op::Equal, N(), "Null"}, BinaryCase{N(), Op::NotEqual, N(), "Null"},
        BinaryCase{I(1), Op::Equal, N(), "Null"}, BinaryCase{I(1), Op::Equal, F(1.0), "Boolean(true)"},
        BinaryCase{I(1), Op::Equal, S("1"), "Boolean(false)"}, BinaryCase{I(1), Op::NotEqual, S("1"), "Boolean(true)"},
        BinaryCase{F(kNaN), Op::Equal, F(kNaN), "Boolean(false)"},
        BinaryCase{F(kNaN), Op::NotEqual, F(kNaN), "Boolean(true)"},
        BinaryCase{F(kNaN), Op::Equal, S("a"), "Boolean(false)"},
        BinaryCase{S("a"), Op::NotEqual, F(kNaN), "Boolean(true)"},
        BinaryCase{L({F(kNaN)}), Op::Equal, L({F(kNaN)}), "Boolean(false)"},
        BinaryCase{L({F(kNaN)}), Op::NotEqual, L({F(kNaN)}), "Boolean(true)"},
        BinaryCase{L({I(1), N()}), Op::Equal, L({I(1), N()}), "Null"},
        BinaryCase{L({I(1), N()}), Op::Equal, L({I(2), N()}), "Boolean(false)"},
        BinaryCase{L({N(), I(1)}), Op::Equal, L({N(), I(2)}), "Boolean(false)"},
        BinaryCase{L({N(), I(1)}), Op::NotEqual, L({N(), I(1)}), "Null"},
        BinaryCase{L({I(1)}), Op::Equal, L({I(1), N()}), "Boolean(false)"},
        BinaryCase{L({I(1), F(2.0)}), Op::Equal, L({F(1.0), I(2)}), "Boolean(true)"},
        BinaryCase{L({L({I(1), N()}), I(3)}), Op::Equal, L({L({I(1), N()}), I(4)}), "Boolean(false)"},
        BinaryCase{L({I(1)}), Op::Equal, I(1), "Boolean(false)"},
        BinaryCase{M({{"a", N()}}), Op::Equal, M({{"a", N()}}), "Null"},
        BinaryCase{M({{"a", I(1)}}), Op::Equal, M({{"b", I(1)}}), "Boolean(false)"},
        BinaryCase{M({{"a", I(1)}, {"b", I(2)}}), Op::Equal, M({{"b", I(2)}, {"a", I(1)}}), "Boolean(true)"},
        BinaryCase{M({{"a", I(1)}}), Op::Equal, M({{"a", I(1)}, {"b", I(1)}}), "Boolean(false)"},
        BinaryCase{L({M({{"a", N()}}), I(1)}), Op::Equal, L({M({{"a", I(2)}}), I(2)}), "Boolean(false)"},
        BinaryCase{M({{"a", L({I(1), N()})}, {"b", I(1)}}), Op::Equal, M({{"b", I(2)}, {"a", L({I(1), I(5)})}}),
                   "Boolean(false)"},
        BinaryCase{L({M({{"a", L({N(), I(1)})}}), L({})}), Op::Equal, L({M({{"a", L({N(), F(1.0)})}}), L({})}),
                   "Null"},
        BinaryCase{L({L({}), M({})}), Op::Equal, L({L({}), M({})}), "Boolean(true)"},
        BinaryCase{Time(12, 0, 3600), Op::Equal, Time(11, 0, 0), "Boolean(false)"},
        BinaryCase{Date(2020, 1, 1), Op::Equal, XDate(2020, 1, 1), "Boolean(false)"}));

// Lists order by their first differing pair, and a prefix comes first, so [1] < [1, 0]. Two Nulls
// in the same place count as a tie, so [null, 1] < [null, 2] is true, but a deciding pair of
// unlike kinds, "a" against 2, gives Null. NaN is false against a number and Null against a
// string. Times order by instant: 12:00+01:00 and 11:00Z satisfy <= and >= although Equal calls
// them different. One month exceeds 40 days, so months are not converted to about 30 days.
INSTANTIATE_TEST_SUITE_P(
    Comparison, BinaryOperatorTable,
    ::testing::Values(
        BinaryCase{I(1), Op::LessThan, F(2.5), "Boolean(true)"}, BinaryCase{S("a"), Op::LessThan, S("b"), "Boolean(true)"},
        BinaryCase{S("a"), Op::LessThan, S("ab"), "Boolean(true)"}, BinaryCase{I(1), Op::LessThan, S("a"), "Null"},
        BinaryCase{L({I(1), I(2)}), Op::LessThan, L({I(1), I(3)}), "Boolean(true)"},
        BinaryCase{L({I(1)}), Op::LessThan, L({I(1), I(0)}), "Boolean(true)"},
        BinaryCase{L({I(1), S("a")}), Op::LessThan, L({I(1), I(2)}), "Null"},
        BinaryCase{L({N(), I(1)}), Op::LessThan, L({N(), I(2)}), "Boolean(true)"},
        BinaryCase{M({}), Op::LessThanOrEqual, M({}), "Null"},
        BinaryCase{Date(2020, 1, 1), Op::LessThan, DateTime(2020, 1, 2, 0, 0, 0), "Null"},
        BinaryCase{F(kNaN), Op::LessThan, I(1), "Boolean(false)"},
        BinaryCase{F(kNaN), Op::GreaterThanOrEqual, I(1), "Boolean(false)"},
        BinaryCase{F(kNaN), Op::LessThan, S("a"), "Null"}, BinaryCase{N(), Op::LessThan, I(1), "Null"},
        BinaryCase{I(2), Op::LessThanOrEqual, F(2.0), "Boolean(true)"},
        BinaryCase{I(3), Op::GreaterThan, I(2), "Boolean(true)"},
        BinaryCase{F(-0.0), Op::GreaterThanOrEqual, F(0.0), "Boolean(true)"},
        BinaryCase{Time(12, 0, 3600), Op::LessThan, Time(11, 0, 0), "Boolean(false)"},
        BinaryCase{Time(12, 0, 3600), Op::GreaterThan, Time(11, 0, 0), "Boolean(false)"},
        BinaryCase{Time(12, 0, 3600), Op::LessThanOrEqual, Time(11, 0, 0), "Boolean(true)"},
        BinaryCase{Time(12, 0, 3600), Op::GreaterThanOrEqual, Time(11, 0, 0), "Boolean(true)"},
        BinaryCase{Dur(1, 0, 0, 0), Op::GreaterThan, Dur(0, 40, 0, 0), "Boolean(true)"}));

// Operands that are not Booleans count by truthiness: zero and empty collections are false, NaN
// and non-empty strings are true. Regex matching searches anywhere in the text, so "b" is found in
// "abc", and "^b" is needed to tie it to the start. Null is settled before the pattern is
// compiled, which is why Null against the malformed pattern "(" gives Null and not an error.
INSTANTIATE_TEST_SUITE_P(
    LogicAndRegex, BinaryOperatorTable,
    ::testing::Values(BinaryCase{N(), Op::Xor, kTrue, "Null"}, BinaryCase{I(1), Op::Xor, I(0), "Boolean(true)"},
                      BinaryCase{S("a"), Op::Xor, L({}), "Boolean(true)"},
                      BinaryCase{kTrue, Op::Xor, kTrue, "Boolean(false)"},
                      BinaryCase{F(kNaN), Op::Xor, kFalse, "Boolean(true)"},
                      BinaryCase{I(1), Op::And, S("x"), "Boolean(true)"},
                      BinaryCase{L({}), Op::Or, M({}), "Boolean(false)"},
                      BinaryCase{S("abc"), Op::RegexMatch, S("b"), "Boolean(true)"},
                      BinaryCase{S("abc"), Op::RegexMatch, S("^b"), "Boolean(false)"},
                      BinaryCase{S("ABC"), Op::RegexMatch, S("abc"), "Boolean(false)"},
                      BinaryCase{S("ABC"), Op::RegexMatch, S("(?i)abc"), "Boolean(true)"},
                      BinaryCase{S("a"), Op::RegexMatch, N(), "Null"}, BinaryCase{N(), Op::RegexMatch, S("("), "Null"},
                      BinaryCase{I(1), Op::RegexMatch, S("a"), "Type error: Cannot regex match INTEGER with STRING"},
                      BinaryCase{S("a"), Op::RegexMatch, I(1), "Type error: Cannot regex match STRING with INTEGER"},
                      BinaryCase{F(kNaN), Op::RegexMatch, S("a"), "Type error: Cannot regex match FLOAT with STRING"}));

// AND and OR with both operands in hand (the aggregate evaluator's way):
// the three-valued table, a deciding Boolean winning over Null.
INSTANTIATE_TEST_SUITE_P(
    ThreeValuedLogic, BinaryOperatorTable,
    ::testing::Values(BinaryCase{N(), Op::And, kFalse, "Boolean(false)"}, BinaryCase{N(), Op::And, kTrue, "Null"},
                      BinaryCase{kFalse, Op::And, N(), "Boolean(false)"}, BinaryCase{kTrue, Op::And, N(), "Null"},
                      BinaryCase{N(), Op::Or, kTrue, "Boolean(true)"}, BinaryCase{N(), Op::Or, kFalse, "Null"},
                      BinaryCase{kTrue, Op::Or, N(), "Boolean(true)"}, BinaryCase{kFalse, Op::Or, N(), "Null"},
                      BinaryCase{N(), Op::And, N(), "Null"}, BinaryCase{N(), Op::Or, I(1), "Null"},
                      BinaryCase{kTrue, Op::And, I(0), "Boolean(false)"}, BinaryCase{I(0), Op::Or, kFalse, "Boolean(false)"}));

// Integer division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 is
// -3, and -7 % 3 is -1. Overflow wraps modulo 2^64, so kMax * 2 = 2^64 - 2 becomes -2, and kMin /
// -1 stays kMin. An integer zero divisor gives Null before the left kind is checked; a float zero
// divides to an infinity or NaN, yet "a" % 0.0 is Null where "a" / 0.0 is a type error. Power
// yields a Float even for two integers. A Null operand also comes before the type check.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, BinaryOperatorTable,
    ::testing::Values(
        BinaryCase{I(7), Op::Divide, I(2), "Integer(3)"}, BinaryCase{I(-7), Op::Divide, I(2), "Integer(-3)"},
        BinaryCase{I(7), Op::Modulo, I(3), "Integer(1)"}, BinaryCase{I(-7), Op::Modulo, I(3), "Integer(-1)"},
        BinaryCase{I(7), Op::Modulo, I(-3), "Integer(1)"}, BinaryCase{F(7.5), Op::Modulo, I(2), "Float(1.5)"},
        BinaryCase{F(-7.5), Op::Modulo, I(2), "Float(-1.5)"}, BinaryCase{I(7), Op::Divide, I(0), "Null"},
        BinaryCase{F(7.5), Op::Divide, I(0), "Null"}, BinaryCase{I(7), Op::Divide, F(0.0), "Float(inf)"},
        BinaryCase{I(-7), Op::Divide, F(0.0), "Float(-inf)"}, BinaryCase{I(0), Op::Divide, F(0.0), "Float(NaN)"},
        BinaryCase{S("a"), Op::Divide, I(0), "Null"}, BinaryCase{S("a"), Op::Modulo, I(0), "Null"},
        BinaryCase{S("a"), Op::Modulo, F(0.0), "Null"}, BinaryCase{S("a"), Op::Modulo, F(-0.0), "Null"},
        BinaryCase{S("a"), Op::Divide, F(0.0), "Type error: Cannot divide STRING by FLOAT"},
        BinaryCase{S("a"), Op::Divide, I(2), "Type error: Cannot divide STRING by INTEGER"},
        BinaryCase{I(7), Op::Modulo, F(kNaN), "Float(NaN)"}, BinaryCase{I(7), Op::Modulo, F(2.5), "Float(2.0)"},
        BinaryCase{I(2), Op::Power, I(3), "Float(8.0)"}, BinaryCase{I(2), Op::Power, I(-1), "Float(0.5)"},
        BinaryCase{I(0), Op::Power, I(0), "Float(1.0)"}, BinaryCase{I(-8), Op::Power, F(0.5), "Float(NaN)"},
        BinaryCase{S("a"), Op::Power, I(2), "Type error: Cannot compute STRING ^ INTEGER"},
        BinaryCase{I(kMax), Op::Multiply, I(2), "Integer(-2)"},
        BinaryCase{I(-kMax), Op::Subtract, I(2), "Integer(9223372036854775807)"},
        BinaryCase{I(kMax), Op::Add, I(1), "Integer(-9223372036854775808)"},
        BinaryCase{I(kMin), Op::Divide, I(-1), "Integer(-9223372036854775808)"},
        BinaryCase{I(kMin), Op::Modulo, I(-1), "Integer(0)"},
        BinaryCase{I(kMin), Op::Multiply, I(-1), "Integer(-9223372036854775808)"},
        BinaryCase{I(3), Op::Subtract, F(1.5), "Float(1.5)"}, BinaryCase{I(2), Op::Multiply, F(2.5), "Float(5.0)"},
        BinaryCase{I(1), Op::Subtract, I(1), "Integer(0)"}, BinaryCase{I(1), Op::Add, F(2.5), "Float(3.5)"},
        BinaryCase{S("a"), Op::Subtract, I(1), "Type error: Cannot subtract INTEGER from STRING"},
        BinaryCase{S("a"), Op::Multiply, I(2), "Type error: Cannot multiply STRING and INTEGER"},
        BinaryCase{S("a"), Op::Modulo, I(2), "Type error: Cannot compute STRING % INTEGER"},
        BinaryCase{L({}), Op::Modulo, F(1.0), "Type error: Cannot compute LIST % FLOAT"},
        BinaryCase{I(1), Op::Add, N(), "Null"}, BinaryCase{N(), Op::Subtract, S("x"), "Null"}));

// Two lists join, while any other value beside a list becomes one element at its end or front.
// Only one level is opened, so [1] + [[2]] keeps [2] nested. Kinds that cannot be added give Null
// here, where the other arithmetic operators report a type error.
INSTANTIATE_TEST_SUITE_P(
    Addition, BinaryOperatorTable,
    ::testing::Values(BinaryCase{S("ab"), Op::Add, S("c"), "String(\"abc\")"},
                      BinaryCase{S("a"), Op::Add, I(1), "Null"}, BinaryCase{I(1), Op::Add, S("a"), "Null"},
                      BinaryCase{M({}), Op::Add, M({}), "Null"}, BinaryCase{B(true), Op::Add, B(true), "Null"},
                      BinaryCase{L({I(1), I(2)}), Op::Add, L({I(3)}), "List([Integer(1), Integer(2), Integer(3)])"},
                      BinaryCase{L({I(1), I(2)}), Op::Add, I(3), "List([Integer(1), Integer(2), Integer(3)])"},
                      BinaryCase{I(0), Op::Add, L({I(1), I(2)}), "List([Integer(0), Integer(1), Integer(2)])"},
                      BinaryCase{L({I(1)}), Op::Add, L({L({I(2)})}), "List([Integer(1), List([Integer(2)])])"},
                      BinaryCase{S("t"), Op::Add, L({I(1)}), "List([String(\"t\"), Integer(1)])"},
                      BinaryCase{L({}), Op::Add, L({}), "List([])"},
                      BinaryCase{Date(2020, 1, 1), Op::Add, Date(2020, 1, 1), "Null"},
                      BinaryCase{LocalDateTime(2020, 1, 1, 0, 0), Op::Add, I(1), "Null"}));

// Appending in place would be visible through alias, so the sum has to leave a payload alone while
// another Value still holds it.
TEST(BinaryOperators, ListSumsDoNotChangeSharedOperands) {
  Value left = L({I(1)});
  Value alias = left;  // shares the payload
  auto r = add_values(left, I(2));
  ASSERT_TRUE(r);
  EXPECT_EQ(alias.debug_string(), "List([Integer(1)])");
  EXPECT_EQ(r->debug_string(), "List([Integer(1), Integer(2)])");
}

TEST(BinaryOperators, DeeplyNestedListEqualityDoesNotRecurse) {
  Value a = I(1);
  Value b = I(1);
  // The two chains are built apart, so equality cannot be settled by finding one payload on both
  // sides; it has to go down all 200000 levels to the integer 1. One stack frame per level could
  // exhaust the stack.
  for (int i = 0; i < 200000; ++i) {
    a = L({a});
    b = L({b});
  }
  EXPECT_EQ(ternary_equal(a, b).debug_string(), "Boolean(true)");
}

// Holds one row of the unary table; expected is the debug text or the error text, as in
// BinaryCase.
struct UnaryCase {
  ast::UnaryOperator op;
  Value operand;
  std::string expected;
};

void PrintTo(const UnaryCase& c, std::ostream* os) { *os << ast::name_of(c.op) << " " << c.operand.debug_string(); }

class UnaryOperatorTable : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryOperatorTable, Result) {
  const UnaryCase& c = GetParam();
  EXPECT_EQ(show(apply_unary_operator(c.op, c.operand)), c.expected) << c.operand.debug_string();
}

using U = ast::UnaryOperator;
// Not works on truthiness: 0, -0.0 and an empty list turn true, whereas NaN, a node and even a
// zero duration count as true and turn false. Negating 0.0 must give -0.0, which 0.0 - x would
// miss because 0.0 - 0.0 is +0.0. Negating kMin returns kMin, since 2^63 does not fit and wraps.
// Positive leaves numbers as they are but still rejects other kinds, except Null, which passes
// through.
INSTANTIATE_TEST_SUITE_P(
    Table, UnaryOperatorTable,
    ::testing::Values(UnaryCase{U::Not, N(), "Null"}, UnaryCase{U::Not, I(0), "Boolean(true)"},
                      UnaryCase{U::Not, S("x"), "Boolean(false)"}, UnaryCase{U::Not, L({}), "Boolean(true)"},
                      UnaryCase{U::Not, Value(NodeValue{}), "Boolean(false)"},
                      UnaryCase{U::Not, F(kNaN), "Boolean(false)"}, UnaryCase{U::Not, F(-0.0), "Boolean(true)"},
                      UnaryCase{U::Not, Dur(0, 0, 0, 0), "Boolean(false)"}, UnaryCase{U::Negate, N(), "Null"},
                      UnaryCase{U::Positive, N(), "Null"},
                      UnaryCase{U::Negate, B(true), "Type error: Cannot negate BOOLEAN"},
                      UnaryCase{U::Negate, Dur(1, 0, 0, 0), "Type error: Cannot negate DURATION"},
                      UnaryCase{U::Positive, S("s"), "Type error: Cannot apply + to STRING"},
                      UnaryCase{U::Positive, XDate(300000, 1, 1), "Type error: Cannot apply + to DATE"},
                      UnaryCase{U::Negate, I(kMin), "Integer(-9223372036854775808)"},
                      UnaryCase{U::Negate, I(5), "Integer(-5)"}, UnaryCase{U::Negate, F(0.0), "Float(-0.0)"},
                      UnaryCase{U::Negate, F(kNaN), "Float(NaN)"}, UnaryCase{U::Positive, F(-2.5), "Float(-2.5)"}),
    CaseNames());

TEST(StringPredicates, Table) {
  using SO = ast::StringOperator;
  // The empty string is a prefix of any text and, two lines down, is contained even in an empty
  // one.
  EXPECT_EQ(string_predicate(SO::StartsWith, S("abc"), S("")).debug_string(), "Boolean(true)");
  EXPECT_EQ(string_predicate(SO::EndsWith, S("abc"), S("bc")).debug_string(), "Boolean(true)");
  EXPECT_EQ(string_predicate(SO::Contains, S(""), S("")).debug_string(), "Boolean(true)");
  // The pattern is longer than the text. With unsigned sizes an offset of 2 - 3 would wrap to a
  // huge number, so the result depends on the lengths being compared first.
  EXPECT_EQ(string_predicate(SO::EndsWith, S("ab"), S("abc")).debug_string(), "Boolean(false)");
  EXPECT_EQ(string_predicate(SO::StartsWith, S("ab"), S("abc")).debug_string(), "Boolean(false)");
  EXPECT_EQ(string_predicate(SO::Contains, S("abc"), S("x")).debug_string(), "Boolean(false)");
  // The number is not turned into text first, which would make this true; an operand that is not a
  // string gives Null, not an error.
  EXPECT_EQ(string_predicate(SO::StartsWith, I(1), S("1")).debug_string(), "Null");
  EXPECT_EQ(string_predicate(SO::Contains, N(), S("a")).debug_string(), "Null");
  EXPECT_EQ(string_predicate(SO::Contains, S("a"), N()).debug_string(), "Null");
}

TEST(LabelCheck, Table) {
  NodeValue a;
  a.id = 1;
  a.labels = {"A"};
  NodeValue none;
  RelationshipValue r;
  r.rel_type = "KNOWS";
  EXPECT_EQ(label_check(Value(a), {"A"}).debug_string(), "Boolean(true)");
  // A repeated label asks for nothing more. Comparing counts, two wanted against one held, would
  // wrongly fail here.
  EXPECT_EQ(label_check(Value(a), {"A", "A"}).debug_string(), "Boolean(true)");
  EXPECT_EQ(label_check(Value(a), {"A", "B"}).debug_string(), "Boolean(false)");
  EXPECT_EQ(label_check(Value(a), {"a"}).debug_string(), "Boolean(false)");
  EXPECT_EQ(label_check(Value(none), {"A"}).debug_string(), "Boolean(false)");
  // A relationship is checked by its type in place of labels. It has just one, so two different
  // names cannot both match.
  EXPECT_EQ(label_check(Value(r), {"KNOWS"}).debug_string(), "Boolean(true)");
  EXPECT_EQ(label_check(Value(r), {"KNOWS", "LIKES"}).debug_string(), "Boolean(false)");
  EXPECT_EQ(label_check(N(), {"A"}).debug_string(), "Null");
  // A key named A is not a label: a map gives false, while Null in the row above gives Null.
  EXPECT_EQ(label_check(M({{"A", I(1)}}), {"A"}).debug_string(), "Boolean(false)");
}

}  // namespace
}  // namespace vyn
