#include "vyn/graph/storage/adjacency_graph.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "vyn/graph/storage/vector_growth.h"

namespace vyn {

namespace {

constexpr std::uint32_t kMaxListSize = std::numeric_limits<std::uint32_t>::max();

// A list's length is 32-bit: one more entry than that is refused as the
// allocation failure it would be (the engine reports length_error as out of
// memory), never wrapped.
[[noreturn]] void list_full() { throw std::length_error("adjacency list is full"); }

}  // namespace

void AdjacencyGraph::count_entry(ListSpan& s) {
  if (s.size == kMaxListSize) list_full();
  ++s.size;
}

std::uint32_t AdjacencyGraph::grown_capacity(std::uint32_t capacity) {
  if (capacity == kMaxListSize) list_full();
  if (capacity > kMaxListSize / 2) return kMaxListSize;
  return std::max<std::uint32_t>(4, capacity * 2);
}

template <class Also>
bool AdjacencyGraph::remove_first(Lists& lists, NodeIndex i, NodeIndex neighbour, Also&& also) {
  ListSpan& s = lists.spans[i];
  AdjacencyEntry* first = lists.pool.data() + s.begin;
  for (std::uint32_t k = 0; k < s.size; ++k) {
    if (first[k].neighbour != neighbour) continue;
    if (!also(first[k])) continue;
    first[k] = first[s.size - 1];
    --s.size;
    return true;
  }
  return false;
}

AdjacencyGraph::AdjacencyGraph(bool directed, bool edges_indexed)
    : directed_(directed), edges_indexed_(edges_indexed) {}

AdjacencyGraph AdjacencyGraph::from_edges(bool directed, bool edges_indexed, std::uint64_t node_count,
                                          std::span<const EdgeInput> edges) {
  if (node_count > AdjacencyEntry::kMaxIndex + 1) throw std::length_error("adjacency graph is full");
  if (edges_indexed && edges.size() > AdjacencyEntry::kIdMask + 1) throw std::length_error("edge ids are used up");
  AdjacencyGraph g(directed, edges_indexed);
  g.index_bound_ = node_count;
  g.removed_.assign(node_count, 0);
  g.out_.spans.assign(node_count, ListSpan{});
  if (directed) g.in_.spans.assign(node_count, ListSpan{});

  // Counting pass: list sizes, then each list's place in its pool.
  for (const EdgeInput& e : edges) {
    count_entry(g.out_.spans[e.source]);
    count_entry((directed ? g.in_ : g.out_).spans[e.target]);
  }
  auto place = [](Lists& lists) {
    std::uint64_t at = 0;
    for (ListSpan& s : lists.spans) {
      s.begin = at;
      s.capacity = s.size;
      at += s.size;
      s.size = 0;
    }
    lists.pool.resize(at);
  };
  place(g.out_);
  if (directed) place(g.in_);

  // Filling pass, in input order, so every list keeps the order add_edge
  // calls would give it.
  std::uint64_t id = 0;
  for (const EdgeInput& e : edges) {
    std::optional<std::uint64_t> edge_id;
    if (edges_indexed) edge_id = id++;
    ListSpan& out = g.out_.spans[e.source];
    if (e.weight) g.never_weighted_ = false;
    g.out_.pool[out.begin + out.size++] = AdjacencyEntry(e.target, e.weight, edge_id);
    Lists& back = directed ? g.in_ : g.out_;
    ListSpan& in = back.spans[e.target];
    back.pool[in.begin + in.size++] = AdjacencyEntry(e.source, e.weight, edge_id);
  }
  g.next_edge_id_ = id;
  g.edge_counter_ = directed ? edges.size() : 2 * edges.size();
  return g;
}

NodeIndex AdjacencyGraph::add_node() {
  forget_kept();
  if (!free_.empty()) {
    const NodeIndex i = free_.back();
    free_.pop_back();
    removed_[i] = 0;
    return i;
  }
  if (index_bound_ > AdjacencyEntry::kMaxIndex) throw std::length_error("adjacency graph is full");
  // Room in every vector first, so that running out of memory changes
  // nothing.
  room_for(removed_, 1);
  room_for(out_.spans, 1);
  if (directed_) room_for(in_.spans, 1);
  const NodeIndex i = index_bound_;
  removed_.push_back(0);
  out_.spans.emplace_back();
  if (directed_) in_.spans.emplace_back();
  ++index_bound_;
  return i;
}

void AdjacencyGraph::take_back_node(NodeIndex i, std::uint64_t bound) noexcept {
  forget_kept();
  if (i == bound) {
    removed_.pop_back();
    out_.spans.pop_back();
    if (directed_) in_.spans.pop_back();
    --index_bound_;
    return;
  }
  removed_[i] = 1;
  free_.push_back(i);  // where add_node took it from: the capacity is still there
}

bool AdjacencyGraph::add_edge(NodeIndex u, NodeIndex v, std::optional<double> weight, std::uint64_t tag) {
  forget_kept();
  if (!has_node(u) || !has_node(v)) return false;
  std::optional<std::uint64_t> edge_id;
  if (edges_indexed_) {
    if (next_edge_id_ > AdjacencyEntry::kIdMask) return false;
    edge_id = next_edge_id_;
  }
  append(out_, u, AdjacencyEntry(v, weight, edge_id, tag));
  try {
    append(directed_ ? in_ : out_, v, AdjacencyEntry(u, weight, edge_id, tag));
  } catch (...) {
    --out_.spans[u].size;  // the entry just appended, last in u's list wherever the list went
    throw;
  }
  if (edges_indexed_) ++next_edge_id_;
  if (weight) never_weighted_ = false;
  edge_counter_ += directed_ ? 1 : 2;
  return true;
}

bool AdjacencyGraph::remove_edge(NodeIndex u, NodeIndex v) {
  forget_kept();
  if (!has_node(u) || !has_node(v)) return false;
  // With parallel edges the lists at u and v may run in different orders:
  // the entry removed at v is the one with the same edge id.
  const auto outs = out_edges(u);
  const auto first = std::ranges::find(outs, v, &AdjacencyEntry::neighbour);
  if (first == outs.end()) return false;
  const std::optional<std::uint64_t> edge_id = first->edge_id();
  remove_first_with_id(out_, u, v, edge_id);
  remove_first_with_id(directed_ ? in_ : out_, v, u, edge_id);
  edge_counter_ -= directed_ ? 1 : 2;
  return true;
}

bool AdjacencyGraph::remove_edge_with_id(NodeIndex u, NodeIndex v, std::uint64_t edge_id) {
  forget_kept();
  if (!has_node(u) || !has_node(v)) return false;
  if (!remove_first_with_id(out_, u, v, edge_id)) return false;
  remove_first_with_id(directed_ ? in_ : out_, v, u, edge_id);
  edge_counter_ -= directed_ ? 1 : 2;
  return true;
}

bool AdjacencyGraph::remove_edge_with_tag(NodeIndex u, NodeIndex v, std::uint64_t tag) {
  forget_kept();
  if (!has_node(u) || !has_node(v)) return false;
  const auto tagged = [tag](const AdjacencyEntry& e) { return !e.weight() && e.tag() == tag; };
  if (!remove_first(out_, u, v, tagged)) return false;
  remove_first(directed_ ? in_ : out_, v, u, tagged);
  edge_counter_ -= directed_ ? 1 : 2;
  return true;
}

bool AdjacencyGraph::remove_node(NodeIndex u) {
  if (!has_node(u)) return false;
  reserve_node_removal();  // the one step that can fail, taken first
  forget_kept();
  // u's own lists are read in place and emptied last: the removals change
  // only the lists at the other ends (a self-loop's entries are u's own,
  // and passed over).
  if (directed_) {
    std::uint64_t removed = 0;
    for (const AdjacencyEntry& e : in_edges(u)) {
      ++removed;
      if (e.neighbour != u) remove_first(out_, e.neighbour, u);
    }
    for (const AdjacencyEntry& e : out_edges(u)) {
      if (e.neighbour == u) continue;  // a self-loop, already counted from the in-list
      ++removed;
      remove_first(in_, e.neighbour, u);
    }
    edge_counter_ -= removed;
    in_.spans[u].size = 0;
  } else {
    std::uint64_t loop_entries = 0;
    std::uint64_t others = 0;
    for (const AdjacencyEntry& e : out_edges(u)) {
      if (e.neighbour == u) {
        ++loop_entries;
      } else {
        ++others;
        remove_first(out_, e.neighbour, u);
      }
    }
    edge_counter_ -= 2 * (others + loop_entries / 2);
  }
  out_.spans[u].size = 0;
  removed_[u] = 1;
  free_.push_back(u);  // room made above
  return true;
}

void AdjacencyGraph::reserve_node_removal() { room_for(free_, 1); }

std::vector<NodeIndex> AdjacencyGraph::nodes() const {
  std::vector<NodeIndex> out;
  out.reserve(node_count());
  for (NodeIndex i = 0; i < index_bound_; ++i)
    if (has_node(i)) out.push_back(i);
  return out;
}

std::vector<AdjacencyEdge> AdjacencyGraph::edges() const {
  std::vector<AdjacencyEdge> out;
  out.reserve(edge_counter_);
  for_each_edge([&](const AdjacencyEdge& e) { out.push_back(e); });
  return out;
}

void AdjacencyGraph::append(Lists& lists, NodeIndex i, const AdjacencyEntry& entry) {
  ListSpan& s = lists.spans[i];
  if (s.size == s.capacity) {
    // Move the list to the pool's end with room to grow.
    const std::uint32_t capacity = grown_capacity(s.capacity);
    const std::uint64_t begin = lists.pool.size();
    lists.pool.resize(begin + capacity);
    std::copy_n(lists.pool.begin() + static_cast<std::ptrdiff_t>(s.begin), s.size,
                lists.pool.begin() + static_cast<std::ptrdiff_t>(begin));
    lists.holes += s.capacity;
    s.begin = begin;
    s.capacity = capacity;
    if (lists.holes > 1024 && lists.holes * 8 > lists.pool.size()) compact(lists);
  }
  ListSpan& t = lists.spans[i];
  lists.pool[t.begin + t.size++] = entry;
}


void AdjacencyGraph::compact(Lists& lists) {
  std::vector<AdjacencyEntry> pool;
  std::uint64_t total = 0;
  for (const ListSpan& s : lists.spans) total += s.capacity;
  pool.reserve(total + total / 4);  // room for lists that grow next, without a copy of the whole pool
  for (ListSpan& s : lists.spans) {
    const std::uint64_t begin = pool.size();
    pool.insert(pool.end(), lists.pool.begin() + static_cast<std::ptrdiff_t>(s.begin),
                lists.pool.begin() + static_cast<std::ptrdiff_t>(s.begin + s.capacity));
    s.begin = begin;
  }
  lists.pool = std::move(pool);
  lists.holes = 0;
}

}  // namespace vyn
