// The explicit-stack searches against plain recursive transcriptions of the
// same steps on small random graphs: the visiting order, and with it every
// result, must be the same.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "graph_builder.h"
#include "vyn/algorithms/components.h"
#include "vyn/algorithms/cycles.h"
#include "vyn/algorithms/matching.h"

namespace vyn::algorithms {
namespace {

// Johnson's blocking search from every start, recursion and all.
struct RecursiveCycles {
  const AdjacencyGraph& g;
  std::vector<std::vector<NodeIndex>> cycles{};
  std::vector<NodeIndex> path{};
  std::set<NodeIndex> blocked{};
  // For a node x, the nodes that have an edge to x and stay blocked until x is freed.
  std::map<NodeIndex, std::set<NodeIndex>> block_map{};

  // Frees u and, through block_map, the blocked nodes waiting for it. u leaves `blocked` and its
  // waiting set is moved out before the recursion, so a ring of waiting nodes ends at the first
  // one already free, and the set being walked is not changed.
  void unblock(NodeIndex u) {
    blocked.erase(u);
    const std::set<NodeIndex> waiting = std::move(block_map[u]);
    block_map.erase(u);
    for (const NodeIndex w : waiting) {
      if (blocked.contains(w)) unblock(w);
    }
  }

  // True when some path from v closes a cycle at s. Since run starts from each node over the whole
  // graph, a cycle is listed once per starting node on it: 0->1->0 gives {0, 1, 0} and {1, 0, 1}.
  bool search(NodeIndex s, NodeIndex v) {
    path.push_back(v);
    blocked.insert(v);
    bool found = false;
    for (const AdjacencyEntry& e : g.out_edges(v)) {
      const NodeIndex w = e.neighbour;
      if (w == s) {
        cycles.push_back(path);
        cycles.back().push_back(s);
        found = true;
      } else if (!blocked.contains(w)) {
        found |= search(s, w);
      }
    }
    if (found) {
      unblock(v);
    } else {
      // Without a cycle v stays blocked, and it registers with each successor so that freeing any
      // of them frees v too.
      for (const AdjacencyEntry& e : g.out_edges(v)) block_map[e.neighbour].insert(v);
    }
    path.pop_back();
    return found;
  }

  std::vector<std::vector<NodeIndex>> run() {
    for (const NodeIndex s : g.nodes()) {
      blocked.clear();
      block_map.clear();
      search(s, s);
    }
    return cycles;
  }
};

// Tarjan's strong_connect, recursive.
struct RecursiveTarjan {
  const AdjacencyGraph& g;
  std::map<NodeIndex, std::uint64_t> index{}, low{};
  std::set<NodeIndex> on_stack{};
  std::vector<NodeIndex> stack{};
  // An index that run does not reach keeps kNoComponent. The initializer reads g, so g has to be
  // declared before it.
  std::vector<std::uint64_t> component_of = std::vector<std::uint64_t>(g.index_bound(), kNoComponent);
  std::uint64_t counter = 0, components = 0;

  void strong_connect(NodeIndex v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack.insert(v);
    for (const AdjacencyEntry& e : g.out_edges(v)) {
      const NodeIndex w = e.neighbour;
      if (!index.contains(w)) {
        strong_connect(w);
        low[v] = std::min(low[v], low[w]);
      } else if (on_stack.contains(w)) {
        low[v] = std::min(low[v], index[w]);
      }
    }
    // v is the first visited node of its component, and everything above it on the stack belongs
    // to it. Components are numbered as they finish: for the single edge 0->1, node 1 gets 0 and
    // node 0 gets 1.
    if (low[v] == index[v]) {
      NodeIndex w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack.erase(w);
        component_of[w] = components;
      } while (w != v);
      ++components;
    }
  }

  std::vector<std::uint64_t> run() {
    for (const NodeIndex i : g.nodes()) {
      if (!index.contains(i)) strong_connect(i);
    }
    return component_of;
  }
};

// The augmenting-path matching as the recursive steps read.
struct RecursiveMatching {
  const AdjacencyGraph& g;
  std::map<NodeIndex, NodeIndex> partner{};
  std::set<NodeIndex> visited{};

  bool augment(NodeIndex u) {
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (visited.contains(v)) continue;
      visited.insert(v);
      if (partner.contains(v)) {
        if (augment(partner[v])) {
          partner[u] = v;
          partner[v] = u;
          return true;
        }
      } else {
        partner[u] = v;
        partner[v] = u;
        return true;
      }
    }
    return false;
  }

  // None when a node ends up in two pairs.
  std::optional<std::set<IndexPair>> run() {
    for (const NodeIndex u : g.nodes()) {
      if (partner.contains(u)) continue;
      visited.clear();
      augment(u);
    }
    std::set<IndexPair> pairs;
    for (const auto& [a, b] : partner) {
      // Edges 0->1, 0->2, 2->1 in that order show the conflict: 0 pairs with 1, then 2 asks for 1,
      // and re-matching 0 takes the still free 2. Afterwards partner[0] is 2 but partner[2] is 1.
      if (partner.at(b) != a) return std::nullopt;
      pairs.emplace(std::min(a, b), std::max(a, b));
    }
    return pairs;
  }
};

TEST(ReferenceOrder, CyclesComponentsAndMatchingsFollowTheRecursiveSteps) {
  std::mt19937_64 rng(19);
  int valid_matchings = 0;
  for (int round = 0; round < 400; ++round) {
    const AdjacencyGraph g = testing::random_digraph(rng, 9, 20);
    const auto cycles = find_cycles(g, 1'000'000);
    ASSERT_TRUE(cycles);
    EXPECT_EQ(*cycles, RecursiveCycles{g}.run()) << "round " << round;
    EXPECT_EQ(strongly_connected_components(g).component_of, RecursiveTarjan{g}.run()) << "round " << round;
    // Where the steps as written give a valid matching, it is the result.
    if (const auto reference = RecursiveMatching{g}.run()) {
      const auto pairs = max_cardinality_matching(g);
      EXPECT_EQ(std::set<IndexPair>(pairs.begin(), pairs.end()), *reference) << "round " << round;
      ++valid_matchings;
    }
  }
  // The matching comparison is conditional, so this makes sure that it ran in more than 100 of the
  // 400 rounds.
  EXPECT_GT(valid_matchings, 100);
}

}  // namespace
}  // namespace vyn::algorithms
