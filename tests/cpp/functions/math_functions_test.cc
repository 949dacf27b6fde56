/*
 * Checks numeric results, including signed zeros, infinities and NaN, and which argument error is
 * reported first. Cases run as query text, so the parser and operators such as unary minus take
 * part in them. The debug text shows both the numeric kind and the sign of zero, so a result that
 * turns from Integer to Float, or from 0.0 to -0.0, fails the comparison. rand is called through
 * the registry and checked only for kind and range, since its value cannot be predicted.
 */
#include <string>

#include "function_test_util.h"

namespace vyn::function_tests {
namespace {

using MathFunctions = Functions;

TEST_F(MathFunctions, IntegersStayIntegersWhereTheOperationAllows) {
  // The smallest integer has no positive counterpart in 64 bits, so abs gives it back unchanged.
  // Halves round away from zero: 2.5 to 3.0 and -2.5 to -3.0. ceil(-0.5) and round(-0.4) keep the
  // minus sign on zero, whereas abs and sign drop it. sign also turns NaN, made here by sqrt(-1),
  // into 0.0.
  expect_all({{"abs(-5)", "Integer(5)"},
              {"abs(-5.5)", "Float(5.5)"},
              {"abs(-0.0)", "Float(0.0)"},
              {"abs(-9223372036854775807 - 1)", "Integer(-9223372036854775808)"},
              {"abs(sqrt(-1))", "Float(NaN)"},
              {"ceil(3)", "Integer(3)"},
              {"floor(3)", "Integer(3)"},
              {"round(3)", "Integer(3)"},
              {"ceil(2.1)", "Float(3.0)"},
              {"ceil(-0.5)", "Float(-0.0)"},
              {"floor(-2.1)", "Float(-3.0)"},
              {"round(2.5)", "Float(3.0)"},
              {"round(-2.5)", "Float(-3.0)"},
              {"round(0.5)", "Float(1.0)"},
              {"round(2.4)", "Float(2.0)"},
              {"round(-0.4)", "Float(-0.0)"},
              {"ROUND(2.5)", "Float(3.0)"},
              {"round(1e308 * 10)", "Float(inf)"},
              {"sign(0)", "Integer(0)"},
              {"sign(-7)", "Integer(-1)"},
              {"sign(9223372036854775807)", "Integer(1)"},
              {"sign(0.0)", "Float(0.0)"},
              {"sign(-0.0)", "Float(0.0)"},
              {"sign(2.5)", "Float(1.0)"},
              {"sign(-2.5)", "Float(-1.0)"},
              {"sign(sqrt(-1))", "Float(0.0)"}});
}

TEST_F(MathFunctions, FloatResultsFollowTheMathLibrary) {
  // Input outside a function's domain gives NaN or an infinity, not an error. Integer arguments
  // still give a Float, as sqrt(4) shows. atan2 takes y first, so atan2(1, 0) is a quarter turn
  // and atan2(0, -1) a half turn.
  expect_all({{"sqrt(4)", "Float(2.0)"},
              {"sqrt(-1)", "Float(NaN)"},
              {"log(0)", "Float(-inf)"},
              {"log(-1)", "Float(NaN)"},
              {"log10(0)", "Float(-inf)"},
              {"log10(1000)", "Float(3.0)"},
              {"exp(0)", "Float(1.0)"},
              {"exp(1000)", "Float(inf)"},
              {"acos(2)", "Float(NaN)"},
              {"asin(1)", "Float(1.5707963267948966)"},
              {"atan(1)", "Float(0.7853981633974483)"},
              {"cos(0)", "Float(1.0)"},
              {"sin(0)", "Float(0.0)"},
              {"tan(0.0)", "Float(0.0)"},
              {"atan2(1, 0)", "Float(1.5707963267948966)"},
              {"atan2(0, -1)", "Float(3.141592653589793)"},
              {"atan2(0.0, 1)", "Float(0.0)"},
              {"pi()", "Float(3.141592653589793)"},
              {"e()", "Float(2.718281828459045)"}});
}

TEST_F(MathFunctions, CountThenNullThenKind) {
  // A wrong count wins even over null, as in log10(null, null) and pi(null). After that atan2 goes
  // from left to right: atan2(null, 'x') is Null, while atan2('x', null) is a type error.
  expect_all({{"abs(null)", "Null"},
              {"cos(null)", "Null"},
              {"round(null)", "Null"},
              {"abs()", "Invalid argument: abs() requires exactly 1 argument"},
              {"abs(1, 2)", "Invalid argument: abs() requires exactly 1 argument"},
              {"log10(null, null)", "Invalid argument: log10() requires exactly 1 argument"},
              {"abs('1')", "Type error: abs() requires a number, got STRING"},
              {"abs(true)", "Type error: abs() requires a number, got BOOLEAN"},
              {"sqrt([4])", "Type error: sqrt() requires a number, got LIST"},
              {"atan2(null, 'x')", "Null"},
              {"atan2(1, null)", "Null"},
              {"atan2('x', null)", "Type error: atan2() requires numbers, got STRING"},
              {"atan2(1, 'x')", "Type error: atan2() requires numbers, got STRING"},
              {"atan2(true, 'x')", "Type error: atan2() requires numbers, got BOOLEAN"},
              {"atan2(1)", "Invalid argument: atan2() requires exactly 2 arguments"},
              {"pi(1)", "Invalid argument: pi() takes no arguments"},
              {"pi(null)", "Invalid argument: pi() takes no arguments"},
              {"e(1)", "Invalid argument: e() takes no arguments"},
              {"rand(1)", "Invalid argument: rand() takes no arguments"}});
}

TEST_F(MathFunctions, RandLiesInTheUnitInterval) {
  // A single draw could fall inside the range by luck, so many are taken. Zero is allowed and one
  // is not.
  for (int i = 0; i < 200; ++i) {
    auto r = functions_.call("rand", {});
    ASSERT_TRUE(r && r->is_float());
    EXPECT_GE(r->as_float(), 0.0);
    EXPECT_LT(r->as_float(), 1.0);
  }
}

}  // namespace
}  // namespace vyn::function_tests
