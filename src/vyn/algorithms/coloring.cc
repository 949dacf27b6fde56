/*
 * Colours nodes and edges greedily: the items are put in an order, and each takes the smallest
 * colour that FreeColor has not marked in the current round. The node colouring differs between
 * strategies only in that order, and the chromatic estimate runs it once per strategy and keeps
 * the best. The edge colouring first gives each ordered pair a key, then colours the keys by
 * looking at the lists of both ends. Items without a colour yet hold kNoColor, which FreeColor
 * ignores, so only earlier choices constrain later ones.
 */
#include "vyn/algorithms/coloring.h"

#include <algorithm>
#include <limits>

#include "vyn/algorithms/list_prefetch.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

constexpr NodeIndex kNoIndexValue = std::numeric_limits<NodeIndex>::max();

// Removes a node of lowest count at each step and returns the removals reversed. On an undirected
// path 0-1-2 the counts are 1, 2, 1: node 0 goes first, which lowers node 1 to 1, then 1 and 2
// follow, giving the order 2, 1, 0.
std::vector<NodeIndex> smallest_last_order(const AdjacencyGraph& g, const std::vector<NodeIndex>& live) {
  // count[x]: out-entries of x whose neighbour is still remaining. Buckets by
  // count hold stale entries, skipped when the count moved on.
  const std::uint64_t bound = g.index_bound();
  std::vector<std::uint64_t> count(bound, 0);
  std::vector<bool> remaining(bound, false);
  std::uint64_t max_count = 0;
  for (const NodeIndex x : live) {
    remaining[x] = true;
    count[x] = g.out_edges(x).size();
    max_count = std::max(max_count, count[x]);
  }
  // Counts only fall, so no bucket above the starting maximum is needed.
  std::vector<std::vector<NodeIndex>> buckets(max_count + 1);
  // Filled from the highest index down, so that back() yields the lowest index first among the
  // starting entries.
  for (auto it = live.rbegin(); it != live.rend(); ++it) buckets[count[*it]].push_back(*it);
  std::vector<NodeIndex> removal;
  removal.reserve(live.size());
  std::uint64_t low = 0;
  // Each remaining node has an entry in the bucket of its present count, so the search for a
  // non-empty bucket ends before running past the last one.
  while (removal.size() < live.size()) {
    while (buckets[low].empty()) ++low;
    const NodeIndex x = buckets[low].back();
    buckets[low].pop_back();
    if (!remaining[x] || count[x] != low) continue;
    // Cleared before the neighbours are lowered, so a self-loop does not touch the count of x
    // itself.
    remaining[x] = false;
    removal.push_back(x);
    // Every remaining node with an out-entry to x loses one per entry.
    const auto lower = [&](std::span<const AdjacencyEntry> list) {
      for (const AdjacencyEntry& e : list) {
        const NodeIndex y = e.neighbour;
        if (!remaining[y]) continue;
        --count[y];
        buckets[count[y]].push_back(y);
        // The count may have dropped below the bucket being drained; without this step the node
        // would be passed over.
        low = std::min(low, count[y]);
      }
    };
    lower(g.directed() ? g.in_edges(x) : g.out_edges(x));
  }
  std::reverse(removal.begin(), removal.end());
  return removal;
}

}  // namespace

std::vector<std::pair<NodeIndex, Color>> greedy_coloring(const AdjacencyGraph& g, ColoringStrategy strategy) {
  std::vector<NodeIndex> order = g.nodes();
  // The ascending order is kept for the result, since the strategies permute the other copy.
  const std::vector<NodeIndex> live = order;
  if (strategy == ColoringStrategy::LargestFirst) {
    std::stable_sort(order.begin(), order.end(), [&](NodeIndex a, NodeIndex b) {
      return g.out_edges(a).size() > g.out_edges(b).size();
    });
  } else if (strategy == ColoringStrategy::SmallestLast) {
    order = smallest_last_order(g, live);
  }
  std::vector<Color> color(g.index_bound(), detail::kNoColor);
  detail::FreeColor free;
  for (std::size_t k = 0; k < order.size(); ++k) {
    prefetch_lists_ahead(g, order, k);
    const NodeIndex v = order[k];
    free.begin();
    // A self-loop finds v still without a colour and so blocks nothing.
    for (const AdjacencyEntry& e : g.out_edges(v)) free.use(color[e.neighbour]);
    for (const AdjacencyEntry& e : g.in_edges(v)) free.use(color[e.neighbour]);
    color[v] = free.smallest();
  }
  std::vector<std::pair<NodeIndex, Color>> out;
  out.reserve(live.size());
  for (const NodeIndex v : live) out.emplace_back(v, color[v]);
  return out;
}

std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, Color>> edge_coloring(const AdjacencyGraph& g) {
  // In-list entries are matched to their key through the edge id; a graph
  // without ids is coloured through a copy that has them.
  if (g.directed() && !g.edges_indexed()) {
    std::vector<EdgeInput> edges;
    g.for_each_edge([&](const AdjacencyEdge& e) { edges.push_back({e.source, e.target, e.weight}); });
    return edge_coloring(AdjacencyGraph::from_edges(true, true, g.index_bound(), edges));
  }
  const std::uint64_t bound = g.index_bound();

  // One key per ordered pair, numbered in edge order; out_key holds the key
  // of every out-list entry (lists in index order), edge_key that of every
  // edge id.
  std::vector<std::pair<NodeIndex, NodeIndex>> keys;
  std::vector<std::uint64_t> out_begin(bound + 1, 0);
  std::vector<std::uint64_t> out_key;
  out_key.reserve(g.edge_count());
  std::vector<std::uint64_t> edge_key;
  // Tells whether v already has a key under the present source, so parallel edges reuse key_at[v]
  // and nothing is cleared between sources.
  std::vector<NodeIndex> last_source(bound, kNoIndexValue);
  std::vector<std::uint64_t> key_at(bound, 0);
  for (NodeIndex u = 0; u < bound; ++u) {
    // Set before the check for a free index, which thereby gets an empty range.
    out_begin[u] = out_key.size();
    if (!g.has_node(u)) continue;
    for (const AdjacencyEntry& e : g.out_edges(u)) {
      const NodeIndex v = e.neighbour;
      if (last_source[v] != u) {
        last_source[v] = u;
        key_at[v] = keys.size();
        keys.emplace_back(u, v);
      }
      out_key.push_back(key_at[v]);
      if (g.directed()) {
        const std::uint64_t id = *e.edge_id();
        if (id >= edge_key.size()) edge_key.resize(id + 1, 0);
        edge_key[id] = key_at[v];
      }
    }
  }
  out_begin[bound] = out_key.size();

  std::vector<Color> color(keys.size(), detail::kNoColor);
  detail::FreeColor free;
  const auto in_use_at = [&](NodeIndex x) {
    for (std::uint64_t p = out_begin[x]; p < out_begin[x + 1]; ++p) free.use(color[out_key[p]]);
    for (const AdjacencyEntry& e : g.in_edges(x)) free.use(color[edge_key[*e.edge_id()]]);
  };
  for (NodeIndex u = 0; u < bound; ++u) {
    // Keys not reached by then go out with kNoColor.
    if (!runtime::keep_going()) break;
    for (std::uint64_t p = out_begin[u]; p < out_begin[u + 1]; ++p) {
      free.begin();
      in_use_at(u);
      in_use_at(keys[out_key[p]].second);
      // A parallel edge sees the colour its own key already has as in use: three edges u -> v with
      // nothing else around give the key 0, then 1, then 0 again.
      color[out_key[p]] = free.smallest();
    }
  }
  std::vector<std::pair<std::pair<NodeIndex, NodeIndex>, Color>> out;
  out.reserve(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) out.emplace_back(keys[k], color[k]);
  return out;
}

std::uint64_t chromatic_number(const AdjacencyGraph& g) {
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  for (const ColoringStrategy s :
       {ColoringStrategy::IndexOrder, ColoringStrategy::LargestFirst, ColoringStrategy::SmallestLast}) {
    // Starting from 0 makes a graph without nodes yield 1.
    Color highest = 0;
    for (const auto& [node, c] : greedy_coloring(g, s)) highest = std::max(highest, c);
    // A node gets colour c only when 0 to c - 1 are taken around it, so the highest colour plus
    // one is the number in use: highest colours 3, 2 and 2 give 3.
    best = std::min(best, highest + 1);
  }
  return best;
}

}  // namespace vyn::algorithms
