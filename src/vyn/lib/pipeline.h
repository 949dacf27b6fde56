// execute_with_params: the one road from a query text to its result. Parses
// the whole text, builds every statement (nothing runs before the whole
// script is built), creates the ExecutionContext with the parameters, runs
// the statements in order, and answers with the last statement's columns and
// rows and the change record of the whole script. A text run before is not
// parsed again: its built and bound statements come from the process-wide
// StatementCache (lib/statement_cache.h).
//
// When statement k fails, the nodes and relationships that statements 1 to
// k-1 created are deleted again (newest first, nodes with their
// relationships, failures ignored); everything else stays, including what
// statement k changed before it failed. `kept_changes`, when given, then
// receives the change record of exactly what stays in the store: the earlier
// statements' records and the failing statement's partial record, without
// the entities that are gone again (so a persistent graph can log it).
//
// Running out of memory (std::bad_alloc, or std::length_error for a
// container asked beyond its maximum) while parsing, building or running a
// statement is the OutOfMemory error; in a statement it fails that
// statement like any other error. A query stopped by the thread's
// runtime::InterruptWatch fails the same way with Interrupted.
//
// Logging (target "vyn"): span "execute_with_params" {query_length,
// param_count}; debug events "Parsing query" and "Building AST" (only when
// the text is not in the cache), "AST built" {statement_count, cached: true
// when the statements came from the cache}, "Executing statements", "Query
// completed" {rows, nodes_created, relationships_created,
// statements_executed}; warn event "statement failed; rolling back prior
// mutations" {statement, total, error}. No record carries the query text.
//
// Generic over the store; compiled once per store (graph/stores.h). Runs
// on the caller's thread with exclusive access to the store; several
// threads may run it at once on different stores.
#pragma once

#include <expected>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "vyn/executor/execution_context.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/rollback.h"
#include "vyn/executor/statement_runner.h"
#include "vyn/graph/stores.h"
#include "vyn/lib/logging.h"
#include "vyn/lib/statement_cache.h"
#include "vyn/result/error.h"

namespace vyn {

namespace pipeline_detail {

// Drops from `log` the entities created in this script that are gone now
// (rolled back, or created and deleted again), with their property and
// label entries.
template <GraphReads G>
void prune_vanished(MutationLog& log, const G& graph) {
  std::uint64_t gone_nodes = 0, gone_rels = 0;
  IdSet vanished_nodes, vanished_rels;
  for (auto it = log.created_nodes.begin(); it != log.created_nodes.end();) {
    if (graph.get_node(*it) == nullptr) {
      vanished_nodes.insert(*it);
      it = log.created_nodes.erase(it);
      ++gone_nodes;
    } else {
      ++it;
    }
  }
  for (auto it = log.created_relationships.begin(); it != log.created_relationships.end();) {
    if (graph.get_relationship(*it) == nullptr) {
      vanished_rels.insert(*it);
      it = log.created_relationships.erase(it);
      ++gone_rels;
    } else {
      ++it;
    }
  }
  std::uint64_t undeleted_nodes = 0, undeleted_rels = 0;
  for (auto id : vanished_nodes) undeleted_nodes += log.deleted_nodes.erase(id);
  for (auto id : vanished_rels) undeleted_rels += log.deleted_relationships.erase(id);
  auto drop = [](IdSymbolSet& set, const IdSet& ids) {
    set.erase_if([&](const IdSymbol& e) { return ids.contains(e.id); });
  };
  drop(log.changed_node_properties, vanished_nodes);
  drop(log.added_labels, vanished_nodes);
  drop(log.removed_labels, vanished_nodes);
  drop(log.changed_relationship_properties, vanished_rels);
  auto lower = [](std::uint64_t& counter, std::uint64_t by) { counter = counter > by ? counter - by : 0; };
  lower(log.nodes_created, gone_nodes);
  lower(log.relationships_created, gone_rels);
  lower(log.nodes_deleted, undeleted_nodes);
  lower(log.relationships_deleted, undeleted_rels);
  log.derive_counters();
}

// Runs `run`; running out of memory inside it (or asking for a container
// beyond its maximum size) becomes the OutOfMemory error, after the stack
// unwound and released what the run had built. The store is left as after
// any failed statement.
template <class F>
auto memory_failure_as_error(F&& run) -> decltype(run()) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return std::unexpected(QueryError::out_of_memory());
  } catch (const std::length_error&) {
    return std::unexpected(QueryError::out_of_memory());
  }
}

}  // namespace pipeline_detail

template <GraphBackend G>
std::expected<QueryResult, EngineError> execute_with_params(G& graph, std::string_view query, ParameterMap params,
                                                            MutationLog* kept_changes = nullptr) {
  using logging::Level;
  using logging::kTarget;
  VYN_SPAN(span, Level::Debug, kTarget, "execute_with_params", {"query_length", std::uint64_t{query.size()}},
           {"param_count", std::uint64_t{params.size()}});

  // The one result, returned in place: every return below returns it.
  std::expected<QueryResult, EngineError> out{std::in_place};
  auto fail = [&](EngineError error) { out = std::unexpected(std::move(error)); };
  // What the failing statement changed before it failed lands here first.
  if (kept_changes) *kept_changes = MutationLog{};

  bool from_cache = false;
  auto script = pipeline_detail::memory_failure_as_error(
      [&] { return prepare_script(statement_cache(), query, &from_cache); });
  if (!script) {
    fail(std::move(script.error()));
    return out;
  }
  // Held for the whole run: another thread may evict the cache entry meanwhile.
  const std::shared_ptr<const PreparedScript> held = std::move(*script);
  const std::vector<ast::Statement>& statements = held->statements;
  const std::uint64_t total = statements.size();
  VYN_EVENT(Level::Debug, kTarget, "AST built", {"statement_count", total}, {"cached", from_cache});
  VYN_EVENT(Level::Debug, kTarget, "Executing statements");

  std::shared_ptr<const ScriptPlans> plans;
  try {
    plans = script_plans(*held);
  } catch (const std::bad_alloc&) {
    fail(EngineError(QueryError::out_of_memory()));
    return out;
  }

  ExecutionContext<G> ctx(graph, std::move(params));
  ctx.functions.use_bindings(&held->functions);
  QueryResult& running = *out;
  std::vector<UndoOp> undo;

  for (std::uint64_t i = 0; i < total; ++i) {
    auto result = pipeline_detail::memory_failure_as_error(
        [&] { return execute_statement(ctx, statements[i], kept_changes, &plans->statements[i]); });
    if (!result) {
      VYN_EVENT(Level::Warn, kTarget, "statement failed; rolling back prior mutations", {"statement", i + 1},
                {"total", total}, {"error", result.error().to_string()});
      rollback_mutations(std::span<const UndoOp>(undo), graph);
      if (kept_changes) {
        MutationLog kept = std::move(running.changes);
        kept.merge(std::move(*kept_changes));
        pipeline_detail::prune_vanished(kept, graph);
        *kept_changes = std::move(kept);
      }
      fail(EngineError(std::move(result.error())));
      return out;
    }
    // Only a later statement's failure undoes what this one created.
    if (i + 1 < total) {
      for (auto id : result->changes.created_nodes) undo.push_back(UndoDeleteNode{id});
      for (auto id : result->changes.created_relationships) undo.push_back(UndoDeleteRelationship{id});
    }
    running.changes.merge_statement(std::move(result->changes));
    running.columns = std::move(result->columns);
    running.rows = std::move(result->rows);
  }

  VYN_EVENT(Level::Debug, kTarget, "Query completed", {"rows", std::uint64_t{running.rows.size()}},
            {"nodes_created", running.changes.nodes_created},
            {"relationships_created", running.changes.relationships_created}, {"statements_executed", total});
  return out;
}

}  // namespace vyn

namespace vyn {
// Compiled once per store (graph/stores.h).
#define VYN_PIPELINE_INSTANCES(KW, G)                                                                                  \
  KW template std::expected<QueryResult, EngineError> execute_with_params<G>(G&, std::string_view, ParameterMap,       \
                                                                           MutationLog*);
VYN_FOR_EACH_STORE(VYN_PIPELINE_INSTANCES, extern)
}  // namespace vyn
