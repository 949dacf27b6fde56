#include "vyn/python/graph_class.h"

#include <format>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__GLIBC__)  // set by the standard headers above
#include <malloc.h>
#endif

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

struct NodeItem {
  std::vector<std::string> labels;
  PyRef properties;
};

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

PyObject* bulk_create_nodes_into(PyGraph& self, const Args& args) {
  // The whole argument is converted before anything is created.
  std::vector<PyRef> raw;
  if (!bulk_items(args[0], raw)) return argument_failed(args, 0);
  std::vector<NodeItem> items(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    PyObject* t = raw[i].get();
    if (!check_tuple(t, 2) || !labels_from_python(PyTuple_GET_ITEM(t, 0), items[i].labels) ||
        !check_dict(PyTuple_GET_ITEM(t, 1))) {
      return argument_failed(args, 0);
    }
    items[i].properties = PyRef::borrow(PyTuple_GET_ITEM(t, 1));
  }
  PyRef ids = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!ids) return nullptr;
  ChangingCall call(self);
  if (!call.begin()) return nullptr;
  self.graph.reserve(items.size(), 0);
  return call.end([&]() -> PyObject* {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // What was created before a failing item stays.
      PropertyMap properties;
      if (!property_map_from_python(items[i].properties.get(), properties)) return nullptr;
      auto created = self.graph.create_node(items[i].labels, std::move(properties));
      if (!created) return raise_creation_error("node", created.error());
      if (self.durable) self.durable->stage_created_node(self.graph, (*created)->id);
      PyObject* id = PyLong_FromUnsignedLongLong((*created)->id);
      if (id == nullptr) return nullptr;
      PyList_SET_ITEM(ids.get(), static_cast<Py_ssize_t>(i), id);
    }
    return ids.release();
  }());
}

PyObject* bulk_create_relationships_into(PyGraph& self, const Args& args) {
  // The whole argument is checked before anything is created; only the
  // ends are kept (the items hold their type and properties: the type is
  // read again as a view into its str, and no copy is made per item).
  std::vector<PyRef> raw;
  if (!bulk_items(args[0], raw)) return argument_failed(args, 0);
  std::vector<std::pair<NodeId, NodeId>> ends(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    PyObject* t = raw[i].get();
    std::string_view type;
    if (!check_tuple(t, 4) || !extract_u64(PyTuple_GET_ITEM(t, 0), ends[i].first) ||
        !extract_u64(PyTuple_GET_ITEM(t, 1), ends[i].second) || !extract_str(PyTuple_GET_ITEM(t, 2), type) ||
        !check_dict(PyTuple_GET_ITEM(t, 3))) {
      return argument_failed(args, 0);
    }
  }
  PyRef ids = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(raw.size())));
  if (!ids) return nullptr;
  ChangingCall call(self);
  if (!call.begin()) return nullptr;
  self.graph.reserve(0, raw.size());
  self.graph.reserve_relationship_ends(ends);
  return call.end([&]() -> PyObject* {
    // The ends of a relationship are random places in memory: ask for the
    // node slots kAhead items early, for their adjacency blocks kAhead / 2
    // early and for the places the entries go kAhead / 4 early.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (i + kAhead < ends.size()) {
        self.graph.prefetch_relationship_slots(ends[i + kAhead].first, ends[i + kAhead].second);
      }
      if (i + kAhead / 2 < ends.size()) {
        self.graph.prefetch_relationship_arrays(ends[i + kAhead / 2].first, ends[i + kAhead / 2].second);
      }
      if (i + kAhead / 4 < ends.size()) {
        self.graph.prefetch_relationship_ends(ends[i + kAhead / 4].first, ends[i + kAhead / 4].second);
      }
      PyObject* t = raw[i].get();
      std::string_view type;
      if (!extract_str(PyTuple_GET_ITEM(t, 2), type)) return nullptr;  // checked above; cannot fail
      PropertyMap properties;
      if (!property_map_from_python(PyTuple_GET_ITEM(t, 3), properties)) return nullptr;
      auto created = self.graph.create_relationship(ends[i].first, ends[i].second, type, std::move(properties));
      if (!created) return raise_creation_error("relationship", created.error());
      if (self.durable) self.durable->stage_created_relationship(self.graph, (*created)->id);
      PyObject* id = PyLong_FromUnsignedLongLong((*created)->id);
      if (id == nullptr) return nullptr;
      PyList_SET_ITEM(ids.get(), static_cast<Py_ssize_t>(i), id);
    }
    return ids.release();
  }());
}

// A bulk call's converted arguments are many small blocks freed at its
// end; their pages go back to the system instead of staying in the process
// as free heap that only later allocations of the same sizes would reuse.
void return_free_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

PyObject* bulk_create_nodes_body(PyGraph& self, PyObject*, const Args& args) {
  PyObject* ids = bulk_create_nodes_into(self, args);
  return_free_heap();
  return ids;
}

PyObject* bulk_create_relationships_body(PyGraph& self, PyObject*, const Args& args) {
  PyObject* ids = bulk_create_relationships_into(self, args);
  return_free_heap();
  return ids;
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
