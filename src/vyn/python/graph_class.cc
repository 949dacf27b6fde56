#include "vyn/python/graph_class.h"

#include <format>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/python/algorithm_methods.h"
#include "vyn/python/common_methods.h"
#include "vyn/python/creation.h"
#include "vyn/python/dump_methods.h"
#include "vyn/python/graph_dir.h"
#include "vyn/python/query.h"
#include "vyn/python/structure_methods.h"

namespace vyn::python {

constexpr char GraphClass::kCreateNodeDoc[] =
    "Create a single node directly (bypass Cypher parser)\n"
    "\n"
    "Args:\n"
    "    labels: List of label strings (e.g., [\"Person\", \"Employee\"])\n"
    "    properties: Optional dictionary of property name \u2192 value\n"
    "\n"
    "Returns:\n"
    "    Node ID (integer)\n"
    "\n"
    "Example:\n"
    "    >>> g = Graph()\n"
    "    >>> node_id = g.create_node([\"Person\"], {\"name\": \"Alice\", \"age\": 30})\n"
    "    >>> print(node_id)\n"
    "    1";

constexpr char GraphClass::kCreateRelationshipDoc[] =
    "Create a single relationship directly (bypass Cypher parser)\n"
    "\n"
    "Args:\n"
    "    from_node: Source node ID\n"
    "    to_node: Target node ID\n"
    "    rel_type: Relationship type string\n"
    "    properties: Optional dictionary of property name \u2192 value\n"
    "\n"
    "Returns:\n"
    "    Edge ID (integer)\n"
    "\n"
    "Example:\n"
    "    >>> edge_id = g.create_relationship(1, 2, \"KNOWS\", {\"since\": 2020})\n"
    "    >>> print(edge_id)\n"
    "    1";

namespace {

constexpr char kExecuteDoc[] =
    "Execute an openCypher query\n"
    "\n"
    "Args:\n"
    "    query: openCypher query text\n"
    "    params: Optional dictionary of query parameters ($name in the query)\n"
    "\n"
    "Returns:\n"
    "    List of result rows, one dict per row keyed by the result columns\n"
    "\n"
    "Example:\n"
    "    >>> g = Graph()\n"
    "    >>> g.execute(\"CREATE (p:Person {name: $name}) RETURN p.name AS name\", {\"name\": \"Alice\"})\n"
    "    [{'name': 'Alice'}]";

constexpr char kBulkCreateNodesDoc[] =
    "Bulk create multiple nodes (optimized batch operation)\n"
    "\n"
    "Args:\n"
    "    nodes: List of (labels, properties) tuples\n"
    "\n"
    "Returns:\n"
    "    List of node IDs\n"
    "\n"
    "Example:\n"
    "    >>> nodes = [\n"
    "    ...     ([\"Person\"], {\"name\": \"Alice\"}),\n"
    "    ...     ([\"Person\"], {\"name\": \"Bob\"}),\n"
    "    ...     ([\"Company\"], {\"name\": \"Acme\"}),\n"
    "    ... ]\n"
    "    >>> ids = g.bulk_create_nodes(nodes)\n"
    "    >>> print(ids)\n"
    "    [1, 2, 3]";

constexpr char kBulkCreateRelationshipsDoc[] =
    "Bulk create multiple relationships (optimized batch operation)\n"
    "\n"
    "Args:\n"
    "    relationships: List of (from_node, to_node, rel_type, properties) tuples\n"
    "\n"
    "Returns:\n"
    "    List of edge IDs\n"
    "\n"
    "Example:\n"
    "    >>> rels = [\n"
    "    ...     (1, 2, \"KNOWS\", {\"since\": 2020}),\n"
    "    ...     (2, 3, \"WORKS_AT\", {}),\n"
    "    ... ]\n"
    "    >>> ids = g.bulk_create_relationships(rels)\n"
    "    >>> print(ids)\n"
    "    [1, 2]";

// ---- bulk creation ------------------------------------------------------------

// The items of a bulk argument, each held while the call runs: a str is
// refused, any other sequence is read in order.
bool bulk_items(PyObject* obj, std::vector<PyRef>& items) {
  if (PyUnicode_Check(obj) || !PySequence_Check(obj)) {
    const std::string text = std::format("expected a sequence of tuples, got {}", type_name_of(obj));
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return false;
  }
  PyRef fast = PyRef::steal(PySequence_Fast(obj, "expected a sequence of tuples"));
  if (!fast) return false;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
  items.reserve(static_cast<std::size_t>(n));
  PyObject** raw = PySequence_Fast_ITEMS(fast.get());
  for (Py_ssize_t i = 0; i < n; ++i) items.push_back(PyRef::borrow(raw[i]));
  return true;
}

// An item must be a tuple of exactly `arity` elements.
bool check_tuple(PyObject* item, Py_ssize_t arity) {
  if (!PyTuple_Check(item)) {
    const std::string text = std::format("expected a tuple, got {}", type_name_of(item));
    PyErr_SetString(PyExc_TypeError, text.c_str());
    return false;
  }
  if (PyTuple_GET_SIZE(item) != arity) {
    const std::string text =
        std::format("expected a tuple of {} elements, got one of {}", arity, PyTuple_GET_SIZE(item));
    PyErr_SetString(PyExc_ValueError, text.c_str());
    return false;
  }
  return true;
}

bool check_dict(PyObject* obj) {
  if (PyDict_Check(obj)) return true;
  const std::string text = std::format("expected dict, got {}", type_name_of(obj));
  PyErr_SetString(PyExc_TypeError, text.c_str());
  return false;
}

// On an opened graph, what a bulk call created reaches the directory when
// the call ends, however it ends; if it cannot, that failure is the call's.
class ChangingCall {
 public:
  explicit ChangingCall(PyGraph& g) : g_(g) {}
  ChangingCall(const ChangingCall&) = delete;
  ChangingCall& operator=(const ChangingCall&) = delete;
  bool begin() { return begin_change(g_); }
  PyObject* end(PyObject* result) {
    PyRef held = PyRef::steal(result);
    if (!end_change(g_)) return nullptr;
    return held.release();
  }

 private:
  PyGraph& g_;
};

// The ids list of a bulk call: item i is `id_of(i)`.
template <class IdOf>
bool set_ids(PyObject* list, std::size_t from, std::size_t to, IdOf&& id_of) {
  for (std::size_t i = from; i < to; ++i) {
    PyObject* id = PyLong_FromUnsignedLongLong(id_of(i));
    if (id == nullptr) return false;
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), id);
  }
  return true;
}

PyObject* bulk_create_nodes_body(PyGraph& self, PyObject*, const Args& args) {
  // The whole argument is checked before anything is created. Label lists
  // are read once into names; an item with the same names as the one
  // before shares them (most loads give every node the same labels).
  std::vector<PyRef> raw;
  if (!bulk_items(args[0], raw)) return argument_failed(args, 0);
  std::vector<std::vector<std::string>> label_lists;
  std::vector<std::size_t> labels_of(raw.size());
  std::vector<std::string> names;
  PyObject* last_labels = nullptr;  // an exact list or tuple, held by its item
  for (std::size_t i = 0; i < raw.size(); ++i) {
    PyObject* t = raw[i].get();
    if (!check_tuple(t, 2)) return argument_failed(args, 0);
    PyObject* labels = PyTuple_GET_ITEM(t, 0);
    if (labels != last_labels) {
      // Reading a list or tuple of str runs no Python code, so one read
      // just before stays valid; another sequence may run any.
      names.clear();
      if (!labels_from_python(labels, names)) return argument_failed(args, 0);
      if (label_lists.empty() || label_lists.back() != names) label_lists.push_back(names);
      last_labels = PyList_CheckExact(labels) || PyTuple_CheckExact(labels) ? labels : nullptr;
    }
    labels_of[i] = label_lists.size() - 1;
    if (!check_dict(PyTuple_GET_ITEM(t, 1))) return argument_failed(args, 0);
  }
  PyRef ids = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(raw.size())));
  if (!ids) return nullptr;
  ChangingCall call(self);
  if (!call.begin()) return nullptr;
  self.graph.reserve(raw.size(), 0);
  return call.end([&]() -> PyObject* {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // What was created before a failing item stays.
      PropertyMap properties;
      if (!property_map_from_python(PyTuple_GET_ITEM(raw[i].get(), 1), properties)) return nullptr;
      auto created = self.graph.create_node(label_lists[labels_of[i]], std::move(properties));
      if (!created) return raise_creation_error("node", created.error());
      const NodeId id = (*created)->id;
      if (self.durable) self.durable->stage_created_node(self.graph, id);
      if (!set_ids(ids.get(), i, i + 1, [&](std::size_t) { return id; })) return nullptr;
    }
    return ids.release();
  }());
}

// A node id: the exact int of a small non-negative value without a call,
// anything else as extract_u64 reads it.
bool extract_id(PyObject* obj, std::uint64_t& out) {
  if (PyLong_CheckExact(obj) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(obj))) {
    const Py_ssize_t v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(obj));
    if (v >= 0) {
      out = static_cast<std::uint64_t>(v);
      return true;
    }
  }
  return extract_u64(obj, out);
}

PyObject* bulk_create_relationships_body(PyGraph& self, PyObject*, const Args& args) {
  // The whole argument is checked before anything is created.
  std::vector<PyRef> raw;
  if (!bulk_items(args[0], raw)) return argument_failed(args, 0);
  std::vector<RecordStore::NewRelationship> items(raw.size());
  PyObject* checked_type = nullptr;  // held by its item
  bool one_type = true, no_properties = true;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    PyObject* t = raw[i].get();
    if (!check_tuple(t, 4) || !extract_id(PyTuple_GET_ITEM(t, 0), items[i].start) ||
        !extract_id(PyTuple_GET_ITEM(t, 1), items[i].end)) {
      return argument_failed(args, 0);
    }
    PyObject* type = PyTuple_GET_ITEM(t, 2);
    if (type != checked_type) {
      std::string_view name;
      if (!extract_str(type, name)) return argument_failed(args, 0);
      one_type = checked_type == nullptr;
      checked_type = type;
    }
    PyObject* dict = PyTuple_GET_ITEM(t, 3);
    if (!check_dict(dict)) return argument_failed(args, 0);
    no_properties = no_properties && PyDict_GET_SIZE(dict) == 0;
  }
  PyRef ids = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(raw.size())));
  if (!ids) return nullptr;
  ChangingCall call(self);
  if (!call.begin()) return nullptr;
  return call.end([&]() -> PyObject* {
    // Types and properties in the store's form. What was created before an
    // item whose properties cannot be converted stays, as when each item
    // is converted just before it is created: the conversion error is
    // raised after creating the items before it.
    std::vector<RecordProperties> properties(raw.size());
    std::size_t ready = 0;
    PyObject* last_type = nullptr;  // held by its item
    SymbolId last_symbol = 0;
    if (one_type && no_properties && !raw.empty()) {
      // The common load: nothing to convert per item.
      std::string_view name;
      if (!extract_str(checked_type, name)) return nullptr;  // checked above; cannot fail
      last_symbol = self.graph.intern(name);
      for (auto& item : items) item.type = last_symbol;
      ready = raw.size();
    }
    for (; ready < raw.size(); ++ready) {
      PyObject* t = raw[ready].get();
      PyObject* type = PyTuple_GET_ITEM(t, 2);
      if (type != last_type) {
        std::string_view name;
        if (!extract_str(type, name)) return nullptr;  // checked above; cannot fail
        last_symbol = self.graph.intern(name);
        last_type = type;
      }
      items[ready].type = last_symbol;
      PyObject* dict = PyTuple_GET_ITEM(t, 3);
      if (PyDict_GET_SIZE(dict) == 0) continue;
      PropertyMap map;
      if (!property_map_from_python(dict, map)) break;
      properties[ready] = self.graph.make_properties(std::move(map));
    }
    PyRef conversion_error = PyRef::steal(ready < raw.size() ? PyErr_GetRaisedException() : nullptr);
    const std::span<const RecordStore::NewRelationship> converted(items.data(), ready);
    const RelationshipId first = self.graph.next_relationship_id();
    const std::size_t done = self.graph.create_relationships(converted, std::span(properties).first(ready));
    if (self.durable) {
      for (std::size_t i = 0; i < done; ++i) self.durable->stage_created_relationship(self.graph, first + i);
    }
    if (!set_ids(ids.get(), 0, done, [&](std::size_t i) { return first + i; })) return nullptr;
    // The rest one by one (a load small against the graph, or up to a
    // failing item).
    for (std::size_t i = done; i < ready; ++i) {
      auto created =
          self.graph.create_relationship(items[i].start, items[i].end, items[i].type, std::move(properties[i]));
      if (!created) return raise_creation_error("relationship", created.error());
      const RelationshipId id = (*created)->id;
      if (self.durable) self.durable->stage_created_relationship(self.graph, id);
      if (!set_ids(ids.get(), i, i + 1, [&](std::size_t) { return id; })) return nullptr;
    }
    if (conversion_error) {
      PyErr_SetRaisedException(conversion_error.release());
      return nullptr;
    }
    return ids.release();
  }());
}

constexpr MethodSpec<PyGraph> kExecute{"execute", kExecuteParams, Borrow::Exclusive, kExecuteDoc,
                                       &graph_execute_body};

constexpr Param kNodesParams[] = {{"nodes"}};
constexpr Param kRelationshipsParams[] = {{"relationships"}};

constexpr MethodSpec<PyGraph> kBulkCreateNodes{"bulk_create_nodes", kNodesParams, Borrow::Exclusive,
                                               kBulkCreateNodesDoc, &bulk_create_nodes_body};
constexpr MethodSpec<PyGraph> kBulkCreateRelationships{"bulk_create_relationships", kRelationshipsParams,
                                                       Borrow::Exclusive, kBulkCreateRelationshipsDoc,
                                                       &bulk_create_relationships_body};

}  // namespace

std::span<const MethodEntry> GraphClass::methods() {
  static const std::vector<MethodEntry> kMethods = [] {
    std::vector<MethodEntry> table = {
        instance_method<GraphClass, kExecute>(),
        instance_method<GraphClass, kMetricsMethod<GraphClass>>(),
        instance_method<GraphClass, kOnExecuteMethod<GraphClass>>(),
        instance_method<GraphClass, kNodeCountMethod<GraphClass>>(),
        instance_method<GraphClass, kEdgeCountMethod<GraphClass>>(),
        instance_method<GraphClass, kCreateNodeMethod<GraphClass>>(),
        instance_method<GraphClass, kCreateRelationshipMethod<GraphClass>>(),
        instance_method<GraphClass, kBulkCreateNodes>(),
        instance_method<GraphClass, kBulkCreateRelationships>(),
        instance_method<GraphClass, kSaveMethod<GraphClass>>(),
        static_method<GraphClass, kLoadMethod<GraphClass>>(),
        static_method<GraphClass, kOpenMethod>(),
        instance_method<GraphClass, kCheckpointMethod>(),
    };
    AlgorithmMethods<GraphClass>::append_to(table);
    StructureMethods<GraphClass>::append_to(table);
    return table;
  }();
  return kMethods;
}

}  // namespace vyn::python
