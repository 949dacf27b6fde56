// Reading a key of an evaluated value (n.name, d.year, dur.hours): map
// entries, node and relationship properties (the caller tells whether the
// entity is still in the store), and the components of temporal values and
// durations. Both expression engines read properties through property_of.
#pragma once

#include <string_view>
#include <utility>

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

// value.key for any evaluated value: a pointer into `value` (nullptr for
// Null), or into `made` where the answer is computed (value_property). A
// node or relationship must still be in the store, as `present(is
// relationship, id)` tells: NodeNotFound / RelationshipNotFound otherwise.
template <class Present>
QueryResultOr<const Value*> property_of(const Value& value, std::string_view key, Present&& present, Value& made) {
  switch (value.kind()) {
    case ValueKind::Node:
      if (!present(false, value.as_node().id)) return std::unexpected(QueryError::node_not_found(value.as_node().id));
      return value.as_node().properties.find(key);
    case ValueKind::Relationship: {
      const RelationshipValue& r = value.as_relationship();
      if (!present(true, r.id)) return std::unexpected(QueryError::relationship_not_found(r.id));
      return r.properties.find(key);
    }
    case ValueKind::Map: return value.as_map().find(key);
    default: {
      auto v = value_property(value, key);
      if (!v) return std::unexpected(std::move(v.error()));
      made = std::move(*v);
      return &made;
    }
  }
}

}  // namespace vyn
