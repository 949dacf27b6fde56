// The extension module vyn._vyn: multi-phase initialisation. PyInit__vyn only
// hands the module definition to the interpreter; the exec slot adds the
// module's attributes in their fixed order, appending each name to __all__.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "vyn/version.h"

namespace {

int add_attribute(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  PyObject* key = PyUnicode_FromString(name);
  if (key == nullptr) {
    Py_DECREF(value);
    return -1;
  }
  int rc = PyModule_AddObjectRef(module, name, value);
  Py_DECREF(value);
  if (rc == 0) rc = PyList_Append(all, key);
  Py_DECREF(key);
  return rc;
}

int vyn_exec(PyObject* module) {
  PyObject* all = PyList_New(0);
  if (all == nullptr) return -1;
  int rc = PyModule_AddObjectRef(module, "__all__", all);
  if (rc == 0) rc = add_attribute(module, all, "__version__", PyUnicode_FromString(vyn::kVersion));
  Py_DECREF(all);
  return rc;
}

PyModuleDef_Slot vyn_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(vyn_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef vyn_module = {
    PyModuleDef_HEAD_INIT,
    "_vyn",
    "vyn's native engine: an embeddable property graph database.",
    0,
    nullptr,
    vyn_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__vyn(void) { return PyModuleDef_Init(&vyn_module); }
