// The small methods every graph class shares, written once over a class's
// traits (see pyclass.h): metrics, on_execute and, for classes whose traits
// give the counts, node_count and edge_count. A class lists the rows it has
// in its own method table.
//
// Who: the class files of src/vyn/python.
#pragma once

#include "vyn/python/pyclass.h"

namespace vyn::python {

namespace detail {

template <class C>
PyObject* metrics_body(typename C::Payload&, PyObject*, const Args&) {
  return PyDict_New();
}

// Accepts any callback and keeps none: nothing is ever called when a query
// runs.
template <class C>
PyObject* on_execute_body(typename C::Payload&, PyObject*, const Args&) {
  Py_RETURN_NONE;
}

template <class C>
PyObject* node_count_body(typename C::Payload& self, PyObject*, const Args&) {
  return PyLong_FromUnsignedLongLong(C::node_count(self));
}

template <class C>
PyObject* edge_count_body(typename C::Payload& self, PyObject*, const Args&) {
  return PyLong_FromUnsignedLongLong(C::edge_count(self));
}

inline constexpr Param kOnExecuteParams[] = {{"_callback"}};

inline constexpr char kMetricsDoc[] =
    "Metrics of the graph: a new, empty dict on every call (vyn gathers none).";
inline constexpr char kOnExecuteDoc[] =
    "Accepts any callback, None included, and keeps none: nothing is called when\n"
    "a query runs. To follow the queries, configure the \"vyn\" logger of the\n"
    "logging module (see help(vyn)).";

}  // namespace detail

template <class C>
inline constexpr MethodSpec<typename C::Payload> kMetricsMethod{"metrics", {}, Borrow::Shared, detail::kMetricsDoc,
                                                                &detail::metrics_body<C>};

template <class C>
inline constexpr MethodSpec<typename C::Payload> kOnExecuteMethod{"on_execute", detail::kOnExecuteParams,
                                                                  Borrow::Exclusive, detail::kOnExecuteDoc,
                                                                  &detail::on_execute_body<C>};

template <class C>
inline constexpr MethodSpec<typename C::Payload> kNodeCountMethod{
    "node_count", {}, Borrow::Shared, C::kNodeCountDoc, &detail::node_count_body<C>};

template <class C>
inline constexpr MethodSpec<typename C::Payload> kEdgeCountMethod{
    "edge_count", {}, Borrow::Shared, C::kEdgeCountDoc, &detail::edge_count_body<C>};

}  // namespace vyn::python
