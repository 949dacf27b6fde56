// The graph directory of a Graph at the Python surface: Graph.open,
// Graph.checkpoint, and the two calls around every change of an opened
// graph (graph_class.h). What a directory promises, and how, is the
// durable graph's (persistence/durable_graph.h); this file turns arguments
// and results into Python objects and failures into RuntimeError.
//
// Who: graph_class.cc (the method rows), query.cc (around a query).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "vyn/python/graph_class.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

PyObject* checkpoint_body(PyGraph& self, PyObject* self_object, const Args& args);
PyObject* open_body(PyTypeObject* cls, const Args& args);

// RuntimeError with `text`, replacing any error already set.
void raise_not_on_disk(const std::string& text);

inline constexpr char kCheckpointDoc[] =
    "Write a snapshot of the graph and empty the write-ahead log\n"
    "\n"
    "Only for a graph made by Graph.open(). The snapshot replaces the old one\n"
    "atomically; the log is emptied only after that. After a change could\n"
    "not be written to disk, a successful checkpoint lets changes in again.\n"
    "\n"
    "Returns:\n"
    "    (nodes, relationships) in the snapshot";

inline constexpr char kOpenDoc[] =
    "Open (or create) a persistent graph directory\n"
    "\n"
    "Loads snapshot.json when present and replays wal.ndjson on top of it;\n"
    "every later change on the returned graph is written to the directory\n"
    "before the call returns. The directory stays locked until the graph is\n"
    "freed: a second open fails.\n"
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
