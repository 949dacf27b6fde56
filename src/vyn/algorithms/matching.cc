#include "vyn/algorithms/matching.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "vyn/algorithms/paths.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

struct WeightedEdge {
  double weight;
  NodeIndex source;
  NodeIndex target;
};

// A binary max-heap on weight whose sifting decides the order of equal
// weights; see max_weight_matching.
class EdgeHeap {
 public:
  explicit EdgeHeap(std::vector<WeightedEdge> items) : items_(std::move(items)) {
    for (std::size_t p = items_.size() / 2; p-- > 0;) sift_down(p);
  }
  bool empty() const { return items_.empty(); }

  WeightedEdge pop() {
    WeightedEdge top = items_.front();
    const WeightedEdge last = items_.back();
    items_.pop_back();
    if (!items_.empty()) {
      // The last item sinks to a leaf along the larger child, then rises.
      const std::size_t end = items_.size();
      std::size_t hole = 0;
      std::size_t child = 1;
      while (end >= 2 && child <= end - 2) {
        if (!(weight(child) > weight(child + 1))) ++child;
        items_[hole] = items_[child];
        hole = child;
        child = 2 * hole + 1;
      }
      if (child == end - 1) {
        items_[hole] = items_[child];
        hole = child;
      }
      while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!(last.weight > weight(parent))) break;
        items_[hole] = items_[parent];
        hole = parent;
      }
      items_[hole] = last;
    }
    return top;
  }

 private:
  double weight(std::size_t i) const { return items_[i].weight; }

  void sift_down(std::size_t pos) {
    const WeightedEdge item = items_[pos];
    const std::size_t end = items_.size();
    std::size_t hole = pos;
    std::size_t child = 2 * hole + 1;
    while (end >= 2 && child <= end - 2) {
      if (!(weight(child) > weight(child + 1))) ++child;
      if (!(item.weight < weight(child))) {
        items_[hole] = item;
        return;
      }
      items_[hole] = items_[child];
      hole = child;
      child = 2 * hole + 1;
    }
    if (child == end - 1 && item.weight < weight(child)) {
      items_[hole] = items_[child];
      hole = child;
    }
    items_[hole] = item;
  }

  std::vector<WeightedEdge> items_;
};

// The augmenting-path matching, with an explicit stack in place of the
// search's recursion (same entries, same order). `guarded` keeps the nodes
// of the current path out of the search.
class AugmentingMatcher {
 public:
  AugmentingMatcher(const AdjacencyGraph& g, bool guarded)
      : g_(g),
        guarded_(guarded),
        partner_(g.index_bound(), kNoIndex),
        visited_(g.index_bound(), 0),
        on_path_(g.index_bound(), false) {}

  void run() {
    for (NodeIndex u = 0; u < g_.index_bound(); ++u) {
      if (!g_.has_node(u) || partner_[u] != kNoIndex) continue;
      if (!runtime::keep_going_long()) return;  // cut short: dropped by the caller
      ++stamp_;
      augment(u);
    }
  }

  // Symmetric exactly when every node stands in at most one pair.
  bool consistent() const {
    for (NodeIndex a = 0; a < partner_.size(); ++a) {
      if (partner_[a] != kNoIndex && partner_[partner_[a]] != a) return false;
    }
    return true;
  }

  std::vector<IndexPair> pairs() const {
    std::vector<IndexPair> out;
    for (NodeIndex a = 0; a < partner_.size(); ++a) {
      const NodeIndex b = partner_[a];
      if (b == kNoIndex) continue;
      // Each match is held both ways; an inconsistent map may hold a pair
      // one way only, so it is taken from whichever side comes first.
      if (a <= b || partner_[b] != a) out.emplace_back(std::min(a, b), std::max(a, b));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  struct Frame {
    NodeIndex node;
    std::size_t next = 0;
    NodeIndex via = kNoIndex;  // the matched neighbour whose partner is searched below
  };

  void match(NodeIndex a, NodeIndex b) {
    partner_[a] = b;
    partner_[b] = a;
  }

  void push(NodeIndex u) {
    frames_.push_back(Frame{u});
    on_path_[u] = true;
  }
  void pop() {
    on_path_[frames_.back().node] = false;
    frames_.pop_back();
  }

  void augment(NodeIndex start) {
    push(start);
    std::optional<bool> returned;  // what the frame just popped answered
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const NodeIndex u = f.node;
      if (returned) {
        const bool ok = *returned;
        returned.reset();
        if (ok) {
          match(u, f.via);
          pop();
          returned = true;
          continue;
        }
      }
      const auto out = g_.out_edges(u);
      bool descended = false;
      while (f.next < out.size()) {
        const NodeIndex v = out[f.next++].neighbour;
        if (visited_[v] == stamp_) continue;
        visited_[v] = stamp_;
        // A self-loop at the start matches the start with itself; any other
        // node already on the path would be put in a second pair.
        if (guarded_ && on_path_[v] && !(v == u && frames_.size() == 1)) continue;
        // A node matched along its own self-loop has no partner to hand on.
        if (guarded_ && partner_[v] == v) continue;
        if (partner_[v] != kNoIndex) {
          f.via = v;
          push(partner_[v]);  // f is not used past this point
        } else {
          match(u, v);
          pop();
          returned = true;
        }
        descended = true;
        break;
      }
      if (!descended) {
        pop();
        returned = false;
      }
    }
  }

  const AdjacencyGraph& g_;
  const bool guarded_;
  std::vector<NodeIndex> partner_;
  std::vector<std::uint64_t> visited_;  // == stamp_: visited by the current start
  std::vector<bool> on_path_;
  std::vector<Frame> frames_;
  std::uint64_t stamp_ = 0;
};

}  // namespace

std::vector<IndexPair> max_weight_matching(const AdjacencyGraph& g, bool cardinality) {
  if (cardinality) return max_cardinality_matching(g);
  std::vector<WeightedEdge> items;
  items.reserve(g.edge_count());
  g.for_each_edge([&](const AdjacencyEdge& e) { items.push_back({e.weight.value_or(1.0), e.source, e.target}); });
  EdgeHeap heap(std::move(items));
  std::vector<bool> matched(g.index_bound(), false);
  std::vector<IndexPair> out;
  while (!heap.empty()) {
    const WeightedEdge e = heap.pop();
    if (matched[e.source] || matched[e.target]) continue;
    matched[e.source] = matched[e.target] = true;
    out.emplace_back(std::min(e.source, e.target), std::max(e.source, e.target));
  }
  return out;
}

std::vector<IndexPair> max_cardinality_matching(const AdjacencyGraph& g) {
  AugmentingMatcher plain(g, false);
  plain.run();
  if (plain.consistent()) return plain.pairs();
  AugmentingMatcher guarded(g, true);
  guarded.run();
  return guarded.pairs();
}

}  // namespace vyn::algorithms
