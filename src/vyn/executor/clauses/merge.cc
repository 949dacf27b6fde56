/*
 * Builds the error text for a Null in a MERGE property map, outside the templates, for both
 * check_no_null and MergeLookup::key, which stop the clause with it.
 */
#include "vyn/executor/clauses/merge.h"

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
    // Falls to the return below, the one message without the "Semantic error: " prefix; an
    // enumerator added without a case would get that node wording too.
    case PatternMember::LaterNode: break;
  }
  return QueryError::constraint_violation("Cannot merge node with null property value for key '" + key + "'");
}

}  // namespace merge_detail

}  // namespace vyn
