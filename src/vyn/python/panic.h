// The guard around every Python entry point of the module. Code inside the
// guard returns a Python error the usual way (null with an exception set);
// an internal failure that escapes as a C++ exception (a broken invariant, a
// bug) is turned into vyn's panic exception, a subclass of BaseException, and
// the interpreter keeps running. Out of memory becomes MemoryError.
//
// Who: the trampolines of pyclass.h, the module's exec slot and the module
// functions. Thread: any thread attached to the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace vyn::python {

// The panic exception type, made on first need and kept for the process.
// Returns null with an exception set when it cannot be made.
PyObject* panic_exception_type();

// Raises the panic exception with `message`; returns null for `return`.
// Stops the process with "uncaught panic at ffi boundary" when even that
// fails.
PyObject* raise_panic(const char* message) noexcept;

// Thrown by binding code that meets a broken invariant; the guard turns it
// into the panic exception.
class InternalFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
// Converts the exception in flight into a Python exception; never throws.
void convert_current_exception() noexcept;
}  // namespace detail

// Runs `body` (returning PyObject*, null on error) inside the guard.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    detail::convert_current_exception();
    return nullptr;
  }
}

// The same for slots returning an int status (0 ok, -1 error).
template <class F>
int guarded_status(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    detail::convert_current_exception();
    return -1;
  }
}

}  // namespace vyn::python
