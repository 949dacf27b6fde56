#include "vyn/algorithms/spanning_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vyn::algorithms {

namespace {

// Disjoint sets over node indices with path compression and union by rank.
class UnionFind {
 public:
  explicit UnionFind(std::uint64_t n) : parent_(n), rank_(n, 0) {
    for (std::uint64_t i = 0; i < n; ++i) parent_[i] = i;
  }

  // Iterative, so a long parent chain costs no stack.
  std::uint64_t find(std::uint64_t i) {
    std::uint64_t root = i;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[i] != root) {
      const std::uint64_t next = parent_[i];
      parent_[i] = root;
      i = next;
    }
    return root;
  }

  // REQUIRES: a and b are distinct roots.
  void unite(std::uint64_t a, std::uint64_t b) {
    if (rank_[a] == rank_[b]) {
      parent_[b] = a;
      ++rank_[a];
    } else if (rank_[a] > rank_[b]) {
      parent_[b] = a;
    } else {
      parent_[a] = b;
    }
  }

 private:
  std::vector<std::uint64_t> parent_;
  std::vector<std::uint32_t> rank_;
};

}  // namespace

std::vector<TreeEdge> spanning_tree(const AdjacencyGraph& g, bool maximum) {
  std::vector<TreeEdge> candidates;
  candidates.reserve(g.edge_count());
  g.for_each_edge([&](const AdjacencyEdge& e) {
    candidates.push_back(TreeEdge{e.source, e.target, e.weight.value_or(1.0)});
  });
  // NaN first goes to the back (stable), then the numbers are sorted.
  const auto numbered_end = std::stable_partition(candidates.begin(), candidates.end(),
                                                  [](const TreeEdge& e) { return !std::isnan(e.weight); });
  if (maximum) {
    std::stable_sort(candidates.begin(), numbered_end,
                     [](const TreeEdge& a, const TreeEdge& b) { return a.weight > b.weight; });
  } else {
    std::stable_sort(candidates.begin(), numbered_end,
                     [](const TreeEdge& a, const TreeEdge& b) { return a.weight < b.weight; });
  }

  // Free indices never appear as edge ends, so the sets can be keyed by index.
  UnionFind sets(g.index_bound());
  std::vector<TreeEdge> tree;
  for (const TreeEdge& e : candidates) {
    const std::uint64_t a = sets.find(e.source);
    const std::uint64_t b = sets.find(e.target);
    if (a == b) continue;
    sets.unite(a, b);
    tree.push_back(e);
  }
  return tree;
}

}  // namespace vyn::algorithms
