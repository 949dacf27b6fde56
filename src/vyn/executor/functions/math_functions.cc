/*
 * Computes the numeric built-ins: rounding, sign, roots, logarithms, trigonometry, constants and a
 * clock-based random number. Each function of one number is an instance of `num`, which picks an
 * integer or a floating-point operation by the argument's kind. A constexpr signature ties that
 * body to its name, argument count and accepted kinds, and fn::screened applies these checks
 * before the body runs. The bodies check no domain: an argument outside it gives what the math
 * library returns, such as NaN for sqrt(-1), and not an error.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

using IntOp = Value (*)(std::int64_t);
using FloatOp = double (*)(double);

// The one-number functions, once the argument is a number: an Integer goes to
// `on_int` when given, else it is converted to the nearest float.
template <IntOp on_int, FloatOp on_float>
QueryResultOr<Value> num(FunctionArgs& args) {
  // kNum lets only Integer and Float through, so an argument that is not a Float can be read as an
  // Integer.
  const Value& x = args[0];
  if (x.is_float()) return Value::floating(on_float(x.as_float()));
  if constexpr (on_int != nullptr) return on_int(x.as_int());
  // Above 2^53 the conversion can round: 9007199254740993 becomes 9007199254740992. Functions with
  // an `on_int` avoid this loss.
  return Value::floating(on_float(static_cast<double>(x.as_int())));
}

// ceil, floor and round leave an Integer as it is, exact and still an Integer.
Value same_int(std::int64_t i) { return Value::integer(i); }

Value abs_int(std::int64_t i) {
  // Two's-complement absolute value: the minimum stays itself.
  const auto u = static_cast<std::uint64_t>(i);
  // Negated as unsigned, because negating the minimum as a signed number is undefined behaviour.
  // For -5, ~u is 4 and adding 1 gives 5.
  return Value::integer(static_cast<std::int64_t>(i < 0 ? ~u + 1 : u));
}

Value sign_int(std::int64_t i) { return Value::integer(i > 0 ? 1 : (i < 0 ? -1 : 0)); }

// Stays a Float, unlike sign_int: sign(-2.5) is -1.0 and sign(-2) is the Integer -1.
double sign_float(double x) {
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;  // 0.0, -0.0 and NaN
}

// The wrappers give `num` one function of the exact type FloatOp; the std functions are overloaded
// and cannot be named directly as template arguments.
double abs_float(double x) { return std::fabs(x); }
double ceil_float(double x) { return std::ceil(x); }
double floor_float(double x) { return std::floor(x); }
// round(-2.5) is -3.0, and the result remains a Float.
double round_float(double x) { return std::round(x); }  // halves away from zero
double sqrt_float(double x) { return std::sqrt(x); }
double log_float(double x) { return std::log(x); }
double log10_float(double x) { return std::log10(x); }
double exp_float(double x) { return std::exp(x); }
// Angles are in radians, here and in the inverse functions.
double sin_float(double x) { return std::sin(x); }
double cos_float(double x) { return std::cos(x); }
double tan_float(double x) { return std::tan(x); }
double asin_float(double x) { return std::asin(x); }
double acos_float(double x) { return std::acos(x); }
double atan_float(double x) { return std::atan(x); }

constexpr fn::Kinds kNum = fn::kinds<ValueKind::Integer, ValueKind::Float>;
constexpr fn::Signature kAbs{"abs", 1, 1, {kNum}, "abs() requires a number, got {}", num<abs_int, abs_float>};
constexpr fn::Signature kCeil{"ceil", 1, 1, {kNum}, "ceil() requires a number, got {}", num<same_int, ceil_float>};
constexpr fn::Signature kFloor{"floor", 1, 1, {kNum}, "floor() requires a number, got {}", num<same_int, floor_float>};
constexpr fn::Signature kRound{"round", 1, 1, {kNum}, "round() requires a number, got {}", num<same_int, round_float>};
constexpr fn::Signature kSign{"sign", 1, 1, {kNum}, "sign() requires a number, got {}", num<sign_int, sign_float>};
// From here on `on_int` is nullptr, so an Integer is converted first and the result is a Float:
// sqrt(4) is 2.0.
constexpr fn::Signature kSqrt{"sqrt", 1, 1, {kNum}, "sqrt() requires a number, got {}", num<nullptr, sqrt_float>};
constexpr fn::Signature kLog{"log", 1, 1, {kNum}, "log() requires a number, got {}", num<nullptr, log_float>};
constexpr fn::Signature kLog10{"log10", 1, 1, {kNum}, "log10() requires a number, got {}", num<nullptr, log10_float>};
constexpr fn::Signature kExp{"exp", 1, 1, {kNum}, "exp() requires a number, got {}", num<nullptr, exp_float>};
constexpr fn::Signature kSin{"sin", 1, 1, {kNum}, "sin() requires a number, got {}", num<nullptr, sin_float>};
constexpr fn::Signature kCos{"cos", 1, 1, {kNum}, "cos() requires a number, got {}", num<nullptr, cos_float>};
constexpr fn::Signature kTan{"tan", 1, 1, {kNum}, "tan() requires a number, got {}", num<nullptr, tan_float>};
constexpr fn::Signature kAsin{"asin", 1, 1, {kNum}, "asin() requires a number, got {}", num<nullptr, asin_float>};
constexpr fn::Signature kAcos{"acos", 1, 1, {kNum}, "acos() requires a number, got {}", num<nullptr, acos_float>};
constexpr fn::Signature kAtan{"atan", 1, 1, {kNum}, "atan() requires a number, got {}", num<nullptr, atan_float>};

QueryResultOr<Value> atan2_body(FunctionArgs& a) {
  // The first argument is y and the second x, and their signs choose the quadrant: atan2(1, -1) is
  // 3π/4, where atan(-1) is -π/4.
  return Value::floating(std::atan2(a[0].as_number(), a[1].as_number()));
}
constexpr fn::Signature kAtan2{"atan2", 2, 2, {kNum, kNum}, "atan2() requires numbers, got {}", atan2_body};

QueryResultOr<Value> pi_body(FunctionArgs&) { return Value::floating(std::numbers::pi); }
QueryResultOr<Value> e_body(FunctionArgs&) { return Value::floating(std::numbers::e); }

// A number in [0, 1) from the wall clock: one linear-congruential step over
// the low 32 bits of the nanoseconds since the epoch. No seed, no state.
QueryResultOr<Value> rand_body(FunctionArgs&) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // The narrowing cast keeps the low 32 bits; a clock set before the epoch counts as 0.
  const std::uint32_t n = nanos < 0 ? 0U : static_cast<std::uint32_t>(static_cast<std::uint64_t>(nanos));
  // The unsigned product wraps modulo 2^32 by definition, and the mask leaves 31 bits.
  const std::uint32_t r = (n * 1103515245U + 12345U) & 0x7FFFFFFFU;
  // Scaling by 2^-31 is exact in a double and keeps the result below 1, as r is at most 2^31 - 1.
  // For n = 0, r is 12345 and the result about 0.00000575.
  return Value::floating(static_cast<double>(r) * 0x1p-31);
}
// With no arguments allowed, the count is the only check that can fail, so the accepted kinds and
// the refusal text stay empty.
constexpr fn::Signature kPi{"pi", 0, 0, {}, {}, pi_body};
constexpr fn::Signature kE{"e", 0, 0, {}, {}, e_body};
constexpr fn::Signature kRand{"rand", 0, 0, {}, {}, rand_body};

}  // namespace

// A signature takes effect only once it is listed here; as a template argument it must be a
// constexpr object with static storage.
void register_math_functions(FunctionTable& table) {
  fn::add_screened<kAbs, kCeil, kFloor, kRound, kSign, kSqrt, kLog, kLog10, kExp, kSin, kCos, kTan, kAsin, kAcos, kAtan,
                   kAtan2, kPi, kE, kRand>(table);
}

}  // namespace vyn
