#include "vyn/executor/functions/scalar_functions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/result/numeric.h"

namespace vyn {

namespace {

// ---- graph accessors ---------------------------------------------------------------

QueryResultOr<Value> id_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("id");
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::Node: return Value::integer(id_to_integer(v.as_node().id));
    case ValueKind::Relationship: return Value::integer(id_to_integer(v.as_relationship().id));
    default: return fn::requires_kind("id", "a node or relationship", v);
  }
}

QueryResultOr<Value> type_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("type");
  const Value& v = args[0];
  if (v.is_null()) return Value();
  if (!v.is_relationship()) return fn::requires_kind("type", "a relationship", v);
  return Value::string(v.as_relationship().rel_type);
}

QueryResultOr<Value> labels_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("labels");
  const Value& v = args[0];
  if (v.is_null()) return Value();
  if (!v.is_node()) return fn::requires_kind("labels", "a node", v);
  ValueList out;
  out.reserve(v.as_node().labels.size());
  for (const std::string& label : v.as_node().labels) out.push_back(Value::string(label));
  return Value::list(std::move(out));
}

const ValueMap* property_map_of(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Map: return &v.as_map();
    case ValueKind::Node: return &v.as_node().properties;
    case ValueKind::Relationship: return &v.as_relationship().properties;
    default: return nullptr;
  }
}

QueryResultOr<Value> keys_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("keys");
  const Value& v = args[0];
  if (v.is_null()) return Value();
  const ValueMap* map = property_map_of(v);
  if (map == nullptr) return fn::requires_kind("keys", "a node, relationship, or map", v);
  // A map lists every key; a node or relationship only properties that hold a value.
  const bool skip_null = !v.is_map();
  ValueList out;
  out.reserve(map->size());
  for (const auto& entry : *map) {
    if (skip_null && entry.value.is_null()) continue;
    out.push_back(Value::string(entry.key));
  }
  return Value::list(std::move(out));
}

QueryResultOr<Value> properties_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("properties");
  Value& v = args[0];
  if (v.is_null()) return Value();
  if (v.is_map()) return std::move(v);
  const ValueMap* map = property_map_of(v);
  if (map == nullptr) return fn::requires_kind("properties", "a node, relationship, or map", v);
  return Value::map(*map);
}

// A bare node holding only the relationship's start or end id.
QueryResultOr<Value> endpoint(std::string_view name, bool start, const FunctionArgs& args) {
  if (args.size() != 1) return fn::exactly_one(name);
  const Value& v = args[0];
  if (v.is_null()) return Value();
  if (!v.is_relationship()) return fn::requires_kind(name, "a relationship", v);
  NodeValue node;
  node.id = start ? v.as_relationship().start_node_id : v.as_relationship().end_node_id;
  return Value(std::move(node));
}

// ---- conversions -------------------------------------------------------------------

QueryResultOr<Value> to_integer_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("toInteger");
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::Boolean: return Value::integer(v.as_bool() ? 1 : 0);
    case ValueKind::Integer: return v;
    case ValueKind::Float: return Value::integer(saturating_float_to_int(v.as_float()));
    case ValueKind::String: {
      if (auto i = fn::read_integer(v.as_string())) return Value::integer(*i);
      if (auto d = parse_decimal_text(v.as_string())) return Value::integer(saturating_float_to_int(*d));
      return Value();
    }
    default: return fn::type_of("Cannot convert ", v, " to integer");
  }
}

QueryResultOr<Value> to_float_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("toFloat");
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::Integer: return Value::floating(static_cast<double>(v.as_int()));
    case ValueKind::Float: return v;
    case ValueKind::String: {
      if (auto d = parse_decimal_text(v.as_string())) return Value::floating(*d);
      return Value();
    }
    default: return fn::type_of("Cannot convert ", v, " to float");
  }
}

QueryResultOr<Value> to_boolean_function(FunctionArgs args) {
  if (args.size() != 1) return fn::exactly_one("toBoolean");
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value();
    case ValueKind::Boolean: return v;
    case ValueKind::Integer: return Value::boolean(v.as_int() != 0);
    case ValueKind::String: {
      // Full lower-casing of a text equals "true" or "false" only when the
      // text is those letters in some ASCII case: no other character
      // lower-cases to one of them. Nothing is trimmed.
      std::string_view t = v.as_string();
      if (equals_ascii_lower(t, "true")) return Value::boolean(true);
      if (equals_ascii_lower(t, "false")) return Value::boolean(false);
      return Value();
    }
    default: return fn::type_of("Cannot convert ", v, " to boolean");
  }
}

// ---- others ---------------------------------------------------------------------------

QueryResultOr<Value> coalesce_function(FunctionArgs args) {
  for (Value& a : args) {
    if (!a.is_null()) return std::move(a);
  }
  return Value();
}

QueryResultOr<Value> timestamp_function(FunctionArgs args) {
  if (!args.empty()) return fn::invalid("timestamp", "() takes no arguments");
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) {
    return std::unexpected(QueryError::internal("second time provided was later than self"));
  }
  return Value::integer(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

template <class T>
bool within(const T& value, const T& low, const T& high) {
  return low <= value && value <= high;
}

QueryResultOr<Value> between_function(FunctionArgs args) {
  if (args.size() != 3) return fn::invalid("between", "() requires 3 arguments: value, min, max");
  const Value& v = args[0];
  const Value& lo = args[1];
  const Value& hi = args[2];
  if (v.is_null() || lo.is_null() || hi.is_null()) return Value();
  auto refuse = [&] {
    std::string m = "between() requires comparable values of the same type, got ";
    m.append(v.type_name()).append(", ").append(lo.type_name()).append(", ").append(hi.type_name());
    return std::unexpected(QueryError::type(std::move(m)));
  };
  if (v.is_number()) {
    if (!lo.is_number() || !hi.is_number()) return refuse();
    if (v.is_int() && lo.is_int() && hi.is_int()) return Value::boolean(within(v.as_int(), lo.as_int(), hi.as_int()));
    // Any comparison with NaN is false.
    return Value::boolean(within(v.as_number(), lo.as_number(), hi.as_number()));
  }
  if (lo.kind() != v.kind() || hi.kind() != v.kind()) return refuse();
  switch (v.kind()) {
    case ValueKind::String: return Value::boolean(within(v.as_string(), lo.as_string(), hi.as_string()));
    case ValueKind::Date: return Value::boolean(within(v.as_date().date, lo.as_date().date, hi.as_date().date));
    case ValueKind::Time:  // time of day only; the offsets play no part
      return Value::boolean(within(v.as_time().time, lo.as_time().time, hi.as_time().time));
    case ValueKind::LocalTime:
      return Value::boolean(within(v.as_local_time().time, lo.as_local_time().time, hi.as_local_time().time));
    case ValueKind::DateTime:  // the instant
      return Value::boolean(
          within(v.as_datetime().datetime, lo.as_datetime().datetime, hi.as_datetime().datetime));
    case ValueKind::LocalDateTime:
      return Value::boolean(within(v.as_local_datetime().datetime, lo.as_local_datetime().datetime,
                                   hi.as_local_datetime().datetime));
    default: return refuse();
  }
}

}  // namespace

std::optional<double> parse_decimal_text(std::string_view t) noexcept {
  bool negative = false;
  std::string_view body = t;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (equals_ascii_lower(body, "inf") || equals_ascii_lower(body, "infinity")) {
    return negative ? -kInf : kInf;
  }
  if (equals_ascii_lower(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], at least one digit in the mantissa.
  std::size_t p = 0;
  const std::size_t n = body.size();
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  while (p < n && fn::is_digit(body[p])) ++p, ++int_digits;
  if (p < n && body[p] == '.') {
    ++p;
    while (p < n && fn::is_digit(body[p])) ++p, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = p;
  std::int64_t exponent = 0;
  if (p < n && (body[p] == 'e' || body[p] == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < n && (body[p] == '+' || body[p] == '-')) exp_negative = body[p++] == '-';
    if (p == n || !fn::is_digit(body[p])) return std::nullopt;
    while (p < n && fn::is_digit(body[p])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[p] - '0');
      ++p;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (p != n) return std::nullopt;

  double value = 0.0;
  auto r = std::from_chars(body.data(), body.data() + n, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first significant digit decides between an
    // infinity and zero.
    std::int64_t magnitude = 0;
    bool found = false;
    for (std::size_t i = 0; i < mantissa_end && !found; ++i) {
      if (body[i] == '.' || body[i] == '0') continue;
      found = true;
      magnitude = i < int_digits ? static_cast<std::int64_t>(int_digits - i)
                                 : -static_cast<std::int64_t>(i - int_digits - 1);
    }
    value = found && exponent + magnitude > 0 ? kInf : 0.0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + n) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

void register_scalar_functions(FunctionTable& table) {
  table.add("id", id_function);
  table.add("type", type_function);
  table.add("labels", labels_function);
  table.add("keys", keys_function);
  table.add("properties", properties_function);
  table.add("coalesce", coalesce_function);
  table.add("timestamp", timestamp_function);
  table.add("tointeger", to_integer_function);
  table.add("tofloat", to_float_function);
  table.add("toboolean", to_boolean_function);
  table.add("startnode", [](FunctionArgs a) { return endpoint("startNode", true, a); });
  table.add("endnode", [](FunctionArgs a) { return endpoint("endNode", false, a); });
  table.add("between", between_function);
}

}  // namespace vyn
