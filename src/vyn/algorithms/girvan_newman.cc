// Girvan-Newman communities; declared in community.h.
#include <unordered_map>

#include "vyn/algorithms/community.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

// The distinct (source, target) pairs of the graph's edges, and for every
// node the pairs its out- and in-list entries stand for, so that "remaining
// neighbours" is a walk over two flat lists with a removed flag per pair.
class PairGraph {
 public:
  explicit PairGraph(const AdjacencyGraph& g) : out_(g.index_bound()), in_(g.index_bound()) {
    g.for_each_edge([&](const AdjacencyEdge& e) { id_of(e.source, e.target); });
    for (NodeIndex u = 0; u < g.index_bound(); ++u) {
      if (!g.has_node(u)) continue;
      for (const AdjacencyEntry& e : g.out_edges(u)) out_[u].push_back({e.neighbour, id_of(u, e.neighbour)});
      for (const AdjacencyEntry& e : g.in_edges(u)) in_[u].push_back({e.neighbour, id_of(e.neighbour, u)});
    }
    removed_.assign(ends_.size(), false);
    remaining_ = ends_.size();
  }

  std::size_t pair_count() const { return ends_.size(); }
  std::size_t remaining() const { return remaining_; }
  bool removed(std::size_t id) const { return removed_[id]; }
  void remove(std::size_t id) {
    removed_[id] = true;
    --remaining_;
  }

  // The pair (a, b) when it remains, else (b, a).
  std::size_t credited(NodeIndex a, NodeIndex b) const {
    const auto it = ids_.find(key(a, b));
    if (it != ids_.end() && !removed_[it->second]) return it->second;
    return ids_.at(key(b, a));
  }

  // f(w) for every remaining neighbour w of u: out-entries, then in-entries,
  // one call per entry.
  template <class F>
  void for_each_neighbour(NodeIndex u, F&& f) const {
    for (const Link& l : out_[u]) {
      if (!removed_[l.pair]) f(l.neighbour);
    }
    for (const Link& l : in_[u]) {
      if (!removed_[l.pair]) f(l.neighbour);
    }
  }

 private:
  struct Link {
    NodeIndex neighbour;
    std::size_t pair;
  };
  struct KeyHash {
    std::size_t operator()(const std::pair<NodeIndex, NodeIndex>& k) const {
      return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ULL ^ k.second);
    }
  };
  static std::pair<NodeIndex, NodeIndex> key(NodeIndex a, NodeIndex b) { return {a, b}; }

  std::size_t id_of(NodeIndex a, NodeIndex b) {
    const auto [it, inserted] = ids_.try_emplace(key(a, b), ends_.size());
    if (inserted) ends_.push_back(key(a, b));
    return it->second;
  }

  std::unordered_map<std::pair<NodeIndex, NodeIndex>, std::size_t, KeyHash> ids_;
  std::vector<std::pair<NodeIndex, NodeIndex>> ends_;
  std::vector<std::vector<Link>> out_;
  std::vector<std::vector<Link>> in_;
  std::vector<bool> removed_;
  std::size_t remaining_ = 0;
};

}  // namespace

CommunityResult girvan_newman_communities(const AdjacencyGraph& g, std::uint64_t k) {
  const std::vector<NodeIndex> live = g.nodes();
  const std::uint64_t bound = g.index_bound();
  PairGraph pairs(g);
  constexpr std::uint64_t kUnseen = ~std::uint64_t{0};

  Assignment component(bound, kNoCommunity);
  std::vector<NodeIndex> queue;
  std::vector<std::uint64_t> dist(bound, kUnseen);
  std::vector<double> sigma(bound, 0.0);
  std::vector<double> delta(bound, 0.0);
  std::vector<std::vector<NodeIndex>> pred(bound);
  std::vector<double> betweenness;

  while (true) {
    // Weakly connected components of the remaining pairs.
    std::fill(component.begin(), component.end(), kNoCommunity);
    std::uint64_t count = 0;
    for (const NodeIndex s : live) {
      if (component[s] != kNoCommunity) continue;
      component[s] = count;
      queue.assign(1, s);
      for (std::size_t head = 0; head < queue.size(); ++head) {
        pairs.for_each_neighbour(queue[head], [&](NodeIndex v) {
          if (component[v] != kNoCommunity) return;
          component[v] = count;
          queue.push_back(v);
        });
      }
      ++count;
    }
    if (count >= k) return community_result(g, component);
    if (pairs.remaining() == 0) return community_result(g, Assignment{});

    // Edge betweenness of the remaining pairs, taken as undirected.
    betweenness.assign(pairs.pair_count(), 0.0);
    for (const NodeIndex s : live) {
      if (!runtime::keep_going_long()) return community_result(g, Assignment{});  // cut short
      queue.assign(1, s);
      dist[s] = 0;
      sigma[s] = 1.0;
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const NodeIndex v = queue[head];
        const std::uint64_t d = dist[v];
        pairs.for_each_neighbour(v, [&](NodeIndex w) {
          if (dist[w] == kUnseen) {
            dist[w] = d + 1;
            queue.push_back(w);
          }
          if (dist[w] == d + 1) {
            sigma[w] += sigma[v];
            pred[w].push_back(v);
          }
        });
      }
      for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
        const NodeIndex w = *it;
        for (const NodeIndex v : pred[w]) {
          const double c = (sigma[v] / sigma[w]) * (delta[w] + 1.0);
          delta[v] += c;
          betweenness[pairs.credited(v, w)] += c;
        }
      }
      for (const NodeIndex v : queue) {
        dist[v] = kUnseen;
        sigma[v] = 0.0;
        delta[v] = 0.0;
        pred[v].clear();
      }
    }
    // The last remaining pair of greatest betweenness goes.
    std::size_t chosen = pairs.pair_count();
    for (std::size_t id = 0; id < pairs.pair_count(); ++id) {
      if (pairs.removed(id)) continue;
      if (chosen == pairs.pair_count() || betweenness[id] >= betweenness[chosen]) chosen = id;
    }
    pairs.remove(chosen);
  }
}

}  // namespace vyn::algorithms
