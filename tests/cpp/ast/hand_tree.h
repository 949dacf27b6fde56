// Hand-made parse trees for builder tests: N(rule, "text") is a leaf,
// N(rule, {children...}) a node over its children. The query text is the
// leaves' texts joined by single spaces; offsets follow from it.
#pragma once

#include <string>
#include <vector>

#include "vyn/parser/parse_tree.h"

namespace vyn::ast::testing {

struct N {
  Rule rule;
  std::string text;
  std::vector<N> children;
  N(Rule r, std::string t) : rule(r), text(std::move(t)) {}
  N(Rule r, std::vector<N> c) : rule(r), children(std::move(c)) {}
};

class HandTree {
 public:
  explicit HandTree(const N& root) {
    add(root);
    tree_ = ParseTree(text_, entries_);
  }
  HandTree(const HandTree&) = delete;
  HandTree& operator=(const HandTree&) = delete;
  ParseNode root() const { return tree_.root(); }
  const std::string& text() const { return text_; }
  const ParseTree& tree() const { return tree_; }

 private:
  void add(const N& n) {
    const std::size_t index = entries_.size();
    entries_.push_back({});
    if (n.children.empty()) {
      if (!text_.empty()) text_ += ' ';
      entries_[index].start = static_cast<std::uint32_t>(text_.size());
      text_ += n.text;
    } else {
      for (const N& c : n.children) add(c);
      entries_[index].start = entries_[index + 1].start;
    }
    entries_[index].end = static_cast<std::uint32_t>(text_.size());
    entries_[index].size = static_cast<std::uint32_t>(entries_.size() - index);
    entries_[index].rule = n.rule;
  }

  std::string text_;
  std::vector<ParseTreeEntry> entries_;
  ParseTree tree_;
};

}  // namespace vyn::ast::testing
