// execute_remove_clause: REMOVE n.key and REMOVE n:Label over the rows that
// reach the clause.
//
// Who: the clause loop and the FOREACH executor. Written once against
// GraphBackend.
//
// Three phases:
//   1. collect: every item of every row is evaluated (a property target is
//      an expression; a label item looks its variable up by name); targets
//      that are not nodes or relationships are passed over; nothing changes
//      before all of this succeeded;
//   2. change the store: node properties, then relationship properties,
//      then labels; each distinct (id, key) and (id, label) once;
//   3. refresh: every node and relationship bound in every row is read back
//      from the store (values nested in lists, maps and paths are not; none
//      when `rows_unread`: nothing reads the rows).
//
// `changes` receives each removal that actually took something away as it
// is made, so on failure it holds exactly what stays removed; its derived
// counters are set on success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/refresh.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/stores.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_remove_clause(G& graph, const FunctionRegistry& functions,
                                             std::span<const ast::RemoveItem> items, const Scope& scope,
                                             Records rows, MutationLog& changes, bool rows_unread = false);

// ---- implementation -----------------------------------------------------------

template <GraphBackend G>
QueryResultOr<Records> execute_remove_clause(G& graph, const FunctionRegistry& functions,
                                             std::span<const ast::RemoveItem> items, const Scope& scope,
                                             Records rows, MutationLog& changes, bool rows_unread) {
  const EvalEnv<G> env{graph, functions};
  // Distinct pairs in collection order.
  IdTextSet seen_node_keys, seen_relationship_keys, seen_labels;
  std::vector<IdText> node_keys, relationship_keys, labels;
  auto add = [](IdTextSet& seen, std::vector<IdText>& order, std::uint64_t id, const std::string& text) {
    IdText pair{id, text};
    if (seen.insert(pair).second) order.push_back(std::move(pair));
  };

  // Collect.
  RowScope row_scopes(scope);
  for (const Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const Scope& row_scope = row_scopes.bind(row);
    for (const ast::RemoveItem& item : items) {
      if (const auto* p = std::get_if<ast::RemoveProperty>(&item.node)) {
        auto target = evaluate_expression(env, p->target, row_scope);
        if (!target) return std::unexpected(std::move(target.error()));
        if (target->is_node()) {
          add(seen_node_keys, node_keys, target->as_node().id, p->key);
        } else if (target->is_relationship()) {
          add(seen_relationship_keys, relationship_keys, target->as_relationship().id, p->key);
        }
      } else {
        const auto& l = std::get<ast::RemoveLabels>(item.node);
        const Value* bound = row_scope.lookup(l.variable);
        if (bound == nullptr || !bound->is_node()) continue;
        for (const std::string& label : l.labels) add(seen_labels, labels, bound->as_node().id, label);
      }
    }
  }

  // Change the store.
  for (IdText& pair : node_keys) {
    auto removed = graph.remove_node_property(pair.id, pair.text);
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (removed->has_value()) changes.changed_node_properties.insert(std::move(pair));
  }
  for (IdText& pair : relationship_keys) {
    auto removed = graph.remove_relationship_property(pair.id, pair.text);
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (removed->has_value()) changes.changed_relationship_properties.insert(std::move(pair));
  }
  for (IdText& pair : labels) {
    auto removed = graph.remove_label(pair.id, pair.text);
    if (!removed) return std::unexpected(std::move(removed.error()));
    if (*removed) {
      changes.removed_label_names.insert(pair.text);
      changes.removed_labels.insert(std::move(pair));
    }
  }

  // Refresh.
  if (!rows_unread) {
    for (Record& row : rows) refresh_bound_entities(graph, row);
  }
  changes.derive_counters();
  return rows;
}

// Compiled once per store (graph/stores.h).
#define VYN_REMOVE_INSTANCES(KW, G)                                                                                    \
  KW template QueryResultOr<Records> execute_remove_clause<G>(G&, const FunctionRegistry&,                             \
                                                              std::span<const ast::RemoveItem>, const Scope&,          \
                                                              Records, MutationLog&, bool);
VYN_FOR_EACH_STORE(VYN_REMOVE_INSTANCES, extern)

}  // namespace vyn
