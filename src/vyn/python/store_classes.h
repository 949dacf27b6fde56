// The Python classes NetworKitGraph, CommunityGraph and ToolkitGraph: one
// store per object (a NetworKitBackend, or a DigraphStore), queried with
// openCypher, filled directly or from a dump. Their method tables follow
// Graph's without its persistence and bulk rows; apart from save and load
// their methods carry no description.
//
// Who: module.cc registers them.
#pragma once

#include <cstdint>
#include <span>

#include "vyn/algorithms/digraph_algorithms.h"
#include "vyn/graph/digraph_store.h"
#include "vyn/graph/networkit_backend.h"
#include "vyn/python/pyclass.h"

namespace vyn::python {

// The traits every store class shares: C::store(), the counts and the
// undescribed rows.
template <class P, class Store>
struct StoreClassTraits {
  using Payload = P;
  static constexpr const char* kNodeCountDoc = nullptr;
  static constexpr const char* kEdgeCountDoc = nullptr;
  static constexpr const char* kCreateNodeDoc = nullptr;
  static constexpr const char* kCreateRelationshipDoc = nullptr;
  static constexpr bool kDescribedAlgorithms = false;

  static P make() { return P{}; }
  static Store& store(P& p) { return p.store; }
  static const Store& store(const P& p) { return p.store; }
  static std::uint64_t node_count(const P& p) { return p.store.node_count(); }
  static std::uint64_t edge_count(const P& p) { return p.store.edge_count(); }
};

struct PyNetworKitGraph {
  NetworKitBackend store;
};
struct PyCommunityGraph {
  DigraphStore store;
  algorithms::ConvertedGraphCache algorithm_cache;
};
struct PyToolkitGraph {
  DigraphStore store;
  algorithms::ConvertedGraphCache algorithm_cache;
};

struct NetworKitGraphClass : StoreClassTraits<PyNetworKitGraph, NetworKitBackend> {
  static constexpr const char kName[] = "NetworKitGraph";
  static constexpr const char kDoc[] =
      "NetworKitGraph()\n--\n\n"
      "Python wrapper for the NetworKit-based backend.\n\n"
      "The graph's structure lives in an adjacency-list graph that the graph "
      "algorithms read directly; labels, types and properties live beside it. "
      "Relationship ids start at 0, and relationship properties never act as "
      "weights.";
  static constexpr const char kDumpBackend[] = "NetworKitNative";
  static std::span<const MethodEntry> methods();
  // The algorithm methods run on the store's own adjacency graph.
  static algorithms::SlotStoreView algorithm_store(const PyNetworKitGraph& p) {
    const NetworKitBackend& store = p.store;
    return algorithms::SlotStoreView(algorithms::OwnAdjacency{
        store.graph(), store.index_to_id_table(), [&store](NodeId id) { return store.id_to_index(id); }});
  }
};

// A DigraphStore class's algorithm methods run on a converted copy of it,
// kept while the store does not change and dropped after a call that
// changed it.
template <class P>
struct DigraphClassTraits : StoreClassTraits<P, DigraphStore> {
  static algorithms::SlotStoreView algorithm_store(P& p) {
    return {p.store.graph(), p.store.symbols().find("weight"), &p.algorithm_cache};
  }
  static void after_exclusive_call(P& p) { p.algorithm_cache.drop_if_stale(p.store.graph()); }
};

struct CommunityGraphClass : DigraphClassTraits<PyCommunityGraph> {
  static constexpr const char kName[] = "CommunityGraph";
  static constexpr const char kDoc[] =
      "CommunityGraph()\n--\n\n"
      "Python wrapper for the community stable-digraph store.\n\n"
      "Nodes and relationships live in a stable directed graph without "
      "property indexes or constraints; the graph algorithms run on a copy "
      "of it, made again after every change.";
  static constexpr const char kDumpBackend[] = "Community";
  static std::span<const MethodEntry> methods();
};

struct ToolkitGraphClass : DigraphClassTraits<PyToolkitGraph> {
  static constexpr const char kName[] = "ToolkitGraph";
  static constexpr const char kDoc[] =
      "ToolkitGraph()\n--\n\n"
      "Python wrapper for the toolkit stable-digraph store.\n\n"
      "Nodes and relationships live in a stable directed graph without "
      "property indexes or constraints; the graph algorithms run on a copy "
      "of it, made again after every change.";
  static constexpr const char kDumpBackend[] = "ToolkitCore";
  static std::span<const MethodEntry> methods();
};

}  // namespace vyn::python
