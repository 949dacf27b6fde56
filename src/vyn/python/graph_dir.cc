/*
 * Connects the Python calls that open, checkpoint or change a directory-backed graph to
 * DurableGraph, and turns its failures into RuntimeError. A change is bracketed: begin_change asks
 * whether it may start, end_change commits it. Both return true at once when the payload has no
 * durable part, so callers need not tell the two kinds of graph apart. Opening fills a local
 * payload, which becomes a Python object only after loading has succeeded.
 */
#include "vyn/python/graph_dir.h"

#include <format>
#include <string>

#include "vyn/lib/logging.h"
#include "vyn/python/args.h"
#include "vyn/python/log_bridge.h"
#include "vyn/python/py_ref.h"

namespace vyn::python {

namespace {

using logging::kPythonTarget;
using logging::Level;

PyObject* raise_runtime(const std::string& text) {
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

}  // namespace

void raise_not_on_disk(const std::string& text) {
  PyErr_Clear();
  raise_runtime(text);
}

bool begin_change(PyGraph& g) {
  if (!g.durable) return true;
  // On false the exception is the one the sync set, and the change is refused before the graph is
  // touched.
  if (!sync_log_level()) return false;
  auto ready = g.durable->ready_for_change(g.graph);
  if (!ready) raise_not_on_disk(ready.error());
  return ready.has_value();
}

bool end_change(PyGraph& g, bool interrupted) {
  if (!g.durable) return true;
  // The WARN events of a failed write go to Python's logging at its level.
  // A KeyboardInterrupt raised meanwhile is raised after the commit: the
  // call's changes are on disk all the same, as a failed call's are.
  PyRef interrupt;
  // An error the call already raised skips the sync and stays pending; after a good commit the
  // result is still true, so true does not mean that no exception is set.
  if (!PyErr_Occurred() && !sync_log_level()) {
    if (PyErr_Occurred() != nullptr && !PyErr_ExceptionMatches(PyExc_Exception)) {
      interrupt = PyRef::steal(PyErr_GetRaisedException());
    }
    // An ordinary Exception from the sync, such as a failed import of logging, is dropped: it must
    // not stop the commit.
    PyErr_Clear();
  }
  auto written = g.durable->commit(g.graph, interrupted || interrupt);
  if (!written) {
    // A failed commit outranks a held interrupt, which is then released without being raised.
    raise_not_on_disk(written.error());
    return false;
  }
  if (interrupt) {
    // PyErr_SetRaisedException steals the reference, hence release(). False here reports the
    // interrupt, not a lost write.
    PyErr_SetRaisedException(interrupt.release());
    return false;
  }
  return true;
}

PyObject* checkpoint_body(PyGraph& self, PyObject*, const Args&) {
  if (!self.durable) return raise_runtime("Graph was not opened with Graph.open(); no WAL attached");
  auto done = self.durable->checkpoint(self.graph);
  if (!done) return raise_runtime(done.error().message());
  // "K" reads an unsigned long long from the varargs, where nothing converts the type, so the
  // casts are needed.
  return Py_BuildValue("(KK)", static_cast<unsigned long long>(done->first),
                       static_cast<unsigned long long>(done->second));
}

PyObject* open_body(PyTypeObject*, const Args& args) {
  std::string_view dir;
  if (!extract_str(args[0], dir)) return argument_failed(args, 0);
  if (!sync_log_level()) return nullptr;
  PyGraph payload;
  DurableOpenReport report;
  auto opened = DurableGraph::open(dir, payload.graph, &report);
  if (!opened) return raise_runtime(opened.error());
  // Neither a torn line nor refused entries fail the open; each gives a warning and the graph is
  // still returned.
  if (report.torn_line) {
    VYN_EVENT(Level::Warn, kPythonTarget,
              std::format("WAL: ignored line {}, cut short by a crash; it is removed before the next append",
                          *report.torn_line),
              {"line", *report.torn_line}, {"error", report.torn_error});
  }
  if (report.ignored != 0) {
    VYN_EVENT(Level::Warn, kPythonTarget,
              std::format("WAL: passed over {} entries the store refused, the first at line {} ({})", report.ignored,
                          report.first_ignored_line, report.first_ignored_error),
              {"ignored", report.ignored}, {"line", report.first_ignored_line},
              {"error", report.first_ignored_error});
  }
  VYN_EVENT(Level::Info, kPythonTarget, std::format("PyGraph opened from {}", dir), {"snapshot", report.snapshot},
            {"replayed", report.replayed});
  payload.durable = std::move(*opened);
  return create_class_object<GraphClass>(std::move(payload));
}

}  // namespace vyn::python
