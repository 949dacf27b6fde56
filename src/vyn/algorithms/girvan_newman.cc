// Girvan-Newman communities; declared in community.h.
//
// Each removal changes the shortest paths of one weakly connected component
// only: a breadth-first search never leaves its source's component, so the
// betweenness of a pair is the sum over the sources of its own component.
// After a removal only the component that held the pair (the one or two
// components it leaves) is searched again, from each of its nodes in
// ascending order, which adds up every pair's value in the same order as a
// search from every node would. The pair to remove next comes from a
// tournament tree over the pair values instead of a scan of all pairs.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "vyn/algorithms/community.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

constexpr std::size_t kNoPair = ~std::size_t{0};

// The distinct (source, target) pairs of the graph's edges, and for every
// node the pairs its out- and in-list entries stand for, in one flat array,
// so that "remaining neighbours" is a walk over contiguous links; a removed
// pair's links carry kNoPair.
class PairGraph {
 public:
  explicit PairGraph(const AdjacencyGraph& g)
      : begin_(g.index_bound() + 1, 0), middle_(g.index_bound(), 0), own_(g.index_bound() + 1, 0) {
    std::unordered_map<std::pair<NodeIndex, NodeIndex>, std::size_t, KeyHash> ids;
    const auto id_of = [&](NodeIndex a, NodeIndex b) {
      const auto [it, inserted] = ids.try_emplace({a, b}, ends_.size());
      if (inserted) ends_.emplace_back(a, b);
      return it->second;
    };
    // Edges come by source, so the pairs of one source get consecutive ids.
    for (NodeIndex u = 0; u < g.index_bound(); ++u) {
      own_[u] = ends_.size();
      if (!g.has_node(u)) continue;
      for (const AdjacencyEntry& e : g.out_edges(u)) id_of(u, e.neighbour);
    }
    own_[g.index_bound()] = ends_.size();
    // A path from v on to w credits (v, w) while it remains, else (w, v): an
    // in-link of w stands for (v, w) itself, an out-link for (w, v).
    const auto credit_of = [&](NodeIndex v, NodeIndex w, std::size_t pair) {
      const auto it = ids.find({v, w});
      return it != ids.end() ? it->second : pair;
    };
    links_.reserve(2 * g.edge_count());
    for (NodeIndex u = 0; u < g.index_bound(); ++u) {
      begin_[u] = links_.size();
      if (g.has_node(u)) {
        for (const AdjacencyEntry& e : g.out_edges(u)) {
          const std::size_t pair = id_of(u, e.neighbour);
          links_.push_back({e.neighbour, pair, credit_of(e.neighbour, u, pair)});
        }
        middle_[u] = links_.size();
        for (const AdjacencyEntry& e : g.in_edges(u)) {
          const std::size_t pair = id_of(e.neighbour, u);
          links_.push_back({e.neighbour, pair, pair});
        }
      } else {
        middle_[u] = links_.size();
      }
    }
    begin_[g.index_bound()] = links_.size();
    removed_.assign(ends_.size(), 0);
    remaining_ = ends_.size();
  }

  std::size_t pair_count() const { return ends_.size(); }
  std::size_t remaining() const { return remaining_; }
  bool removed(std::size_t id) const { return removed_[id] != 0; }
  std::pair<NodeIndex, NodeIndex> ends(std::size_t id) const { return ends_[id]; }
  void remove(std::size_t id) {
    removed_[id] = 1;
    --remaining_;
    // The links of the pair: entries of a's out-list and of b's in-list.
    const auto [a, b] = ends_[id];
    for (std::size_t l = begin_[a]; l < middle_[a]; ++l) {
      if (links_[l].pair == id) links_[l].pair = kNoPair;
    }
    for (std::size_t l = middle_[b]; l < begin_[b + 1]; ++l) {
      if (links_[l].pair == id) links_[l].pair = kNoPair;
    }
    // Paths along (b, a) credited the pair removed; they credit (b, a) now.
    for (std::size_t l = begin_[b]; l < middle_[b]; ++l) {
      if (links_[l].credit == id) links_[l].credit = links_[l].pair;
    }
  }

  // f(w) for every remaining neighbour w of u: out-entries, then in-entries,
  // one call per entry.
  template <class F>
  void for_each_neighbour(NodeIndex u, F&& f) const {
    for (std::size_t l = begin_[u]; l < begin_[u + 1]; ++l) {
      if (links_[l].pair != kNoPair) f(links_[l].neighbour);
    }
  }

  // f(v, pair) for every remaining neighbour v of w for which near(v)
  // holds, one call per entry, with the pair a path from v on to w credits:
  // (v, w) when it remains, else (w, v).
  template <class Near, class F>
  void for_each_credit(NodeIndex w, Near&& near, F&& f) const {
    for (std::size_t l = begin_[w]; l < begin_[w + 1]; ++l) {
      const Link& link = links_[l];
      if (link.pair != kNoPair && near(link.neighbour)) f(link.neighbour, link.credit);
    }
  }

  // f(pair) for every remaining pair whose source is u, once each.
  template <class F>
  void for_each_own_pair(NodeIndex u, F&& f) const {
    for (std::size_t id = own_[u]; id < own_[u + 1]; ++id) {
      if (!removed_[id]) f(id);
    }
  }

 private:
  struct Link {
    NodeIndex neighbour;
    std::size_t pair;    // kNoPair once removed
    std::size_t credit;  // the pair a path from the neighbour on to this node credits
  };
  struct KeyHash {
    std::size_t operator()(const std::pair<NodeIndex, NodeIndex>& k) const {
      return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ULL ^ k.second);
    }
  };

  std::vector<std::pair<NodeIndex, NodeIndex>> ends_;
  std::vector<Link> links_;
  std::vector<std::size_t> begin_;   // node u's links are [begin_[u], begin_[u + 1])
  std::vector<std::size_t> middle_;  // ... its out-links end here
  std::vector<std::size_t> own_;     // the pairs whose source is u are [own_[u], own_[u + 1])
  std::vector<std::uint8_t> removed_;
  std::size_t remaining_ = 0;
};

// Adds one source's share of the edge betweenness of the remaining pairs,
// taken as undirected, into `values`. The buffers are reset after each
// source for the nodes it reached only.
class BetweennessSearch {
 public:
  BetweennessSearch(const PairGraph& pairs, std::uint64_t bound)
      : pairs_(pairs), dist_(bound, kUnseen), sigma_(bound, 0.0), delta_(bound, 0.0) {}

  void add_from(NodeIndex s, std::vector<double>& values) {
    queue_.assign(1, s);
    dist_[s] = 0;
    sigma_[s] = 1.0;
    for (std::size_t head = 0; head < queue_.size(); ++head) {
      const NodeIndex v = queue_[head];
      const std::uint64_t d = dist_[v];
      pairs_.for_each_neighbour(v, [&](NodeIndex w) {
        if (dist_[w] == kUnseen) {
          dist_[w] = d + 1;
          queue_.push_back(w);
        }
        if (dist_[w] == d + 1) sigma_[w] += sigma_[v];
      });
    }
    // Farthest first. The predecessors of w are its neighbours one hop
    // nearer, one per entry, as the forward pass met them; each gets the
    // same share, so the order among them changes no sum.
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
      const NodeIndex w = *it;
      const std::uint64_t d = dist_[w];
      if (d == 0) continue;
      pairs_.for_each_credit(w, [&](NodeIndex v) { return dist_[v] == d - 1; }, [&](NodeIndex v, std::size_t pair) {
        const double c = (sigma_[v] / sigma_[w]) * (delta_[w] + 1.0);
        delta_[v] += c;
        values[pair] += c;
      });
    }
    for (const NodeIndex v : queue_) {
      dist_[v] = kUnseen;
      sigma_[v] = 0.0;
      delta_[v] = 0.0;
    }
  }

 private:
  static constexpr std::uint64_t kUnseen = ~std::uint64_t{0};

  const PairGraph& pairs_;
  std::vector<std::uint64_t> dist_;
  std::vector<double> sigma_;
  std::vector<double> delta_;
  std::vector<NodeIndex> queue_;
};

// The pair to remove: the remaining pair of greatest value, the one of
// greatest id among equals, which is what a scan keeping every later pair
// of greater or equal value picks. A tournament tree answers it in O(1)
// and takes O(log pairs) per changed value. A NaN value (counts of shortest
// paths beyond the float range) compares false with everything, which no
// tree can order as the scan does, so while one remains the scan decides.
class PairChoice {
 public:
  PairChoice(const PairGraph& pairs, const std::vector<double>& values) : pairs_(pairs), values_(values) {
    while (leaves_ < pairs.pair_count()) leaves_ *= 2;
    tree_.assign(2 * leaves_, kNoPair);
    for (std::size_t id = 0; id < pairs.pair_count(); ++id) {
      if (pairs.removed(id)) continue;
      tree_[leaves_ + id] = id;
      if (std::isnan(values[id])) ++nans_;
    }
    for (std::size_t p = leaves_; p-- > 1;) tree_[p] = better(tree_[2 * p], tree_[2 * p + 1]);
  }

  // Before a remaining pair's value changes or the pair is removed.
  void forget(std::size_t id) {
    if (std::isnan(values_[id])) --nans_;
  }
  // After a remaining pair's value changed, or a pair was removed.
  void update(std::size_t id) {
    std::size_t p = leaves_ + id;
    if (pairs_.removed(id)) {
      tree_[p] = kNoPair;
    } else if (std::isnan(values_[id])) {
      ++nans_;
    }
    for (p /= 2; p >= 1; p /= 2) tree_[p] = better(tree_[2 * p], tree_[2 * p + 1]);
  }

  // REQUIRES: a pair remains.
  std::size_t best() const {
    if (nans_ == 0) return tree_[1];
    std::size_t chosen = kNoPair;
    for (std::size_t id = 0; id < pairs_.pair_count(); ++id) {
      if (pairs_.removed(id)) continue;
      if (chosen == kNoPair || values_[id] >= values_[chosen]) chosen = id;
    }
    return chosen;
  }

 private:
  // `later` has the greater id.
  std::size_t better(std::size_t earlier, std::size_t later) const {
    if (earlier == kNoPair) return later;
    if (later == kNoPair) return earlier;
    return values_[later] >= values_[earlier] ? later : earlier;
  }

  const PairGraph& pairs_;
  const std::vector<double>& values_;
  std::size_t leaves_ = 1;
  std::vector<std::size_t> tree_;  // heap layout, root at 1; kNoPair for no pair
  std::size_t nans_ = 0;           // remaining pairs whose value is NaN
};

}  // namespace

CommunityResult girvan_newman_communities(const AdjacencyGraph& g, std::uint64_t k) {
  const std::vector<NodeIndex> live = g.nodes();
  const std::uint64_t bound = g.index_bound();
  PairGraph pairs(g);

  // Weakly connected components of the remaining pairs. `reach` collects
  // into `queue` the nodes reached from s (a stamp per search marks them).
  std::vector<NodeIndex> queue;
  std::vector<std::uint64_t> reached(bound, 0);
  std::uint64_t stamp = 0;
  const auto reach = [&](NodeIndex s) {
    reached[s] = ++stamp;
    queue.assign(1, s);
    for (std::size_t head = 0; head < queue.size(); ++head) {
      pairs.for_each_neighbour(queue[head], [&](NodeIndex v) {
        if (reached[v] == stamp) return;
        reached[v] = stamp;
        queue.push_back(v);
      });
    }
  };
  Assignment component(bound, kNoCommunity);
  std::uint64_t count = 0;
  for (const NodeIndex s : live) {
    if (component[s] != kNoCommunity) continue;
    reach(s);
    for (const NodeIndex v : queue) component[v] = count;
    ++count;
  }
  if (count >= k) return community_result(g, component);
  if (pairs.remaining() == 0) return community_result(g, Assignment{});

  std::vector<double> values(pairs.pair_count(), 0.0);
  BetweennessSearch search(pairs, bound);
  for (const NodeIndex s : live) {
    if (!runtime::keep_going_long()) return community_result(g, Assignment{});  // cut short: dropped by the caller
    search.add_from(s, values);
  }
  PairChoice choice(pairs, values);

  std::vector<NodeIndex> changed;  // the nodes of the component the removal changed
  while (true) {
    const std::size_t id = choice.best();
    const auto [a, b] = pairs.ends(id);
    choice.forget(id);
    pairs.remove(id);
    choice.update(id);
    // A self-loop lies on no shortest path and joins nothing: without it
    // every component and every other value stays as it is.
    if (a != b) {
      reach(a);
      changed = queue;
      if (reached[b] != stamp) {
        // A bridge: a's side becomes a component of its own.
        for (const NodeIndex v : changed) component[v] = count;
        ++count;
        reach(b);
        changed.insert(changed.end(), queue.begin(), queue.end());
      }
    }
    if (count >= k) return community_result(g, component);
    if (pairs.remaining() == 0) return community_result(g, Assignment{});
    if (a == b) continue;

    std::sort(changed.begin(), changed.end());
    for (const NodeIndex u : changed) {
      pairs.for_each_own_pair(u, [&](std::size_t pair) {
        choice.forget(pair);
        values[pair] = 0.0;
      });
    }
    for (const NodeIndex s : changed) {
      if (!runtime::keep_going_long()) return community_result(g, Assignment{});  // cut short: dropped by the caller
      search.add_from(s, values);
    }
    for (const NodeIndex u : changed) pairs.for_each_own_pair(u, [&](std::size_t pair) { choice.update(pair); });
  }
}

}  // namespace vyn::algorithms
