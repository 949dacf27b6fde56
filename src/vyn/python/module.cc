// The extension module vyn._vyn: multi-phase initialisation. PyInit__vyn only
// hands the module definition to the interpreter; the exec slot adds the
// module's attributes in their fixed order, appending each name to __all__
// before setting it. The module keeps no state of its own; the class objects
// are made once per process.
#include "vyn/executor/functions/string_functions.h"
#include "vyn/executor/functions/temporal/zones.h"
#include "vyn/python/graph_class.h"
#include "vyn/python/panic.h"
#include "vyn/python/py_ref.h"
#include "vyn/python/pyclass.h"
#include "vyn/python/pyfunction.h"
#include "vyn/python/query.h"
#include "vyn/python/store_classes.h"
#ifdef VYN_TESTING_HOOKS
#include "vyn/python/testing_hooks.h"
#endif
#include "vyn/version.h"

#include <absl/synchronization/mutex.h>

namespace vyn::python {

namespace {

// The classes, in the order in which the module adds them.
const ClassEntry kClasses[] = {
    class_entry<GraphClass>(),
    class_entry<NetworKitGraphClass>(),
    class_entry<ToolkitGraphClass>(),
    class_entry<CommunityGraphClass>(),
};

// The module functions, in the order in which the module adds them; the
// listed ones are public and appended to __all__. The testing hooks exist in
// test builds only.
const FunctionEntry kFunctions[] = {
    {&execute_function, true},
#ifdef VYN_TESTING_HOOKS
    {&roundtrip_function, false},
    {&roundtrip_property_function, false},
    {&engine_value_function, false},
    {&emit_log_function, false},
    {&inject_failure_function, false},
    {&crash_at_io_function, false},
    {&set_plain_plan_function, false},
    {&rule_names_function, false},
    {&set_disabled_rules_function, false},
    {&explain_function, false},
#endif
};

// Appends `name` to __all__, then sets the attribute.
int add_attribute(PyObject* module, PyObject* all, const char* name, PyRef value) {
  if (!value) return -1;
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key) return -1;
  if (PyList_Append(all, key.get()) != 0) {
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) return -1;
    raise_panic("could not append to __all__");
    return -1;
  }
  return PyModule_AddObjectRef(module, name, value.get());
}

int init_module(PyObject* module) {
  PyRef all = PyRef::steal(PyList_New(0));
  if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) != 0) return -1;
  if (add_attribute(module, all.get(), "__version__", PyRef::steal(PyUnicode_FromString(kVersion))) != 0) return -1;
  for (const ClassEntry& c : kClasses) {
    PyTypeObject* type = c.type_object();
    if (type == nullptr) return -1;
    if (add_attribute(module, all.get(), c.name, PyRef::borrow(reinterpret_cast<PyObject*>(type))) != 0) return -1;
  }
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  for (const FunctionEntry& f : kFunctions) {
    PyMethodDef* def = f.def();
    PyRef function = PyRef::steal(PyCFunction_NewEx(def, module, module_name.get()));
    if (!function) return -1;
    if (f.listed) {
      if (add_attribute(module, all.get(), def->ml_name, std::move(function)) != 0) return -1;
    } else if (PyModule_AddObjectRef(module, def->ml_name, function.get()) != 0) {
      return -1;
    }
  }
  return 0;
}

int module_exec(PyObject* module) {
  return guarded_status([&]() -> int {
    if (!PyModule_Check(module)) {
      PyErr_Format(PyExc_TypeError, "'%T' object is not a module", module);
      return -1;
    }
    if (!select_plan_from_environment()) return -1;
    // abseil's mutexes (those of RE2's matchers) keep a graph of lock order
    // for deadlock reports where abseil was built for debugging, in memory
    // of their own that ends the process when it cannot be had; and every
    // lock pays for the graph. The process keeps no such graph.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
    prepare_case_mapping();
    zones::load_database();
    return init_module(module);
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
    // The class objects are made once per process and shared by every module
    // object: a sub-interpreter must not import the module.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_vyn",
    "Python module initialization",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace vyn::python

PyMODINIT_FUNC PyInit__vyn(void) { return PyModuleDef_Init(&vyn::python::kModule); }
