#include "vyn/python/log_bridge.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "vyn/lib/logging.h"
#include "vyn/python/py_ref.h"

namespace vyn::python {

namespace {

using logging::Level;

int python_level(Level level) {
  switch (level) {
    case Level::Trace: return 5;
    case Level::Debug: return 10;
    case Level::Info: return 20;
    case Level::Warn: return 30;
    case Level::Error: return 40;
    case Level::Off: break;
  }
  return 100;
}

// The lowest facade level whose records a Python threshold lets through.
Level facade_level(long threshold) {
  for (Level l : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
    if (python_level(l) >= threshold) return l;
  }
  return Level::Off;
}

PyRef text(std::string_view s) {
  return PyRef::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace"));
}

PyRef field_to_python(const logging::FieldValue& value) {
  return std::visit(
      [](const auto& v) -> PyRef {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return PyRef::borrow(v ? Py_True : Py_False);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return PyRef::steal(PyLong_FromLongLong(v));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return PyRef::steal(PyLong_FromUnsignedLongLong(v));
        } else if constexpr (std::is_same_v<T, double>) {
          return PyRef::steal(PyFloat_FromDouble(v));
        } else {
          return text(v);
        }
      },
      value);
}

class PythonSink final : public logging::Sink {
 public:
  PythonSink(PyRef logging_module, PyRef vyn_logger, PyRef python_logger)
      : logging_(std::move(logging_module)), vyn_(std::move(vyn_logger)), python_(std::move(python_logger)) {}

  ~PythonSink() override {
    // Replaced sinks only; the references are dropped under the interpreter
    // lock, or left alone once the interpreter is gone.
    if (!Py_IsInitialized()) {
      (void)logging_.release();
      (void)vyn_.release();
      (void)python_.release();
      return;
    }
    PyGILState_STATE state = PyGILState_Ensure();
    logging_ = PyRef();
    vyn_ = PyRef();
    python_ = PyRef();
    PyGILState_Release(state);
  }

  PyObject* vyn_logger() const { return vyn_.get(); }
  PyObject* python_logger() const { return python_.get(); }
  PyObject* logging_module() const { return logging_.get(); }

  void on_event(const logging::EventRecord& event) override {
    PyGILState_STATE state = PyGILState_Ensure();
    PyObject* pending = PyErr_GetRaisedException();
    bool emitted = false;
    try {
      emitted = emit(event);
    } catch (const std::bad_alloc&) {
      // The lock is released below all the same; the event is lost.
      PyErr_NoMemory();
    }
    if (!emitted) PyErr_WriteUnraisable(vyn_.get());
    PyErr_SetRaisedException(pending);
    PyGILState_Release(state);
  }

 private:
  PyRef logger_for(std::string_view target) {
    if (target == logging::kTarget) return PyRef::borrow(vyn_.get());
    if (target == logging::kPythonTarget) return PyRef::borrow(python_.get());
    std::string name;
    for (std::size_t i = 0; i < target.size(); ++i) {
      if (target.compare(i, 2, "::") == 0) {
        name += '.';
        ++i;
      } else {
        name += target[i];
      }
    }
    PyRef n = text(name);
    if (!n) return {};
    return PyRef::steal(PyObject_CallMethod(logging_.get(), "getLogger", "O", n.get()));
  }

  bool emit(const logging::EventRecord& event) {
    PyRef logger = logger_for(event.target);
    if (!logger) return false;
    PyRef level = PyRef::steal(PyLong_FromLong(python_level(event.level)));
    if (!level) return false;
    PyRef enabled = PyRef::steal(PyObject_CallMethod(logger.get(), "isEnabledFor", "O", level.get()));
    if (!enabled) return false;
    if (enabled.get() != Py_True) return true;

    std::string message(event.message);
    PyRef fields = PyRef::steal(PyDict_New());
    if (!fields) return false;
    for (const logging::Field& f : event.fields) {
      message += ' ';
      message += f.name;
      message += '=';
      message += logging::field_text(f.value);
      PyRef key = text(f.name);
      PyRef value = field_to_python(f.value);
      if (!key || !value || PyDict_SetItem(fields.get(), key.get(), value.get()) != 0) return false;
    }
    PyRef spans = PyRef::steal(PyList_New(0));
    if (!spans) return false;
    for (const logging::SpanRecord* s : event.spans) {
      PyRef name = text(s->name);
      if (!name || PyList_Append(spans.get(), name.get()) != 0) return false;
    }
    PyRef target = text(event.target);
    PyRef extra = PyRef::steal(PyDict_New());
    if (!target || !extra || PyDict_SetItemString(extra.get(), "vyn_target", target.get()) != 0 ||
        PyDict_SetItemString(extra.get(), "vyn_fields", fields.get()) != 0 ||
        PyDict_SetItemString(extra.get(), "vyn_spans", spans.get()) != 0) {
      return false;
    }
    PyRef msg = text(message);
    PyRef log = PyRef::steal(PyObject_GetAttrString(logger.get(), "log"));
    PyRef kwnames = PyRef::steal(Py_BuildValue("(s)", "extra"));
    if (!msg || !log || !kwnames) return false;
    PyObject* args[] = {level.get(), msg.get(), extra.get()};
    PyRef result = PyRef::steal(PyObject_Vectorcall(log.get(), args, 2, kwnames.get()));
    return static_cast<bool>(result);
  }

  PyRef logging_;
  PyRef vyn_;
  PyRef python_;
};

// What the facade's level was read from is watched instead of read again on
// every call: the dicts of the loggers up both chains, of the manager and of
// the logging module, and the loggers' and the manager's classes. Any change
// to one of them (setLevel, logging.disable, an attribute set directly, a
// class attribute replaced) bumps g_changes; the next sync reads the levels
// again. g_read is the g_changes value the facade's level was last read at,
// or 0 when the read went through something that cannot be watched (then
// every sync reads).
std::atomic<std::uint64_t> g_changes{1};
std::atomic<std::uint64_t> g_read{0};
// Added with the sink; -1: the interpreter had no room for them.
std::atomic<int> g_dict_watcher{-1};
std::atomic<int> g_type_watcher{-1};

int on_dict_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
  g_changes.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

int on_type_change(PyTypeObject*) {
  g_changes.fetch_add(1, std::memory_order_acq_rel);
  return 0;
}

void add_watchers() {
  const int dicts = PyDict_AddWatcher(&on_dict_change);
  const int types = dicts < 0 ? -1 : PyType_AddWatcher(&on_type_change);
  if (types < 0) {
    if (dicts >= 0) PyDict_ClearWatcher(dicts);
    PyErr_Clear();
    return;
  }
  g_dict_watcher.store(dicts, std::memory_order_relaxed);
  g_type_watcher.store(types, std::memory_order_release);
}

std::shared_ptr<PythonSink> g_sink;  // guarded by g_mutex
PyMutex g_mutex{};

std::shared_ptr<PythonSink> installed_sink() {
  PyMutex_Lock(&g_mutex);
  std::shared_ptr<PythonSink> sink = g_sink;
  PyMutex_Unlock(&g_mutex);
  if (sink) return sink;
  PyRef module = PyRef::steal(PyImport_ImportModule("logging"));
  if (!module) return nullptr;
  PyRef vyn = PyRef::steal(PyObject_CallMethod(module.get(), "getLogger", "s", "vyn"));
  PyRef python = PyRef::steal(PyObject_CallMethod(module.get(), "getLogger", "s", "vyn.python"));
  if (!vyn || !python) return nullptr;
  auto made = std::make_shared<PythonSink>(std::move(module), std::move(vyn), std::move(python));
  PyMutex_Lock(&g_mutex);
  if (!g_sink) {
    g_sink = made;
    add_watchers();
  }
  sink = g_sink;
  PyMutex_Unlock(&g_mutex);
  return sink;
}

// Interned attribute names, made with the sink.
struct Names {
  PyRef level, parent, disable, root, manager;
};

// The watch calls fail only for a bad watcher id: no Python code ran.
bool watched_or_cleared(int status) {
  if (status == 0) return true;
  PyErr_Clear();
  return false;
}

bool watch_dict(PyObject* dict) {
  return watched_or_cleared(PyDict_Watch(g_dict_watcher.load(std::memory_order_relaxed), dict));
}

// Whether `property` is one of the logging module's own, which read the
// instance's dict (Manager.disable reads _disable).
bool logging_property(PyObject* property) {
  if (!Py_IS_TYPE(property, &PyProperty_Type)) return false;
  PyRef getter = PyRef::steal(PyObject_GetAttrString(property, "fget"));
  PyObject* module = getter && PyFunction_Check(getter.get()) ? PyFunction_GetModule(getter.get()) : nullptr;
  if (!getter) PyErr_Clear();  // a property has its fget: nothing ran
  return module != nullptr && PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "logging") == 0;
}

// Watches `obj`'s own dict and its class, whose attributes `names` are read
// from the instance: true when a change to them cannot go unseen, that is
// when the class reads attributes the ordinary way and computes none of
// `names` (a property would, unless it is logging's own).
bool watch(PyObject* obj, std::initializer_list<PyObject*> names) {
  PyTypeObject* type = Py_TYPE(obj);
  if (type->tp_getattro != PyObject_GenericGetAttr) return false;
  for (PyObject* name : names) {
    PyRef found = PyRef::steal(_PyType_LookupRef(type, name));  // runs no Python code
    if (found && Py_TYPE(found.get())->tp_descr_get != nullptr && !logging_property(found.get())) return false;
  }
  PyRef dict = PyRef::steal(PyObject_GenericGetDict(obj, nullptr));
  if (!dict) return watched_or_cleared(-1);  // no __dict__
  const int types = g_type_watcher.load(std::memory_order_relaxed);
  return watch_dict(dict.get()) && watched_or_cleared(PyType_Watch(types, reinterpret_cast<PyObject*>(type)));
}

// Logger.getEffectiveLevel without the Python call: the first non-zero
// `level` up the `parent` chain, each logger on the way watched (`watched`
// turns false when one cannot be). The chain is finite; a cycle (only
// possible through deliberate tampering) ends after a bounded walk.
long effective_level(PyObject* logger, const Names& names, bool& watched) {
  PyRef current = PyRef::borrow(logger);
  for (int depth = 0; depth < 1000 && current && current.get() != Py_None; ++depth) {
    watched = watched && watch(current.get(), {names.level.get(), names.parent.get()});
    PyRef level = PyRef::steal(PyObject_GetAttr(current.get(), names.level.get()));
    if (!level) return -1;
    const long v = PyLong_AsLong(level.get());
    if (v == -1 && PyErr_Occurred()) return -1;
    if (v != 0) return v;
    current = PyRef::steal(PyObject_GetAttr(current.get(), names.parent.get()));
    if (!current) return -1;
  }
  return 0;
}

// logging.disable(level) turns off every record at or below it.
long disabled_up_to(PyObject* logging_module, const Names& names, bool& watched) {
  watched = watched && watch_dict(PyModule_GetDict(logging_module));
  PyRef root = PyRef::steal(PyObject_GetAttr(logging_module, names.root.get()));
  if (!root) return -1;
  watched = watched && watch(root.get(), {names.manager.get()});
  PyRef manager = PyRef::steal(PyObject_GetAttr(root.get(), names.manager.get()));
  if (!manager) return -1;
  watched = watched && watch(manager.get(), {names.disable.get()});
  PyRef disable = PyRef::steal(PyObject_GetAttr(manager.get(), names.disable.get()));
  if (!disable) return -1;
  const long v = PyLong_AsLong(disable.get());
  return v == -1 && PyErr_Occurred() ? -1 : v;
}

const Names* names() {
  static std::atomic<const Names*> made{nullptr};
  if (const Names* n = made.load(std::memory_order_acquire)) return n;
  auto* n = new Names{PyRef::steal(PyUnicode_InternFromString("level")),
                      PyRef::steal(PyUnicode_InternFromString("parent")),
                      PyRef::steal(PyUnicode_InternFromString("disable")),
                      PyRef::steal(PyUnicode_InternFromString("root")),
                      PyRef::steal(PyUnicode_InternFromString("manager"))};
  if (!n->level || !n->parent || !n->disable || !n->root || !n->manager) {
    delete n;
    return nullptr;
  }
  const Names* expected = nullptr;
  if (!made.compare_exchange_strong(expected, n)) {
    delete n;
    return expected;
  }
  return n;  // kept for the rest of the process
}

}  // namespace

bool sync_log_level() {
  const std::uint64_t changes = g_changes.load(std::memory_order_acquire);
  if (g_read.load(std::memory_order_acquire) == changes) return true;
  std::shared_ptr<PythonSink> sink = installed_sink();
  if (!sink) return false;
  const Names* n = names();
  if (n == nullptr) return false;
  bool watched = g_type_watcher.load(std::memory_order_acquire) >= 0;
  const long a = effective_level(sink->vyn_logger(), *n, watched);
  const long b = effective_level(sink->python_logger(), *n, watched);
  const long d = disabled_up_to(sink->logging_module(), *n, watched);
  Level level = Level::Off;
  if (a < 0 || b < 0 || d < 0) {
    // Someone replaced parts of logging with objects we cannot read: stay
    // silent rather than fail the call. A KeyboardInterrupt (or another
    // exception that is no Exception) that a signal handler raised while
    // the loggers were read is the caller's to raise, never dropped.
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    watched = false;
  } else {
    long threshold = a < b ? a : b;
    if (d + 1 > threshold) threshold = d + 1;
    level = facade_level(threshold);
  }
  if (logging::current_level() != level || logging::current_sink() != sink) logging::set_sink(sink, level);
  if (watched) g_read.store(changes, std::memory_order_release);
  return true;
}

}  // namespace vyn::python
