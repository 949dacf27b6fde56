/*
 * Holds the docstrings of the structure methods and turns their C++ results into Python objects. A
 * method body hands one of these converters to run_algorithm together with the adapter call. Small
 * helpers make ints and tuples, list_of and dict_of assemble them into containers, and the public
 * converters choose the helpers for their result type. Results that can fail or be absent are
 * unpacked here too, as an exception or as None. Since Python objects are created throughout, the
 * calling thread must hold the interpreter lock.
 */
#include "vyn/python/structure_methods.h"

#include <format>
#include <string>

#include "vyn/python/algorithm_methods.h"
#include "vyn/python/convert.h"

namespace vyn::python {

namespace detail {

// The extern declaration in the header gives this array external linkage; a constexpr array alone
// would be local to this file, and the method tables instantiated elsewhere could not link to it.
// The same holds for the docstrings below.
constexpr char kMinimumSpanningTreeDoc[] =
    "Minimum spanning tree (Kruskal).\n"
    "\n"
    "Returns: list of (src_id, tgt_id, weight) triples.\n"
    "\n"
    "Weights: NaN comes after every number; infinities order as numbers."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kMaximumSpanningTreeDoc[] =
    "Maximum spanning tree (Kruskal, inverted weights).\n"
    "\n"
    "Returns: list of (src_id, tgt_id, weight) triples.\n"
    "\n"
    "Weights: NaN comes after every number; infinities order as numbers."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kTopologicalSortDoc[] =
    "Topological sort of a DAG.\n"
    "\n"
    "Returns: ordered list of node_ids, or raises RuntimeError listing cycle nodes.";
constexpr char kIsDagDoc[] = "Return True if the graph has no directed cycles.";
// The number in the text is typed by hand, while the error message in cycles_to_python takes its
// limit from the result. A changed limit therefore needs this text changed as well.
constexpr char kFindCyclesDoc[] =
    "Find all directed cycles.\n"
    "\n"
    "Returns: list of lists, each inner list is a cycle of node_ids.\n"
    "\n"
    "Note: the number of cycles can grow exponentially with the graph, and each\n"
    "is listed once per member; raises MemoryError when the cycles would hold\n"
    "more than 16777216 node ids.";
constexpr char kDagLongestPathDoc[] =
    "Longest path in a DAG (unweighted \u2014 counts edges).\n"
    "\n"
    "Returns: (length: int, path: list[int]) or None if graph has cycles.";
constexpr char kDagLongestPathWeightedDoc[] =
    "Longest path in a DAG using edge weights.\n"
    "\n"
    "Returns: (cost: float, path: list[int]) or None if graph has cycles.\n"
    "\n"
    "Weights: a NaN weight never lengthens a path; infinities add as numbers."
    VYN_WEIGHT_SOURCE_NOTE;
// The pair limit is spelled out here but read from kMaxClosurePairs in closure_to_python, so the
// two have to be kept equal by hand.
constexpr char kTransitiveClosureDoc[] =
    "Transitive closure \u2014 all (src, tgt) pairs where tgt is reachable from src.\n"
    "\n"
    "Returns: list of (src_id, tgt_id) tuples.\n"
    "Note: O(n\u00b2 + nm) \u2014 use on small graphs only; raises MemoryError past 8388608 pairs.";
constexpr char kNodeColoringDoc[] =
    "Greedy vertex coloring.\n"
    "\n"
    "Returns: dict mapping node_id \u2192 color (int, 0-indexed).";
constexpr char kEdgeColoringDoc[] =
    "Greedy edge coloring.\n"
    "\n"
    "Returns: dict mapping (src_id, tgt_id) \u2192 color (int, 0-indexed).";
constexpr char kChromaticNumberDoc[] =
    "Approximate chromatic number (minimum colors needed to color all nodes).\n"
    "\n"
    "Returns: int";
constexpr char kMaxWeightMatchingDoc[] =
    "Maximum weight matching (greedy).\n"
    "\n"
    "Returns: list of matched (node_id, node_id) pairs."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kMaxCardinalityMatchingDoc[] =
    "Maximum cardinality matching (most edges possible).\n"
    "\n"
    "Returns: list of matched (node_id, node_id) pairs.";
constexpr char kLouvainCommunitiesDoc[] =
    "Louvain community detection.\n"
    "\n"
    "Args:\n"
    "    resolution: Resolution parameter (default None \u2192 1.0).\n"
    "                Higher values produce more, smaller communities.\n"
    "\n"
    "Returns: dict with keys:\n"
    "    \"node_to_community\": {node_id: community_id}\n"
    "    \"communities\":       [[node_ids], ...]\n"
    "    \"modularity\":        float  (quality score, higher is better)\n"
    "\n"
    "Note: multi-level Louvain on the directed modularity (Leicht and Newman):\n"
    "nodes move, in a fixed order, to the neighbouring community of best gain\n"
    "at the resolution; then the communities become the nodes of the next\n"
    "level, until a level merges nothing. \"modularity\" is the returned\n"
    "partition's directed modularity at the resolution. No randomness: every\n"
    "run gives the same result.\n"
    "\n"
    "Weights that are NaN or infinite count 0.0. When the weights sum to 0.0 or\n"
    "less, every node is its own community and the modularity is 0.0."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kLabelPropagationCommunitiesDoc[] =
    "Label propagation community detection.\n"
    "\n"
    "Returns: same dict structure as louvain_communities().\n"
    "\n"
    "Note: \"modularity\" is the partition's directed modularity with every\n"
    "relationship weighing 1.0 (the algorithm ignores weights).";
constexpr char kGirvanNewmanCommunitiesDoc[] =
    "Girvan-Newman community detection (edge betweenness removal).\n"
    "\n"
    "Args:\n"
    "    k: Number of communities to produce.\n"
    "\n"
    "Returns: same dict structure as louvain_communities().\n"
    "\n"
    "Note: after every removed edge the edge betweenness of the component that\n"
    "held it is computed again, one breadth-first search per node of that\n"
    "component, so a run costs about removals x nodes x (nodes + edges): seconds\n"
    "for a thousand nodes and a few thousand relationships, far longer beyond.\n"
    "\"modularity\" is the partition's directed modularity with every\n"
    "relationship weighing 1.0 (the algorithm ignores weights).";
constexpr char kConnectedComponentsDoc[] =
    "Find weakly connected components (treats directed edges as undirected).\n"
    "\n"
    "Returns: list of lists, each inner list is a component's node_ids.";
constexpr char kStronglyConnectedComponentsDoc[] =
    "Find strongly connected components (Tarjan's algorithm).\n"
    "\n"
    "Returns: list of lists, each inner list is an SCC's node_ids.";

}  // namespace detail

namespace {

PyRef id_object(NodeId id) { return PyRef::steal(PyLong_FromUnsignedLongLong(id)); }

// PyTuple_Pack takes its own references, so a and b still drop theirs on return. An empty PyRef
// reports failure to the caller, with the Python exception already set.
PyRef pair_object(const algorithms::IdPair& pair) {
  PyRef a = id_object(pair.first);
  PyRef b = id_object(pair.second);
  if (!a || !b) return {};
  return PyRef::steal(PyTuple_Pack(2, a.get(), b.get()));
}

// A new list of `items.size()` entries, each made by `make` (a PyRef).
template <class Items, class Make>
PyObject* list_of(const Items& items, Make&& make) {
  // The list starts at full length with null slots. If an item fails halfway, destroying the list
  // releases the entries stored so far and skips the null ones, so the early return needs no
  // cleanup.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    PyRef object = make(item);
    if (!object) return nullptr;
    // PyList_SET_ITEM takes over the reference, hence release(); keeping it in the PyRef would
    // drop it twice. The macro does not report errors, which suits a fresh list whose index stays
    // below its size.
    PyList_SET_ITEM(list.get(), i++, object.release());
  }
  return list.release();
}

// A new dict of `entries`, keys and values made by `key` and `value`.
template <class Entries, class Key, class Value>
PyObject* dict_of(const Entries& entries, Key&& key, Value&& value) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [k, v] : entries) {
    PyRef key_object = key(k);
    PyRef value_object = value(v);
    if (!key_object || !value_object) return nullptr;
    // Unlike the list macro, PyDict_SetItem adds its own references, so both PyRefs keep ownership
    // and release theirs at the end of the pass. If a key comes twice, the later value replaces
    // the earlier one.
    if (PyDict_SetItem(dict.get(), key_object.get(), value_object.get()) != 0) return nullptr;
  }
  return dict.release();
}

// The unsigned conversion keeps the whole 64-bit range: a value of 2^63 or more stays positive in
// Python.
PyRef number_object(std::uint64_t n) { return PyRef::steal(PyLong_FromUnsignedLongLong(n)); }

// "[2, 3]"
std::string id_list_text(const std::vector<NodeId>& ids) {
  // The separator goes before each id except the first, so no trailing comma has to be removed; an
  // empty vector gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(ids[i]);
  }
  return text + "]";
}

}  // namespace

// An edge from 1 to 2 of weight 0.5 becomes the tuple (1, 2, 0.5). The failure branch spells out
// PyRef() because both returns of the lambda must deduce the same type, which a bare {} would not
// allow.
PyObject* tree_edges_to_python(const std::vector<algorithms::IdTreeEdge>& edges) {
  return list_of(edges, [](const algorithms::IdTreeEdge& e) {
    PyRef a = id_object(e.source);
    PyRef b = id_object(e.target);
    PyRef w = PyRef::steal(PyFloat_FromDouble(e.weight));
    if (!a || !b || !w) return PyRef();
    return PyRef::steal(PyTuple_Pack(3, a.get(), b.get(), w.get()));
  });
}

PyObject* id_lists_to_python(const std::vector<std::vector<NodeId>>& lists) {
  return list_of(lists, [](const std::vector<NodeId>& ids) { return PyRef::steal(id_list_to_python(ids)); });
}

PyObject* id_pairs_to_python(const std::vector<algorithms::IdPair>& pairs) { return list_of(pairs, pair_object); }

PyObject* numbers_by_id_to_python(const algorithms::IdMap<std::uint64_t>& numbers) {
  return dict_of(numbers, id_object, number_object);
}

// The keys are tuples of two ints and so hashable: an entry ((1, 2), 0) becomes {(1, 2): 0}. The
// direction of the pair counts, as (2, 1) is another key.
PyObject* edge_colors_to_python(const std::vector<std::pair<algorithms::IdPair, std::uint64_t>>& colors) {
  return dict_of(colors, pair_object, number_object);
}

PyObject* community_result_to_python(const algorithms::IdCommunityResult& result) {
  PyRef dict = PyRef::steal(PyDict_New());
  // The conditions run in order and stop at the first failure, so no further conversion starts
  // while an exception is pending. The partly filled dict is released when the function returns.
  if (!dict ||
      !set_dict_item(dict.get(), "node_to_community",
                     PyRef::steal(numbers_by_id_to_python(result.node_to_community))) ||
      !set_dict_item(dict.get(), "communities", PyRef::steal(id_lists_to_python(result.communities))) ||
      !set_dict_item(dict.get(), "modularity", PyRef::steal(PyFloat_FromDouble(result.modularity))) ||
      !set_dict_item(dict.get(), "num_communities", number_object(result.communities.size()))) {
    return nullptr;
  }
  return dict.release();
}

// The expected value is the order and the error is the list of node ids to report, so a cycle
// between 2 and 3 raises "Graph has cycles involving nodes: [2, 3]". Python copies the message, so
// the local string may end with the call.
PyObject* topological_order_to_python(const std::expected<std::vector<NodeId>, std::vector<NodeId>>& order) {
  if (order) return id_list_to_python(*order);
  const std::string text = "Graph has cycles involving nodes: " + id_list_text(order.error());
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  return nullptr;
}

// Passing the limit is reported as MemoryError although no allocation failed; callers see the same
// exception type as for real exhaustion, with the limit in the text.
PyObject* cycles_to_python(
    const std::expected<std::vector<std::vector<NodeId>>, algorithms::CycleLimitExceeded>& cycles) {
  if (cycles) return id_lists_to_python(*cycles);
  const std::string text = std::format(
      "find_cycles: the cycles of this graph hold more than {} node ids; their number grows exponentially "
      "with the graph",
      cycles.error().max_entries);
  PyErr_SetString(PyExc_MemoryError, text.c_str());
  return nullptr;
}

// An empty optional means that the limit was passed, which differs from a closure without pairs:
// that one is a present, empty vector and returns [].
PyObject* closure_to_python(const std::optional<std::vector<algorithms::IdPair>>& pairs) {
  if (pairs) return id_pairs_to_python(*pairs);
  const std::string text = std::format("transitive_closure: the closure of this graph holds more than {} pairs",
                                       algorithms::kMaxClosurePairs);
  PyErr_SetString(PyExc_MemoryError, text.c_str());
  return nullptr;
}

// No path is an ordinary answer here, returned as None without an exception. Otherwise the length
// counts edges, so the path [1, 4, 6] comes back as (2, [1, 4, 6]).
PyObject* length_path_to_python(const std::optional<algorithms::LengthPath>& path) {
  if (!path) Py_RETURN_NONE;
  PyRef length = number_object(path->length);
  PyRef ids = PyRef::steal(id_list_to_python(path->path));
  if (!length || !ids) return nullptr;
  return PyTuple_Pack(2, length.get(), ids.get());
}

bool resolution_argument(const Args& args, std::size_t i, std::optional<double>& out) {
  // A null slot is an omitted argument and Py_None an explicit None. Both leave out empty, so the
  // choice of the default resolution is left to the algorithm.
  if (args[i] == nullptr || args[i] == Py_None) {
    out.reset();
    return true;
  }
  double value = 0.0;
  // On failure out keeps its previous value, and the method body returns null before it starts the
  // algorithm.
  if (!float_argument(args, i, 1.0, value)) return false;
  out = value;
  return true;
}

}  // namespace vyn::python
