/*
 * Turns parse results into short strings that tests can compare by equality. On success
 * parse_summary hands each top-level node to compact, whose recursive append writes the tree and
 * asks elided which levels to step over. On failure it keeps just the position and the last line
 * of the error text.
 */
#include "parser_test_util.h"

#include <string>

namespace vyn::parser_test {
namespace {

bool elided(const ParseNode& n) {
  switch (n.rule()) {
    case Rule::expression: case Rule::or_expression: case Rule::xor_expression: case Rule::and_expression:
    case Rule::not_expression: case Rule::comparison_expression: case Rule::in_expression:
    case Rule::add_subtract_expression: case Rule::multiply_divide_expression: case Rule::power_expression:
    case Rule::unary_expression: case Rule::string_list_null_predicate_expression:
    case Rule::property_or_labels_expression: case Rule::atom: case Rule::literal: case Rule::bracket_unary:
    case Rule::bracket_atom:
      // A ladder node with several children is printed because it holds a real operation; one with
      // none is printed as a leaf with its text.
      return n.child_count() == 1;
    default:
      return false;
  }
}

void append(std::string& out, const ParseNode& n) {
  if (elided(n)) {
    append(out, n.children().front());
    return;
  }
  out += '(';
  out += rule_name(n.rule());
  if (!n.has_children()) {
    out += " \"";
    for (char c : n.text()) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\")";
    return;
  }
  for (ParseNode c : n.children()) {
    out += ' ';
    append(out, c);
  }
  out += ')';
}

}  // namespace

std::string compact(const ParseNode& node) {
  std::string out;
  append(out, node);
  return out;
}

std::string parse_summary(Rule start, std::string_view input) {
  auto tree = QueryParser::parse_detailed(input, start);
  if (!tree) {
    const std::string text = tree.error().to_string();
    // Cuts after the last " = ", so "  = expected BY" gives "expected BY".
    return "error " + std::to_string(tree.error().line) + ":" + std::to_string(tree.error().column) + " " +
           text.substr(text.rfind(" = ") + 3);
  }
  std::string out;
  std::uint32_t end = 0;
  // The last top-level node's end stands for the bytes consumed.
  for (ParseNode n : tree->top_level()) end = n.end();
  out += std::to_string(end);
  for (ParseNode n : tree->top_level()) {
    out += ' ';
    out += compact(n);
  }
  return out;
}

}  // namespace vyn::parser_test
