// Reading a key of an evaluated value (n.name, d.year, dur.hours): map
// entries, and the components of temporal values and durations. The node
// and relationship cases, which ask the store whether the entity still
// exists, are in the evaluator (evaluator.h); this file holds the parts that
// need no store.
#pragma once

#include <string_view>

#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// Property access on a value that needs no store: Null for Null, the entry
// of a Map (Null when absent), the component `key` of a Date, Time,
// LocalTime, DateTime, LocalDateTime or Duration (PropertyNotFound, "Date
// has no property '{}'" ..., for a key the kind lacks), or the Type error
// "Cannot access property '{}' on type {}".
// REQUIRES: value is not a Node or Relationship.
QueryResultOr<Value> value_property(const Value& value, std::string_view key);

}  // namespace vyn
