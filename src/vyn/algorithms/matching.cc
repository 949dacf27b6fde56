#include "vyn/algorithms/matching.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "vyn/algorithms/compact_lists.h"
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
// search's recursion (same entries, same order). `Guarded` keeps the nodes
// of the current path out of the search.
//
// The searches are where the time goes (tens of millions of entries read on
// a graph of a million edges, nearly all by searches that succeed), so the
// layout is made for them: they read the compact copy of the out-lists
// (shared by the plain and the guarded run), and a node's partner sits
// beside its visited stamp, so one cache line answers both questions a
// search asks of a neighbour. The stamp is the number of the current start:
// nothing is cleared between searches.
template <class Index>
class AugmentingMatcher {
 public:
  static constexpr Index kNone = std::numeric_limits<Index>::max();

  using OutLists = CompactLists<Index>;

  AugmentingMatcher(const AdjacencyGraph& g, const OutLists& lists)
      : g_(g), lists_(lists), nodes_(g.index_bound()), on_path_(g.index_bound(), 0) {}

  template <bool Guarded>
  void run() {
    Index stamp = 0;
    for (NodeIndex u = 0; u < g_.index_bound(); ++u) {
      if (!g_.has_node(u) || nodes_[u].partner != kNone) continue;
      if (!runtime::keep_going_long()) return;  // cut short: dropped by the caller
      augment<Guarded>(static_cast<Index>(u), ++stamp);
    }
  }

  // Symmetric exactly when every node stands in at most one pair.
  bool consistent() const {
    for (std::size_t a = 0; a < nodes_.size(); ++a) {
      const Index b = nodes_[a].partner;
      if (b != kNone && nodes_[b].partner != a) return false;
    }
    return true;
  }

  std::vector<IndexPair> pairs() const {
    std::vector<IndexPair> out;
    for (NodeIndex a = 0; a < nodes_.size(); ++a) {
      const Index b = nodes_[a].partner;
      if (b == kNone) continue;
      // Each match is held both ways; an inconsistent map may hold a pair
      // one way only, so it is taken from whichever side comes first.
      if (a <= b || nodes_[b].partner != a) out.emplace_back(std::min<NodeIndex>(a, b), std::max<NodeIndex>(a, b));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  struct Node {
    Index partner = kNone;
    Index visited = 0;  // the stamp of the last start whose search visited it
  };
  struct Frame {
    Index node;
    Index next;                // position of the next entry in lists_.targets
    Index via = kNone;         // the matched neighbour whose partner is searched below
  };

  void match(Index a, Index b) {
    nodes_[a].partner = b;
    nodes_[b].partner = a;
  }

  template <bool Guarded>
  void push(Index u) {
    frames_.push_back(Frame{u, lists_.begin[u]});
    if constexpr (Guarded) on_path_[u] = 1;
  }
  template <bool Guarded>
  void pop() {
    if constexpr (Guarded) on_path_[frames_.back().node] = 0;
    frames_.pop_back();
  }

  template <bool Guarded>
  void augment(Index start, Index stamp) {
    push<Guarded>(start);
    std::optional<bool> returned;  // what the frame just popped answered
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const Index u = f.node;
      if (returned) {
        const bool ok = *returned;
        returned.reset();
        if (ok) {
          match(u, f.via);
          pop<Guarded>();
          returned = true;
          continue;
        }
      }
      const Index end = lists_.begin[u + 1];
      bool descended = false;
      while (f.next < end) {
        const Index v = lists_.targets[f.next++];
        Node& nv = nodes_[v];
        if (nv.visited == stamp) continue;
        nv.visited = stamp;
        if constexpr (Guarded) {
          // A self-loop at the start matches the start with itself; any
          // other node already on the path would be put in a second pair.
          if (on_path_[v] && !(v == u && frames_.size() == 1)) continue;
          // A node matched along its own self-loop has no partner to hand on.
          if (nv.partner == v) continue;
        }
        if (nv.partner != kNone) {
          f.via = v;
          push<Guarded>(nv.partner);  // f is not used past this point
        } else {
          match(u, v);
          pop<Guarded>();
          returned = true;
        }
        descended = true;
        break;
      }
      if (!descended) {
        pop<Guarded>();
        returned = false;
      }
    }
  }

  const AdjacencyGraph& g_;
  const OutLists& lists_;
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> on_path_;
  std::vector<Frame> frames_;
};

template <class Index>
std::vector<IndexPair> cardinality_matching(const AdjacencyGraph& g) {
  const CompactLists<Index> lists(g);
  {
    AugmentingMatcher<Index> plain(g, lists);
    plain.template run<false>();
    if (plain.consistent()) return plain.pairs();
  }
  AugmentingMatcher<Index> guarded(g, lists);
  guarded.template run<true>();
  return guarded.pairs();
}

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
  return fits_32_bits(g) ? cardinality_matching<std::uint32_t>(g) : cardinality_matching<std::uint64_t>(g);
}

}  // namespace vyn::algorithms
