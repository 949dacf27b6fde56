// Query execution from Python: the one core that Graph.execute and the
// module function execute share (run_query), and its two conversions:
// the params dict into the pipeline's parameter map, and the result rows
// into a list of dicts keyed by the result's columns in their order.
//
// Who: graph_class.cc (Graph.execute), module.cc (execute). Thread:
// attached to the interpreter; the lock is released while the engine runs
// (see engine_call.h).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/python/pyclass.h"
#include "vyn/python/py_ref.h"

namespace vyn::python {

struct PyGraph;
}  // namespace vyn::python
namespace vyn {
class DigraphStore;
class NetworKitBackend;
}  // namespace vyn
namespace vyn::python {

// `params` is null (no parameters) or a dict; a key that is not a str is a
// TypeError, a value python_to_value refuses its ValueError.
bool params_from_python(PyObject* params, ParameterMap& out);

// One dict per row; keys in the order of `columns`, made once per result;
// a row without a value under a column has no such key.
PyRef rows_to_python(const std::vector<std::string>& columns, const Records& rows);

// Runs `query` on the graph of `self`: parameters, pipeline, then rows.
// A failed query is RuntimeError "Query execution error: {}"; running out
// of memory is MemoryError "out of memory while running the query", and a
// query stopped by a signal handler raises the handler's exception
// (KeyboardInterrupt for Ctrl-C). On a graph opened on a directory, what the
// query changed (for a failed one: what it left in the store) is written to
// the directory before the result is converted, and a RuntimeError replaces
// the result when it cannot be; while changes are held in memory only, a
// query that may change the graph is refused before it runs (graph_dir.h).
PyObject* run_query(PyGraph& self, std::string_view query, PyObject* params);
PyObject* run_query(DigraphStore& store, std::string_view query, PyObject* params);
PyObject* run_query(NetworKitBackend& store, std::string_view query, PyObject* params);

// The parameters of every execute method and function.
inline constexpr Param kExecuteParams[] = {{"query"}, {"params", "None"}};

// The body of Graph.execute (its method table row is in graph_class.cc) and
// the module function execute.
PyObject* graph_execute_body(PyGraph& self, PyObject* self_object, const Args& args);
PyMethodDef* execute_function();
// The private module functions _set_plain_plan, _rule_names and
// _set_disabled_rules (optimizer/plan_rules.h), and the import-time reading of
// VYN_PLAIN_PLAN (set and not "0": the plain plan) and VYN_DISABLE_RULES
// (rule names separated by commas); false, with a Python error set, for an
// unknown rule name.
PyMethodDef* set_plain_plan_function();
PyMethodDef* rule_names_function();
PyMethodDef* set_disabled_rules_function();
// The private module function _explain(query, params=None): the plans of
// the query's statements as text (lib/explain.h).
PyMethodDef* explain_function();
bool select_plan_from_environment();

// The `query` and `params` arguments of an execute method or function.
bool query_arguments(const Args& args, std::string_view& query, PyObject*& params);

namespace detail {

template <class C>
PyObject* store_execute_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::string_view query;
  PyObject* params = nullptr;
  if (!query_arguments(args, query, params)) return nullptr;
  return run_query(C::store(self), query, params);
}

}  // namespace detail

// execute(query, params=None) of a class whose store runs queries on its own
// (no log); the documentation is the signature only.
template <class C>
inline constexpr MethodSpec<typename C::Payload> kStoreExecuteMethod{"execute", kExecuteParams, Borrow::Exclusive,
                                                                     nullptr, &detail::store_execute_body<C>};

}  // namespace vyn::python
