#include "vyn/executor/clauses/set.h"

#include <vector>

namespace vyn {

QueryResultOr<void> validate_property_value(const Value& value) {
  // Lists are walked with an explicit stack: any nesting depth is safe.
  std::vector<const Value*> todo{&value};
  while (!todo.empty()) {
    const Value* v = todo.back();
    todo.pop_back();
    switch (v->kind()) {
      case ValueKind::List:
        // Elements in order: push in reverse so the first is checked first.
        for (auto it = v->as_list().rbegin(); it != v->as_list().rend(); ++it) todo.push_back(&*it);
        break;
      case ValueKind::Map: return std::unexpected(QueryError::type("Cannot store map as property value"));
      case ValueKind::Node:
      case ValueKind::Relationship:
      case ValueKind::Path:
        return std::unexpected(
            QueryError::type("Cannot store " + std::string(v->type_name()) + " as property value"));
      default: break;
    }
  }
  return {};
}

namespace set_detail {

bool source_properties(const Value& v, PropertyMap& out) {
  const ValueMap* entries = nullptr;
  if (v.is_map()) {
    entries = &v.as_map();
  } else if (v.is_node()) {
    entries = &v.as_node().properties;
  } else if (v.is_relationship()) {
    entries = &v.as_relationship().properties;
  } else {
    return false;
  }
  out.reserve(entries->size());
  for (const auto& [k, value] : *entries) out.insert_or_assign(k, value.to_property_value());
  return true;
}

}  // namespace set_detail

}  // namespace vyn
