#include "vyn/algorithms/flow.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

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

// An arc of a node's neighbour list: a pair seen from one of its ends.
struct Arc {
  std::uint64_t pair;
  bool from_a;  // the node is the pair's a
};

class FlowNetwork {
 public:
  explicit FlowNetwork(const AdjacencyGraph& g) : n_(g.index_bound()) {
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
      halves[fill[lo]++] = Half{hi, e.source == lo, e.weight.value_or(1.0)};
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

  // Breadth-first over residual arcs from `source`, stopping when `stop` is
  // taken from the queue; fills `via` (the arc each node was reached by)
  // and returns the visit marks.
  std::vector<std::uint8_t> search(NodeIndex source, std::optional<NodeIndex> stop, std::vector<Arc>* via) const {
    std::vector<std::uint8_t> seen(n_, 0);
    std::vector<NodeIndex> queue{source};
    seen[source] = 1;
    for (std::size_t head_at = 0; head_at < queue.size(); ++head_at) {
      const NodeIndex m = queue[head_at];
      if (stop && m == *stop) break;
      for (std::uint64_t k = arc_start_[m]; k < arc_start_[m + 1]; ++k) {
        const Arc& arc = arcs_[k];
        const NodeIndex u = head(arc);
        if (seen[u] || !residual(arc)) continue;
        seen[u] = 1;
        if (via) (*via)[u] = arc;
        queue.push_back(u);
      }
    }
    return seen;
  }

  void positive_flows(FlowResult& out) const {
    for (const Pair& p : pairs_) {
      if (p.flow_ab > 0.0) out.edge_flows.push_back({{p.a, p.b}, p.flow_ab});
      else if (-p.flow_ab > 0.0) out.edge_flows.push_back({{p.b, p.a}, -p.flow_ab});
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

FlowResult run_flow(FlowNetwork& net, NodeIndex source, NodeIndex sink, std::uint64_t n) {
  FlowResult result;
  double total = 0.0;
  std::vector<Arc> via(n, Arc{0, false});
  // Exact arithmetic needs at most n * pairs augmentations; the bound only
  // keeps rounding from stretching the loop without end.
  const std::uint64_t pairs = net.pair_count() + 1;
  const std::uint64_t limit = n > UINT64_MAX / pairs - 1 ? UINT64_MAX : n * pairs + 1;
  for (std::uint64_t round = 0; round < limit; ++round) {
    const std::vector<std::uint8_t> seen = net.search(source, sink, &via);
    if (!seen[sink]) break;
    std::vector<Arc> path;
    for (NodeIndex at = sink; at != source; at = net.tail(via[at])) path.push_back(via[at]);
    double bottleneck = std::numeric_limits<double>::infinity();
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const double r = net.capacity(*it) - net.flow(*it);
      if (r < bottleneck) bottleneck = r;
    }
    if (!(bottleneck > 0.0)) break;
    for (auto it = path.rbegin(); it != path.rend(); ++it) net.push(*it, bottleneck);
    total += bottleneck;
  }
  result.max_flow = total;
  net.positive_flows(result);
  return result;
}

}  // namespace

FlowResult max_flow(const AdjacencyGraph& g, NodeIndex source, NodeIndex sink) {
  if (source == sink) return {};
  FlowNetwork net(g);
  return run_flow(net, source, sink, g.index_bound());
}

MinCutResult min_cut(const AdjacencyGraph& g, NodeIndex source, NodeIndex sink) {
  MinCutResult cut;
  std::vector<std::uint8_t> side(g.index_bound(), 0);
  side[source] = 1;
  if (source != sink) {
    FlowNetwork net(g);
    run_flow(net, source, sink, g.index_bound());
    side = net.search(source, std::nullopt, nullptr);
  }
  for (NodeIndex i = 0; i < g.index_bound(); ++i) {
    if (!g.has_node(i)) continue;
    (side[i] ? cut.source_side : cut.sink_side).push_back(i);
  }
  if (source == sink) return cut;
  g.for_each_edge([&](const AdjacencyEdge& e) {
    if (!side[e.source] || side[e.target]) return;
    const double c = e.weight.value_or(1.0);
    cut.cut_edges.push_back({{e.source, e.target}, c});
    cut.capacity += c;
  });
  return cut;
}

}  // namespace vyn::algorithms
