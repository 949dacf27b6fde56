// Community detection on an AdjacencyGraph: Louvain local moving,
// label propagation and Girvan-Newman edge removal, with the modularity score
// and the result record they share.
//
// Degrees are out-degrees counted in entries (parallel edges each, weights
// ignored); m is the graph's edge count. Community numbers in a result run
// 0..K-1 in order of each community's smallest member index, and members
// are listed ascending.
//
// Louvain and label propagation check runtime::keep_going_long() per pass,
// Girvan-Newman per source of every betweenness round; when it answers
// false they stop short and the caller drops the result.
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

// The sum over ordered pairs (i, j) of live nodes in one community (i == j
// included) of a(i, j) - deg(i) deg(j) / 2m, over 2m; a(i, j) is 1.0 when
// i's out-list holds j at least once. 0.0 when m is 0. Linear in nodes and
// edges: the pair sum is taken per community.
double modularity(const AdjacencyGraph& g, const Assignment& assignment);

// Renumbers an assignment and lists the members. `at_least_one_list` gives
// one empty list for an empty assignment (label propagation's form).
CommunityResult community_result(const AdjacencyGraph& g, const Assignment& assignment,
                                 bool at_least_one_list = false);

// Single-level Louvain: every node starts alone; in each pass every live
// node in ascending index moves to the neighbouring community (out- and
// in-neighbours) of strictly best gain, scaled by `resolution` (absent:
// 1.0), over staying. The gain weighs out-entries by their weight; a weight
// that is NaN or infinite counts 0.0. Passes run while a node moved, at most `max_passes`.
// No aggregation phase. Without edges every node is its own community.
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
