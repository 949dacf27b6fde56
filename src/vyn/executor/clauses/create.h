// execute_create_clause: CREATE, once per input row, binding the pattern's
// named nodes and relationships in that row.
//
// Who: the clause loop (with the current rows), the FOREACH executor (one
// empty row, the loop scope) and MERGE when nothing matched (the input row,
// the MERGE pattern). Written once against GraphBackend.
//
// Per row, per pattern part (only plain chains; shortestPath parts are
// passed over, and so are path names unless `bind_paths`), left to right:
// - a node pattern whose variable the row scope binds to a node reuses that
//   node (its labels and properties in the pattern are then ignored); any
//   other node pattern creates a node (after the unique-constraint check,
//   which only PropertyGraph enforces) and binds it in the row and in the
//   row scope, so later parts reuse it;
// - a relationship's properties are evaluated before its right-hand node is
//   made; it takes the first written type ("RELATED" when none), runs right
//   to left only for <-[]-, creates exactly one relationship whatever its
//   length range, and is bound in the row (not in the row scope).
// Property maps come from a map literal (null values kept) or a map
// parameter (missing or not a map: no properties).
//
// Changes are recorded in `changes` as they are made: created ids, label
// names no node carried before, and (id, key) for non-null properties. On
// failure the record therefore holds exactly what stays in the store; on
// success the derived counters are set too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/stores.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

// `bind_paths`: a part's path name is bound to the path of what the part
// stands for (MERGE's created rows); otherwise path names are passed over.
// `first_node`: where given, set to the id of the first part's start node
// (made or bound) of the last row.
template <GraphBackend G>
QueryResultOr<Records> execute_create_clause(G& graph, const FunctionRegistry& functions, const ast::Pattern& pattern,
                                             const Scope& scope, Records rows, MutationLog& changes,
                                             bool bind_paths = false, std::uint64_t* first_node = nullptr);

// ---- implementation -----------------------------------------------------------

namespace create_detail {

// The properties of a pattern's property map over the rows of one clause:
// a map literal's entries read from the row by slot where they compile
// (rule CompiledExpressions), else evaluated in the row's scope.
template <MatchableGraph G>
class MapValues {
 public:
  explicit MapValues(const std::optional<ast::PatternProperties>& properties)
      : properties_(properties ? &*properties : nullptr) {
    if (properties_ == nullptr || !properties_->is_map()) return;
    for (const auto& entry : properties_->map().entries) values_.emplace_back(&entry.second);
  }

  // each(key, value) for the entries of a map literal in order: their
  // values for `row` over `outer` (nullptr: evaluated in bound(), the row's
  // scope); the first failure, of an entry or of `each`, ends it.
  template <class Bound, class Each>
  QueryResultOr<void> each(const EvalEnv<G>& env, const Record* row, const Scope& outer, Bound&& bound,
                           Each&& each) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const auto& [key, expression] = properties_->map().entries[i];
      auto v = row != nullptr ? values_[i].evaluate(env, *row, outer, bound)
                              : evaluate_expression(env, expression, bound());
      if (!v) return std::unexpected(std::move(v.error()));
      if (auto ok = each(key, std::move(*v)); !ok) return ok;
    }
    return {};
  }

  // The stored properties: a map literal's entries (see each(); null
  // values kept), a map parameter's entries; no map, or a parameter that
  // is missing or not a map, gives none.
  template <class Bound>
  QueryResultOr<PropertyMap> properties(const EvalEnv<G>& env, const Record* row, const Scope& outer,
                                        Bound&& bound) {
    PropertyMap out;
    if (properties_ != nullptr && !properties_->is_map()) {
      const Value* p = bound().parameter(properties_->parameter());
      if (p != nullptr && p->is_map()) {
        for (const auto& e : p->as_map()) out.insert_or_assign(e.key, e.value.to_property_value());
      }
      return out;
    }
    auto done = each(env, row, outer, bound, [&](const std::string& key, Value v) -> QueryResultOr<void> {
      out.insert_or_assign(key, std::move(v).to_property_value());
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return out;
  }

 private:
  const ast::PatternProperties* properties_;
  std::vector<LayoutCompiled<G>> values_;  // by entry of a map literal
};

// Records a created node or relationship: one more `count`, its id in
// `ids`, and (id, key) in `keys` for each of its non-null properties.
template <class Record>
void record_created(const Record& created, std::uint64_t& count, IdSet& ids, IdSymbolSet& keys) {
  ++count;
  ids.insert(created.id);
  for (const auto& e : created.properties) {
    if (!e.value.is_null()) keys.insert({created.id, e.key});
  }
}

// The id of the node the pattern stands for in this row: a bound node
// (`name`: its variable in `out_row` over `scope`, the loop scope), or a
// new one with the properties `properties()` gives; appended to `path`
// where there is one.
template <GraphBackend G, class Properties>
QueryResultOr<std::uint64_t> resolve_node(G& graph, const ast::NodePattern& pattern, RowName* name,
                                          const Scope& scope, Scope& row_scope, Record& out_row,
                                          MutationLog& changes, PathValue* path, Properties&& properties) {
  if (name != nullptr) {
    const Value* bound = name->in(out_row, scope);
    if (bound != nullptr && bound->is_node()) {
      if (path != nullptr) path->nodes.push_back(bound->as_node());
      return bound->as_node().id;
    }
  }
  auto props = properties();
  if (!props) return std::unexpected(std::move(props.error()));
  if (auto ok = graph.check_unique_constraints(pattern.labels, *props); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  std::vector<std::string> new_labels;
  for (const std::string& label : pattern.labels) {
    if (!graph.has_nodes_with_label(label)) new_labels.push_back(label);
  }
  auto created = graph.create_node(pattern.labels, std::move(*props));
  if (!created) return std::unexpected(std::move(created.error()));
  const std::uint64_t id = (*created)->id;
  record_created(**created, changes.nodes_created, changes.created_nodes, changes.changed_node_properties);
  for (std::string& l : new_labels) changes.added_label_names.insert(std::move(l));
  if (pattern.variable || path != nullptr) {
    Value node(make_node_value(graph, **created));
    if (path != nullptr) path->nodes.push_back(node.as_node());
    if (pattern.variable) {
      out_row.insert(*pattern.variable, node);
      // The property maps of later parts are evaluated by name.
      row_scope.bind(*pattern.variable, std::move(node));
    }
  }
  return id;
}

}  // namespace create_detail

template <GraphBackend G>
QueryResultOr<Records> execute_create_clause(G& graph, const FunctionRegistry& functions, const ast::Pattern& pattern,
                                             const Scope& scope, Records rows, MutationLog& changes,
                                             bool bind_paths, std::uint64_t* first_node) {
  const EvalEnv<G> env{graph, functions};
  // In the order the parts reach them: the variable of each node pattern,
  // the property map of each node and relationship pattern.
  std::vector<std::optional<RowName>> names;
  std::vector<create_detail::MapValues<G>> maps;
  RowScope row_scopes(scope);
  for (Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    Scope& row_scope = row_scopes.bind(row);
    auto row_scope_of = [&]() -> const Scope& { return row_scope; };
    std::size_t at = 0, map_at = 0;
    // The row binds what its scope binds until a relationship or a path is
    // bound in the row alone: the maps after that are read in the scope.
    bool row_is_scope = true;
    // The next map's properties, when called.
    auto properties = [&](const std::optional<ast::PatternProperties>& p) {
      if (map_at == maps.size()) maps.emplace_back(p);
      return [&, map = map_at++] {
        return maps[map].properties(env, row_is_scope ? &row : nullptr, scope, row_scope_of);
      };
    };
    auto resolve = [&](const ast::NodePattern& node, PathValue* built) {
      if (at == names.size()) names.emplace_back(node.variable);
      std::optional<RowName>& n = names[at++];
      return create_detail::resolve_node(graph, node, n ? &*n : nullptr, scope, row_scope, row, changes, built,
                                         properties(node.properties));
    };
    for (const ast::PatternPart& part : pattern.parts) {
      const auto* chain = std::get_if<ast::PatternChain>(&part.element.node);
      if (chain == nullptr) continue;
      PathValue path;
      PathValue* const built = bind_paths && part.variable ? &path : nullptr;
      auto previous = resolve(chain->start, built);
      if (!previous) return std::unexpected(std::move(previous.error()));
      if (first_node != nullptr && &part == &pattern.parts.front()) *first_node = *previous;
      for (const ast::PatternStep& step : chain->chain) {
        const ast::RelationshipPattern& rel = step.relationship;
        auto props = properties(rel.properties)();
        if (!props) return std::unexpected(std::move(props.error()));
        auto next = resolve(step.node, built);
        if (!next) return std::unexpected(std::move(next.error()));
        const bool incoming = rel.direction == ast::RelationshipDirection::Incoming;
        const std::uint64_t start = incoming ? *next : *previous;
        const std::uint64_t end = incoming ? *previous : *next;
        const std::string_view type = rel.types.empty() ? std::string_view("RELATED") : std::string_view(rel.types.front());
        auto created = graph.create_relationship(start, end, type, std::move(*props));
        if (!created) return std::unexpected(std::move(created.error()));
        create_detail::record_created(**created, changes.relationships_created, changes.created_relationships,
                                      changes.changed_relationship_properties);
        if (rel.variable || built != nullptr) {
          RelationshipValue value = make_relationship_value(graph.symbols(), **created, start, end);
          if (built != nullptr) built->relationships.push_back(value);
          if (rel.variable) {
            row.insert(*rel.variable, Value(std::move(value)));
            row_is_scope = false;
          }
        }
        previous = next;
      }
      if (built != nullptr) {
        row.insert(*part.variable, Value(std::move(path)));
        row_is_scope = false;
      }
    }
  }
  changes.derive_counters();
  return rows;
}

// Compiled once per store (graph/stores.h).
#define VYN_CREATE_INSTANCES(KW, G)                                                                                    \
  KW template QueryResultOr<Records> execute_create_clause<G>(G&, const FunctionRegistry&, const ast::Pattern&,        \
                                                              const Scope&, Records, MutationLog&, bool,            \
                                                              std::uint64_t*);
VYN_FOR_EACH_STORE(VYN_CREATE_INSTANCES, extern)

}  // namespace vyn
