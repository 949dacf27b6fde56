/*
 * Turns Python arguments into label names and property maps for node and relationship creation,
 * and store errors into Python exceptions. Failures travel as false or null with the Python
 * exception already set, so callers just return.
 */
#include "vyn/python/creation.h"

#include <format>

namespace vyn::python {

namespace {

bool sequence_error(PyObject* obj) {
  const std::string text = std::format("expected a sequence of str, got {}", type_name_of(obj));
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

bool append_label(PyObject* item, std::vector<std::string>& out) {
  std::string_view name;
  if (!extract_str(item, name)) return false;
  out.emplace_back(name);
  return true;
}

}  // namespace

// Appends to `out` without clearing it, and names read before a failing item stay there. A str is
// refused first because it is itself a sequence: "Person" would give six one-letter labels.
bool labels_from_python(PyObject* obj, std::vector<std::string>& out) {
  if (PyUnicode_Check(obj)) return sequence_error(obj);
  if (PyList_Check(obj)) {
    // Read up to the current length, holding each item.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(obj); ++i) {
      PyRef item = PyRef::steal(PyList_GetItemRef(obj, i));
      if (!item) return false;
      if (!append_label(item.get(), out)) return false;
    }
    return true;
  }
  // A tuple cannot change and keeps its items alive, so borrowed references suffice.
  if (PyTuple_Check(obj)) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(obj); ++i) {
      if (!append_label(PyTuple_GET_ITEM(obj, i), out)) return false;
    }
    return true;
  }
  if (!PySequence_Check(obj)) return sequence_error(obj);
  const Py_ssize_t size = PySequence_Size(obj);
  // Must precede the cast, which would turn -1 into a huge reservation.
  if (size < 0) return false;
  out.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef item = PyRef::steal(PySequence_GetItem(obj, i));
    if (!item) return false;
    if (!append_label(item.get(), out)) return false;
  }
  return true;
}

bool optional_properties(const Args& args, std::size_t index, PropertyMap& out) {
  PyObject* obj = args[index];
  // Leaves `out` untouched, so the caller passes an empty map.
  if (obj == nullptr || obj == Py_None) return true;
  if (!PyDict_Check(obj)) {
    return argument_error(args.sig, index, std::format("expected dict or None, got {}", type_name_of(obj)));
  }
  return property_map_from_python(obj, out);
}

PyObject* raise_creation_error(const char* what, const QueryError& error) {
  const std::string text = std::format("Failed to create {}: {}", what, error.to_string());
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

}  // namespace vyn::python
