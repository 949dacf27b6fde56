// execute_delete_clause: DELETE and DETACH DELETE over the rows that reach
// the clause.
//
// Who: the clause loop (with the statement's change record) and the FOREACH
// executor (with its own). Written once against GraphBackend.
//
// Three phases:
//   1. collect: every expression of every row is evaluated; Null is passed
//      over, nodes, relationships and paths give ids, anything else fails
//      ("Cannot delete INTEGER"); nothing is changed before all of this
//      succeeded;
//   2. relationships: every collected relationship is deleted, so
//      DELETE r, a, b of a matched pair needs no DETACH;
//   3. nodes: every collected node is deleted (DETACH: with whatever
//      relationships it still has; else the store refuses a connected node).
// Each distinct id is deleted once, however many rows name it.
//
// The change record is written in place, as each deletion succeeds: an
// entity created earlier in the same record is taken out of the created set
// (and count) instead of being counted as deleted; everything else goes to
// the deleted sets and counts, and the labels of a deleted node that was
// not created here go to removed_label_names. The relationships that a
// DETACH takes along are recorded the same way, once per relationship. On
// failure the record holds exactly the deletions that were made.
//
// The rows come back unchanged; a row may go on holding an entity that is
// gone. Every phase looks at the interrupt watch once per row or deletion:
// an interrupted DELETE fails like any failed statement, keeping (and
// recording) the deletions made so far.
#pragma once

#include <algorithm>
#include <cstdint>
#include <format>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_delete_clause(G& graph, const FunctionRegistry& functions,
                                             const ast::DeleteClause& clause, const Scope& scope, Records rows,
                                             MutationLog& changes);

// The ids a DELETE collected, each once, in collection order.
struct DeleteTargets {
  std::unordered_set<std::uint64_t> relationship_ids, node_ids;
  std::vector<std::uint64_t> relationship_order, node_order;

  void add_relationship(std::uint64_t id) {
    if (relationship_ids.insert(id).second) relationship_order.push_back(id);
  }
  void add_node(std::uint64_t id) {
    if (node_ids.insert(id).second) node_order.push_back(id);
  }
};

// Phases 2 and 3 over collected ids (DETACH when `detach`).
template <GraphBackend G>
QueryResultOr<void> delete_targets(G& graph, bool detach, const DeleteTargets& targets, MutationLog& changes,
                                   const EngineChoices& choices);

// ---- implementation -----------------------------------------------------------

namespace delete_detail {

// Records the deletion of a relationship that is gone from the store.
inline void record_relationship_deleted(MutationLog& changes, std::uint64_t id) {
  if (changes.created_relationships.erase(id) != 0) {
    if (changes.relationships_created > 0) --changes.relationships_created;
  } else {
    ++changes.relationships_deleted;
    changes.deleted_relationships.insert(id);
  }
}

}  // namespace delete_detail

template <GraphBackend G>
QueryResultOr<Records> execute_delete_clause(G& graph, const FunctionRegistry& functions,
                                             const ast::DeleteClause& clause, const Scope& scope, Records rows,
                                             MutationLog& changes) {
  const EvalEnv<G> env{graph, functions};
  DeleteTargets targets;
  targets.node_ids.reserve(rows.size());
  targets.node_order.reserve(rows.size());

  // Collect: the expressions read from the row by slot where they compile
  // (rule CompiledExpressions).
  std::vector<LayoutCompiled<G>> compiled;
  for (const ast::Expression& expression : clause.expressions) compiled.emplace_back(&expression);
  RowScope row_scopes(scope);
  for (const Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    RowScopeOnce row_scope(row_scopes, row);
    for (LayoutCompiled<G>& expression : compiled) {
      auto value = expression.evaluate(env, row, scope, row_scope);
      if (!value) return std::unexpected(std::move(value.error()));
      if (value->is_null()) continue;
      if (value->is_node()) {
        targets.add_node(value->as_node().id);
      } else if (value->is_relationship()) {
        targets.add_relationship(value->as_relationship().id);
      } else if (value->is_path()) {
        const PathValue& path = value->as_path();
        for (const RelationshipValue& r : path.relationships) targets.add_relationship(r.id);
        for (const NodeValue& n : path.nodes) targets.add_node(n.id);
      } else {
        return std::unexpected(QueryError::delete_error(std::format("Cannot delete {}", value->type_name())));
      }
    }
  }

  if (auto done = delete_targets(graph, clause.detach, targets, changes, functions.choices()); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return rows;
}

template <GraphBackend G>
QueryResultOr<void> delete_targets(G& graph, bool detach, const DeleteTargets& targets, MutationLog& changes,
                                   const EngineChoices& choices) {
  // The labels of a deleted node come from the record the store hands back.
  const bool labels_after = choices.delete_records;
  // Relationships first.
  for (std::uint64_t id : targets.relationship_order) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    auto deleted = graph.delete_relationship(id);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    delete_detail::record_relationship_deleted(changes, id);
  }

  // Then nodes. The labels of the deleted nodes are gathered by id and
  // named once, also when a deletion fails.
  std::vector<std::uint64_t> attached;
  std::vector<SymbolId> labels, removed_labels;
  auto name_removed_labels = [&] {
    for (SymbolId label : removed_labels) changes.removed_label_names.emplace(graph.symbols().name(label));
  };
  auto fail = [&](QueryError error) -> QueryResultOr<void> {
    name_removed_labels();
    return std::unexpected(std::move(error));
  };
  for (std::uint64_t id : targets.node_order) {
    if (!runtime::keep_going()) return fail(runtime::interrupted());
    labels.clear();
    const bool created_here = changes.created_nodes.contains(id);
    if (!created_here && !labels_after) {
      if (const NodeRecord* node = graph.get_node(id)) labels.assign(node->labels.begin(), node->labels.end());
    }
    // A DETACH takes the node's relationships along: a self-loop is listed
    // once per end, and is one relationship.
    attached.clear();
    if (detach) {
      for (const AttachedRelationship& a : graph.node_relationships(id)) attached.push_back(a.relationship->id);
      std::sort(attached.begin(), attached.end());
      attached.erase(std::unique(attached.begin(), attached.end()), attached.end());
    }
    QueryResultOr<NodeRecord> deleted = detach ? graph.detach_delete_node(id) : graph.delete_node(id);
    if (!deleted) return fail(std::move(deleted.error()));
    for (std::uint64_t rel : attached) delete_detail::record_relationship_deleted(changes, rel);
    if (!created_here && labels_after) labels.assign(deleted->labels.begin(), deleted->labels.end());
    if (created_here) {
      changes.created_nodes.erase(id);
      if (changes.nodes_created > 0) --changes.nodes_created;
    } else {
      for (SymbolId label : labels) {
        if (std::ranges::find(removed_labels, label) == removed_labels.end()) removed_labels.push_back(label);
      }
      ++changes.nodes_deleted;
      changes.deleted_nodes.insert(id);
    }
  }
  name_removed_labels();
  return {};
}

}  // namespace vyn
