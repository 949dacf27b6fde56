// Community detection on an AdjacencyGraph: Louvain, label propagation and
// Girvan-Newman edge removal, with the modularity scores and the result
// record they share.
//
// Label propagation and Girvan-Newman, which ignore weights, score a
// partition by modularity() below: the directed modularity with every entry
// weighing 1.0. Louvain optimises and reports directed_modularity() of the
// weights. Community numbers in a result run 0..K-1 in order
// of each community's smallest member index, and members are listed
// ascending.
//
// Louvain and label propagation check runtime::keep_going_long() per pass
// (and Louvain per level), Girvan-Newman per source of every betweenness
// round; when it answers false they stop short and the caller drops the
// result.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/graph/storage/adjacency_graph.h"

namespace vyn::algorithms {

inline constexpr std::uint64_t kNoCommunity = ~std::uint64_t{0};

struct CommunityResult {
  std::vector<std::pair<NodeIndex, std::uint64_t>> node_to_community;  // ascending index
  std::vector<std::vector<NodeIndex>> communities;                     // position = number
  double modularity = 0.0;
};

// Per index below index_bound: a community number, or kNoCommunity for a
// node outside the partition (and for free indices).
using Assignment = std::vector<std::uint64_t>;

// The directed modularity of a partition with every entry weighing 1.0
// (parallel entries each): the sum over communities C of e(C) / m -
// (out(C) / m) (in(C) / m), where m is the graph's edge count, e(C) the
// entries from a member of C to a member of C, out(C) and in(C) the members'
// out- and in-entries. 0.0 when m is 0; a single community scores 0.0.
// Linear in nodes and edges.
double modularity(const AdjacencyGraph& g, const Assignment& assignment);

// Renumbers an assignment and lists the members. `at_least_one_list` gives
// one empty list for an empty assignment (label propagation's form).
CommunityResult community_result(const AdjacencyGraph& g, const Assignment& assignment,
                                 bool at_least_one_list = false);

// The directed modularity of a partition at resolution r (Leicht and
// Newman):
//   Q = sum over communities C of  w(C) / m - r (out(C) / m) (in(C) / m)
// where m is the summed weight of all out-entries, w(C) that of the entries
// from a member of C to a member of C (self-loops included), out(C) and
// in(C) the summed weights of the members' out- and in-entries. A weight
// that is NaN or infinite counts 0.0; nodes without a number (kNoCommunity)
// belong to no community. 0.0 when m is not positive or not finite.
double directed_modularity(const AdjacencyGraph& g, const Assignment& assignment, double resolution);

// Multi-level Louvain on the directed modularity at `resolution` (absent:
// 1.0): every node starts alone; local moving then moves single nodes, in
// ascending order, to the neighbouring community (over out- and in-
// entries) of strictly best modularity gain at that resolution, in passes
// while a node moves (at most `max_passes` per level); the communities then
// become the nodes of the next level, with the weights between them summed,
// until a level merges nothing. Weights as in directed_modularity. The
// result's modularity is directed_modularity of the partition at the same
// resolution. Without edges, or when the weights do not sum to a positive
// finite total, every node is its own community and the modularity is 0.0.
// Deterministic: no randomness, ties go to the community met first.
CommunityResult louvain_communities(const AdjacencyGraph& g, std::optional<double> resolution,
                                    std::uint64_t max_passes);

// Every node starts with its own index as label; in ascending index each
// takes the label most frequent among its out- and in-neighbours (one count
// per entry; the smallest label among ties), at once. Stops after a round
// without change or after `max_iter` rounds.
CommunityResult label_propagation_communities(const AdjacencyGraph& g, std::uint64_t max_iter);

// Removes, one at a time, the (source, target) pair of highest edge
// betweenness (hop counts, edges taken both ways, parallel entries counting
// as separate paths; ties go to the latest pair in edge order) until the
// remaining pairs leave at least k weakly connected components, which
// become the communities. Empty when every pair had to go and still fewer
// than k remain. The modularity is that of the whole graph. After each
// removal only the component that held the pair is searched again, one
// breadth-first search per node of it: about removals x nodes x (nodes +
// edges) in all, for small graphs.
CommunityResult girvan_newman_communities(const AdjacencyGraph& g, std::uint64_t k);

}  // namespace vyn::algorithms
