// The path, distance, centrality and flow methods of the graph classes,
// written once over a class's traits C:
//   static algorithms::SlotStoreView algorithm_store(Payload&);
//   static constexpr bool kDescribedAlgorithms;  // Graph's carry descriptions
// Each body converts its arguments after the shared borrow is taken, calls
// the adapter and turns the id-keyed result into new Python objects; an
// absent result (an id that is no node, no path, a negative cycle) is None.
// The algorithm runs without the interpreter lock, so other threads run
// meanwhile, and stops with KeyboardInterrupt on Ctrl-C (engine_call.h);
// the lock is taken back for the A* heuristic and for converting the
// result. The object's shared borrow, taken before, refuses every change
// meanwhile (another thread's, or a heuristic's). The A* heuristic's
// failures count as an estimate of 0.0, except KeyboardInterrupt and
// SystemExit, which end the search.
//
// Who: the class files of src/vyn/python list the rows in their tables.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/algorithms/digraph_algorithms.h"
#include "vyn/python/args.h"
#include "vyn/python/engine_call.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

// The estimate of a Python heuristic for a node id: the callable applied to
// the id as an int, the result as a float. A raise, or a result that does not
// convert, is cleared and gives 0.0; no reference is kept. A raise that is no
// Exception (KeyboardInterrupt from Ctrl-C, SystemExit) is handed to `call`,
// which stops the search and raises it.
double python_heuristic(PyObject* callable, std::uint64_t node_id, EngineCall& call);

// Converters; each returns a new reference, or null with an exception set.
PyObject* scores_to_python(const algorithms::ScoreMap& scores);
PyObject* pair_map_to_python(const std::vector<std::pair<algorithms::IdPair, double>>& pairs);
PyObject* all_pairs_to_python(const std::vector<std::pair<NodeId, algorithms::ScoreMap>>& tables);
PyObject* id_list_to_python(const std::vector<NodeId>& ids);
PyObject* cost_path_to_python(const algorithms::CostPath& path);

// Argument conversions; false with the argument's error set.
bool node_id_argument(const Args& args, std::size_t i, std::uint64_t& out);
bool float_argument(const Args& args, std::size_t i, double default_value, double& out);
bool u64_argument(const Args& args, std::size_t i, std::uint64_t default_value, std::uint64_t& out);
bool bool_argument(const Args& args, std::size_t i, bool default_value, bool& out);

// Raises MemoryError when a graph of `nodes` nodes is too large for a dense
// all-pairs table; returns false then.
bool floyd_warshall_fits(std::uint64_t nodes);

// The closing note of the documentation of every method that reads
// relationship weights: where a weight comes from in each class.
#define VYN_WEIGHT_SOURCE_NOTE                                                        \
  "\n\nWeights: a relationship weighs its \"weight\" property when that is a number,\n" \
  "else 1.0 (Graph, CommunityGraph, ToolkitGraph); in a NetworKitGraph every\n"       \
  "relationship weighs 1.0."

namespace detail {

inline constexpr Param kNormalizedParams[] = {{"normalized", "True"}};
inline constexpr Param kPagerankParams[] = {{"damping", "0.85"}, {"max_iter", "100"}};
inline constexpr Param kSourceTargetParams[] = {{"source"}, {"target"}};
inline constexpr Param kAstarParams[] = {{"source"}, {"target"}, {"heuristic", "None"}};
inline constexpr Param kSourceParams[] = {{"source"}};
inline constexpr Param kSourceSinkParams[] = {{"source"}, {"sink"}};

// The answer of an adapter run by `call`: the exception a signal handler
// raised meanwhile, KeyboardInterrupt for an interrupted algorithm, else
// the result converted by `convert`.
template <class T, class Convert>
PyObject* algorithm_answer(EngineCall& call, const algorithms::Outcome<T>& outcome, Convert&& convert) {
  if (call.raise_pending()) return nullptr;
  if (!outcome) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return nullptr;
  }
  return convert(*outcome);
}

// Runs `work` (an adapter call) without the interpreter lock, stoppable by
// Ctrl-C, and converts its result with the lock held again.
template <class Work, class Convert>
PyObject* run_algorithm(Work&& work, Convert&& convert) {
  EngineCall call;
  const auto outcome = call.run(std::forward<Work>(work));
  return algorithm_answer(call, outcome, std::forward<Convert>(convert));
}

// `convert` of an optional's value, None when it is absent.
template <auto convert>
struct OptionalToPython {
  template <class T>
  PyObject* operator()(const std::optional<T>& value) const {
    if (!value) Py_RETURN_NONE;
    return convert(*value);
  }
};
template <auto convert>
inline constexpr OptionalToPython<convert> optional_to_python{};

template <class C>
PyObject* degree_centrality_body(typename C::Payload& self, PyObject*, const Args&) {
  return run_algorithm([&] { return algorithms::digraph::degree_centrality(C::algorithm_store(self)); },
                       scores_to_python);
}

template <class C>
PyObject* betweenness_centrality_body(typename C::Payload& self, PyObject*, const Args& args) {
  bool normalized = true;
  if (!bool_argument(args, 0, true, normalized)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::betweenness_centrality(C::algorithm_store(self), normalized); },
      scores_to_python);
}

template <class C>
PyObject* closeness_centrality_body(typename C::Payload& self, PyObject*, const Args& args) {
  bool normalized = true;
  if (!bool_argument(args, 0, true, normalized)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::closeness_centrality(C::algorithm_store(self), normalized); },
      scores_to_python);
}

template <class C>
PyObject* pagerank_body(typename C::Payload& self, PyObject*, const Args& args) {
  double damping = 0.85;
  std::uint64_t max_iter = 100;
  if (!float_argument(args, 0, 0.85, damping) || !u64_argument(args, 1, 100, max_iter)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::pagerank(C::algorithm_store(self), damping, max_iter); },
      scores_to_python);
}

template <class C>
PyObject* bfs_path_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t source = 0, target = 0;
  if (!node_id_argument(args, 0, source) || !node_id_argument(args, 1, target)) return nullptr;
  return run_algorithm([&] { return algorithms::digraph::bfs_path(C::algorithm_store(self), source, target); },
                       optional_to_python<id_list_to_python>);
}

template <class C>
PyObject* dijkstra_path_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t source = 0, target = 0;
  if (!node_id_argument(args, 0, source) || !node_id_argument(args, 1, target)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::dijkstra_path(C::algorithm_store(self), source, target); },
      optional_to_python<cost_path_to_python>);
}

// Without a heuristic the search is a plain run_algorithm call. With one,
// each estimate takes the interpreter lock for the call into Python; the
// heuristic can raise: KeyboardInterrupt and SystemExit stop the search, other failures
// count as an estimate of 0.0.
template <class C>
PyObject* astar_path_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t source = 0, target = 0;
  if (!node_id_argument(args, 0, source) || !node_id_argument(args, 1, target)) return nullptr;
  if (args[2] == nullptr || args[2] == Py_None) {
    return run_algorithm(
        [&] {
          return algorithms::digraph::astar_path(C::algorithm_store(self), source, target,
                                                 [](NodeId) { return 0.0; });
        },
        optional_to_python<cost_path_to_python>);
  }
  // Held until the search is over, whatever the heuristic does meanwhile.
  PyRef heuristic = PyRef::borrow(args[2]);
  EngineCall call;
  const auto path = call.run([&] {
    return algorithms::digraph::astar_path(C::algorithm_store(self), source, target, [&](NodeId id) {
      const PyGILState_STATE state = PyGILState_Ensure();
      const double estimate = python_heuristic(heuristic.get(), id, call);
      PyGILState_Release(state);
      return estimate;
    });
  });
  return algorithm_answer(call, path, optional_to_python<cost_path_to_python>);
}

template <class C>
PyObject* bellman_ford_distances_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t source = 0;
  if (!node_id_argument(args, 0, source)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::bellman_ford_distances(C::algorithm_store(self), source); },
      optional_to_python<scores_to_python>);
}

template <class C>
PyObject* floyd_warshall_distances_body(typename C::Payload& self, PyObject*, const Args&) {
  const algorithms::SlotStoreView store = C::algorithm_store(self);
  if (!floyd_warshall_fits(store.node_count())) return nullptr;
  return run_algorithm([&] { return algorithms::digraph::floyd_warshall_distances(store); }, pair_map_to_python);
}

template <class C>
PyObject* all_pairs_distances_body(typename C::Payload& self, PyObject*, const Args&) {
  return run_algorithm([&] { return algorithms::digraph::all_pairs_distances(C::algorithm_store(self)); },
                       all_pairs_to_python);
}

inline PyObject* flow_to_python(const algorithms::IdFlowResult& flow) {
  PyRef value = PyRef::steal(PyFloat_FromDouble(flow.max_flow));
  PyRef flows = PyRef::steal(pair_map_to_python(flow.edge_flows));
  if (!value || !flows) return nullptr;
  return PyTuple_Pack(2, value.get(), flows.get());
}

inline PyObject* float_to_python(double value) { return PyFloat_FromDouble(value); }

template <class C>
PyObject* max_flow_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t source = 0, sink = 0;
  if (!node_id_argument(args, 0, source) || !node_id_argument(args, 1, sink)) return nullptr;
  return run_algorithm([&] { return algorithms::digraph::max_flow(C::algorithm_store(self), source, sink); },
                       optional_to_python<flow_to_python>);
}

template <class C>
PyObject* min_cut_capacity_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t source = 0, sink = 0;
  if (!node_id_argument(args, 0, source) || !node_id_argument(args, 1, sink)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::min_cut_capacity(C::algorithm_store(self), source, sink); },
      optional_to_python<float_to_python>);
}

// Descriptions of Graph's methods; the other classes show the signature only.
extern const char kDegreeCentralityDoc[];
extern const char kBetweennessCentralityDoc[];
extern const char kClosenessCentralityDoc[];
extern const char kPagerankDoc[];
extern const char kBfsPathDoc[];
extern const char kDijkstraPathDoc[];
extern const char kAstarPathDoc[];
extern const char kBellmanFordDistancesDoc[];
extern const char kFloydWarshallDistancesDoc[];
extern const char kAllPairsDistancesDoc[];
extern const char kMaxFlowDoc[];
extern const char kMinCutCapacityDoc[];

template <class C>
constexpr const char* doc(const char* text) {
  return C::kDescribedAlgorithms ? text : nullptr;
}

}  // namespace detail

template <class C>
struct AlgorithmMethods {
  using P = typename C::Payload;
  static constexpr MethodSpec<P> kDegreeCentrality{"degree_centrality", {}, Borrow::Shared,
                                                   detail::doc<C>(detail::kDegreeCentralityDoc),
                                                   &detail::degree_centrality_body<C>};
  static constexpr MethodSpec<P> kBetweennessCentrality{
      "betweenness_centrality", detail::kNormalizedParams, Borrow::Shared,
      detail::doc<C>(detail::kBetweennessCentralityDoc), &detail::betweenness_centrality_body<C>};
  static constexpr MethodSpec<P> kClosenessCentrality{
      "closeness_centrality", detail::kNormalizedParams, Borrow::Shared,
      detail::doc<C>(detail::kClosenessCentralityDoc), &detail::closeness_centrality_body<C>};
  static constexpr MethodSpec<P> kPagerank{"pagerank", detail::kPagerankParams, Borrow::Shared,
                                           detail::doc<C>(detail::kPagerankDoc), &detail::pagerank_body<C>};
  static constexpr MethodSpec<P> kBfsPath{"bfs_path", detail::kSourceTargetParams, Borrow::Shared,
                                          detail::doc<C>(detail::kBfsPathDoc), &detail::bfs_path_body<C>};
  static constexpr MethodSpec<P> kDijkstraPath{"dijkstra_path", detail::kSourceTargetParams, Borrow::Shared,
                                               detail::doc<C>(detail::kDijkstraPathDoc),
                                               &detail::dijkstra_path_body<C>};
  static constexpr MethodSpec<P> kAstarPath{"astar_path", detail::kAstarParams, Borrow::Shared,
                                            detail::doc<C>(detail::kAstarPathDoc), &detail::astar_path_body<C>};
  static constexpr MethodSpec<P> kBellmanFordDistances{
      "bellman_ford_distances", detail::kSourceParams, Borrow::Shared,
      detail::doc<C>(detail::kBellmanFordDistancesDoc), &detail::bellman_ford_distances_body<C>};
  static constexpr MethodSpec<P> kFloydWarshallDistances{
      "floyd_warshall_distances", {}, Borrow::Shared, detail::doc<C>(detail::kFloydWarshallDistancesDoc),
      &detail::floyd_warshall_distances_body<C>};
  static constexpr MethodSpec<P> kAllPairsDistances{"all_pairs_distances", {}, Borrow::Shared,
                                                    detail::doc<C>(detail::kAllPairsDistancesDoc),
                                                    &detail::all_pairs_distances_body<C>};
  static constexpr MethodSpec<P> kMaxFlow{"max_flow", detail::kSourceSinkParams, Borrow::Shared,
                                          detail::doc<C>(detail::kMaxFlowDoc), &detail::max_flow_body<C>};
  static constexpr MethodSpec<P> kMinCutCapacity{"min_cut_capacity", detail::kSourceSinkParams, Borrow::Shared,
                                                 detail::doc<C>(detail::kMinCutCapacityDoc),
                                                 &detail::min_cut_capacity_body<C>};

  // The rows of a method table, in the order the class lists them.
  static void append_to(std::vector<MethodEntry>& table) {
    table.push_back(instance_method<C, kDegreeCentrality>());
    table.push_back(instance_method<C, kBetweennessCentrality>());
    table.push_back(instance_method<C, kClosenessCentrality>());
    table.push_back(instance_method<C, kPagerank>());
    table.push_back(instance_method<C, kBfsPath>());
    table.push_back(instance_method<C, kDijkstraPath>());
    table.push_back(instance_method<C, kAstarPath>());
    table.push_back(instance_method<C, kBellmanFordDistances>());
    table.push_back(instance_method<C, kFloydWarshallDistances>());
    table.push_back(instance_method<C, kAllPairsDistances>());
    table.push_back(instance_method<C, kMaxFlow>());
    table.push_back(instance_method<C, kMinCutCapacity>());
  }
};

}  // namespace vyn::python
