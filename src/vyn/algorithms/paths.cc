#include "vyn/algorithms/paths.h"

#include <algorithm>
#include <memory>

#include "vyn/algorithms/distances.h"

namespace vyn::algorithms {

namespace {

ShortestPathTree empty_tree(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target, bool record) {
  ShortestPathTree tree;
  tree.target = target;
  tree.source = source;
  tree.distances.assign(g.index_bound(), std::nullopt);
  if (record) tree.predecessors.assign(g.index_bound(), kNoIndex);
  return tree;
}

}  // namespace

ShortestPathTree bfs(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target,
                     bool record_predecessors) {
  ShortestPathTree tree = empty_tree(g, source, target, record_predecessors);
  // Every node enters the queue at most once: a vector with a read cursor.
  std::vector<NodeIndex> queue;
  queue.reserve(64);
  queue.push_back(source);
  tree.distances[source] = 0.0;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const NodeIndex u = queue[head];
    if (target && u == *target) {
      tree.complete = true;
      return tree;
    }
    const double next = *tree.distances[u] + 1.0;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (tree.distances[v]) continue;
      tree.distances[v] = next;
      if (record_predecessors) tree.predecessors[v] = u;
      queue.push_back(v);
    }
  }
  tree.complete = !target.has_value();
  return tree;
}

namespace {

constexpr std::uint32_t kUnseen = std::numeric_limits<std::uint32_t>::max();

// One-way search: parent[v], the node v was reached from (the source its
// own), doubles as the seen mark; the queue holds every node at most once.
std::optional<std::vector<NodeIndex>> forward_bfs_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target) {
  const std::uint64_t n = g.index_bound();
  std::vector<std::uint32_t> parent(n, kUnseen);
  std::unique_ptr<std::uint32_t[]> queue(new std::uint32_t[n]);
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  queue[tail++] = static_cast<std::uint32_t>(source);
  parent[source] = static_cast<std::uint32_t>(source);
  while (head < tail) {
    const std::uint32_t u = queue[head++];
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (parent[v] != kUnseen) continue;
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
      queue[tail++] = static_cast<std::uint32_t>(v);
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

std::optional<std::vector<NodeIndex>> bfs_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target) {
  const std::uint64_t n = g.index_bound();
  if (target >= n) return std::nullopt;
  if (source == target) return std::vector<NodeIndex>{source};
  if (n >= kUnseen / 2) return rebuild_path(bfs(g, source, target, true), target);
  // The two-way search needs the in-lists of a directed graph.
  if (!g.directed()) return forward_bfs_path(g, source, target);
  return TwoWaySearch(g, source, target, false).run();
}

std::optional<CostPathIndex> dijkstra_path(const AdjacencyGraph& g, NodeIndex source, NodeIndex target) {
  const std::uint64_t n = g.index_bound();
  if (target >= n) return std::nullopt;
  if (source == target) return CostPathIndex{0.0, {source}};
  if (g.never_weighted() && g.directed() && n < kUnseen / 2) {
    auto path = TwoWaySearch(g, source, target, true).run();
    if (!path) return std::nullopt;
    return CostPathIndex{static_cast<double>(path->size() - 1), std::move(*path)};
  }
  const ShortestPathTree tree = dijkstra(g, source, target, true);
  if (!tree.distances[target]) return std::nullopt;
  // The cost is the distance the search recorded, not a sum taken again.
  const double cost = *tree.distances[target];
  auto path = rebuild_path(tree, target);
  if (!path) return std::nullopt;
  return CostPathIndex{cost, std::move(*path)};
}

namespace detail {

namespace {

// Whether the predecessor chain from `node` ends at the source within
// `limit` steps (it cannot be longer without repeating a node).
bool reaches_source(const ShortestPathTree& tree, NodeIndex node, std::uint64_t limit) {
  for (std::uint64_t step = 0; step <= limit; ++step) {
    if (node == tree.source) return true;
    node = tree.predecessors[node];
    if (node == kNoIndex) return false;
  }
  return false;
}

bool has_negative_edge(const AdjacencyGraph& g) {
  for (NodeIndex u = 0; u < g.index_bound(); ++u)
    for (const AdjacencyEntry& e : g.out_edges(u))
      if (e.cost() < 0.0 && crossable(e)) return true;
  return false;
}

}  // namespace

DijkstraRun dijkstra_search(const AdjacencyGraph& g, NodeIndex source, const DijkstraOptions& options,
                            const std::vector<std::uint8_t>& blocked) {
  struct Entry {
    NodeIndex node;
    double cost;
  };
  const bool table = options.table;
  // Smaller cost first; the tree form lets the larger index go first among
  // equal (or NaN, so unordered) costs.
  auto before = [table](const Entry& a, const Entry& b) {
    if (a.cost < b.cost) return true;
    if (table || a.cost > b.cost) return false;
    return a.node > b.node;
  };
  DijkstraRun run{empty_tree(g, source, options.target, options.record_predecessors), false};
  ShortestPathTree& tree = run.tree;
  // Edges on the walk that gave each node its distance. A walk with as many
  // edges as the graph has nodes repeats a node, and since every recorded
  // step was a strict improvement, the repeated stretch is a negative cycle.
  const bool watch = options.watch_cycles;
  std::vector<std::uint64_t> hops(watch ? g.index_bound() : 0, 0);
  const std::uint64_t limit = g.node_count();
  BinaryHeap<Entry, decltype(before)> heap(before);
  tree.distances[source] = 0.0;
  heap.push(Entry{source, 0.0});
  while (!heap.empty()) {
    if (!runtime::keep_going()) return run;  // incomplete
    const Entry top = heap.pop();
    const NodeIndex u = top.node;
    const double c = top.cost;
    if (tree.distances[u] && c > *tree.distances[u]) continue;
    if (options.target && u == *options.target) {
      tree.complete = true;
      // A negative cycle closed before the hop bound noticed it can leave
      // a loop in the predecessors: that is the same finding.
      run.negative_cycle = watch && options.record_predecessors && !reaches_source(tree, u, limit);
      return run;
    }
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if ((!blocked.empty() && blocked[v]) || !crossable(e)) continue;
      const double cost = e.cost() + c;
      std::optional<double>& dv = tree.distances[v];
      const bool better = dv ? *dv > cost : (!table || cost < std::numeric_limits<double>::infinity());
      if (!better) continue;
      if (watch) {
        hops[v] = hops[u] + 1;
        if (hops[v] >= limit) {
          run.negative_cycle = true;
          return run;
        }
      }
      dv = cost;
      if (options.record_predecessors) tree.predecessors[v] = u;
      heap.push(Entry{v, cost});
    }
  }
  tree.complete = !options.target.has_value();
  return run;
}

std::vector<std::uint8_t> unbounded_nodes(const AdjacencyGraph& g, NodeIndex source) {
  const std::vector<double> dist = bellman_ford_passes(g, source);
  std::vector<std::uint8_t> out(g.index_bound(), 0);
  std::vector<NodeIndex> stack;
  for (NodeIndex u = 0; u < g.index_bound(); ++u) {
    if (!g.has_node(u) || !(dist[u] < std::numeric_limits<double>::infinity())) continue;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      if (crossable(e) && dist[e.neighbour] > e.cost() + dist[u] && !out[e.neighbour]) {
        out[e.neighbour] = 1;
        stack.push_back(e.neighbour);
      }
    }
  }
  while (!stack.empty()) {
    const NodeIndex u = stack.back();
    stack.pop_back();
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      if (out[e.neighbour] || !crossable(e)) continue;
      out[e.neighbour] = 1;
      stack.push_back(e.neighbour);
    }
  }
  return out;
}

ShortestPathTree dijkstra_bounded(const AdjacencyGraph& g, NodeIndex source, const DijkstraOptions& options) {
  // With a negative edge somewhere, find first what a negative cycle leads
  // to, so that a search stopping early at its target answers as the full
  // tables do. Without one, the plain search is exact.
  std::vector<std::uint8_t> blocked;
  DijkstraOptions first = options;
  first.watch_cycles = has_negative_edge(g);
  if (first.watch_cycles) blocked = unbounded_nodes(g, source);
  DijkstraRun run = dijkstra_search(g, source, first, blocked);
  if (!run.negative_cycle) return std::move(run.tree);
  blocked = unbounded_nodes(g, source);
  run = dijkstra_search(g, source, options, blocked);
  if (!run.negative_cycle) return std::move(run.tree);
  // Rounding made the second run meet a cycle the first did not flag:
  // report nothing reached rather than a distance that is not a minimum.
  ShortestPathTree tree = empty_tree(g, source, options.target, options.record_predecessors);
  tree.distances[source] = 0.0;
  tree.complete = false;
  return tree;
}

}  // namespace detail

ShortestPathTree dijkstra(const AdjacencyGraph& g, NodeIndex source, std::optional<NodeIndex> target,
                          bool record_predecessors) {
  return detail::dijkstra_bounded(g, source, detail::DijkstraOptions{target, record_predecessors, false});
}

std::optional<std::vector<NodeIndex>> rebuild_path(const ShortestPathTree& tree, NodeIndex t) {
  if (!tree.complete || t >= tree.distances.size() || !tree.distances[t]) return std::nullopt;
  std::vector<NodeIndex> path{t};
  // Predecessors form a tree rooted at the source; the bound only guards
  // against a malformed one.
  for (NodeIndex at = t; at < tree.predecessors.size() && tree.predecessors[at] != kNoIndex &&
                         path.size() <= tree.predecessors.size();) {
    at = tree.predecessors[at];
    path.push_back(at);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace vyn::algorithms
