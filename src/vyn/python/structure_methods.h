// The structure methods of the graph classes (spanning trees, DAG analysis,
// cycles, colourings, matchings, communities, components), written once
// over a class's traits C as in algorithm_methods.h. Each body converts its
// arguments after the shared borrow is taken, calls the adapter (stoppable
// by Ctrl-C, without the interpreter lock) and turns the id-keyed result into
// new Python objects.
//
// Errors of their own: topological_sort on a cyclic graph raises
// RuntimeError "Graph has cycles involving nodes: [a, b]"; find_cycles and
// transitive_closure raise MemoryError when their result would pass the
// bounds in structure_adapters.h.
//
// Who: the class files of src/vyn/python list the rows in their tables.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vyn/algorithms/structure_adapters.h"
#include "vyn/python/algorithm_methods.h"

namespace vyn::python {

// Converters; each returns a new reference, or null with an exception set.
PyObject* tree_edges_to_python(const std::vector<algorithms::IdTreeEdge>& edges);
PyObject* id_lists_to_python(const std::vector<std::vector<NodeId>>& lists);
PyObject* id_pairs_to_python(const std::vector<algorithms::IdPair>& pairs);
PyObject* numbers_by_id_to_python(const algorithms::IdMap<std::uint64_t>& numbers);
PyObject* edge_colors_to_python(const std::vector<std::pair<algorithms::IdPair, std::uint64_t>>& colors);
PyObject* community_result_to_python(const algorithms::IdCommunityResult& result);
PyObject* topological_order_to_python(const std::expected<std::vector<NodeId>, std::vector<NodeId>>& order);
PyObject* cycles_to_python(
    const std::expected<std::vector<std::vector<NodeId>>, algorithms::CycleLimitExceeded>& cycles);
PyObject* closure_to_python(const std::optional<std::vector<algorithms::IdPair>>& pairs);
PyObject* length_path_to_python(const std::optional<algorithms::LengthPath>& path);

// `resolution`: absent or None gives none; anything else through float().
bool resolution_argument(const Args& args, std::size_t i, std::optional<double>& out);

namespace detail {

inline constexpr Param kResolutionParams[] = {{"resolution", "None"}};
inline constexpr Param kKParams[] = {{"k"}};

// A body that calls `adapter` on the store and converts its result.
template <class C, auto adapter, auto convert>
PyObject* store_body(typename C::Payload& self, PyObject*, const Args&) {
  return run_algorithm([&] { return adapter(C::algorithm_store(self)); }, convert);
}

inline PyObject* bool_to_python(bool value) { return PyBool_FromLong(value ? 1 : 0); }
inline PyObject* count_to_python(std::uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
inline PyObject* optional_cost_path_to_python(const std::optional<algorithms::CostPath>& path) {
  if (!path) Py_RETURN_NONE;
  return cost_path_to_python(*path);
}

template <class C>
PyObject* louvain_communities_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::optional<double> resolution;
  if (!resolution_argument(args, 0, resolution)) return nullptr;
  return run_algorithm(
      [&] { return algorithms::digraph::louvain_communities(C::algorithm_store(self), resolution); },
      community_result_to_python);
}

template <class C>
PyObject* girvan_newman_communities_body(typename C::Payload& self, PyObject*, const Args& args) {
  std::uint64_t k = 0;
  if (!node_id_argument(args, 0, k)) return nullptr;
  return run_algorithm([&] { return algorithms::digraph::girvan_newman_communities(C::algorithm_store(self), k); },
                       community_result_to_python);
}

extern const char kMinimumSpanningTreeDoc[];
extern const char kMaximumSpanningTreeDoc[];
extern const char kTopologicalSortDoc[];
extern const char kIsDagDoc[];
extern const char kFindCyclesDoc[];
extern const char kDagLongestPathDoc[];
extern const char kDagLongestPathWeightedDoc[];
extern const char kTransitiveClosureDoc[];
extern const char kNodeColoringDoc[];
extern const char kEdgeColoringDoc[];
extern const char kChromaticNumberDoc[];
extern const char kMaxWeightMatchingDoc[];
extern const char kMaxCardinalityMatchingDoc[];
extern const char kLouvainCommunitiesDoc[];
extern const char kLabelPropagationCommunitiesDoc[];
extern const char kGirvanNewmanCommunitiesDoc[];
extern const char kConnectedComponentsDoc[];
extern const char kStronglyConnectedComponentsDoc[];

}  // namespace detail

template <class C>
struct StructureMethods {
  using P = typename C::Payload;
  template <auto adapter, auto convert>
  static constexpr auto kBody = &detail::store_body<C, adapter, convert>;
  template <const char* text>
  static constexpr const char* kDoc = detail::doc<C>(text);

  static constexpr MethodSpec<P> kMethods[] = {
      {"minimum_spanning_tree", {}, Borrow::Shared, kDoc<detail::kMinimumSpanningTreeDoc>,
       kBody<&algorithms::digraph::minimum_spanning_tree, &tree_edges_to_python>},
      {"maximum_spanning_tree", {}, Borrow::Shared, kDoc<detail::kMaximumSpanningTreeDoc>,
       kBody<&algorithms::digraph::maximum_spanning_tree, &tree_edges_to_python>},
      {"topological_sort", {}, Borrow::Shared, kDoc<detail::kTopologicalSortDoc>,
       kBody<&algorithms::digraph::topological_sort, &topological_order_to_python>},
      {"is_dag", {}, Borrow::Shared, kDoc<detail::kIsDagDoc>,
       kBody<&algorithms::digraph::is_dag, &detail::bool_to_python>},
      {"find_cycles", {}, Borrow::Shared, kDoc<detail::kFindCyclesDoc>,
       kBody<&algorithms::digraph::find_cycles, &cycles_to_python>},
      {"dag_longest_path", {}, Borrow::Shared, kDoc<detail::kDagLongestPathDoc>,
       kBody<&algorithms::digraph::dag_longest_path, &length_path_to_python>},
      {"dag_longest_path_weighted", {}, Borrow::Shared, kDoc<detail::kDagLongestPathWeightedDoc>,
       kBody<&algorithms::digraph::dag_longest_path_weighted, &detail::optional_cost_path_to_python>},
      {"transitive_closure", {}, Borrow::Shared, kDoc<detail::kTransitiveClosureDoc>,
       kBody<&algorithms::digraph::transitive_closure, &closure_to_python>},
      {"node_coloring", {}, Borrow::Shared, kDoc<detail::kNodeColoringDoc>,
       kBody<&algorithms::digraph::node_coloring, &numbers_by_id_to_python>},
      {"edge_coloring", {}, Borrow::Shared, kDoc<detail::kEdgeColoringDoc>,
       kBody<&algorithms::digraph::edge_coloring, &edge_colors_to_python>},
      {"chromatic_number", {}, Borrow::Shared, kDoc<detail::kChromaticNumberDoc>,
       kBody<&algorithms::digraph::chromatic_number, &detail::count_to_python>},
      {"max_weight_matching", {}, Borrow::Shared, kDoc<detail::kMaxWeightMatchingDoc>,
       kBody<&algorithms::digraph::max_weight_matching, &id_pairs_to_python>},
      {"max_cardinality_matching", {}, Borrow::Shared, kDoc<detail::kMaxCardinalityMatchingDoc>,
       kBody<&algorithms::digraph::max_cardinality_matching, &id_pairs_to_python>},
      {"louvain_communities", detail::kResolutionParams, Borrow::Shared, kDoc<detail::kLouvainCommunitiesDoc>,
       &detail::louvain_communities_body<C>},
      {"label_propagation_communities", {}, Borrow::Shared, kDoc<detail::kLabelPropagationCommunitiesDoc>,
       kBody<&algorithms::digraph::label_propagation_communities, &community_result_to_python>},
      {"girvan_newman_communities", detail::kKParams, Borrow::Shared, kDoc<detail::kGirvanNewmanCommunitiesDoc>,
       &detail::girvan_newman_communities_body<C>},
      {"connected_components", {}, Borrow::Shared, kDoc<detail::kConnectedComponentsDoc>,
       kBody<&algorithms::digraph::connected_components, &id_lists_to_python>},
      {"strongly_connected_components", {}, Borrow::Shared, kDoc<detail::kStronglyConnectedComponentsDoc>,
       kBody<&algorithms::digraph::strongly_connected_components, &id_lists_to_python>},
  };

  template <std::size_t... I>
  static void append_rows(std::vector<MethodEntry>& table, std::index_sequence<I...>) {
    (table.push_back(instance_method<C, kMethods[I]>()), ...);
  }

  // The rows of a method table, in the order the class lists them.
  static void append_to(std::vector<MethodEntry>& table) {
    append_rows(table, std::make_index_sequence<std::size(kMethods)>{});
  }
};

}  // namespace vyn::python
