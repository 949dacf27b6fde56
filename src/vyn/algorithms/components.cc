#include "vyn/algorithms/components.h"

#include <algorithm>
#include <limits>

#include "vyn/algorithms/compact_lists.h"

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

namespace {

// Tarjan's search over the compact copy of the out-lists: it hops from list
// to list across the whole graph, and a deep search has long pushed a
// caller's list out of the cache by the time it returns there.
template <class Index>
ComponentLabels tarjan(const AdjacencyGraph& g) {
  constexpr Index kUnvisited = std::numeric_limits<Index>::max();
  const CompactOutLists<Index> lists(g);
  ComponentLabels out;
  const std::uint64_t bound = g.index_bound();
  out.component_of.assign(bound, kNoComponent);
  std::vector<Index> dfs_index(bound, kUnvisited);
  std::vector<Index> lowlink(bound, 0);
  std::vector<std::uint8_t> on_stack(bound, 0);
  std::vector<Index> stack;
  struct Frame {
    Index node;
    Index next;  // position of the next entry in lists.targets
  };
  std::vector<Frame> frames;
  Index counter = 0;

  const auto enter = [&](Index v) {
    dfs_index[v] = lowlink[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.push_back(Frame{v, lists.begin[v]});
  };

  for (NodeIndex root = 0; root < bound; ++root) {
    if (!g.has_node(root) || dfs_index[root] != kUnvisited) continue;
    enter(static_cast<Index>(root));
    while (!frames.empty()) {
      Frame& f = frames.back();
      const Index v = f.node;
      if (f.next < lists.begin[v + 1]) {
        const Index w = lists.targets[f.next++];
        if (dfs_index[w] == kUnvisited) {
          enter(w);  // f is not used past this point
        } else if (on_stack[w]) {
          lowlink[v] = std::min(lowlink[v], dfs_index[w]);
        }
        continue;
      }
      // v is done: close its component, then hand its lowlink to the caller.
      frames.pop_back();
      if (lowlink[v] == dfs_index[v]) {
        const std::uint64_t c = out.component_count++;
        std::uint64_t size = 0;
        Index w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = 0;
          out.component_of[w] = c;
          ++size;
        } while (w != v);
        out.component_sizes.push_back(size);
      }
      if (!frames.empty()) {
        const Index parent = frames.back().node;
        lowlink[parent] = std::min(lowlink[parent], lowlink[v]);
      }
    }
  }
  return out;
}

}  // namespace

ComponentLabels strongly_connected_components(const AdjacencyGraph& g) {
  return fits_32_bits(g) ? tarjan<std::uint32_t>(g) : tarjan<std::uint64_t>(g);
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
