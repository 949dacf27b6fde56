// Helpers for the parser tests: compact s-expressions of parse trees.
#pragma once

#include <string>
#include <string_view>

#include "vyn/parser/parse_tree.h"
#include "vyn/parser/parser.h"

namespace vyn::parser_test {

// Like to_sexpr, but a node of the expression ladder (expression down to
// atom, literal, bracket_unary, bracket_atom) that holds exactly one child is
// left out, so `n` reads (variable (symbol "n")) instead of fifteen levels.
std::string compact(const ParseNode& node);

// Parses `input` from `start`: "<consumed bytes> <compact tree>" on success,
// "error <line>:<column> <message>" on failure.
std::string parse_summary(Rule start, std::string_view input);

}  // namespace vyn::parser_test
