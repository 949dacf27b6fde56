/*
 * Reads the flat preorder array of a parse tree in two ways: child by child, where the iterator
 * jumps over each child's whole subtree, and node by node for the printed form. Counting children
 * is therefore a walk with one step per child, not a stored number. The printed form of a tree
 * joins the printed forms of its top-level nodes.
 */
#include "vyn/parser/parse_tree.h"

namespace vyn {

std::size_t ParseChildren::size() const {
  std::size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

std::vector<ParseNode> ParseChildren::to_vector() const {
  std::vector<ParseNode> out;
  for (ParseNode n : *this) out.push_back(n);
  return out;
}

std::size_t ParseNode::child_count() const { return children().size(); }

std::optional<ParseNode> ParseNode::first_child(Rule rule) const {
  for (ParseNode c : children()) {
    if (c.rule() == rule) return c;
  }
  return std::nullopt;
}

namespace {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string to_sexpr(const ParseNode& node) {
  std::string out;
  // Preorder ends of the open nodes: reaching one closes that node.
  std::vector<std::uint32_t> open;
  const std::uint32_t size = node.subtree_size();
  for (std::uint32_t i = 0; i < size; ++i) {
    // Ends nest, so the nearest one is on top, and several nodes may close at one index. A root
    // with two leaves has end 3, which `i` never reaches; the loop after this one closes it.
    while (!open.empty() && open.back() <= i) {
      out += ')';
      open.pop_back();
    }
    ParseNode n = node.preorder(i);
    if (i != 0) out += ' ';
    out += '(';
    out += rule_name(n.rule());
    if (n.has_children()) {
      open.push_back(i + n.subtree_size());
    } else {
      out += ' ';
      append_quoted(out, n.text());
      out += ')';
    }
  }
  while (!open.empty()) {
    out += ')';
    open.pop_back();
  }
  return out;
}

std::string to_sexpr(const ParseTree& tree) {
  std::string out;
  for (ParseNode n : tree.top_level()) {
    if (!out.empty()) out += ' ';
    out += to_sexpr(n);
  }
  return out;
}

}  // namespace vyn
