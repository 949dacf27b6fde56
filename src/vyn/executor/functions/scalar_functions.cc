/*
 * Implements built-ins that read nodes, relationships and maps, convert between scalar kinds, test
 * a range, read the clock or pick the first value that is not null. Most are a body paired with a
 * Signature that states argument counts, accepted kinds and refusal text; a body may then cast its
 * arguments without testing them, so the kind list and the casts must change together. Text
 * conversions share one decimal parser, and the hook at the end puts the functions into the table.
 */
#include "vyn/executor/functions/scalar_functions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/result/numeric.h"

namespace vyn {

namespace {

using K = ValueKind;
using fn::kinds;

// ---- graph accessors ---------------------------------------------------------------

QueryResultOr<Value> id_body(FunctionArgs& a) {
  if (a[0].is_node()) return Value::integer(id_to_integer(a[0].as_node().id));
  return Value::integer(id_to_integer(a[0].as_relationship().id));
}
constexpr fn::Signature kId{"id", 1, 1, {kinds<K::Node, K::Relationship>},
                            "id() requires a node or relationship, got {}", id_body};

QueryResultOr<Value> type_body(FunctionArgs& a) { return Value::string(a[0].as_relationship().rel_type); }
constexpr fn::Signature kType{"type", 1, 1, {kinds<K::Relationship>}, "type() requires a relationship, got {}",
                              type_body};

QueryResultOr<Value> labels_body(FunctionArgs& a) {
  ValueList out;
  out.reserve(a[0].as_node().labels.size());
  for (const std::string& label : a[0].as_node().labels) out.push_back(Value::string(label));
  return Value::list(std::move(out));
}
constexpr fn::Signature kLabels{"labels", 1, 1, {kinds<K::Node>}, "labels() requires a node, got {}", labels_body};

// REQUIRES: a map, node or relationship.
const ValueMap& property_map_of(const Value& v) {
  if (v.is_map()) return v.as_map();
  return v.is_node() ? v.as_node().properties : v.as_relationship().properties;
}

QueryResultOr<Value> keys_body(FunctionArgs& a) {
  // A map lists every key; a node or relationship only properties that hold a value.
  const bool skip_null = !a[0].is_map();
  const ValueMap& map = property_map_of(a[0]);
  ValueList out;
  out.reserve(map.size());
  for (const auto& entry : map) {
    if (!skip_null || !entry.value.is_null()) out.push_back(Value::string(entry.key));
  }
  return Value::list(std::move(out));
}
constexpr fn::Kinds kHasProperties = kinds<K::Node, K::Relationship, K::Map>;
constexpr fn::Signature kKeys{"keys", 1, 1, {kHasProperties}, "keys() requires a node, relationship, or map, got {}",
                              keys_body};

QueryResultOr<Value> properties_body(FunctionArgs& a) {
  // The arguments belong to this call, so a map is moved out whole. Unlike keys_body, this one
  // drops no entries that hold null.
  if (a[0].is_map()) return std::move(a[0]);
  return Value::map(property_map_of(a[0]));
}
constexpr fn::Signature kProperties{"properties", 1, 1, {kHasProperties},
                                    "properties() requires a node, relationship, or map, got {}", properties_body};

// A bare node holding only the relationship's start or end id.
template <bool Start>
QueryResultOr<Value> endpoint_body(FunctionArgs& a) {
  NodeValue node;
  node.id = Start ? a[0].as_relationship().start_node_id : a[0].as_relationship().end_node_id;
  return Value(std::move(node));
}
constexpr fn::Signature kStartNode{"startNode", 1, 1, {kinds<K::Relationship>},
                                   "startNode() requires a relationship, got {}", endpoint_body<true>};
constexpr fn::Signature kEndNode{"endNode", 1, 1, {kinds<K::Relationship>}, "endNode() requires a relationship, got {}",
                                 endpoint_body<false>};

// ---- conversions -------------------------------------------------------------------

QueryResultOr<Value> to_integer_body(FunctionArgs& a) {
  const Value& v = a[0];
  switch (v.kind()) {
    case ValueKind::Boolean: return Value::integer(v.as_bool() ? 1 : 0);
    case ValueKind::Integer: return v;
    case ValueKind::Float: return Value::integer(saturating_float_to_int(v.as_float()));
    default:
      // Integer text is tried before decimal text because a double holds every whole number only
      // up to 2^53: 9007199254740993 read as a double would become 9007199254740992.
      if (auto i = fn::read_integer(v.as_string())) return Value::integer(*i);
      if (auto d = parse_decimal_text(v.as_string())) return Value::integer(saturating_float_to_int(*d));
      return Value();
  }
}
constexpr fn::Signature kToInteger{"toInteger", 1, 1, {kinds<K::Boolean, K::Integer, K::Float, K::String>},
                                   "Cannot convert {} to integer", to_integer_body};

QueryResultOr<Value> to_float_body(FunctionArgs& a) {
  const Value& v = a[0];
  if (v.is_int()) return Value::floating(static_cast<double>(v.as_int()));
  if (v.is_float()) return v;
  if (auto d = parse_decimal_text(v.as_string())) return Value::floating(*d);
  return Value();
}
// Booleans are refused here, though toInteger takes them as 0 and 1.
constexpr fn::Signature kToFloat{"toFloat", 1, 1, {kinds<K::Integer, K::Float, K::String>},
                                 "Cannot convert {} to float", to_float_body};

QueryResultOr<Value> to_boolean_body(FunctionArgs& a) {
  const Value& v = a[0];
  if (v.is_bool()) return v;
  if (v.is_int()) return Value::boolean(v.as_int() != 0);
  // Full lower-casing of a text equals "true" or "false" only when the
  // text is those letters in some ASCII case: no other character
  // lower-cases to one of them. Nothing is trimmed.
  std::string_view t = v.as_string();
  if (equals_ascii_lower(t, "true")) return Value::boolean(true);
  if (equals_ascii_lower(t, "false")) return Value::boolean(false);
  // Texts such as "yes", "1" or " true" end up as Null, not as an error.
  return Value();
}
constexpr fn::Signature kToBoolean{"toBoolean", 1, 1, {kinds<K::Boolean, K::Integer, K::String>},
                                   "Cannot convert {} to boolean", to_boolean_body};

// ---- others ---------------------------------------------------------------------------

QueryResultOr<Value> coalesce_function(FunctionArgs args) {
  // The first argument that is not null is moved out; when all are null, or there are none, the
  // result is Null.
  for (Value& a : args) {
    if (!a.is_null()) return std::move(a);
  }
  return Value();
}

QueryResultOr<Value> timestamp_body(FunctionArgs&) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before its epoch fails the call instead of giving a negative count.
  if (since.count() < 0) {
    return std::unexpected(QueryError::internal("second time provided was later than self"));
  }
  return Value::integer(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
constexpr fn::Signature kTimestamp{"timestamp", 0, 0, {}, {}, timestamp_body};

template <class T>
bool within(const T& value, const T& low, const T& high) {
  // Both ends are included. With low above high nothing fits: 5 between 10 and 1 is false.
  return low <= value && value <= high;
}

QueryResultOr<Value> between_body(FunctionArgs& args) {
  const Value& v = args[0];
  const Value& lo = args[1];
  const Value& hi = args[2];
  auto refuse = [&] {
    std::string m = "between() requires comparable values of the same type, got ";
    m.append(v.type_name()).append(", ").append(lo.type_name()).append(", ").append(hi.type_name());
    return std::unexpected(QueryError::type(std::move(m)));
  };
  // Numbers come before the test for equal kinds because integers and floats may mix: 2 between
  // 1.5 and 3 is compared as doubles and is true.
  if (v.is_number()) {
    if (!lo.is_number() || !hi.is_number()) return refuse();
    // Three integers are compared as integers, since doubles merge neighbours beyond 2^53:
    // 9007199254740993 would wrongly fit a range whose upper end is 9007199254740992.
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
    // Equal kinds with no order defined here, such as three booleans, are refused with the same
    // text.
    default: return refuse();
  }
}

// The kind list and refusal text stay empty because the body checks the three kinds against each
// other; the last text replaces the generated count message.
constexpr fn::Signature kBetween{"between", 3, 3, {}, {}, between_body,
                                 "between() requires 3 arguments: value, min, max"};

}  // namespace

// Takes off the sign, checks the grammar by hand, then lets from_chars compute the value. For
// "-2.5e3" the body is "2.5e3", the scan finds one digit on each side of the point and exponent 3,
// from_chars gives 2500 and the result is -2500.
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
  // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = p;
  std::int64_t exponent = 0;
  if (p < n && (body[p] == 'e' || body[p] == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < n && (body[p] == '+' || body[p] == '-')) exp_negative = body[p++] == '-';
    if (p == n || !fn::is_digit(body[p])) return std::nullopt;
    while (p < n && fn::is_digit(body[p])) {
      // Growth stops once the exponent reaches 1,000,000,000, so it stays below ten thousand
      // million and cannot overflow however many digits follow; the rest are still stepped over.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[p] - '0');
      ++p;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (p != n) return std::nullopt;

  double value = 0.0;
  auto r = std::from_chars(body.data(), body.data() + n, value, std::chars_format::general);
  // from_chars reports overflow and underflow by the same code and leaves value untouched, so the
  // side has to be worked out from the text.
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first significant digit decides between an
    // infinity and zero.
    std::int64_t magnitude = 0;
    bool found = false;
    for (std::size_t i = 0; i < mantissa_end && !found; ++i) {
      if (body[i] == '.' || body[i] == '0') continue;
      found = true;
      // The mantissa is a fraction from 0.1 up to 1 times ten to this power. "123" gives 3, as
      // 0.123 times 1000; in "0.05" the 5 is at index 3 with one integer digit, which gives -1.
      magnitude = i < int_digits ? static_cast<std::int64_t>(int_digits - i)
                                 : -static_cast<std::int64_t>(i - int_digits - 1);
    }
    // For "1e400" the sum is 400 + 1, so infinity; for "1e-400" it is -399, so zero. A mantissa of
    // zeros alone is zero whatever its exponent.
    value = found && exponent + magnitude > 0 ? kInf : 0.0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + n) {
    return std::nullopt;
  }
  // The sign goes on last, so "-0" and "-1e-400" both give negative zero.
  return negative ? -value : value;
}

void register_scalar_functions(FunctionTable& table) {
  fn::add_screened<kId, kType, kLabels, kKeys, kProperties, kStartNode, kEndNode, kToInteger, kToFloat, kToBoolean,
                   kTimestamp, kBetween>(table);
  // Added without a signature, because it takes any number of arguments of any kind and has to see
  // the nulls itself.
  table.add("coalesce", coalesce_function);
}

}  // namespace vyn
