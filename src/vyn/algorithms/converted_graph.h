// ConvertedGraph: a slot store's whole graph copied into an AdjacencyGraph,
// with the maps between node ids and node indices, so the algorithms (which
// know only indices) can run on the slot stores: Graph's PropertyGraph and
// the DigraphStore of CommunityGraph and ToolkitGraph (NetworKitGraph keeps
// an AdjacencyGraph of its own and needs no copy). A ConvertedGraphCache
// keeps the copy between calls while the store does not change.
//
// - Live node slots are numbered 0..n-1 in ascending slot order (slots are
//   reused, so this is not creation order).
// - One directed edge per live relationship slot, added in ascending edge
//   slot order, edge ids 0..m-1 in that order.
// - An edge's weight is the relationship's property "weight" when it holds an
//   Integer (nearest double) or a Float (unchanged, NaN and infinities
//   included); anything else leaves the edge unweighted (it costs 1.0).
//
// The copy is one pass over the node slots and one over the edge slots into
// flat arrays, then the CSR build of AdjacencyGraph::from_edges.
//
// Also here: the re-keying helpers that turn index-form results into id form.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"
#include "vyn/graph/records.h"
#include "vyn/graph/storage/stable_graph.h"

namespace vyn::algorithms {

using SlotGraph = StableGraph<NodeRecord, RelationshipRecord>;

class ConvertedGraph {
 public:
  AdjacencyGraph graph{true, true};
  std::vector<NodeId> index_to_id;  // position = node index

  // The index of a node id, or none when the id is not a node.
  std::optional<NodeIndex> index_of(NodeId id) const;

  friend ConvertedGraph build_adjacency_graph(const SlotGraph& slots, std::optional<SymbolId> weight_key);

 private:
  // Ids of a store are mostly dense from 1: a flat table when they are, a
  // hash map otherwise. Only looked up.
  std::vector<std::uint32_t> dense_;  // id -> index + 1; 0 = none
  std::unordered_map<NodeId, NodeIndex> sparse_;
};

// `weight_key`: the symbol of "weight" in the store's name table, none when
// the store never saw the name (then no edge has a weight).
ConvertedGraph build_adjacency_graph(const SlotGraph& slots, std::optional<SymbolId> weight_key);

// The converted graph of one slot store, kept while the store is unchanged:
// a call that finds the store's stamp (and the weight key) as they were when
// the copy was made reuses it; any change in between (a rollback's too)
// makes the next call convert afresh. The owner of the store calls
// drop_if_stale after every change, so a stale copy does not hold memory.
//
// Thread: any; concurrent readers of an unchanged store share one copy
// (each holds it for its call). The store must not change during get().
class ConvertedGraphCache {
 public:
  ConvertedGraphCache() = default;
  ConvertedGraphCache(const ConvertedGraphCache&) = delete;
  ConvertedGraphCache& operator=(const ConvertedGraphCache&) = delete;
  // Moves the kept copy; only while no other thread uses either cache.
  ConvertedGraphCache(ConvertedGraphCache&& other) noexcept;
  ConvertedGraphCache& operator=(ConvertedGraphCache&&) = delete;

  std::shared_ptr<const ConvertedGraph> get(const SlotGraph& slots, std::optional<SymbolId> weight_key);
  void drop_if_stale(const SlotGraph& slots);

 private:
  std::mutex mutex_;
  std::shared_ptr<const ConvertedGraph> graph_;
  ChangeStamp::Value stamp_;
  std::optional<SymbolId> weight_key_;
};

// The weight an edge takes from a relationship's property value.
std::optional<double> edge_weight(const PropertyValue* value);

// ---- re-keying -------------------------------------------------------------
// Results keep the algorithm's order; maps come out as (key, value) lists in
// index order, which the Python layer turns into dicts.

template <class V>
using IdMap = std::vector<std::pair<NodeId, V>>;
using IdPair = std::pair<NodeId, NodeId>;

// Rewrites a list of indices into ids in place.
void path_to_ids(std::vector<NodeIndex>& path, std::span<const NodeId> index_to_id);

// One entry per live index of `graph`: its score, 0.0 past the vector's end.
IdMap<double> scores_by_id(std::span<const double> scores, const AdjacencyGraph& graph,
                           std::span<const NodeId> index_to_id);

template <class V>
IdMap<V> values_by_id(std::vector<std::pair<NodeIndex, V>>&& values, std::span<const NodeId> index_to_id) {
  IdMap<V> out;
  out.reserve(values.size());
  for (auto& [index, value] : values) out.emplace_back(index_to_id[index], std::move(value));
  return out;
}

template <class V>
std::vector<std::pair<IdPair, V>> pair_keys_to_ids(std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, V>>&& values,
                                                   std::span<const NodeId> index_to_id) {
  std::vector<std::pair<IdPair, V>> out;
  out.reserve(values.size());
  for (auto& [key, value] : values) {
    out.emplace_back(IdPair{index_to_id[key.first], index_to_id[key.second]}, std::move(value));
  }
  return out;
}

}  // namespace vyn::algorithms
