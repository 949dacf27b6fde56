#include "vyn/algorithms/components.h"

#include <algorithm>

namespace vyn::algorithms {

ComponentLabels connected_components(const AdjacencyGraph& g) {
  // Union-find over one sequential walk of the edges (cheaper than a search
  // that jumps between lists), then numbering by smallest member: the same
  // labels a breadth-first search from each smallest unreached index gives.
  const std::uint64_t bound = g.index_bound();
  std::vector<NodeIndex> parent(bound);
  for (NodeIndex i = 0; i < bound; ++i) parent[i] = i;
  const auto find = [&](NodeIndex i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  g.for_each_edge([&](const AdjacencyEdge& e) {
    const NodeIndex a = find(e.source);
    const NodeIndex b = find(e.target);
    // The smaller index stays root, so a root is its component's smallest member.
    if (a < b) {
      parent[b] = a;
    } else if (b < a) {
      parent[a] = b;
    }
  });
  ComponentLabels out;
  out.component_of.assign(bound, kNoComponent);
  for (NodeIndex i = 0; i < bound; ++i) {
    if (!g.has_node(i)) continue;
    const NodeIndex root = find(i);
    if (root == i) {
      out.component_of[i] = out.component_count++;
      out.component_sizes.push_back(0);
    } else {
      out.component_of[i] = out.component_of[root];
    }
    ++out.component_sizes[out.component_of[i]];
  }
  return out;
}

ComponentLabels strongly_connected_components(const AdjacencyGraph& g) {
  constexpr std::uint64_t kUnvisited = std::numeric_limits<std::uint64_t>::max();
  ComponentLabels out;
  const std::uint64_t bound = g.index_bound();
  out.component_of.assign(bound, kNoComponent);
  std::vector<std::uint64_t> dfs_index(bound, kUnvisited);
  std::vector<std::uint64_t> lowlink(bound, 0);
  std::vector<bool> on_stack(bound, false);
  std::vector<NodeIndex> stack;
  struct Frame {
    NodeIndex node;
    std::size_t next;
  };
  std::vector<Frame> frames;
  std::uint64_t counter = 0;

  const auto enter = [&](NodeIndex v) {
    dfs_index[v] = lowlink[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.push_back(Frame{v, 0});
  };

  for (NodeIndex root = 0; root < bound; ++root) {
    if (!g.has_node(root) || dfs_index[root] != kUnvisited) continue;
    enter(root);
    while (!frames.empty()) {
      Frame& f = frames.back();
      const NodeIndex v = f.node;
      const auto out_list = g.out_edges(v);
      if (f.next < out_list.size()) {
        const NodeIndex w = out_list[f.next++].neighbour;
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
        NodeIndex w;
        do {
          w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          out.component_of[w] = c;
          ++size;
        } while (w != v);
        out.component_sizes.push_back(size);
      }
      if (!frames.empty()) {
        const NodeIndex parent = frames.back().node;
        lowlink[parent] = std::min(lowlink[parent], lowlink[v]);
      }
    }
  }
  return out;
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
