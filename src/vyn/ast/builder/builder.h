// The syntax-tree builder: turns the parser's rule tree (vyn/parser) into the
// statements of vyn/ast/syntax_tree.h, or into the first ParseError met:
//   "Unexpected rule: expected {}, found {}"  a node of a rule the builder
//                                             cannot use at that place
//   "Missing required element: {}"            a part the tree lacks
//   "Integer overflow: {}"                    an integer literal beyond 64 bits
//                                             (or a range bound beyond 32 bits)
//   "Parse error: ..."                        an unpaired surrogate escape in a
//                                             string, or nesting too deep
// Nothing built before an error is returned.
//
// Usage:
//   auto statements = ast::parse_statements(query_text);   // parse + build
//   // or, with a tree already parsed:
//   auto statements = ast::build_ast(tree);
//
// Pure functions: no state between calls, safe on several threads at once.
// The built tree owns all its strings; it does not refer to the query text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/parser/parse_tree.h"
#include "vyn/result/error.h"

namespace vyn::ast {

template <class T>
using Built = std::expected<T, ParseError>;

// One statement per `statement` node of the script, in text order.
Built<std::vector<Statement>> build_ast(const ParseTree& tree);
Built<std::vector<Statement>> build_ast(ParseChildren top_level);

// Parses `text` with the start rule `script` and builds its statements.
Built<std::vector<Statement>> parse_statements(std::string_view text);

// Builds one expression-level node (expression, or_expression, ... atom,
// property_expr). For tests and tools.
Built<Expression> build_expression(ParseNode node);

// The first direct child of `node` made by `rule`.
std::optional<ParseNode> find_child_pair(ParseNode node, Rule rule);

// A symbol's name: backticks around it removed and each doubled backtick
// inside made one (`a``b` -> a`b); a name without backticks, and a lone
// backtick, come back unchanged.
std::string unescape_symbol(std::string_view text);

// `text` without Unicode white space (White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vyn::ast
