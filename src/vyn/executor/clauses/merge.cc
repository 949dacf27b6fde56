#include "vyn/executor/clauses/merge.h"

#include <algorithm>

namespace vyn {

namespace merge_detail {

QueryError null_property_error(PatternMember member, const std::string& key) {
  switch (member) {
    case PatternMember::StartNode:
      return QueryError::constraint_violation("Semantic error: Cannot merge node with null property value for key '" +
                                              key + "'");
    case PatternMember::Relationship:
      return QueryError::constraint_violation(
          "Semantic error: Cannot merge relationship with null property value for key '" + key + "'");
    case PatternMember::LaterNode: break;
  }
  return QueryError::constraint_violation("Cannot merge node with null property value for key '" + key + "'");
}

bool type_matches(const std::vector<std::string>& types, std::string_view type) {
  return types.empty() || std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace merge_detail

}  // namespace vyn
