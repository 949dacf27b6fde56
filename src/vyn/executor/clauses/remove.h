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
//      then labels; each distinct (id, key) and (id, label) once, Ctrl-C
//      asked before each;
//   3. refresh: every node and relationship bound in every row is read back
//      from the store (values nested in lists, maps and paths are not; none
//      when `rows_unread`: nothing reads the rows).
//
// `changes` receives each removal that actually took something away as it
// is made, so on failure it holds exactly what stays removed; its derived
// counters are set on success.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
#include "vyn/graph/stores.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_remove_clause(G& graph, const FunctionRegistry& functions,
                                             std::span<const ast::RemoveItem> items, const Scope& scope,
                                             Records rows, MutationLog& changes, bool rows_unread = false) {
  const EvalEnv<G> env{graph, functions};
  // The keys and labels the items name, each once; a pair below holds a
  // name's position here in place of a store symbol.
  std::vector<std::string_view> names;
  auto number_of = [&](const std::string& name) {
    auto at = std::ranges::find(names, std::string_view(name));
    if (at == names.end()) at = names.insert(at, name);
    return static_cast<SymbolId>(at - names.begin());
  };
  std::vector<SymbolId> item_names;  // by item: its key, or its labels in order
  std::vector<RowName> label_targets;  // by label item: its variable
  // By property item: its target, read from the row by slot where it
  // compiles (rule CompiledExpressions).
  std::vector<LayoutCompiled<G>> property_targets;
  for (const ast::RemoveItem& item : items) {
    if (const auto* p = std::get_if<ast::RemoveProperty>(&item.node)) {
      item_names.push_back(number_of(p->key));
      property_targets.emplace_back(&p->target);
    } else {
      label_targets.emplace_back(std::get<ast::RemoveLabels>(item.node).variable);
      for (const std::string& label : std::get<ast::RemoveLabels>(item.node).labels) {
        item_names.push_back(number_of(label));
      }
    }
  }
  // The pairs in collection order, by kind. A pair met again is kept: by
  // its turn the first one took the key or label away, so it removes
  // nothing and is not logged. (A set of the pairs seen, grown while
  // collecting millions of them, stopped for seconds at a time to rehash,
  // deaf to Ctrl-C.)
  enum Kind : std::uint8_t { NodeKey, RelationshipKey, Label };
  std::array<std::vector<IdSymbol>, 3> pairs;
  auto add = [&](Kind kind, std::uint64_t id, SymbolId name) { pairs[kind].push_back({id, name}); };

  // Collect.
  RowScope row_scopes(scope);
  for (const Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    RowScopeOnce row_scope(row_scopes, row);
    const SymbolId* name = item_names.data();
    RowName* label_target = label_targets.data();
    LayoutCompiled<G>* property_target = property_targets.data();
    for (const ast::RemoveItem& item : items) {
      if (std::holds_alternative<ast::RemoveProperty>(item.node)) {
        const SymbolId key = *name++;
        auto target = (property_target++)->evaluate(env, row, scope, row_scope);
        if (!target) return std::unexpected(std::move(target.error()));
        if (target->is_node()) {
          add(NodeKey, target->as_node().id, key);
        } else if (target->is_relationship()) {
          add(RelationshipKey, target->as_relationship().id, key);
        }
      } else {
        const auto& l = std::get<ast::RemoveLabels>(item.node);
        const SymbolId* first = name;
        name += l.labels.size();
        const Value* bound = (label_target++)->in(row, scope);
        if (bound == nullptr || !bound->is_node()) continue;
        for (const SymbolId* at = first; at != name; ++at) add(Label, bound->as_node().id, *at);
      }
    }
  }

  // Change the store: node keys, relationship keys, then labels, pair by
  // pair, asking for Ctrl-C before each. What was removed had a symbol,
  // which the log records; the names are looked up once (removing enters
  // none).
  std::vector<std::optional<SymbolId>> symbols;
  for (std::string_view n : names) symbols.push_back(graph.symbols().find(n));
  std::vector<char> named(names.size(), 0);  // by name: in removed_label_names yet
  const std::array<IdSymbolSet*, 3> logs{&changes.changed_node_properties, &changes.changed_relationship_properties,
                                         &changes.removed_labels};
  for (const Kind kind : {NodeKey, RelationshipKey, Label}) {
    // Room up front: the log does not rehash between two looks for Ctrl-C.
    logs[kind]->reserve(logs[kind]->size() + pairs[kind].size());
    for (const IdSymbol pair : pairs[kind]) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      const std::string_view name = names[pair.symbol];
      auto removed = kind == Label ? graph.remove_label(pair.id, name)
                                   : (kind == NodeKey ? graph.remove_node_property(pair.id, name)
                                                      : graph.remove_relationship_property(pair.id, name))
                                         .transform([](const auto& old) { return old.has_value(); });
      if (!removed) return std::unexpected(std::move(removed.error()));
      if (!*removed) continue;
      logs[kind]->insert({pair.id, *symbols[pair.symbol]});
      if (kind == Label && !std::exchange(named[pair.symbol], 1)) changes.removed_label_names.emplace(name);
    }
  }
  // Pairs met more than once reserved more room than the log took.
  for (IdSymbolSet* log : logs) log->shrink_to_fit();

  if (!rows_unread) {
    if (auto r = refresh_rows(graph, rows); !r) return std::unexpected(std::move(r.error()));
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
