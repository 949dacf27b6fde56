// Small helpers shared by the scalar function families (math, string, list,
// graph/conversion): the fixed error texts of argument counts and kinds, and
// the limits on the size of what a function may build.
//
// Who: the *_functions.cc files of this folder. Every message names the
// function the way queries spell it ("toLower", "startsWith").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::fn {

// Upper bound on the elements of a list that a function builds (range,
// split): ~1.3 GB of values. Beyond it the function fails with a clear error
// instead of exhausting memory.
inline constexpr std::size_t kMaxListResult = std::size_t{1} << 25;
// Upper bound on the bytes of a text that a function builds (replace).
inline constexpr std::size_t kMaxTextResult = std::size_t{1} << 30;

// A function's loop over what it builds looks for an interrupt
// (runtime::keep_going) once per this many steps.
inline constexpr std::size_t kCheckEvery = 4096;

// The same caps hold for every operation that builds a value from others:
// "+" on lists and strings, comprehensions, collect() of one group, the
// string functions. Such an operation fails with InvalidArgument
// "<what> result too large" instead of exhausting memory.
inline QueryError result_too_large(std::string_view what) {
  std::string m(what);
  m.append(" result too large");
  return QueryError::invalid_argument(std::move(m));
}

// A collecting operation's measure of what it holds: one unit per element,
// plus the elements of a list or map element and a unit per 32 bytes of a
// string element (kMaxTextResult / kMaxListResult), so that the cap on
// units also bounds lists of big lists or of long strings.
inline std::size_t size_units(const Value& v) {
  if (v.is_list()) return 1 + v.as_list().size();
  if (v.is_map()) return 1 + v.as_map().size();
  if (v.is_string()) return 1 + v.as_string().size() / (kMaxTextResult / kMaxListResult);
  return 1;
}

// InvalidArgument "<name><ending>", e.g. ("head", "() requires exactly 1 argument").
inline std::unexpected<QueryError> invalid(std::string_view name, std::string_view ending) {
  std::string m;
  m.reserve(name.size() + ending.size());
  m.append(name).append(ending);
  return std::unexpected(QueryError::invalid_argument(std::move(m)));
}

inline std::unexpected<QueryError> exactly_one(std::string_view name) {
  return invalid(name, "() requires exactly 1 argument");
}
inline std::unexpected<QueryError> exactly_two(std::string_view name) {
  return invalid(name, "() requires exactly 2 arguments");
}
inline std::unexpected<QueryError> exactly_three(std::string_view name) {
  return invalid(name, "() requires exactly 3 arguments");
}

// Type "<prefix><type name of v><suffix>".
inline std::unexpected<QueryError> type_of(std::string_view prefix, const Value& v, std::string_view suffix = {}) {
  std::string m;
  m.append(prefix).append(v.type_name()).append(suffix);
  return std::unexpected(QueryError::type(std::move(m)));
}

// Type "<name>() requires <what>, got <type name of v>".
inline std::unexpected<QueryError> requires_kind(std::string_view name, std::string_view what, const Value& v) {
  std::string m;
  m.append(name).append("() requires ").append(what).append(", got ").append(v.type_name());
  return std::unexpected(QueryError::type(std::move(m)));
}

// Type with a fixed text.
inline std::unexpected<QueryError> type_text(std::string m) {
  return std::unexpected(QueryError::type(std::move(m)));
}

}  // namespace vyn::fn
