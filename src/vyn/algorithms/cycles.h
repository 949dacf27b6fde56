// Elementary directed cycles of an AdjacencyGraph, by a blocking depth-first
// circuit search (the blocked set and block map of Johnson's procedure) run
// from every live node in ascending index with the whole graph in view.
//
// Every cycle is therefore reported once per member, each time as the
// rotation that begins at that member, with the start repeated at the end
// ([0, 1, 2, 0], [1, 2, 0, 1], [2, 0, 1, 2]). A self-loop at s is [s, s].
// Parallel edges multiply: a cycle comes once per choice among them.
// Within one start, cycles come in depth-first order along the out-lists.
//
// The number of cycles can grow exponentially with the graph. The search
// keeps its own stack (a path as long as the graph costs no call depth) and
// stops with CycleLimitExceeded once the result would hold more than the
// caller's budget of node entries. It checks runtime::keep_going() per step
// and stops short when it answers false; the caller then drops the cycles.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

struct CycleLimitExceeded {
  std::uint64_t max_entries;
};

std::expected<std::vector<std::vector<NodeIndex>>, CycleLimitExceeded> find_cycles(const AdjacencyGraph& g,
                                                                                     std::uint64_t max_entries);

}  // namespace vyn::algorithms
