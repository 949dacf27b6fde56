// Connected and strongly connected components of an AdjacencyGraph, as
// component numbers per index, and the grouping of those numbers into lists.
//
// Connected components are the weakly connected ones: every edge joins its
// two ends whatever its direction. Strongly connected
// components come from Tarjan's algorithm on out-edges, run on an explicit
// stack so a path as long as the graph costs no call depth.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"
#include "vyn/algorithms/compact_lists.h"

namespace vyn::algorithms {

inline constexpr std::uint64_t kNoComponent = std::numeric_limits<std::uint64_t>::max();

struct ComponentLabels {
  // One per index below index_bound: the component number, kNoComponent for
  // free indices. Numbers run from 0 without gaps.
  std::vector<std::uint64_t> component_of;
  std::vector<std::uint64_t> component_sizes;  // position = component number
  std::uint64_t component_count = 0;
};

// Weakly connected components by union-find over edges given as pairs of
// indices below `bound`, in any order. The smaller index stays root, so a
// root is always the smallest member of its set.
class WeakComponents {
 public:
  explicit WeakComponents(std::uint64_t bound) : parent_(bound) {
    for (NodeIndex i = 0; i < bound; ++i) parent_[i] = i;
  }

  void join(NodeIndex a, NodeIndex b) {
    a = find(a);
    b = find(b);
    if (a < b) {
      parent_[b] = a;
    } else if (b < a) {
      parent_[a] = b;
    }
  }

  // Numbers in ascending order of each component's smallest member (the
  // labels a breadth-first search from each smallest unreached index gives);
  // `live(i)` tells the indices that are nodes.
  template <class Live>
  ComponentLabels labels(Live&& live) {
    ComponentLabels out;
    out.component_of.assign(parent_.size(), kNoComponent);
    for (NodeIndex i = 0; i < parent_.size(); ++i) {
      if (!live(i)) continue;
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

 private:
  NodeIndex find(NodeIndex i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }

  std::vector<NodeIndex> parent_;
};

// Numbered in ascending order of their smallest index.
ComponentLabels connected_components(const AdjacencyGraph& g);

// Numbered in the order Tarjan's search completes them: a component that
// reaches another is numbered after it. Searches start at the smallest
// unvisited index and take out-list entries in stored order.
ComponentLabels strongly_connected_components(const AdjacencyGraph& g);

// The same search over compact out-lists, of whose indices live(i) tells
// the nodes.
template <class Index, class Live>
ComponentLabels strongly_connected_components(const CompactLists<Index>& lists, Live&& live) {
  constexpr Index kUnvisited = std::numeric_limits<Index>::max();
  const std::uint64_t bound = lists.begin.size() - 1;
  ComponentLabels out;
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
    if (!live(root) || dfs_index[root] != kUnvisited) continue;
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

// One list per component in component-number order, each holding its live
// indices in ascending order.
std::vector<std::vector<NodeIndex>> group_components(const ComponentLabels& labels, const AdjacencyGraph& g);

}  // namespace vyn::algorithms
