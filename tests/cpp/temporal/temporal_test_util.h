// Helpers for the temporal function tests: build arguments briefly and show
// results (or errors) as text, so that tables of cases stay one line each.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "vyn/executor/functions/temporal/temporal_functions.h"
#include "vyn/result/value.h"

namespace vyn::temporal::testing {

inline Value str(const char* s) { return Value::string(s); }
inline Value num(std::int64_t i) { return Value::integer(i); }
inline Value map(std::initializer_list<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
  return Value::map(std::move(m));
}

// The value's text form ("null" for Null) or "error: " and the error's text.
inline std::string show(const QueryResultOr<Value>& r) {
  if (!r) return "error: " + r.error().to_string();
  const Value& v = *r;
  switch (v.kind()) {
    case ValueKind::Null: return "null";
    case ValueKind::Date: return v.as_date().date.to_string();
    case ValueKind::Time: return v.as_time().to_string();
    case ValueKind::LocalTime: return v.as_local_time().to_string();
    case ValueKind::DateTime: return v.as_datetime().to_string();
    case ValueKind::LocalDateTime: return v.as_local_datetime().to_string();
    case ValueKind::Duration: return v.as_duration().to_string();
    case ValueKind::ExtendedDate: return "extended " + v.as_extended_date().to_string();
    case ValueKind::ExtendedLocalDateTime: return "extended " + v.as_extended_local_datetime().to_string();
    default: return "other: " + v.debug_string();
  }
}

// Calls `fn` with the arguments and shows the result.
template <class Fn>
std::string call(Fn fn, std::initializer_list<Value> args) {
  return show(fn(Args(args)));
}

}  // namespace vyn::temporal::testing
