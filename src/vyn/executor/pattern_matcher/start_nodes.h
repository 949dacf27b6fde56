// Start nodes and the node filter of the pattern matcher.
//
// NodeTest: one NodePattern prepared for a store (its labels turned into
// symbols once), tested against stored records before any value is built,
// or against a bound NodeValue.
//
// match_start_node: the first partial matches of a chain: for a variable the
// scope binds to a node, that node alone (when it passes), as a record
// holding only the variable; for any other binding of the variable, nothing;
// otherwise every passing node of the store (through the label index when
// the pattern has labels), each as a record binding the variable (if any),
// "__last_node__" and "__path_start_node__" to the node.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "vyn/executor/pattern_matcher/match_env.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <MatchEnv E>
class NodeTest {
 public:
  NodeTest(const E& env, const ast::NodePattern& pattern) : env_(&env), pattern_(&pattern) {
    const auto& names = env.graph().symbols();
    for (const std::string& label : pattern.labels) {
      auto id = names.find(label);
      if (!id) {
        impossible_ = true;  // a label no node ever carried
        return;
      }
      labels_.push_back(*id);
    }
  }

  const ast::NodePattern& pattern() const { return *pattern_; }
  // True when no stored node can pass (a label the store never saw).
  bool impossible() const { return impossible_; }

  // Labels first (cheap), then the property map.
  QueryResultOr<bool> matches(const NodeRecord& node, const Scope& scope) const {
    if (impossible_) return false;
    for (SymbolId label : labels_) {
      if (!node.labels.contains(label)) return false;
    }
    const auto& g = env_->graph();
    return properties_match(*env_, pattern_->properties, scope,
                            [&](std::string_view key) { return stored_property(g, node.properties, key); });
  }

  // The same test on a node value (a bound copy; the store is not asked).
  QueryResultOr<bool> matches(const NodeValue& node, const Scope& scope) const {
    for (const std::string& label : pattern_->labels) {
      if (std::find(node.labels.begin(), node.labels.end(), label) == node.labels.end()) return false;
    }
    return properties_match(*env_, pattern_->properties, scope, [&](std::string_view key) {
      const Value* v = node.properties.find(key);
      return v == nullptr ? Value() : *v;
    });
  }

 private:
  const E* env_;
  const ast::NodePattern* pattern_;
  std::vector<SymbolId> labels_;
  bool impossible_ = false;
};

namespace match_detail {

inline Record start_record(const std::optional<std::string>& variable, Value node) {
  Record r;
  r.columns.reserve(3);
  if (variable) r.insert(*variable, node);
  r.insert_str(kLastNode, node);
  r.insert_str(kPathStartNode, std::move(node));
  return r;
}

}  // namespace match_detail

template <MatchEnv E>
QueryResultOr<Records> match_start_node(const E& env, const ast::NodePattern& pattern, const Scope& scope) {
  NodeTest<E> test(env, pattern);
  Records out;
  if (pattern.variable) {
    if (const Value* bound = scope.lookup(*pattern.variable)) {
      if (!bound->is_node()) return out;
      auto ok = test.matches(bound->as_node(), scope);
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (*ok) {
        Record r;
        r.insert(*pattern.variable, *bound);
        out.push_back(std::move(r));
      }
      return out;
    }
  }
  const auto& g = env.graph();
  auto consider = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    auto ok = test.matches(node, scope);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (*ok) out.push_back(match_detail::start_record(pattern.variable, Value(make_node_value(g, node))));
    return {};
  };
  if (!pattern.labels.empty()) {
    if (test.impossible()) return out;
    // A passing node carries every label, so the nodes of the label with the
    // fewest nodes are all the candidates there are.
    auto candidates = g.nodes_by_label(pattern.labels.front());
    for (std::size_t i = 1; i < pattern.labels.size() && !candidates.empty(); ++i) {
      auto other = g.nodes_by_label(pattern.labels[i]);
      if (std::ranges::size(other) < std::ranges::size(candidates)) candidates = std::move(other);
    }
    for (const NodeRecord* node : candidates) {
      if (node == nullptr) continue;
      if (auto r = consider(*node); !r) return std::unexpected(std::move(r.error()));
    }
    return out;
  }
  for (const NodeRecord& node : g.all_nodes()) {
    if (auto r = consider(node); !r) return std::unexpected(std::move(r.error()));
  }
  return out;
}

}  // namespace vyn
