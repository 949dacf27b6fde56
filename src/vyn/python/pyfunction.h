// Module-level functions: a spec (name, parameters, description, body) and
// the trampoline that binds the arguments and runs the body inside the panic
// guard. The module adds each function in its exec step, bound to the module
// object.
//
// Who: module.cc and the files that define module functions.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string>

#include "vyn/python/args.h"
#include "vyn/python/panic.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

struct FunctionSpec {
  const char* name;
  std::span<const Param> params;
  const char* description;
  PyObject* (*body)(const Args& args);
};

namespace detail {

template <const FunctionSpec& S>
PyObject* call_function(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static_assert(S.params.size() <= kMaxParams);
  return guarded([&]() -> PyObject* {
    const Signature sig{nullptr, S.name, S.params, Receiver::Function};
    PyObject* slots[kMaxParams];
    if (!parse_arguments(sig, args, nargs, kwnames, slots)) return nullptr;
    return S.body(Args{sig, slots});
  });
}

}  // namespace detail

// The function's definition, made once and kept for the process (function
// objects refer to it).
template <const FunctionSpec& S>
PyMethodDef* function_def() {
  static const std::string doc =
      method_doc(Signature{nullptr, S.name, S.params, Receiver::Function}, S.description);
  static PyMethodDef def{S.name,
                         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::call_function<S>)),
                         METH_FASTCALL | METH_KEYWORDS, doc.c_str()};
  return &def;
}

// One row of the module's function table.
struct FunctionEntry {
  PyMethodDef* (*def)();
  bool listed;  // appended to __all__
};

}  // namespace vyn::python
