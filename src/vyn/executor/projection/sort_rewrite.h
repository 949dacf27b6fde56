// substitute_projected_columns: turns an ORDER BY expression of a grouped
// WITH / RETURN into a closed expression over one output row, replacing
// every part that stands for an output column (a part whose debug text is a
// projected item's, or a variable naming a column) by that column's value.
//
// Who: the ordering step of the projection (projection.h), for an ORDER BY
// item that is itself neither a projected item nor a column variable.
//
// The column values are not squeezed into literals: each replaced part
// becomes a reference to a private binding ("  column N") that
// `SubstitutedExpression::scope` holds with the column's actual value, so
// lists, maps, nodes and temporal values keep their meaning (ORDER BY
// size(tags) sorts by the list's size), and a call over a column is never
// taken for a constant one. Literals, operators, function calls, lists,
// the IS NULL, IN and string predicates, CASE and parentheses are rebuilt;
// any other kind of part (property access, parameter, map ...) makes the
// rewrite give up.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"

namespace vyn {

// Debug text of a projected item's expression -> its output column name.
using ItemMap = std::unordered_map<std::string, std::string>;

// Part of an ORDER BY expression -> the column of ItemMap its debug text
// names (nullptr: none), found when a rewrite first meets the part: the
// text of a part is made once, not once per row (each level of a deep key
// would render all the levels below it again).
using ItemLookups = std::unordered_map<const ast::Expression*, const std::string*>;

struct SubstitutedExpression {
  ast::Expression expression;
  Scope scope;  // binds the private names of the replaced columns; no parameters
};

// The rewritten expression, or nothing when a part cannot be rewritten.
// `lookups` is kept by the caller across the rows of one `expression` and
// `items`.
std::optional<SubstitutedExpression> substitute_projected_columns(const ast::Expression& expression,
                                                                  const Record& row, const ItemMap& items,
                                                                  ItemLookups& lookups);

}  // namespace vyn
