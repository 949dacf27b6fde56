#include "vyn/algorithms/components.h"

#include <algorithm>

namespace vyn::algorithms {

ComponentLabels connected_components(const AdjacencyGraph& g) {
  ComponentLabels out;
  const std::uint64_t bound = g.index_bound();
  out.component_of.assign(bound, kNoComponent);
  std::vector<NodeIndex> queue;
  queue.reserve(g.node_count());
  for (NodeIndex i = 0; i < bound; ++i) {
    if (!g.has_node(i) || out.component_of[i] != kNoComponent) continue;
    const std::uint64_t c = out.component_count++;
    queue.assign(1, i);
    out.component_of[i] = c;
    const auto discover = [&](std::span<const AdjacencyEntry> list) {
      for (const AdjacencyEntry& e : list) {
        if (out.component_of[e.neighbour] != kNoComponent) continue;
        out.component_of[e.neighbour] = c;
        queue.push_back(e.neighbour);
      }
    };
    for (std::size_t head = 0; head < queue.size(); ++head) {
      discover(g.out_edges(queue[head]));
      discover(g.in_edges(queue[head]));
    }
    out.component_sizes.push_back(queue.size());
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
