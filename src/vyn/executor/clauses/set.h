// execute_set_clause: the SET clause (SET n.p = v, SET n = map, SET n += map,
// SET n:Label) over the rows that reach it.
//
// Who: the clause loop, the FOREACH executor and MERGE (ON CREATE / ON
// MATCH). Written once against GraphBackend, instantiated per store.
//
// Three phases:
//   1. collect: every row, every item, evaluated against the row as it came
//      in (so SET n.a = 1, n.b = n.a reads the old n.a); nothing changes;
//   2. apply: the pending changes in collection order, each through the
//      store's own operation (set_node_property, replace_node_properties,
//      add_label, ...), which keeps indexes current and refuses a value that
//      breaks a unique constraint (ConstraintViolation); the first failure
//      ends the call and the changes before it stay;
//   3. refresh: every node and relationship bound in every row is read back
//      from the store (not when `rows_unread`: nothing reads the rows).
// Items that find no node or relationship (Null, unbound, other kinds) do
// nothing. A single property refuses maps, nodes, relationships and paths
// ("Cannot store map as property value", "Cannot store NODE as property
// value", also inside lists).
//
// `changes` receives what was applied, also when the call fails later; its
// derived counters are set on success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/refresh.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_set_clause(G& graph, const FunctionRegistry& functions,
                                          std::span<const ast::SetItem> items, const Scope& scope, Records rows,
                                          MutationLog& changes, bool rows_unread = false);

// Nothing when `value` may be stored as a single property; else Type
// "Cannot store map as property value" / "Cannot store {} as property value".
QueryResultOr<void> validate_property_value(const Value& value);

// ---- implementation -----------------------------------------------------------

namespace set_detail {

struct PendingSetChange {
  enum class Kind : std::uint8_t {
    NodeProperty, RelationshipProperty, ReplaceNodeProperties, MergeNodeProperties,
    ReplaceRelationshipProperties, MergeRelationshipProperties, AddNodeLabel,
  };
  Kind kind;
  std::uint64_t id = 0;
  std::string key;       // property key or label
  PropertyValue value;   // single property
  PropertyMap properties;  // replace / merge
};

// The entries of a map, node or relationship value as stored values; false
// for any other value.
bool source_properties(const Value& v, PropertyMap& out);

template <GraphReads G>
void record_keys(const G& graph, const RecordProperties& props, std::uint64_t id, IdTextSet& out) {
  for (const auto& entry : props) out.insert(IdText{id, std::string(graph.symbols().name(entry.key))});
}

template <GraphBackend G>
QueryResultOr<void> apply_change(G& graph, PendingSetChange& c, MutationLog& log) {
  using K = PendingSetChange::Kind;
  switch (c.kind) {
    case K::NodeProperty: {
      auto r = graph.set_node_property(c.id, c.key, std::move(c.value));
      if (!r) return r;
      log.changed_node_properties.insert(IdText{c.id, std::move(c.key)});
      return {};
    }
    case K::RelationshipProperty: {
      auto r = graph.set_relationship_property(c.id, c.key, std::move(c.value));
      if (!r) return r;
      log.changed_relationship_properties.insert(IdText{c.id, std::move(c.key)});
      return {};
    }
    case K::ReplaceNodeProperties: {
      const NodeRecord* n = graph.get_node(c.id);
      if (n == nullptr) return {};
      IdTextSet keys;
      record_keys(graph, n->properties, c.id, keys);
      for (const auto& [k, v] : c.properties) keys.insert(IdText{c.id, k});
      auto r = graph.replace_node_properties(c.id, std::move(c.properties));
      if (!r) return r;
      log.changed_node_properties.merge(keys);
      return {};
    }
    case K::ReplaceRelationshipProperties: {
      const RelationshipRecord* rel = graph.get_relationship(c.id);
      if (rel == nullptr) return {};
      IdTextSet keys;
      record_keys(graph, rel->properties, c.id, keys);
      for (const auto& [k, v] : c.properties) keys.insert(IdText{c.id, k});
      auto r = graph.replace_relationship_properties(c.id, std::move(c.properties));
      if (!r) return r;
      log.changed_relationship_properties.merge(keys);
      return {};
    }
    case K::MergeNodeProperties:
      for (auto& [k, v] : c.properties) {
        auto r = graph.set_node_property(c.id, k, std::move(v));
        if (!r) return r;
        log.changed_node_properties.insert(IdText{c.id, k});
      }
      return {};
    case K::MergeRelationshipProperties:
      for (auto& [k, v] : c.properties) {
        auto r = graph.set_relationship_property(c.id, k, std::move(v));
        if (!r) return r;
        log.changed_relationship_properties.insert(IdText{c.id, k});
      }
      return {};
    case K::AddNodeLabel: {
      auto r = graph.add_label(c.id, c.key);
      if (!r) return r;
      log.added_label_names.insert(c.key);
      log.added_labels.insert(IdText{c.id, std::move(c.key)});
      return {};
    }
  }
  return {};
}

}  // namespace set_detail

template <GraphBackend G>
QueryResultOr<Records> execute_set_clause(G& graph, const FunctionRegistry& functions,
                                          std::span<const ast::SetItem> items, const Scope& scope, Records rows,
                                          MutationLog& changes, bool rows_unread) {
  using set_detail::PendingSetChange;
  using K = PendingSetChange::Kind;
  const EvalEnv<G> env{graph, functions};
  std::vector<PendingSetChange> pending;

  // Collect. A property item's target and value are read from the row by
  // slot where they compile (rule CompiledExpressions); the row's scope is
  // bound only for what does not.
  std::vector<LayoutCompiled<G>> compiled;
  for (const ast::SetItem& item : items) {
    const auto* s = std::get_if<ast::SetProperty>(&item.node);
    compiled.emplace_back(s != nullptr ? &s->target : nullptr);
    compiled.emplace_back(s != nullptr ? &s->value : nullptr);
  }
  RowScope row_scopes(scope);
  for (const Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const Scope* bound = nullptr;
    auto row_scope_of = [&]() -> const Scope& {
      if (bound == nullptr) bound = &row_scopes.bind(row);
      return *bound;
    };
    auto evaluate = [&](std::size_t at, const ast::Expression& e) -> QueryResultOr<Value> {
      if (const CompiledExpression<G>* c = compiled[at].get(env, row.layout(), scope)) {
        if (auto v = c->evaluate(row.slots())) return std::move(*v);
      }
      return evaluate_expression(env, e, row_scope_of());
    };
    for (std::size_t at = 0; at < items.size(); ++at) {
      const ast::SetItem& item = items[at];
      switch (item.kind()) {
        case ast::SetItem::Kind::Property: {
          const auto& s = std::get<ast::SetProperty>(item.node);
          auto target = evaluate(2 * at, s.target);
          if (!target) return std::unexpected(std::move(target.error()));
          auto value = evaluate(2 * at + 1, s.value);
          if (!value) return std::unexpected(std::move(value.error()));
          if (auto ok = validate_property_value(*value); !ok) return std::unexpected(std::move(ok.error()));
          if (target->is_node()) {
            pending.push_back({K::NodeProperty, target->as_node().id, s.key, std::move(*value).to_property_value(), {}});
          } else if (target->is_relationship()) {
            pending.push_back(
                {K::RelationshipProperty, target->as_relationship().id, s.key, std::move(*value).to_property_value(), {}});
          }
          break;
        }
        case ast::SetItem::Kind::AllProperties:
        case ast::SetItem::Kind::MergeProperties: {
          const bool replace = item.kind() == ast::SetItem::Kind::AllProperties;
          const std::string& variable = replace ? std::get<ast::SetAllProperties>(item.node).variable
                                                : std::get<ast::SetMergeProperties>(item.node).variable;
          const ast::Expression& source = replace ? std::get<ast::SetAllProperties>(item.node).value
                                                  : std::get<ast::SetMergeProperties>(item.node).value;
          const Scope& row_scope = row_scope_of();
          auto value = evaluate_expression(env, source, row_scope);
          if (!value) return std::unexpected(std::move(value.error()));
          PropertyMap properties;
          if (!set_detail::source_properties(*value, properties)) break;
          const Value* target = row_scope.lookup(variable);
          if (target == nullptr) break;
          if (target->is_node()) {
            pending.push_back({replace ? K::ReplaceNodeProperties : K::MergeNodeProperties, target->as_node().id, {},
                               {}, std::move(properties)});
          } else if (target->is_relationship()) {
            pending.push_back({replace ? K::ReplaceRelationshipProperties : K::MergeRelationshipProperties,
                               target->as_relationship().id, {}, {}, std::move(properties)});
          }
          break;
        }
        case ast::SetItem::Kind::Labels: {
          const auto& s = std::get<ast::SetLabels>(item.node);
          const Value* target = row_scope_of().lookup(s.variable);
          if (target == nullptr || !target->is_node()) break;
          for (const std::string& label : s.labels) pending.push_back({K::AddNodeLabel, target->as_node().id, label, {}, {}});
          break;
        }
      }
    }
  }

  // Apply.
  for (PendingSetChange& change : pending) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    auto r = set_detail::apply_change(graph, change, changes);
    if (!r) return std::unexpected(std::move(r.error()));
  }

  // Refresh.
  if (!rows_unread) {
    for (Record& row : rows) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      refresh_bound_entities(graph, row);
    }
  }
  changes.derive_counters();
  return rows;
}

}  // namespace vyn
