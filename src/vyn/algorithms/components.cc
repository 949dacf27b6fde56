#include "vyn/algorithms/components.h"

#include <algorithm>

namespace vyn::algorithms {

ComponentLabels connected_components(const AdjacencyGraph& g) {
  // Union-find over one walk of the out-lists in index order (cheaper than a
  // search that jumps between lists).
  WeakComponents sets(g.index_bound());
  for (NodeIndex u = 0; u < g.index_bound(); ++u) {
    prefetch_list(g.out_edges(u + kListsAhead));
    for (const AdjacencyEntry& e : g.out_edges(u)) sets.join(u, e.neighbour);
  }
  return sets.labels([&](NodeIndex i) { return g.has_node(i); });
}

ComponentLabels strongly_connected_components(const AdjacencyGraph& g) {
  // A search that hops from list to list across the whole graph reads the
  // compact copy: a deep search has long pushed a caller's list out of the
  // cache by the time it returns there.
  const auto live = [&](NodeIndex i) { return g.has_node(i); };
  if (fits_32_bits(g)) return strongly_connected_components(CompactLists<std::uint32_t>(g), live);
  return strongly_connected_components(CompactLists<std::uint64_t>(g), live);
}

std::vector<std::vector<NodeIndex>> group_components(const ComponentLabels& labels, const AdjacencyGraph& g) {
  std::vector<std::vector<NodeIndex>> groups(labels.component_count);
  for (std::uint64_t c = 0; c < labels.component_count && c < labels.component_sizes.size(); ++c) {
    groups[c].reserve(labels.component_sizes[c]);
  }
  for (NodeIndex i = 0; i < g.index_bound() && i < labels.component_of.size(); ++i) {
    if (!g.has_node(i) || labels.component_of[i] == kNoComponent) continue;
    groups[labels.component_of[i]].push_back(i);
  }
  return groups;
}

}  // namespace vyn::algorithms
