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
      // The others reached, the node itself left out.
      const double reached = static_cast<double>(search.order().size() - 1);
      if (reached == 0.0) return;
      double total = 0.0;
      for (NodeIndex v : search.order()) total += static_cast<double>(search.distance(v));
      const double score = reached / total;
      out[i] = options.normalised ? score * (reached / others) : score;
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

template <class Index>
PageRankLists::Layout<Index> degree_ordered_lists(const AdjacencyGraph& g) {
  const std::uint64_t n = g.index_bound();
  PageRankLists::Layout<Index> out;
  // The in-entry count of k: its in-list's length, or in an undirected
  // graph its own list's (each entry has its twin pointing back).
  const auto in_count = [&g](NodeIndex k) {
    return static_cast<std::uint64_t>(g.directed() ? g.in_edges(k).size() : g.out_edges(k).size());
  };
  // Positions by a counting sort on the count, stable in index order.
  std::uint64_t most = 0;
  for (NodeIndex k = 0; k < n; ++k) most = std::max(most, in_count(k));
  std::vector<std::uint64_t> first(most + 2, 0);  // first position of each count
  for (NodeIndex k = 0; k < n; ++k) ++first[in_count(k) + 1];
  for (std::uint64_t c = 0; c <= most; ++c) first[c + 1] += first[c];
  out.node_at.resize(n);
  out.position_of.resize(n);
  for (NodeIndex k = 0; k < n; ++k) {
    const std::uint64_t p = first[in_count(k)]++;
    out.node_at[p] = static_cast<Index>(k);
    out.position_of[k] = static_cast<Index>(p);
  }
  out.in.begin.assign(n + 1, 0);
  out.out_degree.resize(n);
  for (std::uint64_t p = 0; p < n; ++p) {
    out.in.begin[p + 1] = out.in.begin[p] + static_cast<Index>(in_count(out.node_at[p]));
    out.out_degree[p] = static_cast<double>(g.out_edges(out.node_at[p]).size());
  }
  // Sources in ascending index order: the out-lists walked in index order.
  out.in.targets.resize(out.in.begin[n]);
  std::vector<Index> fill(out.in.begin.begin(), out.in.begin.end() - 1);
  for (NodeIndex j = 0; j < n; ++j) {
    prefetch_list(g.out_edges(j + kListsAhead));
    const Index from = out.position_of[j];
    for (const AdjacencyEntry& e : g.out_edges(j)) out.in.targets[fill[out.position_of[e.neighbour]]++] = from;
  }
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
// terms summed in some other order (per part, and the `parts` sums then
// added, in any order). A term meets at most h = n + parts roundings on the way into
// either sum, so both lie within h u / (1 - h u) of the exact sum
// (u = 2^-53) and differ by at most about 2 h u times either; only when
// `parts_sum` is that close to the tolerance (or not finite) is the ordered
// sum taken. rank and next are held by position: the term of index k is at
// position_of[k].
template <class Index>
bool change_below(double parts_sum, std::size_t parts, double tolerance, const std::vector<double>& rank,
                  const std::vector<double>& next, const std::vector<Index>& position_of) {
  const double h = static_cast<double>(rank.size() + parts);
  const double margin = parts_sum * (4.0 * h * 0x1p-53);
  if (parts_sum + margin < tolerance) return true;
  if (parts_sum - margin >= tolerance) return false;
  double diff = 0.0;
  for (const Index p : position_of) diff += std::fabs(rank[p] - next[p]);
  return diff < tolerance;
}

template <class Index>
std::vector<double> pagerank_passes(const AdjacencyGraph& g, const PageRankLists::Layout<Index>& lists,
                                    PageRankOptions options) {
  const std::uint64_t n = g.index_bound();
  const double count = static_cast<double>(g.node_count());
  const double d = options.damping;
  const double base = (1.0 - d) / count;
  // By position. Each pass gathers, for every node k, the shares of the
  // nodes with an entry to k, in ascending index order of those nodes (one
  // term per parallel entry): the very sums, term by term, that pushing
  // every node's share (rank * d / out-degree) along its out-list in index
  // order gives. So the nodes can be split between workers and the result
  // stays the same. A worker also makes the shares of its chunk's nodes for
  // the next pass, into the second buffer, and the chunk's part of the
  // change.
  std::vector<double> rank(n, 1.0 / count);
  std::vector<double> next(n);
  std::vector<double> share(n, 0.0);
  for (std::uint64_t p = 0; p < n; ++p) {
    if (lists.out_degree[p] != 0.0) share[p] = rank[p] * d / lists.out_degree[p];
  }
  std::vector<double> next_share(share);
  // The workers stay in one job for all passes and meet at a barrier after
  // each; between the barriers worker 0 alone adds the chunks' changes in
  // chunk order, swaps the buffers and decides on the next pass. Within a
  // pass the workers take chunks of about equal work as they come free, so
  // a worker slowed down (by the system, or by nodes dearer than counted)
  // leaves the rest of the pass to the others; which worker does a chunk
  // changes nothing written.
  WorkerPool pool(options.max_iter > 1 ? 4 * (n + g.edge_count()) : 0);
  constexpr unsigned kChunksPerWorker = 16;
  const std::vector<std::uint64_t> cuts =
      balanced_cuts(lists.in, pool.size() == 1 ? 1 : pool.size() * kChunksPerWorker);
  const std::size_t chunks = cuts.size() - 1;
  std::vector<double> chunk_change(chunks, 0.0);
  std::atomic<std::size_t> next_chunk{0};
  RoundBarrier barrier(pool.size());
  std::uint64_t passes = 0;
  bool go_on = options.max_iter > 0 && runtime::keep_going_long();
  pool.run([&](unsigned worker, unsigned) {
    while (go_on) {
      const double* const from = share.data();
      const double* const old_rank = rank.data();
      double* const to = next.data();
      double* const to_share = next_share.data();
      const double* const out_degree = lists.out_degree.data();
      for (std::size_t c = next_chunk.fetch_add(1, std::memory_order_relaxed); c < chunks;
           c = next_chunk.fetch_add(1, std::memory_order_relaxed)) {
        double change = 0.0;
        for (std::uint64_t k = cuts[c]; k < cuts[c + 1]; ++k) {
          double sum = base;
          for (const Index j : lists.in.of(k)) sum += from[j];
          to[k] = sum;
          change += std::fabs(old_rank[k] - sum);
          if (out_degree[k] != 0.0) to_share[k] = sum * d / out_degree[k];
        }
        chunk_change[c] = change;
      }
      barrier.arrive_and_wait();
      if (worker == 0) {
        double total = 0.0;
        for (const double c : chunk_change) total += c;
        const bool done = change_below(total, chunks, options.tolerance, rank, next, lists.position_of);
        std::swap(rank, next);
        std::swap(share, next_share);
        next_chunk.store(0, std::memory_order_relaxed);
        go_on = !done && ++passes < options.max_iter && runtime::keep_going_long();
      }
      barrier.arrive_and_wait();
    }
  });
  std::vector<double> out(n);
  for (std::uint64_t p = 0; p < n; ++p) out[lists.node_at[p]] = rank[p];
  return out;
}

}  // namespace

PageRankLists::PageRankLists(const AdjacencyGraph& g) {
  if (fits_32_bits(g)) {
    layout = degree_ordered_lists<std::uint32_t>(g);
  } else {
    layout = degree_ordered_lists<std::uint64_t>(g);
  }
}

std::vector<double> pagerank(const AdjacencyGraph& g, PageRankOptions options) {
  if (g.node_count() == 0) return {};
  return pagerank(g, PageRankLists(g), options);
}

std::vector<double> pagerank(const AdjacencyGraph& g, const PageRankLists& lists, PageRankOptions options) {
  if (g.node_count() == 0) return {};
  return std::visit([&](const auto& layout) { return pagerank_passes(g, layout, options); }, lists.layout);
}

}  // namespace vyn::algorithms
