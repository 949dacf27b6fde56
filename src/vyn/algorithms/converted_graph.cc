/*
 * Turns a slot-based property graph into a compact AdjacencyGraph for the algorithms, and turns
 * their results back into node ids. The build numbers occupied node slots without gaps, rewrites
 * each relationship in terms of those numbers, and fills the lookups between index and id. The
 * cache keeps one built graph and reuses it while the source's stamp and the requested weight key
 * both match. Paths and scores computed on the graph are then translated through the same
 * index_to_id table, so they must be paired with the graph that produced them.
 */
#include "vyn/algorithms/converted_graph.h"

#include <algorithm>
#include <stdexcept>


namespace vyn::algorithms {

// A missing property and one of a non-numeric kind both give no weight rather than zero. Integers
// beyond 2^53 in magnitude may be rounded by the conversion.
std::optional<double> edge_weight(const PropertyValue* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is(PropertyKind::Integer)) return static_cast<double>(value->as_int());
  if (value->is(PropertyKind::Float)) return value->as_float();
  return std::nullopt;
}

std::optional<NodeIndex> ConvertedGraph::index_of(NodeId id) const {
  // With both tables empty, as for a graph without nodes, this branch answers and the size check
  // rejects every id.
  if (!dense_.empty() || sparse_.empty()) {
    if (id >= dense_.size() || dense_[id] == 0) return std::nullopt;
    // Flat entries hold index + 1 so that 0 can mean absent: a stored 1 is index 0.
    return NodeIndex{dense_[id] - 1};
  }
  auto it = sparse_.find(id);
  if (it == sparse_.end()) return std::nullopt;
  return it->second;
}

ConvertedGraph build_adjacency_graph(const SlotGraph& slots, std::optional<SymbolId> weight_key) {
  ConvertedGraph out;
  const SlotIndex node_bound = slots.node_bound();
  // Node slots -> indices 0..n-1 in slot order.
  std::vector<SlotIndex> slot_to_index(node_bound, NO_SLOT);
  out.index_to_id.reserve(slots.node_count());
  NodeId max_id = 0;
  for (SlotIndex s = 0; s < node_bound; ++s) {
    const NodeRecord* node = slots.node(s);
    if (node == nullptr) continue;
    // The index is the position about to be filled, so vacant slots leave no gap: occupied slots
    // 0, 2 and 3 become 0, 1 and 2.
    slot_to_index[s] = static_cast<SlotIndex>(out.index_to_id.size());
    out.index_to_id.push_back(node->id);
    max_id = std::max(max_id, node->id);
  }
  const std::uint64_t n = out.index_to_id.size();

  // Edge slots -> (source, target, weight) in slot order.
  std::vector<EdgeInput> edges;
  edges.reserve(slots.edge_count());
  const SlotIndex edge_bound = slots.edge_bound();
  // Each relationship's properties live in a heap block of their own; asking
  // for the block a few slots ahead overlaps those cache misses.
  constexpr SlotIndex kAhead = 8;
  for (SlotIndex e = 0; e < edge_bound; ++e) {
    if (weight_key && e + kAhead < edge_bound) {
      if (const RelationshipRecord* later = slots.edge(e + kAhead); later != nullptr && !later->properties.empty()) {
        __builtin_prefetch(&*later->properties.begin());
      }
    }
    const RelationshipRecord* rel = slots.edge(e);
    if (rel == nullptr) continue;
    const SlotIndex u = slot_to_index[slots.source(e)];
    const SlotIndex v = slot_to_index[slots.target(e)];
    if (u == NO_SLOT || v == NO_SLOT) throw std::logic_error("relationship joins a vacant node slot");
    std::optional<double> weight;
    if (weight_key) weight = edge_weight(rel->properties.find(*weight_key));
    edges.push_back(EdgeInput{u, v, weight});
  }
  out.graph = AdjacencyGraph::from_edges(true, true, n, edges);

  // Id lookup: flat when the ids are dense enough to make it cheap.
  if (n > 0 && max_id < 4 * n + 1024 && n < UINT32_MAX) {
    out.dense_.assign(max_id + 1, 0);
    for (NodeIndex i = 0; i < n; ++i) out.dense_[out.index_to_id[i]] = static_cast<std::uint32_t>(i + 1);
  } else {
    out.sparse_.reserve(n);
    for (NodeIndex i = 0; i < n; ++i) out.sparse_.emplace(out.index_to_id[i], i);
  }
  return out;
}

ConvertedGraphCache::ConvertedGraphCache(ConvertedGraphCache&& other) noexcept
    : graph_(std::move(other.graph_)), stamp_(other.stamp_), weight_key_(other.weight_key_) {}

// The lock is held through the build, so concurrent callers wait and can share its result. Callers
// holding an earlier graph keep it alive through their own pointer. Alternating weight keys
// rebuilds every time, as only one graph is kept.
std::shared_ptr<const ConvertedGraph> ConvertedGraphCache::get(const SlotGraph& slots,
                                                               std::optional<SymbolId> weight_key) {
  const std::lock_guard lock(mutex_);
  if (graph_ && stamp_ == slots.stamp() && weight_key_ == weight_key) return graph_;
  // If the build throws, the null pointer also keeps the old stamp and key from matching later.
  graph_.reset();  // the stale copy goes before the new one is built
  graph_ = std::make_shared<const ConvertedGraph>(build_adjacency_graph(slots, weight_key));
  stamp_ = slots.stamp();
  weight_key_ = weight_key;
  return graph_;
}

void ConvertedGraphCache::drop_if_stale(const SlotGraph& slots) {
  const std::lock_guard lock(mutex_);
  if (graph_ && stamp_ != slots.stamp()) graph_.reset();
}

// Overwrites indices with ids in place, so a path must be translated only once.
void path_to_ids(std::vector<NodeIndex>& path, std::span<const NodeId> index_to_id) {
  for (NodeIndex& i : path) i = index_to_id[i];
}

IdMap<double> scores_by_id(std::span<const double> scores, const AdjacencyGraph& graph,
                           std::span<const NodeId> index_to_id) {
  IdMap<double> out;
  out.reserve(graph.node_count());
  for (NodeIndex i = 0; i < graph.index_bound(); ++i) {
    if (!graph.has_node(i)) continue;
    // A live node beyond the end of scores is still reported, with 0.0.
    out.emplace_back(index_to_id[i], i < scores.size() ? scores[i] : 0.0);
  }
  return out;
}

}  // namespace vyn::algorithms
