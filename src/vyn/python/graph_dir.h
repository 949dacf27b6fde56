// The graph directory of a Graph: Graph.open, Graph.checkpoint and the
// logging of every change made on an opened graph.
//
// The directory holds "snapshot.json" (a graph dump of the store at the last
// checkpoint) and "wal.ndjson" (the changes since, see wal.h). What we
// promise: after any call on an opened Graph returns, successful or not,
// killing the process and opening the directory gives back exactly the
// graph that was in memory; a kill during a call gives the state before or
// after that call's logged changes or a prefix of them.
//
// So:
//   - a query's changes are logged after it returns, also when it failed
//     (what a failing query leaves in the store, `kept_changes`);
//     relationship deletions go before node deletions, and label entries
//     follow the node's labels at logging time, as property entries do;
//   - direct creations (create_node, create_relationship, the bulk methods)
//     are logged too;
//   - a checkpoint writes the snapshot atomically (file_io.h) and empties the
//     log only after that; replay is idempotent over the newer snapshot;
//   - when the log cannot take a call's changes, a WARN event says so and a
//     checkpoint runs at once (its snapshot holds the whole store); while
//     that fails too, it is retried after every later call. The same retry
//     runs when the log has reached its threshold (10000 entries).
//
// Who: graph_class.cc (the method rows), query.cc (after a query).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <expected>
#include <utility>
#include <variant>

#include "vyn/executor/mutation_log.h"
#include "vyn/python/graph_class.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

// Stages the entries of a query's change record and finishes the call.
void log_query_changes(PyGraph& g, const MutationLog& changes);

struct CheckpointError {
  enum class Kind : std::uint8_t { NoLog, NoDirectory, SnapshotFailed, TruncateFailed };
  Kind kind;
  std::variant<std::monostate, QueryError, EngineError> cause;
  // The text Graph.checkpoint raises.
  std::string message() const;
};

// Writes the snapshot, then empties the log; the store's (nodes,
// relationships) counts.
std::expected<std::pair<std::uint64_t, std::uint64_t>, CheckpointError> write_checkpoint(PyGraph& g);

PyObject* checkpoint_body(PyGraph& self, PyObject* self_object, const Args& args);
PyObject* open_body(PyTypeObject* cls, const Args& args);

inline constexpr char kCheckpointDoc[] =
    "Write a snapshot of the graph and empty the write-ahead log\n"
    "\n"
    "Only for a graph made by Graph.open(). The snapshot replaces the old one\n"
    "atomically; the log is emptied only after that.\n"
    "\n"
    "Returns:\n"
    "    (nodes, relationships) in the snapshot";

inline constexpr char kOpenDoc[] =
    "Open (or create) a persistent graph directory\n"
    "\n"
    "Loads snapshot.json when present and replays wal.ndjson on top of it;\n"
    "every later change on the returned graph is appended to the log.\n"
    "\n"
    "Args:\n"
    "    dir: Directory path (created with its parents when missing)\n"
    "\n"
    "Returns:\n"
    "    A new Graph";

inline constexpr Param kOpenParams[] = {{"dir"}};

inline constexpr MethodSpec<PyGraph> kCheckpointMethod{"checkpoint", {}, Borrow::Exclusive, kCheckpointDoc,
                                                      &checkpoint_body};
inline constexpr StaticMethodSpec kOpenMethod{"open", kOpenParams, kOpenDoc, &open_body};

}  // namespace vyn::python
