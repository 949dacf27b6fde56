// ParseTree: the tree of matched grammar rules that QueryParser::parse makes
// from a query text, walked by the syntax-tree builder.
//
// Usage:
//   auto tree = QueryParser::parse(text);          // start rule: script
//   if (!tree) return std::unexpected(tree.error());
//   ParseNode script = tree->root();
//   for (ParseNode child : script.children()) {      // text order
//     if (child.rule() == Rule::statement) { ... child.text() ... }
//   }
//
// Nodes live in one flat array in preorder; a ParseNode is a small handle
// (copy it freely). Node texts are views into the query text: the caller keeps
// that text alive as long as the tree or any node is used. Handles stay valid
// while the tree lives, also after the tree is moved. Destroying a tree of any
// depth is one array release. Read-only; safe to read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/parser/rule.h"

namespace vyn {

// One stored node: its span [start, end) in bytes of the query text, and the
// number of nodes of its subtree (itself included), which lie right after it.
struct ParseTreeEntry {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t size = 1;
  Rule rule = Rule::EOI;
};

class ParseChildren;

// A matched rule: its Rule, its span, its text and its children in text order.
class ParseNode {
 public:
  ParseNode() = default;
  ParseNode(const ParseTreeEntry* entries, std::uint32_t index, std::string_view query)
      : entries_(entries), index_(index), query_(query) {}

  Rule rule() const { return entry().rule; }
  // Byte offsets into the query text; start() <= end().
  std::uint32_t start() const { return entry().start; }
  std::uint32_t end() const { return entry().end; }
  // Never throws: a span outside the text (only possible in hand-made trees)
  // gives what lies inside it.
  std::string_view text() const {
    const ParseTreeEntry& e = entry();
    if (e.start >= query_.size() || e.end <= e.start) return {};
    return query_.substr(e.start, e.end - e.start);
  }

  ParseChildren children() const;
  bool has_children() const { return entry().size > 1; }
  std::size_t child_count() const;
  // The first direct child made by `rule`, if any.
  std::optional<ParseNode> first_child(Rule rule) const;

  // Position in the tree's preorder array (the root is 0).
  std::uint32_t index() const { return index_; }
  // Number of nodes in this subtree, this node included.
  std::uint32_t subtree_size() const { return entry().size; }
  // The i-th node of this subtree in preorder (0 is this node).
  // REQUIRES: i < subtree_size().
  ParseNode preorder(std::uint32_t i) const { return ParseNode(entries_, index_ + i, query_); }

  friend bool operator==(const ParseNode& a, const ParseNode& b) {
    return a.entries_ == b.entries_ && a.index_ == b.index_;
  }

 private:
  const ParseTreeEntry& entry() const { return entries_[index_]; }
  const ParseTreeEntry* entries_ = nullptr;
  std::uint32_t index_ = 0;
  std::string_view query_;
};

// The direct children of a node (or the top-level nodes of a tree), a forward
// range of ParseNode in text order.
class ParseChildren {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ParseNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ParseNode;

    iterator() = default;
    iterator(const ParseTreeEntry* entries, std::uint32_t index, std::string_view query)
        : entries_(entries), index_(index), query_(query) {}
    ParseNode operator*() const { return ParseNode(entries_, index_, query_); }
    iterator& operator++() {
      index_ += entries_[index_].size;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    const ParseTreeEntry* entries_ = nullptr;
    std::uint32_t index_ = 0;
    std::string_view query_;
  };

  ParseChildren() = default;
  ParseChildren(const ParseTreeEntry* entries, std::uint32_t first, std::uint32_t last, std::string_view query)
      : entries_(entries), first_(first), last_(last), query_(query) {}
  iterator begin() const { return iterator(entries_, first_, query_); }
  iterator end() const { return iterator(entries_, last_, query_); }
  bool empty() const { return first_ == last_; }
  std::size_t size() const;
  // REQUIRES: !empty().
  ParseNode front() const { return *begin(); }
  // The children as a list, for callers that index them.
  std::vector<ParseNode> to_vector() const;

 private:
  const ParseTreeEntry* entries_ = nullptr;
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;
  std::string_view query_;
};

// The result of a successful parse: the nodes of the start rule over a query
// text (exactly one for `script`; none when the start rule is silent).
class ParseTree {
 public:
  ParseTree() = default;
  ParseTree(std::string_view query, std::vector<ParseTreeEntry> entries)
      : query_(query), entries_(std::move(entries)) {}

  std::string_view query() const { return query_; }
  // The top-level nodes in text order.
  ParseChildren top_level() const {
    return ParseChildren(entries_.data(), 0, static_cast<std::uint32_t>(entries_.size()), query_);
  }
  bool empty() const { return entries_.empty(); }
  // The first top-level node. REQUIRES: !empty().
  ParseNode root() const { return ParseNode(entries_.data(), 0, query_); }
  std::size_t node_count() const { return entries_.size(); }
  const std::vector<ParseTreeEntry>& entries() const { return entries_; }

 private:
  std::string_view query_;
  std::vector<ParseTreeEntry> entries_;
};

inline ParseChildren ParseNode::children() const {
  return ParseChildren(entries_, index_ + 1, index_ + entry().size, query_);
}

// A compact s-expression of a subtree, for tests and debugging: a node with
// children prints as "(rule child child ...)", a node without children as
// (rule "text") with the text's '"' and '\' escaped. Iterative: any depth.
std::string to_sexpr(const ParseNode& node);
// All top-level nodes, separated by one space.
std::string to_sexpr(const ParseTree& tree);

}  // namespace vyn
