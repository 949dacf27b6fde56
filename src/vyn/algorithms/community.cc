#include "vyn/algorithms/community.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "vyn/algorithms/compact_lists.h"
#include "vyn/algorithms/list_prefetch.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

std::vector<double> out_degrees(const AdjacencyGraph& g) {
  std::vector<double> deg(g.index_bound(), 0.0);
  for (NodeIndex i = 0; i < g.index_bound(); ++i) deg[i] = static_cast<double>(g.out_edges(i).size());
  return deg;
}

// A weight that is NaN or infinite pulls towards no community: 0.0.
double louvain_weight(const AdjacencyEntry& e) {
  const double w = e.cost();
  return std::isfinite(w) ? w : 0.0;
}

}  // namespace

double modularity(const AdjacencyGraph& g, const Assignment& assignment) {
  const std::uint64_t m = g.edge_count();
  if (m == 0) return 0.0;
  const double two_m = static_cast<double>(m) + static_cast<double>(m);
  const std::uint64_t bound = std::min<std::uint64_t>(g.index_bound(), assignment.size());
  // Pairs joined by an edge: each distinct out-neighbour in i's community.
  std::vector<NodeIndex> seen(bound, kNoCommunity);
  double links = 0.0;
  std::vector<double> degree_sum;
  for (NodeIndex i = 0; i < bound; ++i) {
    prefetch_lists(g, i + kListsAhead);
    const std::uint64_t c = assignment[i];
    if (!g.has_node(i) || c == kNoCommunity) continue;
    for (const AdjacencyEntry& e : g.out_edges(i)) {
      const NodeIndex j = e.neighbour;
      if (j >= bound || assignment[j] != c || seen[j] == i) continue;
      seen[j] = i;
      links += 1.0;
    }
    if (c >= degree_sum.size()) degree_sum.resize(c + 1, 0.0);
    degree_sum[c] += static_cast<double>(g.out_edges(i).size());
  }
  double expected = 0.0;
  for (const double d : degree_sum) expected += d * d;
  return (links - expected / two_m) / two_m;
}

CommunityResult community_result(const AdjacencyGraph& g, const Assignment& assignment, bool at_least_one_list) {
  CommunityResult out;
  std::vector<std::uint64_t> renumber;  // old number -> new number
  Assignment numbered(assignment.size(), kNoCommunity);
  for (NodeIndex i = 0; i < assignment.size(); ++i) {
    const std::uint64_t c = assignment[i];
    if (c == kNoCommunity || !g.has_node(i)) continue;
    if (c >= renumber.size()) renumber.resize(c + 1, kNoCommunity);
    if (renumber[c] == kNoCommunity) {
      renumber[c] = out.communities.size();
      out.communities.emplace_back();
    }
    numbered[i] = renumber[c];
    out.node_to_community.emplace_back(i, renumber[c]);
    out.communities[renumber[c]].push_back(i);
  }
  if (at_least_one_list && out.communities.empty()) out.communities.emplace_back();
  out.modularity = modularity(g, numbered);
  return out;
}

namespace {

// Louvain's view of the graph: out- and in-lists of bare neighbours (see
// compact_lists.h), and the out-entries' weights in the same order (none
// when the graph never had a weight: each weighs 1.0). A pass walks them
// as contiguous arrays instead of the graph's scattered lists.
template <class Index>
struct LouvainLists {
  explicit LouvainLists(const AdjacencyGraph& g) : out(g, ListSide::Out), in(g, ListSide::In) {
    if (g.never_weighted()) return;
    out_weight.reserve(out.targets.size());
    for (NodeIndex u = 0; u < g.index_bound(); ++u) {
      for (const AdjacencyEntry& e : g.out_edges(u)) out_weight.push_back(louvain_weight(e));
    }
  }
  CompactLists<Index> out;
  CompactLists<Index> in;
  std::vector<double> out_weight;
};

// What a pass keeps per community, together so that one cache line holds
// what a node's visit reads and writes of it: the summed out-degree of the
// members, and the visiting node's out-entry weight into it, valid while
// `seen` holds that visit's token (the visit met the community). Without
// weights every entry weighs 1.0 and K counts them (a sum of ones is exact
// in a double, so the count converts to the very sum), which keeps the
// record at 16 bytes.
template <class K>
struct LouvainCommunity {
  double total = 0.0;
  K k_in = 0;
  std::uint32_t seen = 0;
};

template <class Index, class K>
CommunityResult louvain_passes(const AdjacencyGraph& g, const LouvainLists<Index>& lists,
                               const std::vector<NodeIndex>& live, double r, std::uint64_t max_passes) {
  const std::uint64_t bound = g.index_bound();
  // Numbers are positions among the live nodes, so they fit an Index; only
  // live nodes are ever looked up (no list leads to a free index).
  std::vector<Index> community(bound, 0);
  for (std::uint64_t p = 0; p < live.size(); ++p) community[live[p]] = static_cast<Index>(p);
  const double m = static_cast<double>(g.edge_count());
  const std::vector<double> deg = out_degrees(g);
  std::vector<LouvainCommunity<K>> state(live.size());
  for (const NodeIndex i : live) state[community[i]].total = deg[i];
  std::vector<Index> candidates;
  std::uint32_t token = 0;
  const auto gain = [&](const LouvainCommunity<K>& c, bool met, double degree) {
    return ((met ? static_cast<double>(c.k_in) : 0.0) - (degree * c.total) / (m + m)) / m;
  };
  // A community's number enters no decision (candidates are weighed in the
  // order met, and the result is numbered afresh), so after every pass the
  // communities still in use are numbered 0, 1, ... anew: their records
  // then lie together at the front, where a pass finds them in the cache,
  // instead of spread over one record per node.
  std::vector<Index> renumber(live.size());
  std::vector<LouvainCommunity<K>> renumbered(live.size());
  constexpr Index kUnnumbered = std::numeric_limits<Index>::max();
  const auto compact = [&] {
    std::fill(renumber.begin(), renumber.end(), kUnnumbered);
    Index used = 0;
    for (const NodeIndex i : live) {
      Index& number = renumber[community[i]];
      if (number == kUnnumbered) {
        number = used++;
        renumbered[number] = LouvainCommunity<K>{state[community[i]].total, 0, 0};
      }
      community[i] = number;
    }
    std::swap(state, renumbered);
    token = 0;  // no record holds a token now
  };
  bool moved = true;
  for (std::uint64_t pass = 0; pass < max_passes && moved; ++pass) {
    if (!runtime::keep_going_long()) break;  // cut short: dropped by the caller
    if (pass > 0) compact();
    moved = false;
    for (std::size_t k = 0; k < live.size(); ++k) {
      const NodeIndex i = live[k];
      const Index own = community[i];
      const double degree = deg[i];
      if (++token == 0) {  // wrapped: no record may look seen
        for (LouvainCommunity<K>& c : state) c.seen = 0;
        token = 1;
      }
      // Every community met, own included, starts its k_in at 0.0; the
      // others are candidates in the order first met, out-list first.
      const auto meet = [&](Index c) -> LouvainCommunity<K>& {
        LouvainCommunity<K>& s = state[c];
        if (s.seen != token) {
          s.seen = token;
          s.k_in = 0;
          if (c != own) candidates.push_back(c);
        }
        return s;
      };
      const std::uint64_t first = lists.out.begin[i];
      const std::span<const Index> outs = lists.out.of(i);
      for (std::size_t at = 0; at < outs.size(); ++at) {
        if constexpr (std::is_same_v<K, double>) {
          meet(community[outs[at]]).k_in += lists.out_weight[first + at];
        } else {
          ++meet(community[outs[at]]).k_in;
        }
      }
      // Own community met in the in-list only has a k_in of 0, as unmet:
      // stay is known before the in-list is walked.
      LouvainCommunity<K>& mine = state[own];
      mine.total -= degree;
      const double stay = gain(mine, mine.seen == token, degree);
      Index best = own;
      double best_score = 0.0;
      bool gain_not_below_zero = stay >= 0.0;
      const auto weigh = [&](std::size_t from) {
        for (std::size_t at = from; at < candidates.size(); ++at) {
          const Index d = candidates[at];
          const double candidate_gain = gain(state[d], true, degree);
          gain_not_below_zero |= candidate_gain >= 0.0;
          const double score = (candidate_gain - stay) * r;
          if (score > best_score) {
            best = d;
            best_score = score;
          }
        }
      };
      weigh(0);
      // The communities the in-list adds come after the out-list's, with a
      // k_in of 0 and so a gain of at most 0 (degrees and totals are never
      // negative). Every rounded step of a score rises or stays with the
      // gain when the resolution is positive, so none of them can beat stay
      // or a community before them once either gains at least 0: then the
      // in-list, half of a pass's reads at random, need not be walked.
      if (!(r > 0.0 && gain_not_below_zero)) {
        const std::size_t from = candidates.size();
        for (const Index v : lists.in.of(i)) meet(community[v]);
        weigh(from);
      }
      if (best != own) {
        state[best].total += degree;
        community[i] = best;
        moved = true;
      } else {
        mine.total += degree;
      }
      candidates.clear();
    }
  }
  Assignment assignment(bound, kNoCommunity);
  for (const NodeIndex i : live) assignment[i] = community[i];
  return community_result(g, assignment);
}

}  // namespace

CommunityResult louvain_communities(const AdjacencyGraph& g, std::optional<double> resolution,
                                    std::uint64_t max_passes) {
  const double r = resolution.value_or(1.0);
  const std::vector<NodeIndex> live = g.nodes();
  if (g.edge_count() == 0) {
    CommunityResult out;
    for (std::uint64_t p = 0; p < live.size(); ++p) {
      out.node_to_community.emplace_back(live[p], p);
      out.communities.push_back({live[p]});
    }
    return out;
  }
  const auto run = [&]<class Index>(const LouvainLists<Index>& lists) {
    if (g.never_weighted()) return louvain_passes<Index, Index>(g, lists, live, r, max_passes);
    return louvain_passes<Index, double>(g, lists, live, r, max_passes);
  };
  if (fits_32_bits(g)) return run(LouvainLists<std::uint32_t>(g));
  return run(LouvainLists<std::uint64_t>(g));
}

CommunityResult label_propagation_communities(const AdjacencyGraph& g, std::uint64_t max_iter) {
  const std::vector<NodeIndex> live = g.nodes();
  const std::uint64_t bound = g.index_bound();
  std::vector<NodeIndex> label(bound, kNoCommunity);
  for (const NodeIndex i : live) label[i] = i;
  std::vector<std::uint64_t> count(bound, 0);
  std::vector<NodeIndex> counted;
  for (std::uint64_t round = 0; round < max_iter; ++round) {
    if (!runtime::keep_going_long()) break;  // cut short: dropped by the caller
    bool changed = false;
    for (std::size_t k = 0; k < live.size(); ++k) {
      prefetch_lists_ahead(g, live, k);
      const NodeIndex i = live[k];
      const auto tally = [&](std::span<const AdjacencyEntry> list) {
        for (const AdjacencyEntry& e : list) {
          const NodeIndex l = label[e.neighbour];
          if (count[l]++ == 0) counted.push_back(l);
        }
      };
      tally(g.out_edges(i));
      tally(g.in_edges(i));
      if (counted.empty()) continue;
      NodeIndex best = counted[0];
      for (const NodeIndex l : counted) {
        if (count[l] > count[best] || (count[l] == count[best] && l < best)) best = l;
      }
      for (const NodeIndex l : counted) count[l] = 0;
      counted.clear();
      if (best != label[i]) {
        label[i] = best;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return community_result(g, label, true);
}

}  // namespace vyn::algorithms
