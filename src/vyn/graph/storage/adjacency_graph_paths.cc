#include "vyn/graph/storage/adjacency_graph_paths.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace {

constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();

// One-way search: parent[v], the node v was reached from (the source its
// own), doubles as the seen mark; the queue holds every node at most once.
// Parent is 32-bit below kUnseen / 2 nodes, 64-bit beyond.
template <class Parent>
std::optional<std::vector<NodeIndex>> forward_hop_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target) {
  constexpr Parent kNone = std::numeric_limits<Parent>::max();
  const std::uint64_t n = g.index_bound();
  std::vector<Parent> parent(n, kNone);
  std::unique_ptr<Parent[]> queue(new Parent[n]);
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  queue[tail++] = static_cast<Parent>(source);
  parent[source] = static_cast<Parent>(source);
  while (head < tail) {
    if (!runtime::keep_going()) return std::nullopt;  // cut short: the caller asks stop_requested()
    const Parent u = queue[head++];
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (parent[v] != kNone) continue;
      parent[v] = u;
      if (v == target) {
        std::vector<NodeIndex> path{target};
        for (NodeIndex at = target; at != source;) {
          at = parent[at];
          path.push_back(at);
        }
        std::reverse(path.begin(), path.end());
        return path;
      }
      queue[tail++] = static_cast<Parent>(v);
    }
  }
  return std::nullopt;
}

// Two-way search. Whole levels grow from the source over out-lists and from
// the target over in-lists, the smaller frontier first, until they meet;
// that gives the distance d and the "band": every node on a shortest path,
// at its level (its distance from the source).
//
// The one-way search takes as v's predecessor the first node it took from
// its queue with an edge to v, and it takes the nodes of a level in the
// order it found them: by their predecessor's turn, then by the first place
// of v in the predecessor's out-list. Every such predecessor of a band node
// lies on a shortest path to it, so in the band too; so the band alone
// fixes the turns and predecessors along the path to the target, level by
// level from the source, and the path is the one the one-way search gives.
//
// With `largest_first` the path is Dijkstra's on a graph whose edges all
// cost 1.0: its heap takes the nodes of one cost larger index first, so a
// node's predecessor is its largest in-neighbour one level nearer.
class TwoWaySearch {
 public:
  TwoWaySearch(const AdjacencyGraph& g, NodeIndex source, NodeIndex target, bool largest_first)
      : g_(g),
        source_(source),
        target_(target),
        largest_first_(largest_first),
        from_(g.index_bound(), kUnseen),
        to_(g.index_bound(), kUnseen) {}

  std::optional<std::vector<NodeIndex>> run() {
    if (!meet()) return std::nullopt;
    mark_band();
    if (!largest_first_) rank_band();
    return walk_back();
  }

 private:
  static constexpr std::uint32_t kBand = std::uint32_t{1} << 31;
  static constexpr std::uint64_t kNoDistance = std::numeric_limits<std::uint64_t>::max();

  // Grows the frontiers until they touch; false when one runs dry first.
  bool meet() {
    from_[source_] = 0;
    to_[target_] = 0;
    forward_.push_back({static_cast<std::uint32_t>(source_)});
    backward_.push_back({static_cast<std::uint32_t>(target_)});
    while (true) {
      const bool ahead = forward_.back().size() <= backward_.back().size();
      std::vector<std::vector<std::uint32_t>>& levels = ahead ? forward_ : backward_;
      std::vector<std::uint32_t>& mine = ahead ? from_ : to_;
      const std::vector<std::uint32_t>& theirs = ahead ? to_ : from_;
      const std::uint64_t level = levels.size();
      if (level >= kBand - 1) return false;  // beyond any graph that fits in memory
      std::vector<std::uint32_t> next;
      for (const std::uint32_t u : levels.back()) {
        if (!runtime::keep_going()) return false;  // cut short: the caller asks stop_requested()
        for (const AdjacencyEntry& e : ahead ? g_.out_edges(u) : g_.in_edges(u)) {
          const NodeIndex v = e.neighbour;
          if (mine[v] != kUnseen) continue;
          mine[v] = static_cast<std::uint32_t>(level);
          next.push_back(static_cast<std::uint32_t>(v));
          if (theirs[v] != kUnseen) distance_ = std::min<std::uint64_t>(distance_, level + theirs[v]);
        }
      }
      if (next.empty()) return false;
      levels.push_back(std::move(next));
      if (distance_ != kNoDistance) return true;
    }
  }

  // A band node at level k has from_ == k | kBand.
  bool in_band(NodeIndex v, std::uint64_t k) const { return from_[v] == (static_cast<std::uint32_t>(k) | kBand); }
  void add_to_band(std::uint32_t v, std::uint64_t k) {
    band_[k].push_back(v);
    from_[v] = static_cast<std::uint32_t>(k) | kBand;
  }

  void mark_band() {
    const std::uint64_t d = distance_;
    const std::uint64_t reach = forward_.size() - 1;  // levels complete from the source
    const std::uint64_t back = backward_.size() - 1;  // levels complete towards the target
    const std::uint64_t both = d - std::min(d, back);  // the first level both searches know
    band_.assign(d + 1, {});
    // Where both distances are known, they add up to d exactly on the band.
    for (std::uint64_t k = both; k <= std::min(d, reach); ++k) {
      for (const std::uint32_t v : forward_[k]) {
        if (to_[v] != kUnseen && k + to_[v] == d) add_to_band(v, k);
      }
    }
    // Nearer the source: an out-edge into the band one level on.
    for (std::uint64_t k = both; k-- > 0;) {
      for (const std::uint32_t v : forward_[k]) {
        for (const AdjacencyEntry& e : g_.out_edges(v)) {
          if (!in_band(e.neighbour, k + 1)) continue;
          add_to_band(v, k);
          break;
        }
      }
    }
    // Nearer the target: an in-edge from the band one level back.
    for (std::uint64_t k = reach + 1; k <= d; ++k) {
      for (const std::uint32_t v : backward_[d - k]) {
        for (const AdjacencyEntry& e : g_.in_edges(v)) {
          if (!in_band(e.neighbour, k - 1)) continue;
          add_to_band(v, k);
          break;
        }
      }
    }
  }

  // The band node at level k - 1 through which the search reaches v: the
  // in-neighbour of smallest turn (largest index with `largest_first`).
  std::uint32_t predecessor(NodeIndex v, std::uint64_t k) const {
    std::uint32_t best = kUnseen;
    std::uint32_t turn = kUnseen;
    for (const AdjacencyEntry& e : g_.in_edges(v)) {
      if (!in_band(e.neighbour, k - 1)) continue;
      const auto u = static_cast<std::uint32_t>(e.neighbour);
      const std::uint32_t rank = largest_first_ ? kUnseen - 1 - u : to_[u];
      if (rank >= turn) continue;
      turn = rank;
      best = u;
    }
    return best;
  }

  // to_[v] becomes v's turn among the band nodes of its level.
  void rank_band() {
    to_[source_] = 0;
    struct Key {
      std::uint32_t parent_turn;
      std::uint32_t place;
      std::uint32_t node;
      bool operator<(const Key& o) const {
        return parent_turn != o.parent_turn ? parent_turn < o.parent_turn : place < o.place;
      }
    };
    std::vector<Key> keys;
    for (std::uint64_t k = 1; k + 1 < band_.size(); ++k) {
      keys.clear();
      for (const std::uint32_t v : band_[k]) {
        const std::uint32_t p = predecessor(v, k);
        const auto out = g_.out_edges(p);
        std::uint32_t place = 0;
        while (place < out.size() && out[place].neighbour != v) ++place;
        keys.push_back(Key{to_[p], place, v});
      }
      std::sort(keys.begin(), keys.end());
      for (std::size_t i = 0; i < keys.size(); ++i) to_[keys[i].node] = static_cast<std::uint32_t>(i);
    }
  }

  std::vector<NodeIndex> walk_back() const {
    std::vector<NodeIndex> path{target_};
    NodeIndex at = target_;
    for (std::uint64_t k = band_.size() - 1; k > 0; --k) {
      at = predecessor(at, k);
      path.push_back(at);
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

  const AdjacencyGraph& g_;
  const NodeIndex source_;
  const NodeIndex target_;
  const bool largest_first_;
  std::vector<std::uint32_t> from_;  // distance from the source where known; level | kBand on the band
  std::vector<std::uint32_t> to_;    // distance to the target where known; turn on the band
  std::vector<std::vector<std::uint32_t>> forward_;   // the levels from the source
  std::vector<std::vector<std::uint32_t>> backward_;  // the levels towards the target
  std::vector<std::vector<std::uint32_t>> band_;
  std::uint64_t distance_ = kNoDistance;
};

}  // namespace

bool fits_two_way_search(const AdjacencyGraph& g) { return g.directed() && g.index_bound() < kUnseen / 2; }

std::optional<std::vector<NodeIndex>> first_found_hop_path(const AdjacencyGraph& g, NodeIndex source,
                                                           NodeIndex target) {
  const std::uint64_t n = g.index_bound();
  if (target >= n) return std::nullopt;
  if (source == target) return std::vector<NodeIndex>{source};
  if (n >= kUnseen / 2) return forward_hop_path<std::uint64_t>(g, source, target);
  // The two-way search needs the in-lists of a directed graph.
  if (!g.directed()) return forward_hop_path<std::uint32_t>(g, source, target);
  return TwoWaySearch(g, source, target, false).run();
}

std::optional<std::vector<NodeIndex>> largest_first_hop_path(const AdjacencyGraph& g, NodeIndex source,
                                                             NodeIndex target) {
  return TwoWaySearch(g, source, target, true).run();
}

}  // namespace vyn
