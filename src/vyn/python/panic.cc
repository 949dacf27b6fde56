/*
 * Maps the C++ exception in flight to a pending Python one: bad_alloc becomes MemoryError,
 * anything else the panic type, which is built once under a mutex and shared through an atomic
 * pointer.
 */
#include "vyn/python/panic.h"

#include <atomic>

namespace vyn::python {

namespace {

constexpr const char kPanicDoc[] =
    "Raised when vyn meets an internal failure (a broken invariant).\n\n"
    "It derives from BaseException, so `except Exception` does not catch it. "
    "The call that raised it had no effect beyond what it did before the "
    "failure; the object it was called on stays usable.";

std::atomic<PyObject*> g_panic_type{nullptr};
PyMutex g_panic_mutex{};

}  // namespace

PyObject* panic_exception_type() {
  if (PyObject* t = g_panic_type.load(std::memory_order_acquire)) return t;
  PyMutex_Lock(&g_panic_mutex);
  // Another thread may have made the type between the first load and the lock; without this second
  // look, two distinct panic classes could exist.
  PyObject* t = g_panic_type.load(std::memory_order_relaxed);
  if (t == nullptr) {
    t = PyErr_NewExceptionWithDoc("vyn.PanicException", kPanicDoc, PyExc_BaseException, nullptr);
    // Held for the rest of the process, like the class objects.
    if (t != nullptr) g_panic_type.store(t, std::memory_order_release);
  }
  PyMutex_Unlock(&g_panic_mutex);
  return t;
}

PyObject* raise_panic(const char* message) noexcept {
  PyObject* type = panic_exception_type();
  if (type == nullptr) Py_FatalError("uncaught panic at ffi boundary");
  PyErr_SetString(type, message);
  return nullptr;
}

namespace detail {

void convert_current_exception() noexcept {
  try {
    try {
      // Rethrows the exception being handled so the clauses below can sort it by type; call this
      // only from a catch block, since with none in flight the process terminates.
      throw;
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    } catch (const std::exception& e) {
      raise_panic(e.what());
    } catch (...) {
      raise_panic("internal failure of an unknown kind");
    }
  } catch (...) {
    Py_FatalError("uncaught panic at ffi boundary");
  }
}

}  // namespace detail

}  // namespace vyn::python
