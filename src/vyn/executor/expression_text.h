// Expression text and column names: four pure functions over syntax-tree
// expressions that the clause loop and the projection use around WITH and
// RETURN, plus the dotted name of a call.
//
// - render_expression: an expression written back as query text; names a
//   projection column that has neither alias nor original text.
// - projection_column_names: alias, else original text, else rendered text.
// - contains_aggregate: whether an expression aggregates (count(*) or an
//   aggregate function call), looking through parentheses.
// - collect_variables: the variable names an expression mentions, in order,
//   one entry per occurrence.
//
// None reads a graph, a row or a scope; none fails. Walks are iterative or
// depth-bounded, so arbitrarily deep trees are safe.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vyn/ast/syntax_tree.h"

namespace vyn {

std::string render_expression(const ast::Expression& expression);

// A binary operator as render_expression writes it ("+", "<=", "AND" ...).
std::string_view binary_operator_text(ast::BinaryOperator op);

std::vector<std::string> projection_column_names(std::span<const ast::ProjectionItem> items);

// The column name of one item: alias, else original_text, else the rendered
// expression.
std::string projection_column_name(const ast::ProjectionItem& item);

bool contains_aggregate(const ast::Expression& expression);

std::vector<std::string> collect_variables(const ast::Expression& expression);

// A float as render_expression writes it: the shortest text that reads back
// to the same number, positional, never with an exponent ("2", "0.5",
// "100000000000000000000"); "inf", "-inf", "NaN".
std::string render_float(double value);

}  // namespace vyn
