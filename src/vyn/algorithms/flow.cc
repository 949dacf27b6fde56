#include "vyn/algorithms/flow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

// The capacity and flow tables, one record per unordered pair {a, b} (a < b)
// joined by at least one edge: capacity each way and the flow a->b (the flow
// b->a is its negation). Self-loops never carry flow and are left out.
struct Pair {
  NodeIndex a;
  NodeIndex b;
  double cap_ab = 0.0;
  double cap_ba = 0.0;
  double flow_ab = 0.0;
};

// What an edge's weight gives as capacity. A weight that is NaN, zero or
// negative (-inf included) carries nothing. +inf is unbounded: it stands as
// `unbounded`, one more than the sum of every finite capacity, which no cut
// of finite edges reaches; a flow or cut of that size or more is unbounded
// and reads +inf.
struct Capacities {
  explicit Capacities(const AdjacencyGraph& g) {
    double finite = 0.0;
    g.for_each_edge([&](const AdjacencyEdge& e) {
      const double w = e.weight.value_or(1.0);
      if (w > 0.0 && std::isfinite(w)) finite += w;
    });
    unbounded = std::isfinite(finite + 1.0) ? finite + 1.0 : std::numeric_limits<double>::max();
  }
  double of(std::optional<double> weight) const {
    const double w = weight.value_or(1.0);
    if (!(w > 0.0)) return 0.0;
    return std::isfinite(w) ? w : unbounded;
  }
  // A flow amount as reported: +inf from `unbounded` on.
  double reported(double amount) const {
    return amount >= unbounded ? std::numeric_limits<double>::infinity() : amount;
  }
  double unbounded = 1.0;
};

// An arc of a node's neighbour list: a pair seen from one of its ends.
constexpr std::uint64_t kNoLevel = std::numeric_limits<std::uint64_t>::max();

struct Arc {
  std::uint64_t pair;
  bool from_a;  // the node is the pair's a
};

class FlowNetwork {
 public:
  FlowNetwork(const AdjacencyGraph& g, const Capacities& capacities) : n_(g.index_bound()) {
    // Parallel edges sum in edge order: bucket the edges by their smaller
    // end (stable), then order each bucket by the larger end (stable).
    struct Half {
      NodeIndex other;
      bool forward;  // the edge runs from the smaller end to the larger
      double capacity;
    };
    std::vector<std::uint64_t> start(n_ + 1, 0);
    g.for_each_edge([&](const AdjacencyEdge& e) {
      if (e.source != e.target) ++start[std::min(e.source, e.target) + 1];
    });
    for (std::uint64_t i = 0; i < n_; ++i) start[i + 1] += start[i];
    std::vector<Half> halves(start[n_]);
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    g.for_each_edge([&](const AdjacencyEdge& e) {
      if (e.source == e.target) return;
      const NodeIndex lo = std::min(e.source, e.target);
      const NodeIndex hi = std::max(e.source, e.target);
      halves[fill[lo]++] = Half{hi, e.source == lo, capacities.of(e.weight)};
    });
    std::vector<std::uint64_t> degree(n_ + 1, 0);
    for (NodeIndex lo = 0; lo < n_; ++lo) {
      auto first = halves.begin() + static_cast<std::ptrdiff_t>(start[lo]);
      auto last = halves.begin() + static_cast<std::ptrdiff_t>(start[lo + 1]);
      std::stable_sort(first, last, [](const Half& x, const Half& y) { return x.other < y.other; });
      for (auto it = first; it != last; ++it) {
        if (pairs_.empty() || pairs_.back().a != lo || pairs_.back().b != it->other) {
          pairs_.push_back(Pair{lo, it->other});
          ++degree[lo + 1];
          ++degree[it->other + 1];
        }
        Pair& p = pairs_.back();
        (it->forward ? p.cap_ab : p.cap_ba) += it->capacity;
      }
    }
    // Neighbour lists: each node's arcs, one per pair at it.
    for (std::uint64_t i = 0; i < n_; ++i) degree[i + 1] += degree[i];
    arc_start_ = degree;
    arcs_.resize(arc_start_[n_]);
    std::vector<std::uint64_t> at(arc_start_.begin(), arc_start_.end() - 1);
    for (std::uint64_t p = 0; p < pairs_.size(); ++p) {
      arcs_[at[pairs_[p].a]++] = Arc{p, true};
      arcs_[at[pairs_[p].b]++] = Arc{p, false};
    }
  }

  std::uint64_t pair_count() const { return pairs_.size(); }

  // The node an arc leads to, and the one it leaves.
  NodeIndex head(const Arc& arc) const { return arc.from_a ? pairs_[arc.pair].b : pairs_[arc.pair].a; }
  NodeIndex tail(const Arc& arc) const { return arc.from_a ? pairs_[arc.pair].a : pairs_[arc.pair].b; }
  double capacity(const Arc& arc) const { return arc.from_a ? pairs_[arc.pair].cap_ab : pairs_[arc.pair].cap_ba; }
  double flow(const Arc& arc) const { return arc.from_a ? pairs_[arc.pair].flow_ab : -pairs_[arc.pair].flow_ab; }
  void push(const Arc& arc, double amount) {
    double& f = pairs_[arc.pair].flow_ab;
    if (arc.from_a) f += amount;
    else f -= amount;
  }
  // Usable in the residual graph: capacity above flow (false for NaN).
  bool residual(const Arc& arc) const { return capacity(arc) > flow(arc); }

  std::span<const Arc> arcs(NodeIndex m) const {
    return {arcs_.data() + arc_start_[m], arc_start_[m + 1] - arc_start_[m]};
  }

  // Residual hop distance from `source` (kNoLevel where unreached), found
  // breadth-first; nodes at or past the sink's distance are not expanded.
  std::vector<std::uint64_t> levels(NodeIndex source, NodeIndex sink) const;

  // The nodes reachable from `source` over residual arcs (1 each).
  std::vector<std::uint8_t> reachable(NodeIndex source) const {
    std::vector<std::uint8_t> seen(n_, 0);
    std::vector<NodeIndex> queue{source};
    seen[source] = 1;
    for (std::size_t at = 0; at < queue.size(); ++at) {
      for (const Arc& arc : arcs(queue[at])) {
        const NodeIndex u = head(arc);
        if (seen[u] || !residual(arc)) continue;
        seen[u] = 1;
        queue.push_back(u);
      }
    }
    return seen;
  }

  void positive_flows(FlowResult& out, const Capacities& capacities) const {
    for (const Pair& p : pairs_) {
      if (p.flow_ab > 0.0) out.edge_flows.push_back({{p.a, p.b}, capacities.reported(p.flow_ab)});
      else if (-p.flow_ab > 0.0) out.edge_flows.push_back({{p.b, p.a}, capacities.reported(-p.flow_ab)});
    }
    std::sort(out.edge_flows.begin(), out.edge_flows.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
  }

 private:
  std::uint64_t n_;
  std::vector<Pair> pairs_;
  std::vector<std::uint64_t> arc_start_;
  std::vector<Arc> arcs_;
};

std::vector<std::uint64_t> FlowNetwork::levels(NodeIndex source, NodeIndex sink) const {
  std::vector<std::uint64_t> level(n_, kNoLevel);
  std::vector<NodeIndex> queue{source};
  level[source] = 0;
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const NodeIndex m = queue[at];
    if (level[sink] != kNoLevel && level[m] >= level[sink]) break;
    for (const Arc& arc : arcs(m)) {
      const NodeIndex u = head(arc);
      if (level[u] != kNoLevel || !residual(arc)) continue;
      level[u] = level[m] + 1;
      queue.push_back(u);
    }
  }
  return level;
}

// Shortest augmenting paths, found a phase at a time (Dinic): a phase
// numbers the nodes by residual hop distance from the source, then augments
// along paths whose every arc climbs one level until none is left. Every
// such path is a shortest augmenting path of the residual graph at the time
// it is used, as Edmonds-Karp requires; a phase just saves the searches
// between paths of equal length.
FlowResult run_flow(FlowNetwork& net, NodeIndex source, NodeIndex sink, std::uint64_t n) {
  FlowResult result;
  double total = 0.0;
  // Exact arithmetic needs at most n * pairs augmentations; the bound only
  // keeps rounding from stretching the loop without end.
  const std::uint64_t pairs = net.pair_count() + 1;
  std::uint64_t budget = n > UINT64_MAX / pairs - 1 ? UINT64_MAX : n * pairs + 1;
  std::vector<std::uint64_t> next(n);
  std::vector<Arc> path;
  bool done = false;
  while (!done && budget > 0 && runtime::keep_going_long()) {
    std::vector<std::uint64_t> level = net.levels(source, sink);
    if (level[sink] == kNoLevel) break;
    std::fill(next.begin(), next.end(), 0);
    path.clear();
    NodeIndex u = source;
    while (budget > 0) {
      if (u == sink) {
        double bottleneck = std::numeric_limits<double>::infinity();
        for (const Arc& arc : path) {
          const double r = net.capacity(arc) - net.flow(arc);
          if (r < bottleneck) bottleneck = r;
        }
        if (!(bottleneck > 0.0)) {
          done = true;
          break;
        }
        for (const Arc& arc : path) net.push(arc, bottleneck);
        total += bottleneck;
        --budget;
        if (!runtime::keep_going()) break;
        path.clear();
        u = source;
        continue;
      }
      const std::span<const Arc> arcs = net.arcs(u);
      bool advanced = false;
      for (; next[u] < arcs.size(); ++next[u]) {
        const Arc& arc = arcs[next[u]];
        const NodeIndex v = net.head(arc);
        if (level[v] != level[u] + 1 || !net.residual(arc)) continue;
        path.push_back(arc);
        u = v;
        advanced = true;
        break;
      }
      if (advanced) continue;
      // A dead end: no path of this phase runs through u any more.
      level[u] = kNoLevel;
      if (path.empty()) break;
      u = net.tail(path.back());
      path.pop_back();
      ++next[u];
    }
  }
  result.max_flow = total;
  return result;
}

}  // namespace

FlowResult max_flow(const AdjacencyGraph& g, NodeIndex source, NodeIndex sink) {
  if (source == sink) return {};
  const Capacities capacities(g);
  FlowNetwork net(g, capacities);
  FlowResult result = run_flow(net, source, sink, g.index_bound());
  result.max_flow = capacities.reported(result.max_flow);
  net.positive_flows(result, capacities);
  return result;
}

MinCutResult min_cut(const AdjacencyGraph& g, NodeIndex source, NodeIndex sink) {
  MinCutResult cut;
  const Capacities capacities(g);
  std::vector<std::uint8_t> side(g.index_bound(), 0);
  side[source] = 1;
  if (source != sink) {
    FlowNetwork net(g, capacities);
    run_flow(net, source, sink, g.index_bound());
    side = net.reachable(source);
  }
  for (NodeIndex i = 0; i < g.index_bound(); ++i) {
    if (!g.has_node(i)) continue;
    (side[i] ? cut.source_side : cut.sink_side).push_back(i);
  }
  if (source == sink) return cut;
  g.for_each_edge([&](const AdjacencyEdge& e) {
    if (!side[e.source] || side[e.target]) return;
    const double c = capacities.reported(capacities.of(e.weight));
    cut.cut_edges.push_back({{e.source, e.target}, c});
    cut.capacity += c;
  });
  return cut;
}

}  // namespace vyn::algorithms
