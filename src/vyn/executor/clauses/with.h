// WITH (WithOp, operators/with_op.h): the projection of the rows
// (Projector, projection.h), then the WHERE over the projected rows, which
// keeps those it finds truthy. The WHERE of a grouping WITH reads a
// projected row over the loop scope; that of any other WITH also reads the
// variables of the row it was made from: those it names are carried into
// the projected row as it is made, and stay there; what else it may read
// by name goes again once it has read it. Its DISTINCT then goes over the
// kept rows as they stay, except under SKIP or LIMIT, which count the
// projected rows distinct by their items.
#pragma once

#include <algorithm>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/projection/projection.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"

namespace vyn {

inline bool is_aggregating_projection(const ast::Projection& projection) {
  return !projection.items.is_all() && std::ranges::any_of(projection.items.items, [](const auto& item) {
    return contains_aggregate(item.expression);
  });
}

// Whether `e` is a pattern or a subquery, which read the row's bindings by
// name without naming them as variables of the expression.
inline bool is_read_by_name(const ast::Expression& e) {
  using K = ast::Expression::Kind;
  return e.kind() == K::PatternComprehension || e.kind() == K::PatternPredicate || e.kind() == K::ExistsSubquery;
}

// Whether `e` holds a pattern or a subquery (is_read_by_name).
inline bool reads_bindings_by_name(const ast::Expression& e) { return ast::any_subexpression(e, is_read_by_name); }

// What the rows of `clause` carry for its WHERE (ops::CarriedColumns).
inline ops::CarriedColumns with_carried(const ast::WithClause& clause) {
  const ast::Projection& p = clause.projection;
  if (!clause.where_clause || is_aggregating_projection(p)) return {};
  const bool reads_all = ast::any_subexpression(*clause.where_clause, [](const ast::Expression& e) {
    const auto* read = e.get_if<ast::PropertyAccess>();
    return (read != nullptr && !read->column_free && read->object->get_if<ast::Variable>() != nullptr) ||
           is_read_by_name(e);
  });
  return ops::CarriedColumns(collect_variables(*clause.where_clause), reads_all, projection_column_names(p.items.items),
                             p.items.star, p.distinct && !p.skip && !p.limit);
}

}  // namespace vyn
