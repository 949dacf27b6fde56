// The Python class Graph: one in-memory property graph per object.
//
// Who: module.cc registers it; the query, creation and persistence files add
// its method bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vyn/algorithms/digraph_algorithms.h"
#include "vyn/graph/property_graph.h"
#include "vyn/persistence/durable_graph.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

// The payload of a Graph object. `durable` is present only on a graph made
// by Graph.open: it keeps `graph` in its directory (graph_dir.h).
// `algorithm_cache` keeps the algorithms' copy of `graph` while it does not
// change.
struct PyGraph {
  PropertyGraph graph;
  std::optional<DurableGraph> durable;
  algorithms::ConvertedGraphCache algorithm_cache;
};

// Around a call that changes an opened graph (graph_dir.cc): before it,
// whether changes may be made (else a Python error is set); after it,
// whether its changes are on disk (else a Python error is set, replacing
// any other). `interrupted`: the call was stopped by Ctrl-C and returns at
// once (a checkpoint due is left to the next call).
bool begin_change(PyGraph& g);
bool end_change(PyGraph& g, bool interrupted = false);

struct GraphClass {
  using Payload = PyGraph;
  static constexpr const char kName[] = "Graph";
  static constexpr const char kDoc[] =
      "Graph()\n--\n\n"
      "Python wrapper for PropertyGraph.\n\n"
      "Each Graph owns its own in-memory property graph: nodes with labels and "
      "properties, relationships with a type and properties. Methods that change "
      "the graph take exclusive access to the object, so concurrent Python threads "
      "are serialised: a call that finds the object in use by another call fails at "
      "once with RuntimeError instead of waiting.";
  static constexpr const char kNodeCountDoc[] = "Get the number of nodes in the graph";
  static constexpr const char kEdgeCountDoc[] = "Get the number of relationships in the graph";
  static const char kCreateNodeDoc[];
  static const char kCreateRelationshipDoc[];
  static constexpr const char kDumpBackend[] = "PropertyGraph";

  static PyGraph make() { return PyGraph{}; }
  static std::span<const MethodEntry> methods();

  static PropertyGraph& store(PyGraph& g) { return g.graph; }
  // The algorithm methods run on a converted copy of the store, kept while
  // the store does not change and dropped after a call that changed it.
  static constexpr bool kDescribedAlgorithms = true;
  static algorithms::SlotStoreView algorithm_store(PyGraph& g) {
    return {g.graph.graph(), g.graph.symbols().find("weight"), &g.algorithm_cache};
  }
  static void after_exclusive_call(PyGraph& g) { g.algorithm_cache.drop_if_stale(g.graph.graph()); }
  static std::uint64_t node_count(const PyGraph& g) { return g.graph.node_count(); }
  static std::uint64_t edge_count(const PyGraph& g) { return g.graph.edge_count(); }

  // Direct creations reach the directory of an opened graph.
  static bool before_create(PyGraph& g) { return begin_change(g); }
  static bool after_create_node(PyGraph& g, std::uint64_t id) {
    if (g.durable) g.durable->stage_created_node(g.graph, id);
    return end_change(g);
  }
  static bool after_create_relationship(PyGraph& g, std::uint64_t id) {
    if (g.durable) g.durable->stage_created_relationship(g.graph, id);
    return end_change(g);
  }
};

}  // namespace vyn::python
