#include "vyn/algorithms/community.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>

#include "vyn/algorithms/list_prefetch.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

// A weight that is NaN or infinite pulls towards no community: 0.0.
double louvain_weight(const AdjacencyEntry& e) {
  const double w = e.cost();
  return std::isfinite(w) ? w : 0.0;
}

}  // namespace

double modularity(const AdjacencyGraph& g, const Assignment& assignment) {
  const std::uint64_t m = g.edge_count();
  if (m == 0) return 0.0;
  const double total = static_cast<double>(m);
  const std::uint64_t bound = std::min<std::uint64_t>(g.index_bound(), assignment.size());
  // Per community: the entries inside it, and its members' out- and
  // in-entries.
  std::vector<double> inside, out, in;
  auto grow = [&](std::uint64_t c) {
    if (c >= inside.size()) {
      inside.resize(c + 1, 0.0);
      out.resize(c + 1, 0.0);
      in.resize(c + 1, 0.0);
    }
  };
  for (NodeIndex i = 0; i < bound; ++i) {
    prefetch_lists(g, i + kListsAhead);
    const std::uint64_t c = assignment[i];
    if (!g.has_node(i) || c == kNoCommunity) continue;
    grow(c);
    for (const AdjacencyEntry& e : g.out_edges(i)) {
      out[c] += 1.0;
      const NodeIndex j = e.neighbour;
      if (j >= bound || assignment[j] == kNoCommunity || !g.has_node(j)) continue;
      grow(assignment[j]);
      in[assignment[j]] += 1.0;
      if (assignment[j] == c) inside[c] += 1.0;
    }
  }
  double q = 0.0;
  for (std::size_t c = 0; c < inside.size(); ++c) q += inside[c] / total - (out[c] / total) * (in[c] / total);
  return q;
}

namespace {

// The members of each community, renumbered 0..K-1 in order of each
// community's smallest member index (members ascending), and the assignment
// under the new numbers.
struct Numbered {
  CommunityResult result;
  Assignment numbers;
};

Numbered numbered(const AdjacencyGraph& g, const Assignment& assignment) {
  Numbered out{{}, Assignment(assignment.size(), kNoCommunity)};
  std::vector<std::uint64_t> renumber;  // old number -> new number
  for (NodeIndex i = 0; i < assignment.size(); ++i) {
    const std::uint64_t c = assignment[i];
    if (c == kNoCommunity || !g.has_node(i)) continue;
    if (c >= renumber.size()) renumber.resize(c + 1, kNoCommunity);
    if (renumber[c] == kNoCommunity) {
      renumber[c] = out.result.communities.size();
      out.result.communities.emplace_back();
    }
    out.numbers[i] = renumber[c];
    out.result.node_to_community.emplace_back(i, renumber[c]);
    out.result.communities[renumber[c]].push_back(i);
  }
  return out;
}

}  // namespace

CommunityResult community_result(const AdjacencyGraph& g, const Assignment& assignment, bool at_least_one_list) {
  Numbered n = numbered(g, assignment);
  if (at_least_one_list && n.result.communities.empty()) n.result.communities.emplace_back();
  n.result.modularity = modularity(g, n.numbers);
  return std::move(n.result);
}

namespace {

// The summed weight of every out-entry, in index and list order.
double total_weight(const AdjacencyGraph& g) {
  double m = 0.0;
  for (NodeIndex i = 0; i < g.index_bound(); ++i) {
    if (!g.has_node(i)) continue;
    for (const AdjacencyEntry& e : g.out_edges(i)) m += louvain_weight(e);
  }
  return m;
}

}  // namespace

double directed_modularity(const AdjacencyGraph& g, const Assignment& assignment, double resolution) {
  const double m = total_weight(g);
  if (!(m > 0.0) || !std::isfinite(m)) return 0.0;
  const std::uint64_t bound = std::min<std::uint64_t>(g.index_bound(), assignment.size());
  const auto community_of = [&](NodeIndex i) { return i < bound ? assignment[i] : kNoCommunity; };
  // Per community: the weight of the entries inside it, and the summed
  // weights of its members' out- and in-entries.
  struct Sums {
    double inside = 0.0, out = 0.0, in = 0.0;
  };
  std::vector<Sums> sums;
  const auto at = [&sums](std::uint64_t c) -> Sums& {
    if (c >= sums.size()) sums.resize(c + 1);
    return sums[c];
  };
  for (NodeIndex i = 0; i < g.index_bound(); ++i) {
    if (!g.has_node(i)) continue;
    prefetch_lists(g, i + kListsAhead);
    const std::uint64_t c = community_of(i);
    for (const AdjacencyEntry& e : g.out_edges(i)) {
      const double w = louvain_weight(e);
      const std::uint64_t d = community_of(e.neighbour);
      if (c != kNoCommunity) at(c).out += w;
      if (d != kNoCommunity) at(d).in += w;
      if (c != kNoCommunity && c == d) at(c).inside += w;
    }
  }
  double q = 0.0;
  for (const Sums& s : sums) q += s.inside / m - resolution * (s.out / m) * (s.in / m);
  return q;
}

namespace {

// One level of Louvain's graph: nodes 0..size()-1, the live nodes of the
// graph at the first level and the communities of the level below after
// that. Per node the summed weights of its out- and of its in-entries,
// self-loops included, and one list over both directions: an entry (v, w)
// for each relationship between the node and v, whichever way it runs. Self-
// loops are left out of the lists: they stay inside the node's community
// wherever it goes, so they weigh in no move. At the first level a pair of
// nodes has one entry per relationship; later levels sum them into one.
struct LouvainLevel {
  std::vector<double> out_weight;
  std::vector<double> in_weight;
  std::vector<std::uint64_t> begin;  // node u's entries: [begin[u], begin[u + 1])
  std::vector<std::uint32_t> neighbour;
  std::vector<double> weight;

  std::uint32_t size() const { return static_cast<std::uint32_t>(out_weight.size()); }
  void resize(std::uint32_t n) {
    out_weight.assign(n, 0.0);
    in_weight.assign(n, 0.0);
    begin.assign(static_cast<std::uint64_t>(n) + 1, 0);
  }
};

constexpr std::uint32_t kNoPosition = ~std::uint32_t{0};

// The first level: live node live[p] is node p (a graph holds fewer than
// 2^32 indices, so p fits). Each out-entry u -> v gives u and v an entry
// for the other; two walks over the out-lists, one to count, one to fill.
LouvainLevel first_level(const AdjacencyGraph& g, const std::vector<NodeIndex>& live) {
  std::vector<std::uint32_t> position(g.index_bound(), kNoPosition);
  for (std::size_t p = 0; p < live.size(); ++p) position[live[p]] = static_cast<std::uint32_t>(p);
  LouvainLevel level;
  const auto n = static_cast<std::uint32_t>(live.size());
  level.resize(n);
  const auto each_entry = [&](auto&& f) {
    for (std::uint32_t p = 0; p < n; ++p) {
      if (p + kListsAhead < n) prefetch_list(g.out_edges(live[p + kListsAhead]));
      for (const AdjacencyEntry& e : g.out_edges(live[p])) f(p, position[e.neighbour], louvain_weight(e));
    }
  };
  each_entry([&](std::uint32_t u, std::uint32_t v, double w) {
    level.out_weight[u] += w;
    level.in_weight[v] += w;
    if (u == v) return;
    ++level.begin[u + 1];
    ++level.begin[v + 1];
  });
  for (std::uint32_t u = 0; u < n; ++u) level.begin[u + 1] += level.begin[u];
  level.neighbour.resize(level.begin[n]);
  level.weight.resize(level.begin[n]);
  std::vector<std::uint64_t> fill(level.begin.begin(), level.begin.end() - 1);
  each_entry([&](std::uint32_t u, std::uint32_t v, double w) {
    if (u == v) return;
    level.neighbour[fill[u]] = v;
    level.weight[fill[u]++] = w;
    level.neighbour[fill[v]] = u;
    level.weight[fill[v]++] = w;
  });
  return level;
}

// What the local moving keeps per community, together so that one cache
// line holds what a node's visit reads and writes of it: the summed out-
// and in-weights of the members, and the visiting node's weight to the
// members while `met` says the visit met the community.
struct CommunityTotals {
  double out = 0.0;
  double in = 0.0;
  double link = 0.0;
  bool met = false;
};

// Moves single nodes of `level` between communities, every node starting
// alone: each node in ascending order leaves its community for the
// neighbouring one (met through its list, in the order met) that gains the
// most modularity, when that is strictly more than staying. Leaving C for D
// changes the directed modularity by
//   (link(D) - link(C)) / m - r (out (in(D) - in(C)) + in (out(D) - out(C))) / m^2
// where link is the node's weight to the other members, out and in are the
// node's summed weights and in(X), out(X) those of X's other members; so a
// community is weighed by link - r (out in(X) + in out(X)) / m (the common
// factor 1 / m dropped). A NaN gain never wins. After the first pass a node
// is visited again only when a neighbour has moved since its last visit.
// Passes run while a node moves, at most `max_passes`, and stop short
// when the interrupt watch says so. Returns the community of each node,
// numbered 0, 1, ... in order of its first node, and their count.
std::uint32_t move_nodes(const LouvainLevel& level, double m, double r, std::uint64_t max_passes,
                         std::vector<std::uint32_t>& community) {
  const std::uint32_t n = level.size();
  community.resize(n);
  std::vector<CommunityTotals> totals(n);
  for (std::uint32_t u = 0; u < n; ++u) {
    community[u] = u;
    totals[u].out = level.out_weight[u];
    totals[u].in = level.in_weight[u];
  }
  std::vector<std::uint32_t> met;
  // Nodes to visit in this pass and the next; every node in the first.
  std::vector<char> visit(n, 1), next(n, 0);
  bool moved = true;
  for (std::uint64_t pass = 0; pass < max_passes && moved; ++pass) {
    if (!runtime::keep_going_long()) break;  // cut short: dropped by the caller
    moved = false;
    for (std::uint32_t u = 0; u < n; ++u) {
      if (!visit[u]) continue;
      visit[u] = 0;
      const std::uint64_t first = level.begin[u], last = level.begin[u + 1];
      for (std::uint64_t k = first; k < last; ++k) {
        CommunityTotals& c = totals[community[level.neighbour[k]]];
        if (!c.met) {
          c.met = true;
          met.push_back(community[level.neighbour[k]]);
        }
        c.link += level.weight[k];
      }
      const std::uint32_t own = community[u];
      const double out = level.out_weight[u], in = level.in_weight[u];
      CommunityTotals& mine = totals[own];
      mine.out -= out;
      mine.in -= in;
      const auto gain = [&](const CommunityTotals& c) { return c.link - r * (out * c.in + in * c.out) / m; };
      std::uint32_t best = own;
      double best_gain = gain(mine);  // link is 0.0 when unmet
      for (const std::uint32_t c : met) {
        const double g = gain(totals[c]);
        if (g > best_gain) {
          best = c;
          best_gain = g;
        }
      }
      for (const std::uint32_t c : met) {
        totals[c].link = 0.0;
        totals[c].met = false;
      }
      met.clear();
      totals[best].out += out;
      totals[best].in += in;
      if (best == own) continue;
      community[u] = best;
      moved = true;
      // The neighbours outside the new community may gain by following, or
      // by leaving, now: they are visited again (in this pass when they
      // come later, else in the next).
      for (std::uint64_t k = first; k < last; ++k) {
        const std::uint32_t v = level.neighbour[k];
        if (community[v] == best) continue;
        (v > u ? visit : next)[v] = 1;
      }
    }
    for (std::uint32_t u = 0; u < n; ++u) {
      if (next[u]) visit[u] = 1;
    }
    std::fill(next.begin(), next.end(), 0);
  }
  // Numbered in order of first node.
  std::vector<std::uint32_t> renumber(n, kNoPosition);
  std::uint32_t count = 0;
  for (std::uint32_t& c : community) {
    if (renumber[c] == kNoPosition) renumber[c] = count++;
    c = renumber[c];
  }
  return count;
}

// The next level: community c of `level` becomes node c, with its members'
// summed weights and one entry per neighbouring community, the weights of
// the members' entries to it summed, in the order its members (ascending)
// meet them. Entries between members of one community drop out.
LouvainLevel aggregate(const LouvainLevel& level, const std::vector<std::uint32_t>& community,
                       std::uint32_t count) {
  const std::uint32_t n = level.size();
  LouvainLevel next;
  next.resize(count);
  std::vector<std::uint32_t> member_begin(static_cast<std::uint64_t>(count) + 1, 0);
  for (std::uint32_t u = 0; u < n; ++u) {
    const std::uint32_t c = community[u];
    next.out_weight[c] += level.out_weight[u];
    next.in_weight[c] += level.in_weight[u];
    ++member_begin[c + 1];
  }
  for (std::uint32_t c = 0; c < count; ++c) member_begin[c + 1] += member_begin[c];
  std::vector<std::uint32_t> members(n);
  {
    std::vector<std::uint32_t> fill(member_begin.begin(), member_begin.end() - 1);
    for (std::uint32_t u = 0; u < n; ++u) members[fill[community[u]]++] = u;
  }
  std::vector<double> link(count, 0.0);
  std::vector<char> met(count, 0);
  std::vector<std::uint32_t> order;
  next.neighbour.reserve(level.neighbour.size() / 2);
  next.weight.reserve(level.neighbour.size() / 2);
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t at = member_begin[c]; at < member_begin[c + 1]; ++at) {
      const std::uint32_t u = members[at];
      for (std::uint64_t k = level.begin[u]; k < level.begin[u + 1]; ++k) {
        const std::uint32_t d = community[level.neighbour[k]];
        if (d == c) continue;
        if (!met[d]) {
          met[d] = 1;
          order.push_back(d);
        }
        link[d] += level.weight[k];
      }
    }
    for (const std::uint32_t d : order) {
      next.neighbour.push_back(d);
      next.weight.push_back(link[d]);
      link[d] = 0.0;
      met[d] = 0;
    }
    order.clear();
    next.begin[c + 1] = next.neighbour.size();
  }
  return next;
}

}  // namespace

CommunityResult louvain_communities(const AdjacencyGraph& g, std::optional<double> resolution,
                                    std::uint64_t max_passes) {
  const double r = resolution.value_or(1.0);
  const std::vector<NodeIndex> live = g.nodes();
  const auto alone = [&] {
    CommunityResult out;
    for (std::uint64_t p = 0; p < live.size(); ++p) {
      out.node_to_community.emplace_back(live[p], p);
      out.communities.push_back({live[p]});
    }
    return out;
  };
  if (g.edge_count() == 0) return alone();
  // Modularity is defined for a positive total weight only.
  const double m = total_weight(g);
  if (!(m > 0.0) || !std::isfinite(m)) return alone();
  LouvainLevel level = first_level(g, live);
  // The node of the current level that each live node has become.
  std::vector<std::uint32_t> node_of(live.size());
  for (std::size_t p = 0; p < live.size(); ++p) node_of[p] = static_cast<std::uint32_t>(p);
  std::vector<std::uint32_t> community;
  // Each level that merges nothing ends the run; every other one leaves
  // fewer nodes, so the levels end.
  while (runtime::keep_going_long()) {
    const std::uint32_t count = move_nodes(level, m, r, max_passes, community);
    if (count == level.size()) break;
    for (std::uint32_t& v : node_of) v = community[v];
    level = aggregate(level, community, count);
  }
  Assignment assignment(g.index_bound(), kNoCommunity);
  for (std::size_t p = 0; p < live.size(); ++p) assignment[live[p]] = node_of[p];
  Numbered n = numbered(g, assignment);
  n.result.modularity = directed_modularity(g, n.numbers, r);
  return std::move(n.result);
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
