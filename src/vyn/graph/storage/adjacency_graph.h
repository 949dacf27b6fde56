// AdjacencyGraph: a graph over dense node indices with per-index adjacency
// lists, the input of every graph algorithm in src/vyn/algorithms. It knows
// nothing of ids, labels or properties: a node is an index, an edge is an
// entry in two lists carrying an optional weight and an optional edge id.
//
// - Indices are handed out 0, 1, 2, ...; a removed index is free and the next
//   add_node reuses it (the most recently freed first). index_bound() only
//   grows; per-index result vectors are index_bound() long.
// - Directed: an edge u->v is an entry in u's out-list and one in v's
//   in-list. Undirected: one entry in each endpoint's out-list (a self-loop
//   is two entries in one list); in_edges() is always empty.
// - Parallel edges and self-loops are separate entries. Edge ids (when
//   edges_indexed) count from 0 and are never reused; past
//   AdjacencyEntry::kIdMask no edge is added. Indices stop at
//   AdjacencyEntry::kMaxIndex (one more is std::length_error).
// - Removal swap-removes: the list's last entry moves into the hole.
// - An edge added without a weight carries a 64-bit tag its owner gives it
//   (add_edge) in both entries, in the room a weight would take;
//   the algorithms never read it. The NetworKit store tags each edge with
//   its relationship's slot and type, and finds the relationship through
//   the slot (its edges carry no ids).
//
// Layout: every list lives in one flat pool as a (begin, size, capacity)
// span, so a graph built in bulk (from_edges) is plain CSR and the
// algorithms walk contiguous memory. A list that outgrows its capacity moves
// to the pool's end; the pool is compacted when holes make up an eighth of
// it (a copy of the pool per eighth of it moved: memory that a store keeps
// matters more than the copies).
//
// Owned by one caller (a ConvertedGraph for one algorithm call, or a
// NetworKitBackend as its graph structure); not thread-safe, except kept()
// among readers.
// Spans returned by out_edges()/in_edges() are valid until the next change.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vyn {

using NodeIndex = std::uint64_t;

// One element of an adjacency list, 16 bytes: the other end's index (32
// bits: a graph holds at most 2^32 - 1 indices), the edge id (31 bits)
// with a flag for a weight, and the weight's bits or the owner's tag.
class AdjacencyEntry {
 public:
  AdjacencyEntry() = default;
  // `tag` is kept only without a weight. REQUIRES: neighbour <= kMaxIndex,
  // edge_id <= kIdMask.
  AdjacencyEntry(NodeIndex neighbour, std::optional<double> weight, std::optional<std::uint64_t> edge_id,
                 std::uint64_t tag = 0)
      : neighbour(static_cast<std::uint32_t>(neighbour)),
        meta_((weight ? kWeighted : 0) | (edge_id ? static_cast<std::uint32_t>(*edge_id) : kNoId)),
        bits_(weight ? std::bit_cast<std::uint64_t>(*weight) : tag) {}

  // The other end: the target in an out-list, the source in an in-list.
  std::uint32_t neighbour = 0;

  // The weight the edge was added with; an edge without one costs 1.0.
  double cost() const { return (meta_ & kWeighted) ? std::bit_cast<double>(bits_) : 1.0; }
  std::optional<double> weight() const {
    return (meta_ & kWeighted) ? std::optional<double>(std::bit_cast<double>(bits_)) : std::nullopt;
  }
  std::optional<std::uint64_t> edge_id() const {
    const std::uint32_t id = meta_ & ~kWeighted;
    return id == kNoId ? std::nullopt : std::optional<std::uint64_t>(id);
  }
  // The tag of an edge without a weight; 0 with a weight.
  std::uint64_t tag() const { return (meta_ & kWeighted) ? 0 : bits_; }

 private:
  static constexpr std::uint32_t kWeighted = 1u << 31;
  static constexpr std::uint32_t kNoId = kWeighted - 1;

 public:
  // Edge ids are 0 .. kIdMask; node indices 0 .. kMaxIndex.
  static constexpr std::uint64_t kIdMask = kNoId - 1;
  static constexpr NodeIndex kMaxIndex = 0xFFFFFFFEu;

 private:
  std::uint32_t meta_ = kNoId;
  std::uint64_t bits_ = 0;  // the weight's bits, or the tag
};
static_assert(sizeof(AdjacencyEntry) == 16);

// An item of edge iteration.
struct AdjacencyEdge {
  std::optional<double> weight;
  NodeIndex source;
  NodeIndex target;
  std::optional<std::uint64_t> edge_id;
};

// Input of bulk construction: source and target are indices below the node
// count given to from_edges.
struct EdgeInput {
  NodeIndex source;
  NodeIndex target;
  std::optional<double> weight;
};

class AdjacencyGraph {
 public:
  AdjacencyGraph(bool directed, bool edges_indexed);
  AdjacencyGraph(const AdjacencyGraph&) = delete;
  AdjacencyGraph& operator=(const AdjacencyGraph&) = delete;
  AdjacencyGraph(AdjacencyGraph&&) noexcept = default;
  AdjacencyGraph& operator=(AdjacencyGraph&&) noexcept = default;

  // The graph that `node_count` add_node calls followed by add_edge for each
  // input in order would give (same lists, same list order, same edge ids),
  // built in two passes over `edges` into exactly sized lists.
  // REQUIRES: every endpoint below node_count.
  static AdjacencyGraph from_edges(bool directed, bool edges_indexed, std::uint64_t node_count,
                                   std::span<const EdgeInput> edges);

  // ---- changes -------------------------------------------------------------
  // A live index, reused or new. std::bad_alloc changes nothing;
  // std::length_error when no index is left.
  NodeIndex add_node();
  // Takes back the index that the last add_node gave, with nothing changed
  // since, for an owner that could not finish creating its node: the graph
  // is as it was before that add_node, a reused index first in line again.
  // `bound`: index_bound() before that add_node.
  void take_back_node(NodeIndex i, std::uint64_t bound) noexcept;
  // False, changing nothing, unless both ends are live (and, with indexed
  // edges, an edge id is left: ids never wrap). `tag` is kept only without
  // a weight. Running out of memory (std::bad_alloc) or past a list's
  // length (std::length_error) throws with the lists as they were.
  bool add_edge(NodeIndex u, NodeIndex v, std::optional<double> weight = std::nullopt, std::uint64_t tag = 0);
  // Removes the first edge u->v of u's out-list (both of its entries, found
  // by edge id when edges are indexed); false when there is none or an end
  // is not live.
  bool remove_edge(NodeIndex u, NodeIndex v);
  // Removes the edge u->v whose edge id is `edge_id` (swap-removing its
  // entry in u's out-list and v's in-list); false when there is none.
  bool remove_edge_with_id(NodeIndex u, NodeIndex v, std::uint64_t edge_id);
  // The same for the unweighted edge u->v with the tag `tag`.
  bool remove_edge_with_tag(NodeIndex u, NodeIndex v, std::uint64_t tag);
  // Removes u and every edge at it; false when u is not live.
  // std::bad_alloc changes nothing.
  bool remove_node(NodeIndex u);
  // Room for one more free index: the next remove_node then cannot fail.
  // For an owner that must make room before the first change of a
  // removal. std::bad_alloc changes nothing.
  void reserve_node_removal();

  // ---- reads ---------------------------------------------------------------
  bool has_node(NodeIndex i) const { return i < index_bound_ && (free_.empty() || !removed_[i]); }
  // The live indices in ascending order.
  std::vector<NodeIndex> nodes() const;
  // Empty for a free index and for one at or beyond index_bound().
  std::span<const AdjacencyEntry> out_edges(NodeIndex i) const { return list(out_, i); }
  std::span<const AdjacencyEntry> in_edges(NodeIndex i) const {
    return directed_ ? list(in_, i) : std::span<const AdjacencyEntry>();
  }
  // Every out-list entry of every live index, by source index then list
  // order; an undirected edge comes once from each end.
  template <class F>
  void for_each_edge(F&& f) const {
    for (NodeIndex i = 0; i < index_bound_; ++i) {
      if (!has_node(i)) continue;
      for (const AdjacencyEntry& e : out_edges(i)) f(AdjacencyEdge{e.weight(), i, e.neighbour, e.edge_id()});
    }
  }
  std::vector<AdjacencyEdge> edges() const;

  std::uint64_t node_count() const { return index_bound_ - free_.size(); }
  std::uint64_t edge_count() const { return directed_ ? edge_counter_ : edge_counter_ / 2; }
  std::uint64_t index_bound() const { return index_bound_; }
  bool directed() const { return directed_; }
  bool edges_indexed() const { return edges_indexed_; }
  // True while no edge was ever added with a weight: every edge costs 1.0.
  bool never_weighted() const { return never_weighted_; }

  // For tests: the id the next indexed edge gets.
  void set_next_edge_id_for_testing(std::uint64_t id) { next_edge_id_ = id; }

  // ---- kept with the graph -------------------------------------------------
  // A T made from the graph by make() (an algorithm's view of its lists,
  // such as PageRank's in-lists), kept until the graph's next change: calls
  // on an unchanged graph make it once. Thread: any number of readers at
  // once while the graph does not change; the reference is good until then.
  // REQUIRES: the graph was not moved from.
  template <class T, class Make>
  const T& kept(Make&& make) const {
    const void* const key = &kept_key<T>;
    const std::lock_guard lock(kept_->mutex);
    for (const auto& [k, value] : kept_->values) {
      if (k == key) return *static_cast<const T*>(value.get());
    }
    auto made = std::make_shared<const T>(make());
    const T& out = *made;
    kept_->values.emplace_back(key, std::move(made));
    return out;
  }

 private:
  struct ListSpan {
    std::uint64_t begin = 0;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
  };
  struct Lists {
    std::vector<ListSpan> spans;  // one per index
    std::vector<AdjacencyEntry> pool;
    std::uint64_t holes = 0;  // pool entries no list owns
  };

  std::span<const AdjacencyEntry> list(const Lists& lists, NodeIndex i) const {
    if (i >= index_bound_) return {};
    const ListSpan& s = lists.spans[i];
    return {lists.pool.data() + s.begin, s.size};
  }
  static void append(Lists& lists, NodeIndex i, const AdjacencyEntry& entry);
  // Checked 32-bit list growth: std::length_error instead of a wrap.
  static void count_entry(ListSpan& s);
  static std::uint32_t grown_capacity(std::uint32_t capacity);
  // Swap-removes the first entry of i's list whose neighbour is `neighbour`
  // and that `also(entry)` accepts.
  template <class Also>
  static bool remove_first(Lists& lists, NodeIndex i, NodeIndex neighbour, Also&& also);
  static bool remove_first(Lists& lists, NodeIndex i, NodeIndex neighbour) {
    return remove_first(lists, i, neighbour, [](const AdjacencyEntry&) { return true; });
  }
  // The same, the entry also having the edge id `edge_id` when given.
  static bool remove_first_with_id(Lists& lists, NodeIndex i, NodeIndex neighbour,
                                   std::optional<std::uint64_t> edge_id) {
    return remove_first(lists, i, neighbour, [&](const AdjacencyEntry& e) { return !edge_id || e.edge_id() == edge_id; });
  }
  static void compact(Lists& lists);

  bool directed_;
  bool edges_indexed_;
  bool never_weighted_ = true;
  Lists out_;
  Lists in_;  // used only when directed
  std::vector<std::uint8_t> removed_;  // per index: 1 when free
  std::vector<NodeIndex> free_;       // free indices, most recently freed last
  std::uint64_t index_bound_ = 0;
  std::uint64_t edge_counter_ = 0;
  std::uint64_t next_edge_id_ = 0;

  // What kept() made; every change drops it. Behind a pointer so that the
  // graph stays movable.
  struct Kept {
    std::mutex mutex;
    std::vector<std::pair<const void*, std::shared_ptr<const void>>> values;
  };
  std::unique_ptr<Kept> kept_ = std::make_unique<Kept>();
  void forget_kept() {
    if (kept_ && !kept_->values.empty()) kept_->values.clear();
  }
  // Its address tells kept()'s values apart, one per type.
  template <class T>
  static constexpr char kept_key = 0;
};

}  // namespace vyn
