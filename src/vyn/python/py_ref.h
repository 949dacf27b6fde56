// PyRef: an owning reference to a Python object (RAII). Every new reference
// the binding layer makes lives in a PyRef until it is handed back to the
// interpreter with release(), so no error path can leak one.
//
// Who: every file of src/vyn/python. Use only while the calling thread is
// attached to the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace vyn::python {

class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference (may be null: the call that made it failed).
  static PyRef steal(PyObject* o) { return PyRef(o); }
  // Makes a new reference to a borrowed object.
  static PyRef borrow(PyObject* o) {
    Py_XINCREF(o);
    return PyRef(o);
  }

  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    PyObject* old = std::exchange(p_, std::exchange(other.p_, nullptr));
    Py_XDECREF(old);
    return *this;
  }
  ~PyRef() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(p_, nullptr); }

 private:
  explicit PyRef(PyObject* o) : p_(o) {}
  PyObject* p_ = nullptr;
};

}  // namespace vyn::python
