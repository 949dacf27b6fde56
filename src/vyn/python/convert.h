// Conversions between Python objects and engine values.
//
// - python_to_value: a Python object as a Value (parameters of execute). Only
//   None, bool (and NumPy bools), integers, floats, str, list and dict
//   convert; anything else fails with ValueError
//   "Unsupported Python type for Cypher value: <class '...'>".
// - python_to_property: the same tests producing the stored PropertyValue
//   directly (property dicts of the direct-creation methods). Through this
//   path only the kinds Null to Map can occur, so no Value is built first.
// - value_to_python: any Value as a new Python object (result rows): nodes,
//   relationships and paths as dicts with fixed keys, temporal values as
//   date/time/datetime/timedelta objects, a duration with months as a dict,
//   extended dates as text.
//
// Nested lists and dicts are converted under the interpreter's recursion
// guard: a self-containing list or nesting too deep for the stack raises
// RecursionError instead of overflowing the native stack. Python code run by
// a conversion (__index__, __float__, a NumPy bool's truth value) may change
// the containers being read: every item is held by a strong reference while
// it is converted, a list is read up to its current length, and a dict that
// changes size during the walk ends the conversion with the panic exception.
//
// Who: the method bodies of the graph classes and the module function
// execute. Thread: attached to the interpreter; no state of their own beyond
// the lazily imported datetime interface.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/executor/scope.h"
#include "vyn/python/py_ref.h"
#include "vyn/result/value.h"

namespace vyn::python {

// Each returns false (or a null PyRef) with a Python exception set on failure.
bool python_to_value(PyObject* obj, Value& out);
bool python_to_property(PyObject* obj, PropertyValue& out);

// A property dict (Python dict or subclass) as a property map, in the dict's
// order. A key that is not a str fails with TypeError.
bool property_map_from_python(PyObject* dict, PropertyMap& out);
// The same for a dict of query parameters.
bool parameters_from_python(PyObject* dict, ParameterMap& out);

PyRef value_to_python(const Value& value);

// Sets dict[key] = value for a key text; takes over `value` (a null value
// means its conversion failed: the error stays set).
bool set_dict_item(PyObject* dict, std::string_view key, PyRef value);

// NumPy's bool scalar (numpy.bool / numpy.bool_), which converts like bool.
bool is_numpy_bool(PyObject* obj);

// The ValueError of an object no conversion accepts.
void unsupported_type_error(PyObject* obj);

// Replaces the UnicodeEncodeError in flight (a str with a lone surrogate)
// by ValueError "Cannot convert str to a Cypher value: the string is not
// valid Unicode (lone surrogate at index N)", chained to it.
void invalid_unicode_error();

}  // namespace vyn::python
