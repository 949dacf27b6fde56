#include "vyn/algorithms/centrality.h"

#include <cmath>
#include <utility>

#include "vyn/algorithms/compact_lists.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

std::vector<double> degree_centrality(const AdjacencyGraph& g, bool normalise) {
  const std::uint64_t n = g.index_bound();
  const double divisor = (normalise && n > 1) ? static_cast<double>(n - 1) : 1.0;
  std::vector<double> out(n, 0.0);
  for (NodeIndex i = 0; i < n; ++i)
    if (g.has_node(i)) out[i] = static_cast<double>(g.out_edges(i).size()) / divisor;
  return out;
}

namespace {

// Hop counts from one source at a time, reusing its arrays: only the nodes a
// search reached are reset before the next one.
class HopSearch {
 public:
  explicit HopSearch(std::uint64_t n) : dist_(n, kUnreached) { order_.reserve(n); }

  // Runs from `source` over out_list(i), the out-list of i (see
  // compact_lists.h); order() lists the reached nodes in visit order.
  template <class OutList>
  void run(const OutList& out_list, NodeIndex source) {
    for (NodeIndex v : order_) dist_[v] = kUnreached;
    order_.clear();
    order_.push_back(source);
    dist_[source] = 0;
    for (std::size_t head = 0; head < order_.size(); ++head) {
      const NodeIndex u = order_[head];
      for (const auto& e : out_list(u)) {
        const NodeIndex v = neighbour_of(e);
        if (dist_[v] != kUnreached) continue;
        dist_[v] = dist_[u] + 1;
        order_.push_back(v);
      }
    }
  }
  const std::vector<NodeIndex>& order() const { return order_; }
  std::uint64_t distance(NodeIndex v) const { return dist_[v]; }

  static constexpr std::uint64_t kUnreached = ~std::uint64_t{0};

 private:
  std::vector<std::uint64_t> dist_;
  std::vector<NodeIndex> order_;
};

}  // namespace

std::vector<double> closeness_centrality(const AdjacencyGraph& g, ClosenessOptions options) {
  const std::uint64_t n = g.index_bound();
  std::vector<double> out(n, 0.0);
  HopSearch search(n);
  const double others = static_cast<double>(n) - 1.0;
  const auto score = [&](NodeIndex i) {
    if (!options.harmonic) {
      const double r = static_cast<double>(search.order().size());
      double total = 0.0;
      for (NodeIndex v : search.order()) total += static_cast<double>(search.distance(v));
      const double score = r / total;
      out[i] = options.normalised ? score * (r / others) : score;
      return;
    }
    double sum = 0.0;
    bool any = false;
    for (NodeIndex v : search.order()) {
      if (search.distance(v) == 0) continue;
      any = true;
      sum += 1.0 / static_cast<double>(search.distance(v));
    }
    if (any) out[i] = options.normalised ? sum / others : sum;
  };
  with_compact_lists(g, ListSide::Out, [&](const auto& out_list) {
    for (NodeIndex i = 0; i < n; ++i) {
      if (!g.has_node(i)) continue;
      if (!runtime::keep_going_long()) break;
      search.run(out_list, i);
      score(i);
    }
  });
  return out;
}

std::vector<double> betweenness_centrality(const AdjacencyGraph& g, bool normalised) {
  const std::uint64_t n = g.index_bound();
  constexpr std::uint64_t kUnreached = HopSearch::kUnreached;
  std::vector<double> score(n, 0.0);
  std::vector<double> paths(n, 0.0);
  std::vector<double> dependency(n, 0.0);
  std::vector<std::uint64_t> dist(n, kUnreached);
  std::vector<NodeIndex> order;
  order.reserve(n);
  // A node's predecessors are among its in-entries (out-entries undirected).
  const auto pred_side = g.directed() ? ListSide::In : ListSide::Out;
  const auto from_source = [&](NodeIndex s, const auto& out_list, const auto& pred_list) {
    for (NodeIndex v : order) {
      dist[v] = kUnreached;
      paths[v] = 0.0;
      dependency[v] = 0.0;
    }
    order.assign(1, s);
    dist[s] = 0;
    paths[s] = 1.0;
    // Breadth-first, counting shortest paths: every entry v->w one hop
    // further adds v's count to w's, once per parallel edge.
    for (std::size_t head = 0; head < order.size(); ++head) {
      const NodeIndex v = order[head];
      const std::uint64_t next = dist[v] + 1;
      for (const auto& e : out_list(v)) {
        const NodeIndex w = neighbour_of(e);
        if (dist[w] == kUnreached) {
          dist[w] = next;
          order.push_back(w);
        }
        if (dist[w] == next) paths[w] += paths[v];
      }
    }
    // Dependencies from the farthest back: the predecessors of w are its
    // in-entries one hop nearer the source, each parallel edge once.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const NodeIndex w = *it;
      if (w == s) continue;
      const std::uint64_t nearer = dist[w] - 1;
      const double coefficient = dependency[w] + 1.0;
      for (const auto& e : pred_list(w)) {
        const NodeIndex v = neighbour_of(e);
        if (dist[v] == nearer) dependency[v] += coefficient * (paths[v] / paths[w]);
      }
      score[w] += dependency[w];
    }
  };
  with_compact_lists(g, ListSide::Out, [&](const auto& out_list) {
    with_compact_lists(g, pred_side, [&](const auto& pred_list) {
      for (NodeIndex s = 0; s < n; ++s) {
        if (!g.has_node(s)) continue;
        if (!runtime::keep_going_long()) break;
        from_source(s, out_list, pred_list);
      }
    });
  });
  if (normalised && n > 2) {
    const double scale = static_cast<double>((n - 1) * (n - 2));
    for (double& x : score) x /= scale;
  }
  return score;
}

std::vector<double> pagerank(const AdjacencyGraph& g, PageRankOptions options) {
  const std::uint64_t live = g.node_count();
  if (live == 0) return {};
  const std::uint64_t n = g.index_bound();
  const double count = static_cast<double>(live);
  const double d = options.damping;
  std::vector<double> rank(n, 1.0 / count);
  std::vector<double> next(n);
  const double base = (1.0 - d) / count;
  // A free index has an empty list, so every non-empty list is a live node's.
  return with_compact_lists(g, ListSide::Out, [&](const auto& out_list) {
    for (std::uint64_t iter = 0; iter < options.max_iter; ++iter) {
      if (!runtime::keep_going_long()) break;
      std::fill(next.begin(), next.end(), base);
      for (NodeIndex j = 0; j < n; ++j) {
        const auto out = out_list(j);
        if (out.empty()) continue;
        const double share = rank[j] * d / static_cast<double>(out.size());
        for (const auto& e : out) next[neighbour_of(e)] += share;
      }
      double diff = 0.0;
      for (NodeIndex k = 0; k < n; ++k) diff += std::fabs(rank[k] - next[k]);
      std::swap(rank, next);
      if (diff < options.tolerance) break;
    }
    return std::move(rank);
  });
}

}  // namespace vyn::algorithms
