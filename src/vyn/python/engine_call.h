// Running engine work from a Python entry point: without the interpreter
// lock, and stoppable by Ctrl-C.
//
//   EngineCall call;                 // holds the lock: convert arguments first
//   auto result = call.run([&] { return execute_with_params(...); });
//   if (call.raise_pending()) return nullptr;   // KeyboardInterrupt & co.
//
// run() releases the lock for the duration of the work and installs an
// InterruptWatch whose hook takes the lock for a moment every ~50 ms to run
// the pending signal handlers (PyErr_CheckSignals, which acts only on the
// main thread). When a handler raises, the work is asked to stop, fails
// like any failed statement, and raise_pending() re-raises the handler's
// exception. run_attached() does the same for work that calls Python code
// itself (the A* heuristic) and so keeps the lock; such code hands an
// exception that must end the work to stop_with(). Code that the work runs
// and that touches Python objects (log events of the logging bridge,
// callbacks) takes the lock itself with PyGILState_Ensure. The object's borrow flag, taken before, keeps other
// threads off the store while the lock is free.
//
// Thread: the calling thread, attached to the interpreter on entry and on
// return of run() (also when the work throws).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#include "vyn/python/py_ref.h"
#include "vyn/runtime/interrupt.h"
#include "vyn/runtime/stack_room.h"

namespace vyn::python {

// Releases the interpreter lock for its lifetime; re-takes it on the way
// out, exceptions included.
class ReleasedGil {
 public:
  ReleasedGil() noexcept : state_(PyEval_SaveThread()) {}
  ~ReleasedGil() { PyEval_RestoreThread(state_); }
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
};

class EngineCall {
 public:
  EngineCall() noexcept { runtime::prepare_thread(); }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

  template <class F>
  auto run(F&& work) -> decltype(work()) {
    ReleasedGil released;
    runtime::InterruptWatch watch(&EngineCall::check_signals, this);
    return std::forward<F>(work)();
  }

  // The same, keeping the interpreter lock.
  template <class F>
  auto run_attached(F&& work) -> decltype(work()) {
    runtime::InterruptWatch watch(&EngineCall::check_signals, this);
    return std::forward<F>(work)();
  }

  // Asks the work to stop at its next look at the watch, and keeps
  // `exception` (a new reference) for raise_pending(). Needs the lock.
  void stop_with(PyObject* exception) {
    if (!raised_) raised_ = PyRef::steal(exception);
    else Py_XDECREF(exception);
  }

  // Whether a signal handler raised an exception during run().
  bool interrupted() const { return static_cast<bool>(raised_); }

  // Sets the exception a signal handler raised during run(); false if none.
  bool raise_pending() {
    if (!raised_) return false;
    PyErr_SetRaisedException(raised_.release());
    return true;
  }

 private:
  static bool check_signals(void* data) noexcept {
    auto* self = static_cast<EngineCall*>(data);
    const PyGILState_STATE state = PyGILState_Ensure();
    bool stop = static_cast<bool>(self->raised_);
    if (!stop && PyErr_CheckSignals() != 0) {
      self->raised_ = PyRef::steal(PyErr_GetRaisedException());
      stop = true;
    }
    PyGILState_Release(state);
    return stop;
  }

  PyRef raised_;
};

}  // namespace vyn::python
