#include "vyn/executor/functions/math_functions.h"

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

// The one-argument shape: count, Null, then Integer or Float. An Integer
// goes to `on_int` when given, else it is converted to the nearest float.
QueryResultOr<Value> one_number(std::string_view name, const FunctionArgs& args, IntOp on_int, FloatOp on_float) {
  if (args.size() != 1) return fn::exactly_one(name);
  const Value& x = args[0];
  switch (x.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::Integer:
      if (on_int != nullptr) return on_int(x.as_int());
      return Value::floating(on_float(static_cast<double>(x.as_int())));
    case ValueKind::Float: return Value::floating(on_float(x.as_float()));
    default: return fn::requires_kind(name, "a number", x);
  }
}

Value same_int(std::int64_t i) { return Value::integer(i); }

Value abs_int(std::int64_t i) {
  // Two's-complement absolute value: the minimum stays itself.
  const auto u = static_cast<std::uint64_t>(i);
  return Value::integer(static_cast<std::int64_t>(i < 0 ? ~u + 1 : u));
}

Value sign_int(std::int64_t i) { return Value::integer(i > 0 ? 1 : (i < 0 ? -1 : 0)); }

double sign_float(double x) {
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;  // 0.0, -0.0 and NaN
}

double abs_float(double x) { return std::fabs(x); }
double ceil_float(double x) { return std::ceil(x); }
double floor_float(double x) { return std::floor(x); }
double round_float(double x) { return std::round(x); }  // halves away from zero
double sqrt_float(double x) { return std::sqrt(x); }
double log_float(double x) { return std::log(x); }
double log10_float(double x) { return std::log10(x); }
double exp_float(double x) { return std::exp(x); }
double sin_float(double x) { return std::sin(x); }
double cos_float(double x) { return std::cos(x); }
double tan_float(double x) { return std::tan(x); }
double asin_float(double x) { return std::asin(x); }
double acos_float(double x) { return std::acos(x); }
double atan_float(double x) { return std::atan(x); }

QueryResultOr<Value> atan2_function(FunctionArgs args) {
  if (args.size() != 2) return fn::exactly_two("atan2");
  double yx[2];
  for (int i = 0; i < 2; ++i) {
    const Value& a = args[static_cast<std::size_t>(i)];
    if (a.is_null()) return Value();
    if (!a.is_number()) return fn::requires_kind("atan2", "numbers", a);
    yx[i] = a.as_number();
  }
  return Value::floating(std::atan2(yx[0], yx[1]));
}

QueryResultOr<Value> pi_function(FunctionArgs args) {
  if (!args.empty()) return fn::invalid("pi", "() takes no arguments");
  return Value::floating(std::numbers::pi);
}

QueryResultOr<Value> e_function(FunctionArgs args) {
  if (!args.empty()) return fn::invalid("e", "() takes no arguments");
  return Value::floating(std::numbers::e);
}

// A number in [0, 1) from the wall clock: one linear-congruential step over
// the low 32 bits of the nanoseconds since the epoch. No seed, no state.
QueryResultOr<Value> rand_function(FunctionArgs args) {
  if (!args.empty()) return fn::invalid("rand", "() takes no arguments");
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const std::uint32_t n = nanos < 0 ? 0U : static_cast<std::uint32_t>(static_cast<std::uint64_t>(nanos));
  const std::uint32_t r = (n * 1103515245U + 12345U) & 0x7FFFFFFFU;
  return Value::floating(static_cast<double>(r) * 0x1p-31);
}

}  // namespace

void register_math_functions(FunctionTable& table) {
  table.add("abs", [](FunctionArgs a) { return one_number("abs", a, abs_int, abs_float); });
  table.add("ceil", [](FunctionArgs a) { return one_number("ceil", a, same_int, ceil_float); });
  table.add("floor", [](FunctionArgs a) { return one_number("floor", a, same_int, floor_float); });
  table.add("round", [](FunctionArgs a) { return one_number("round", a, same_int, round_float); });
  table.add("sign", [](FunctionArgs a) { return one_number("sign", a, sign_int, sign_float); });
  table.add("sqrt", [](FunctionArgs a) { return one_number("sqrt", a, nullptr, sqrt_float); });
  table.add("log", [](FunctionArgs a) { return one_number("log", a, nullptr, log_float); });
  table.add("log10", [](FunctionArgs a) { return one_number("log10", a, nullptr, log10_float); });
  table.add("exp", [](FunctionArgs a) { return one_number("exp", a, nullptr, exp_float); });
  table.add("sin", [](FunctionArgs a) { return one_number("sin", a, nullptr, sin_float); });
  table.add("cos", [](FunctionArgs a) { return one_number("cos", a, nullptr, cos_float); });
  table.add("tan", [](FunctionArgs a) { return one_number("tan", a, nullptr, tan_float); });
  table.add("asin", [](FunctionArgs a) { return one_number("asin", a, nullptr, asin_float); });
  table.add("acos", [](FunctionArgs a) { return one_number("acos", a, nullptr, acos_float); });
  table.add("atan", [](FunctionArgs a) { return one_number("atan", a, nullptr, atan_float); });
  table.add("atan2", atan2_function);
  table.add("pi", pi_function);
  table.add("e", e_function);
  table.add("rand", rand_function);
}

}  // namespace vyn
