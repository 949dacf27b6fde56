// The last step of an all-shortest-paths search, shared by the stores: a
// depth-first walk from the target back to the source over predecessor
// lists, with an explicit stack so that long paths cannot exhaust the C++
// stack.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/graph/records.h"
#include "vyn/result/error.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

// Every path from `source` to `target`, in the order of the predecessor
// lists read from the target backwards. `preds_of(node)` gives a node's
// (predecessor, edge) pairs in discovery order; `build(nodes, edges)` makes a
// RecordPath of a path given source first. A result of several paths with
// more than `max_nodes` nodes in all fails with a Path error.
template <class Node, class Edge, class PredsOf, class Build>
QueryResultOr<std::vector<RecordPath>> collect_shortest_paths(Node source, Node target, const PredsOf& preds_of,
                                                              const Build& build, std::uint64_t max_nodes) {
  std::vector<RecordPath> out;
  struct Frame {
    Node node;
    std::size_t next;  // next predecessor to try
  };
  std::vector<Frame> stack{{target, 0}};
  std::vector<Edge> via;  // via[i]: edge taken from stack[i + 1] to stack[i]
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  std::uint64_t total_nodes = 0;
  auto pop = [&] {
    stack.pop_back();
    if (!via.empty()) via.pop_back();
  };
  while (!stack.empty()) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    Frame& top = stack.back();
    if (top.node == source) {
      total_nodes += stack.size();
      if (total_nodes > max_nodes && !out.empty())  // one path is always given
        return std::unexpected(QueryError::path("allShortestPaths found too many shortest paths (more than " +
                                                std::to_string(max_nodes) + " path nodes in all)"));
      nodes.clear();
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) nodes.push_back(it->node);
      edges.assign(via.rbegin(), via.rend());
      out.push_back(build(std::span<const Node>(nodes), std::span<const Edge>(edges)));
      pop();
      continue;
    }
    const auto& preds = preds_of(top.node);
    if (top.next == preds.size()) {
      pop();
      continue;
    }
    auto [p, e] = preds[top.next++];
    via.push_back(e);
    stack.push_back(Frame{p, 0});
  }
  return out;
}

}  // namespace vyn
