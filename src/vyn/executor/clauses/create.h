// CREATE: creates the clause's pattern once per input row and binds the
// pattern's named nodes and relationships in that row. A node variable that
// the row scope already binds to a node is reused (its labels and
// properties in the pattern are then ignored); every other node pattern
// creates a node. Relationships take the first written type ("RELATED" when
// none) and run left to right unless written right to left.
//
// Changes are recorded in `changes` as they are made, so that on failure the
// caller still knows what the clause left in the store. Generic over the
// store.
#pragma once

#include <type_traits>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/execution_context.h"
#include "vyn/graph/backend.h"

namespace vyn {

template <class G>
QueryResultOr<PropertyMap> evaluate_pattern_properties(ExecutionContext<G>& ctx,
                                                       const std::optional<ast::PatternProperties>& properties,
                                                       const Scope& scope) {
  PropertyMap out;
  if (!properties) return out;
  if (properties->is_map()) {
    const auto env = ctx.env();
    for (const auto& [key, expression] : properties->map().entries) {
      auto v = evaluate_expression(env, expression, scope);
      if (!v) return std::unexpected(std::move(v.error()));
      out.insert_or_assign(key, std::move(*v).to_property_value());
    }
    return out;
  }
  const Value* p = scope.parameter(properties->parameter());
  if (p != nullptr && p->is_map()) {
    for (const auto& e : p->as_map()) out.insert_or_assign(e.key, e.value.to_property_value());
  }
  return out;
}

namespace create_detail {

template <class G>
QueryResultOr<std::uint64_t> resolve_node(ExecutionContext<G>& ctx, const ast::NodePattern& pattern, Scope& row_scope,
                                          Record& out_row, MutationLog& changes) {
  if (pattern.variable) {
    const Value* bound = row_scope.lookup(*pattern.variable);
    if (bound != nullptr && bound->is_node()) return bound->as_node().id;
  }
  auto props = evaluate_pattern_properties(ctx, pattern.properties, row_scope);
  if (!props) return std::unexpected(std::move(props.error()));
  G& graph = ctx.graph;
  // A no-op on the stores without constraints.
  if (auto ok = graph.check_unique_constraints(pattern.labels, *props); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::vector<std::string> new_labels;
  for (const auto& label : pattern.labels) {
    bool any = false;
    for ([[maybe_unused]] const auto* n : graph.nodes_by_label(label)) {
      any = true;
      break;
    }
    if (!any) new_labels.push_back(label);
  }
  std::vector<std::string> written_keys;
  for (const auto& e : *props) {
    if (!e.value.is_null()) written_keys.push_back(e.key);
  }
  auto created = graph.create_node(pattern.labels, std::move(*props));
  if (!created) return std::unexpected(std::move(created.error()));
  const std::uint64_t id = (*created)->id;
  ++changes.nodes_created;
  changes.created_nodes.insert(id);
  for (auto& l : new_labels) changes.added_label_names.insert(std::move(l));
  for (auto& k : written_keys) changes.changed_node_properties.insert(IdText{id, std::move(k)});
  if (pattern.variable) {
    Value node(make_node_value(graph, **created));
    out_row.insert(*pattern.variable, node);
    row_scope.bind(*pattern.variable, std::move(node));
  }
  return id;
}

}  // namespace create_detail

template <class G>
QueryResultOr<Records> execute_create_clause(ExecutionContext<G>& ctx, const ast::Pattern& pattern, const Scope& scope,
                                             Records rows, MutationLog& changes) {
  G& graph = ctx.graph;
  for (Record& row : rows) {
    Scope row_scope = scope.for_row(row);
    for (const ast::PatternPart& part : pattern.parts) {
      const auto* chain = std::get_if<ast::PatternChain>(&part.element.node);
      if (chain == nullptr) continue;
      auto previous = create_detail::resolve_node(ctx, chain->start, row_scope, row, changes);
      if (!previous) return std::unexpected(std::move(previous.error()));
      for (const ast::PatternStep& step : chain->chain) {
        const ast::RelationshipPattern& rel = step.relationship;
        auto props = evaluate_pattern_properties(ctx, rel.properties, row_scope);
        if (!props) return std::unexpected(std::move(props.error()));
        auto next = create_detail::resolve_node(ctx, step.node, row_scope, row, changes);
        if (!next) return std::unexpected(std::move(next.error()));
        const bool incoming = rel.direction == ast::RelationshipDirection::Incoming;
        const std::uint64_t start = incoming ? *next : *previous;
        const std::uint64_t end = incoming ? *previous : *next;
        const std::string type = rel.types.empty() ? std::string("RELATED") : rel.types.front();
        std::vector<std::string> written_keys;
        for (const auto& e : *props) {
          if (!e.value.is_null()) written_keys.push_back(e.key);
        }
        auto created = graph.create_relationship(start, end, type, std::move(*props));
        if (!created) return std::unexpected(std::move(created.error()));
        const std::uint64_t id = (*created)->id;
        ++changes.relationships_created;
        changes.created_relationships.insert(id);
        for (auto& k : written_keys) changes.changed_relationship_properties.insert(IdText{id, std::move(k)});
        if (rel.variable) {
          RelationshipValue value = make_relationship_value(graph.symbols(), **created, start, end);
          row.insert(*rel.variable, Value(std::move(value)));
        }
        previous = next;
      }
    }
  }
  changes.derive_counters();
  return rows;
}

}  // namespace vyn
