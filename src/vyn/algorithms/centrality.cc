#include "vyn/algorithms/centrality.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "vyn/algorithms/compact_lists.h"
#include "vyn/algorithms/worker_pool.h"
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
  // One search per source, on arrays a worker holds; the dependencies are
  // added into `score` in ascending source order, so every score sums its
  // terms as on one thread.
  //
  // The search notes every node's predecessors on shortest paths as it
  // finds them, in the room of the node's predecessor list (pred_begin), so
  // the way back reads only those. It meets them in another order than the
  // list's, which changes no sum: each predecessor of w gets one term from w
  // (per parallel entry, all the same), in w's turn as before. A node's
  // predecessors are among its in-entries (out-entries undirected).
  std::vector<std::uint64_t> pred_begin(n + 1, 0);
  for (NodeIndex w = 0; w < n; ++w) {
    pred_begin[w + 1] = pred_begin[w] + (g.directed() ? g.in_edges(w).size() : g.out_edges(w).size());
  }
  struct Search {
    Search(std::uint64_t n, std::uint64_t entries)
        : paths(n, 0.0), dependency(n, 0.0), dist(n, HopSearch::kUnreached), found(n, 0), preds(entries) {
      order.reserve(n);
    }
    std::vector<double> paths;
    std::vector<double> dependency;
    std::vector<std::uint64_t> dist;
    std::vector<std::uint64_t> found;  // predecessors noted per node
    std::vector<NodeIndex> preds;
    std::vector<NodeIndex> order;
    NodeIndex source = 0;
  };
  const auto from_source = [&pred_begin](Search& r, NodeIndex s, const auto& out_list) {
    for (NodeIndex v : r.order) {
      r.dist[v] = kUnreached;
      r.paths[v] = 0.0;
      r.dependency[v] = 0.0;
      r.found[v] = 0;
    }
    r.source = s;
    r.order.assign(1, s);
    r.dist[s] = 0;
    r.paths[s] = 1.0;
    // Breadth-first, counting shortest paths: every entry v->w one hop
    // further adds v's count to w's, once per parallel edge.
    for (std::size_t head = 0; head < r.order.size(); ++head) {
      const NodeIndex v = r.order[head];
      const std::uint64_t next = r.dist[v] + 1;
      for (const auto& e : out_list(v)) {
        const NodeIndex w = neighbour_of(e);
        if (r.dist[w] == kUnreached) {
          r.dist[w] = next;
          r.order.push_back(w);
        }
        if (r.dist[w] == next) {
          r.paths[w] += r.paths[v];
          r.preds[pred_begin[w] + r.found[w]++] = v;
        }
      }
    }
    // Dependencies from the farthest back.
    for (auto it = r.order.rbegin(); it != r.order.rend(); ++it) {
      const NodeIndex w = *it;
      if (w == s) continue;
      const double coefficient = r.dependency[w] + 1.0;
      const double paths_w = r.paths[w];
      const NodeIndex* preds = r.preds.data() + pred_begin[w];
      for (std::uint64_t k = 0; k < r.found[w]; ++k) {
        r.dependency[preds[k]] += coefficient * (r.paths[preds[k]] / paths_w);
      }
    }
  };
  const auto add = [&score](const Search& r) {
    for (const NodeIndex w : r.order) {
      if (w != r.source) score[w] += r.dependency[w];
    }
  };
  const std::vector<NodeIndex> sources = g.nodes();
  with_compact_lists(g, ListSide::Out, [&](const auto& out_list) {
    WorkerPool pool(sources.size() * (g.edge_count() + sources.size()));
    // A worker that finishes a source before the sources ahead of it are
    // added does not wait for its turn: it parks its search and goes on
    // with a spare one, and whoever adds the source next in line adds the
    // parked searches that follow it too. Only with every spare parked
    // (a worker far behind, say one the system stopped for a while) does
    // a worker wait. Every array is made here, on the caller's thread: a
    // job must not throw, and running out of memory then fails the call.
    constexpr std::uint64_t kSpareBytes = std::uint64_t{32} << 20;
    const std::uint64_t spare_count =
        pool.size() == 1 ? 0
                         : std::clamp<std::uint64_t>(kSpareBytes / (40 * n + 8 * pred_begin[n] + 1), 1,
                                                     32 * pool.size());
    std::vector<Search> searches;
    searches.reserve(pool.size() + spare_count);
    for (std::uint64_t k = 0; k < pool.size() + spare_count; ++k) searches.emplace_back(n, pred_begin[n]);
    std::vector<Search*> spares;
    for (std::uint64_t k = pool.size(); k < searches.size(); ++k) spares.push_back(&searches[k]);
    // A finished source's search, parked at its ticket modulo the number
    // of searches: no more tickets than searches are ever unfinished.
    std::vector<Search*> parked(searches.size(), nullptr);
    std::mutex mutex;
    std::condition_variable spare_freed;
    std::uint64_t added = 0;  // tickets below this are in `score`; guarded by `mutex`
    std::atomic<std::uint64_t> next_ticket{0};
    std::atomic<bool> stop{false};
    pool.run([&](unsigned worker, unsigned) {
      Search* search = &searches[worker];
      while (true) {
        // Only the caller's thread has the interrupt watch.
        if (worker == 0 && !runtime::keep_going_long()) stop.store(true, std::memory_order_relaxed);
        if (stop.load(std::memory_order_relaxed)) return;
        const std::uint64_t ticket = next_ticket.fetch_add(1, std::memory_order_relaxed);
        if (ticket >= sources.size()) return;
        from_source(*search, sources[ticket], out_list);
        std::unique_lock lock(mutex);
        if (ticket != added) {
          parked[ticket % parked.size()] = search;
          spare_freed.wait(lock, [&] { return !spares.empty(); });
          search = spares.back();
          spares.pop_back();
          continue;
        }
        add(*search);
        ++added;
        bool freed = false;
        for (Search* next = parked[added % parked.size()]; next != nullptr; next = parked[added % parked.size()]) {
          parked[added % parked.size()] = nullptr;
          add(*next);
          spares.push_back(next);
          ++added;
          freed = true;
        }
        lock.unlock();
        if (freed) spare_freed.notify_all();
      }
    });
  });
  if (normalised && n > 2) {
    const double scale = static_cast<double>((n - 1) * (n - 2));
    for (double& x : score) x /= scale;
  }
  return score;
}

namespace {

// For every node, the nodes with an out-entry to it in ascending order, one
// per entry: `for_each_reversed` hands them out so. A directed graph's
// in-lists give the list lengths, so its out-lists (scattered over the
// graph's pool in a store grown edge by edge) are walked once, not twice.
template <class Index, class ForEachReversed>
CompactLists<Index> gathering_lists(const AdjacencyGraph& g, ForEachReversed&& for_each_reversed) {
  const std::uint64_t n = g.index_bound();
  if (!g.directed()) return CompactLists<Index>::from_edges(n, for_each_reversed);
  CompactLists<Index> out;
  out.begin.assign(n + 1, 0);
  for (NodeIndex k = 0; k < n; ++k) out.begin[k + 1] = out.begin[k] + static_cast<Index>(g.in_edges(k).size());
  out.targets.resize(out.begin[n]);
  std::vector<Index> fill(out.begin.begin(), out.begin.end() - 1);
  for_each_reversed([&](NodeIndex k, NodeIndex j) { out.targets[fill[k]++] = static_cast<Index>(j); });
  return out;
}

// Cuts [0, n) into `parts` ranges of about equal work, a node costing one
// step and each of its list entries one more: lists.begin[k] + k is the work
// before k. In-lists pile up on a few hubs, so equal node counts would leave
// one worker with most of the entries.
template <class Index>
std::vector<std::uint64_t> balanced_cuts(const CompactLists<Index>& lists, unsigned parts) {
  const std::uint64_t n = lists.begin.size() - 1;
  const std::uint64_t total = static_cast<std::uint64_t>(lists.begin[n]) + n;
  std::vector<std::uint64_t> cuts(parts + 1, n);
  cuts[0] = 0;
  for (unsigned p = 1; p < parts; ++p) {
    const std::uint64_t want = total / parts * p;
    std::uint64_t lo = cuts[p - 1];
    std::uint64_t hi = n;
    while (lo < hi) {  // the first k whose work before it reaches `want`
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (static_cast<std::uint64_t>(lists.begin[mid]) + mid < want) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    cuts[p] = lo;
  }
  return cuts;
}

// Whether the sum of the non-negative terms |rank[k] - next[k]|, taken one
// by one in index order, is below `tolerance`, given `parts_sum`, the same
// terms summed per part and the `parts` sums then added. A term meets at
// most h = n + parts roundings on the way into either sum, so both lie
// within h u / (1 - h u) of the exact sum (u = 2^-53) and differ by at most
// about 2 h u times either; only when `parts_sum` is that close to the
// tolerance (or not finite) is the ordered sum taken.
bool change_below(double parts_sum, std::size_t parts, double tolerance, const std::vector<double>& rank,
                  const std::vector<double>& next) {
  const double h = static_cast<double>(rank.size() + parts);
  const double margin = parts_sum * (4.0 * h * 0x1p-53);
  if (parts_sum + margin < tolerance) return true;
  if (parts_sum - margin >= tolerance) return false;
  double diff = 0.0;
  for (std::size_t k = 0; k < rank.size(); ++k) diff += std::fabs(rank[k] - next[k]);
  return diff < tolerance;
}

}  // namespace

std::vector<double> pagerank(const AdjacencyGraph& g, PageRankOptions options) {
  const std::uint64_t live = g.node_count();
  if (live == 0) return {};
  const std::uint64_t n = g.index_bound();
  const double count = static_cast<double>(live);
  const double d = options.damping;
  std::vector<double> rank(n, 1.0 / count);
  std::vector<double> next(n);
  const double base = (1.0 - d) / count;
  // Each pass gathers, for every node k, the shares of the nodes with an
  // entry to k, in ascending order of those nodes (one term per parallel
  // entry): the very sums, term by term, that pushing every node's share
  // (rank * d / out-degree) along its out-list in index order gives. So the
  // nodes can be split between workers and the result stays the same. A
  // worker also makes the shares of its nodes for the next pass, into the
  // second buffer, and its part of the change.
  std::vector<double> out_degree(n, 0.0);  // exact: a degree is far below 2^53
  std::vector<double> share(n, 0.0);
  for (NodeIndex j = 0; j < n; ++j) {
    out_degree[j] = static_cast<double>(g.out_edges(j).size());
    if (out_degree[j] != 0.0) share[j] = rank[j] * d / out_degree[j];
  }
  std::vector<double> next_share(share);
  const auto for_each_reversed = [&g, n](auto&& f) {
    for (NodeIndex j = 0; j < n; ++j) {
      prefetch_list(g.out_edges(j + kListsAhead));
      for (const AdjacencyEntry& e : g.out_edges(j)) f(e.neighbour, j);
    }
  };
  const auto passes = [&](const auto& lists) {
    WorkerPool pool(options.max_iter > 1 ? 4 * (n + g.edge_count()) : 0);
    const std::vector<std::uint64_t> cuts = balanced_cuts(lists, pool.size());
    std::vector<double> part_change(pool.size(), 0.0);
    for (std::uint64_t iter = 0; iter < options.max_iter; ++iter) {
      if (!runtime::keep_going_long()) break;
      pool.run([&](unsigned worker, unsigned) {
        double change = 0.0;
        for (NodeIndex k = cuts[worker]; k < cuts[worker + 1]; ++k) {
          double sum = base;
          for (const auto j : lists.of(k)) sum += share[j];
          next[k] = sum;
          change += std::fabs(rank[k] - sum);
          if (out_degree[k] != 0.0) next_share[k] = sum * d / out_degree[k];
        }
        part_change[worker] = change;
      });
      double change = 0.0;
      for (const double c : part_change) change += c;
      const bool done = change_below(change, part_change.size(), options.tolerance, rank, next);
      std::swap(rank, next);
      std::swap(share, next_share);
      if (done) break;
    }
  };
  if (fits_32_bits(g)) {
    passes(gathering_lists<std::uint32_t>(g, for_each_reversed));
  } else {
    passes(gathering_lists<std::uint64_t>(g, for_each_reversed));
  }
  return rank;
}

}  // namespace vyn::algorithms
