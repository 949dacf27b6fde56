/*
 * Supplies the class-independent half of the graph algorithm methods: their documentation, the
 * reading of arguments, the building of Python results and the call into a Python heuristic. A
 * method body first reads its arguments with the `_argument` functions and gives up when one
 * returns false; after the algorithm has run, a `_to_python` function turns the outcome into new
 * objects. All of this touches Python objects or the error state, so the interpreter lock must be
 * held. Partly built results sit in a PyRef, so an early return of null releases them and leaves
 * the exception for the caller.
 */
#include "vyn/python/algorithm_methods.h"

#include <format>
#include <string>

#include "vyn/python/convert.h"

namespace vyn::python {

namespace detail {

// The extern declarations in the header give these constants external linkage, which constexpr
// alone would not; without them the method tables in other translation units could not link to the
// texts.
constexpr char kDegreeCentralityDoc[] =
    "Degree centrality for every node.\n"
    "\n"
    "Returns: dict mapping node_id \u2192 score (float)";
constexpr char kBetweennessCentralityDoc[] =
    "Betweenness centrality (Brandes 2001).\n"
    "\n"
    "Args:\n"
    "    normalized: Divide by (n-1)(n-2) to normalise to [0, 1].  Default True.\n"
    "\n"
    "Returns: dict mapping node_id \u2192 score (float)";
// By the formula in this text, a node that reaches 2 others at 1 and 2 hops has r = 2 and d = 3
// and scores 2/3; normalized in a graph of 5 nodes, that is multiplied by 2/4 and gives 1/3.
constexpr char kClosenessCentralityDoc[] =
    "Closeness centrality (Wasserman and Faust).\n"
    "\n"
    "A node that reaches r other nodes along outgoing relationships, at a\n"
    "total of d hops, scores r / d; a node that reaches no other scores 0.0.\n"
    "\n"
    "Args:\n"
    "    normalized: Multiply by r / (n - 1), n the number of nodes.  Default True.\n"
    "\n"
    "Returns: dict mapping node_id \u2192 score (float)\n"
    "\n"
    "Note: on a NetworKitGraph n counts its node slots, the slots of deleted\n"
    "nodes included.";
constexpr char kPagerankDoc[] =
    "PageRank importance score.\n"
    "\n"
    "Args:\n"
    "    damping:  Damping factor (default 0.85).\n"
    "    max_iter: Maximum iterations (default 100).\n"
    "\n"
    "Returns: dict mapping node_id \u2192 score (float)\n"
    "\n"
    "Note: a node without outgoing relationships passes its score on to no one,\n"
    "so the scores of a graph with such nodes sum to less than 1. damping is not\n"
    "range-checked: a value outside [0, 1] is used as given. Relationship weights\n"
    "are not read.";
constexpr char kBfsPathDoc[] =
    "Breadth-first shortest path (unweighted).\n"
    "\n"
    "Returns: list of node_ids from source to target, or None if unreachable.";
constexpr char kDijkstraPathDoc[] =
    "Dijkstra weighted shortest path.\n"
    "\n"
    "Returns: (cost: float, path: list[int]) or None if unreachable.\n"
    "\n"
    "Weights that are NaN or infinite: the relationship is left out."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kAstarPathDoc[] =
    "A* shortest path with optional Python heuristic callable.\n"
    "\n"
    "Args:\n"
    "    source:    Source node id.\n"
    "    target:    Target node id.\n"
    "    heuristic: Optional callable(node_id: int) -> float estimating\n"
    "               remaining distance.  Defaults to zero (same as Dijkstra).\n"
    "\n"
    "Returns: (cost: float, path: list[int]) or None if unreachable.\n"
    "\n"
    "Weights that are NaN or infinite: the relationship is left out."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kBellmanFordDistancesDoc[] =
    "Bellman-Ford single-source distances (handles negative weights).\n"
    "\n"
    "Returns: dict mapping node_id \u2192 distance, or None if negative cycle detected.\n"
    "\n"
    "Weights that are NaN or infinite: the relationship is left out."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kFloydWarshallDistancesDoc[] =
    "Floyd-Warshall all-pairs shortest distances.\n"
    "\n"
    "Returns: dict mapping (src_id, tgt_id) \u2192 distance (float).\n"
    "Note: O(n\u00b3) \u2014 use on small graphs only.\n"
    "\n"
    "Weights that are NaN or infinite: the relationship is left out."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kAllPairsDistancesDoc[] =
    "All-pairs shortest distances via Dijkstra from each node.\n"
    "\n"
    "Returns: dict mapping src_id \u2192 {tgt_id \u2192 distance}.\n"
    "\n"
    "Weights that are NaN or infinite: the relationship is left out."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kMaxFlowDoc[] =
    "Edmonds-Karp maximum flow.\n"
    "\n"
    "Returns: (max_flow: float, edge_flows: dict[(src, tgt) \u2192 flow])\n"
    "         or None if source/sink not in graph.\n"
    "\n"
    "Capacities: a weight that is NaN, zero or negative carries nothing; +inf is\n"
    "unbounded (flow +inf when source and sink are joined by such relationships)."
    VYN_WEIGHT_SOURCE_NOTE;
constexpr char kMinCutCapacityDoc[] =
    "Minimum cut capacity between source and sink.\n"
    "\n"
    "Returns: float, or None if source/sink not in graph.\n"
    "\n"
    "Capacities: a weight that is NaN, zero or negative counts 0.0; +inf is\n"
    "unbounded (the cut is +inf when source and sink are joined by such relationships)."
    VYN_WEIGHT_SOURCE_NOTE;

}  // namespace detail

namespace {

// Takes the pending exception out: an Exception is dropped (the estimate is
// 0.0); anything else (KeyboardInterrupt, SystemExit) ends the search.
double failed_estimate(EngineCall& call) {
  // Fetching the exception also clears the error state, so the next heuristic call does not start
  // with an old error pending.
  PyObject* raised = PyErr_GetRaisedException();
  if (raised != nullptr && !PyErr_GivenExceptionMatches(raised, PyExc_Exception)) {
    // The reference goes to the call along with the exception, so it is not released here as it is
    // on the path below.
    call.stop_with(raised);
    return 0.0;
  }
  Py_XDECREF(raised);
  return 0.0;
}

}  // namespace

double python_heuristic(PyObject* callable, std::uint64_t node_id, EngineCall& call) {
  PyRef id = PyRef::steal(PyLong_FromUnsignedLongLong(node_id));
  PyRef result;
  // If the id object could not be made, the callable is skipped and result stays empty, so both
  // failures leave through the next line.
  if (id) result = PyRef::steal(PyObject_CallOneArg(callable, id.get()));
  if (!result) return failed_estimate(call);
  // An exact float is read directly and cannot fail, so a true -1.0 needs no error check here.
  // Other types are converted below, which may run Python code and raise.
  if (PyFloat_CheckExact(result.get())) return PyFloat_AS_DOUBLE(result.get());
  const double value = PyFloat_AsDouble(result.get());
  // -1.0 is both a valid estimate and the failure marker; only a pending exception tells them
  // apart.
  if (value == -1.0 && PyErr_Occurred()) return failed_estimate(call);
  return value;
}

namespace {

// dict[key] = value, taking over both new references.
bool set_item(PyObject* dict, PyRef key, PyRef value) {
  // A null key or value means its creation failed with an exception set, so callers can nest the
  // constructors and test only this result. The dict takes its own references; the PyRefs drop
  // theirs on return.
  if (!key || !value) return false;
  return PyDict_SetItem(dict, key.get(), value.get()) == 0;
}

PyRef id_object(NodeId id) { return PyRef::steal(PyLong_FromUnsignedLongLong(id)); }

}  // namespace

PyObject* scores_to_python(const algorithms::ScoreMap& scores) {
  // Sized for every entry at once: no resize on the way.
  PyRef dict = PyRef::steal(_PyDict_NewPresized(static_cast<Py_ssize_t>(scores.size())));
  if (!dict) return nullptr;
  for (const auto& [id, score] : scores) {
    if (!set_item(dict.get(), id_object(id), PyRef::steal(PyFloat_FromDouble(score)))) return nullptr;
  }
  return dict.release();
}

PyObject* pair_map_to_python(const std::vector<std::pair<algorithms::IdPair, double>>& pairs) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  // Builds entries such as {(1, 2): 3.5}. Should a pair occur twice, the later value replaces the
  // earlier one.
  for (const auto& [key, value] : pairs) {
    PyRef a = id_object(key.first);
    PyRef b = id_object(key.second);
    // Must come before PyTuple_Pack, which takes a reference to each item and cannot be given
    // null.
    if (!a || !b) return nullptr;
    if (!set_item(dict.get(), PyRef::steal(PyTuple_Pack(2, a.get(), b.get())),
                  PyRef::steal(PyFloat_FromDouble(value)))) {
      return nullptr;
    }
  }
  return dict.release();
}

PyObject* all_pairs_to_python(const std::vector<std::pair<NodeId, algorithms::ScoreMap>>& tables) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [id, table] : tables) {
    // A failed inner dict arrives as null and makes set_item return false, with the inner
    // exception still set.
    if (!set_item(dict.get(), id_object(id), PyRef::steal(scores_to_python(table)))) return nullptr;
  }
  return dict.release();
}

PyObject* id_list_to_python(const std::vector<NodeId>& ids) {
  // The new list has null slots, so it must not reach other code until the loop has filled them
  // all.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    PyObject* id = PyLong_FromUnsignedLongLong(ids[i]);
    if (id == nullptr) return nullptr;
    // The list takes over the reference to id, which is why id is not held in a PyRef. If a later
    // id fails, freeing the list releases those already stored.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), id);
  }
  return list.release();
}

PyObject* cost_path_to_python(const algorithms::CostPath& path) {
  PyRef cost = PyRef::steal(PyFloat_FromDouble(path.cost));
  PyRef ids = PyRef::steal(id_list_to_python(path.path));
  if (!cost || !ids) return nullptr;
  return PyTuple_Pack(2, cost.get(), ids.get());
}

// Checks only that the value converts; an id that is no node is left to the algorithm, whose
// absent result becomes None. The argument must be present, so optional ones go through
// u64_argument.
bool node_id_argument(const Args& args, std::size_t i, std::uint64_t& out) {
  if (extract_u64(args[i], out)) return true;
  return prefix_argument_error(args.sig, i);
}

bool u64_argument(const Args& args, std::size_t i, std::uint64_t default_value, std::uint64_t& out) {
  // Null means the argument was left out, so pagerank() runs with max_iter 100. An explicit None
  // is not null and goes to the conversion.
  if (args[i] == nullptr) {
    out = default_value;
    return true;
  }
  return node_id_argument(args, i, out);
}

bool float_argument(const Args& args, std::size_t i, double default_value, double& out) {
  PyObject* obj = args[i];
  if (obj == nullptr) {
    out = default_value;
    return true;
  }
  out = PyFloat_AsDouble(obj);
  // A damping of -1.0 passes, since no exception is pending then. After a real failure out holds
  // -1.0 and must not be used.
  if (out == -1.0 && PyErr_Occurred()) return prefix_argument_error(args.sig, i);
  return true;
}

bool bool_argument(const Args& args, std::size_t i, bool default_value, bool& out) {
  PyObject* obj = args[i];
  if (obj == nullptr) {
    out = default_value;
    return true;
  }
  // Truthiness is not enough: 1 or None is refused with an error naming its type. Only Python's
  // own bool and numpy's are accepted.
  if (PyBool_Check(obj)) {
    out = obj == Py_True;
    return true;
  }
  if (is_numpy_bool(obj)) {
    const int truth = PyObject_IsTrue(obj);
    if (truth < 0) return prefix_argument_error(args.sig, i);
    out = truth != 0;
    return true;
  }
  return argument_error(args.sig, i, std::format("expected bool, got {}", type_name_of(obj)));
}

bool floyd_warshall_fits(std::uint64_t nodes) {
  // The dense table and the dict built from it grow with the square of the
  // node count; past this the call would exhaust memory rather than answer.
  constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 25;
  // The first test keeps the product from overflowing: 2^32 nodes squared would wrap to 0 and
  // pass. 5792 is the largest count that fits, as 5792 * 5792 = 33547264 while 5793 * 5793 =
  // 33558849 exceeds the 33554432 cells of kMaxCells; the two limits must change together.
  if (nodes <= 5792 && nodes * nodes <= kMaxCells) return true;
  const std::string text = std::format(
      "floyd_warshall_distances: a graph of {} nodes needs a table of {} x {} distances; at most {} cells are "
      "supported",
      nodes, nodes, nodes, kMaxCells);
  // The message is copied into a Python string, so the local text may go out of scope.
  PyErr_SetString(PyExc_MemoryError, text.c_str());
  return false;
}

}  // namespace vyn::python
