// Maximum flow (Edmonds-Karp) and minimum cut on a directed AdjacencyGraph.
// An edge's capacity is its weight, 1.0 without one; parallel edges u->v sum
// into one capacity and an edge v->u is the residual partner of u->v. A
// weight that is NaN, zero or negative carries nothing (a cut edge of it
// counts 0.0); +inf is unbounded: when source and sink are joined by
// unbounded edges alone, the flow and the cut are +inf, and so is the flow
// of every pair carrying an unbounded amount. No flow or cut is negative
// or NaN.
//
// Each augmentation takes a shortest path (fewest edges) in the residual
// graph; paths of one length are found in one phase (Dinic's level graph).
// Among equally short paths the choice follows a fixed neighbour order, so
// edge_flows may differ from another implementation while max_flow agrees
// up to rounding; the minimum cut does not depend on it.
//
// A source equal to the sink is answered at once: no flow, and an empty cut.
// Phases and augmentations check runtime::keep_going(); when it answers
// false the flow found so far is returned and the caller drops it.
#pragma once

#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

struct FlowResult {
  double max_flow = 0.0;
  // Every ordered pair carrying a positive net flow, with it; by the first
  // index, then the second.
  std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, double>> edge_flows;
};

struct MinCutResult {
  // Edges from the source side to the sink side with their own capacities,
  // in edge order (parallel edges one by one).
  std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, double>> cut_edges;
  std::vector<NodeIndex> source_side;  // ascending
  std::vector<NodeIndex> sink_side;    // ascending
  double capacity = 0.0;               // the sum over cut_edges, in their order
};

// REQUIRES: source and sink are live.
FlowResult max_flow(const AdjacencyGraph& g, NodeIndex source, NodeIndex sink);
MinCutResult min_cut(const AdjacencyGraph& g, NodeIndex source, NodeIndex sink);

}  // namespace vyn::algorithms
