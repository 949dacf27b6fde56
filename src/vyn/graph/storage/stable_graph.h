// StableGraph<N, E>: a directed graph whose node and edge slots never move
// while their element lives. The record stores (PropertyGraph, DigraphStore)
// keep their node and relationship records in it and address them by slot.
//
// - Slots are addressed by 32-bit indexes; NO_SLOT (all ones) means "none",
//   so each kind holds at most 4294967295 slots (0 .. 4294967294).
// - A vacated slot is reused before the vectors grow, most recently vacated
//   first (one last-in-first-out free list per kind, threaded through the
//   vacant slots' own link fields).
// - Every node keeps a compact out-array and in-array of (edge slot, slot of
//   the node at the other end, the edge's tag). A new edge is appended to
//   both, so an array runs oldest first and its reverse (out_edges,
//   in_edges) newest first; removing an edge closes the gap, keeping the
//   order. A self-loop is in both arrays of its node. The tag is a small
//   number the owner gives each edge (the record stores: its type symbol),
//   so a walk can filter without reading the edge slot.
// - Running out of slot indexes is an error value, never a wrapped index.
// - stamp() changes with every change: every add and remove, and every
//   handing out of a record for writing (the non-const node() and edge()),
//   whether or not the caller then writes.
//
// Not thread-safe; the owning store serialises access.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyn/graph/storage/change_stamp.h"
#include "vyn/graph/storage/small_array.h"
#include "vyn/result/error.h"

namespace vyn {

using SlotIndex = std::uint32_t;
inline constexpr SlotIndex NO_SLOT = 0xFFFFFFFFu;

// One entry of a node's out-array or in-array.
struct AdjacentSlot {
  SlotIndex edge;
  SlotIndex other;    // the target (out-array) or the source (in-array)
  std::uint32_t tag;  // given to add_edge
};

// A node's out-array or in-array: two entries inside the slot (most nodes
// have few relationships), more on the heap (see SmallArray).
class AdjacencyArray : public SmallArray<AdjacentSlot, 2> {
 public:
  AdjacencyArray() = default;
  AdjacencyArray(const AdjacencyArray&) = delete;
  AdjacencyArray& operator=(const AdjacencyArray&) = delete;
  AdjacencyArray(AdjacencyArray&&) noexcept = default;
  AdjacencyArray& operator=(AdjacencyArray&&) noexcept = default;
  ~AdjacencyArray() = default;

  // Removes the newest entry for `edge`.
  void erase_edge(SlotIndex edge) {
    const std::span<const AdjacentSlot> e = entries();
    for (std::uint32_t i = size(); i-- > 0;) {
      if (e[i].edge != edge) continue;
      erase_at(i);
      return;
    }
  }
};

// A slot's weight, constructed and destroyed by its slot, which knows
// whether it is live: no flag of its own (std::optional's costs 8 bytes a
// slot once padded).
template <class T>
class SlotWeight {
 public:
  SlotWeight() noexcept {}
  SlotWeight(const SlotWeight&) = delete;
  SlotWeight& operator=(const SlotWeight&) = delete;
  ~SlotWeight() {}

  // REQUIRES: not constructed.
  void emplace(T&& value) { std::construct_at(&value_, std::move(value)); }
  // REQUIRES: constructed.
  void destroy() { std::destroy_at(&value_); }
  T& get() { return value_; }
  const T& get() const { return value_; }

 private:
  union {
    T value_;
  };
};

template <class N, class E>
class StableGraph {
  struct NodeSlot {
    SlotWeight<N> weight;  // while live
    AdjacencyArray out;
    AdjacencyArray in;
    SlotIndex next_free = NO_SLOT;  // while vacant
    bool live = false;

    NodeSlot() = default;
    NodeSlot(NodeSlot&& other) noexcept
        : out(std::move(other.out)), in(std::move(other.in)), next_free(other.next_free), live(other.live) {
      if (live) weight.emplace(std::move(other.weight.get()));
    }
    NodeSlot& operator=(NodeSlot&&) = delete;
    ~NodeSlot() {
      if (live) weight.destroy();
    }
  };
  struct EdgeSlot {
    SlotWeight<E> weight;        // while live
    SlotIndex source = NO_SLOT;  // next free edge slot while vacant
    SlotIndex target = NO_SLOT;  // NO_SLOT while vacant

    EdgeSlot() = default;
    EdgeSlot(EdgeSlot&& other) noexcept : source(other.source), target(other.target) {
      if (live()) weight.emplace(std::move(other.weight.get()));
    }
    EdgeSlot& operator=(EdgeSlot&&) = delete;
    ~EdgeSlot() {
      if (live()) weight.destroy();
    }
    bool live() const { return target != NO_SLOT; }
  };
  static_assert(std::is_nothrow_move_constructible_v<N> && std::is_nothrow_move_constructible_v<E>,
                "slots move their weights when the slot vectors grow");

 public:
  // The edge slots of one adjacency array, newest first.
  class EdgeList {
   public:
    class iterator {
     public:
      using value_type = SlotIndex;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      explicit iterator(const AdjacentSlot* at) : at_(at) {}
      SlotIndex operator*() const { return at_[-1].edge; }
      iterator& operator++() {
        --at_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        --at_;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }

     private:
      const AdjacentSlot* at_ = nullptr;  // one past the entry to read
    };
    EdgeList() = default;
    explicit EdgeList(std::span<const AdjacentSlot> entries) : entries_(entries) {}
    iterator begin() const { return iterator(entries_.data() + entries_.size()); }
    iterator end() const { return iterator(entries_.data()); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

   private:
    std::span<const AdjacentSlot> entries_;
  };

  StableGraph() = default;
  StableGraph(const StableGraph&) = delete;
  StableGraph& operator=(const StableGraph&) = delete;
  StableGraph(StableGraph&&) noexcept = default;
  StableGraph& operator=(StableGraph&&) noexcept = default;

  // Room for `nodes` more node slots and `edges` more edge slots, so a bulk
  // load fills the vectors without moving every slot on each doubling. A
  // hint only: growth stays geometric, and when memory is short nothing
  // happens (the adds then grow as usual).
  void reserve(std::size_t nodes, std::size_t edges) {
    try {
      reserve_more(nodes_, nodes);
      reserve_more(edges_, edges);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }

  // Cache hints for a coming add_edge(source, target): `slots` asks for the
  // two node slots, `arrays` for the array ends (it reads the slots, so
  // issue it a few edges after `slots`). Out-of-range slots are ignored.
  void prefetch_edge_slots(SlotIndex source, SlotIndex target) const {
    if (source < nodes_.size()) prefetch_slot(nodes_[source], nodes_[source].out);
    if (target < nodes_.size()) prefetch_slot(nodes_[target], nodes_[target].in);
  }
  void prefetch_edge_arrays(SlotIndex source, SlotIndex target) const {
    if (source < nodes_.size()) nodes_[source].out.prefetch();
    if (target < nodes_.size()) nodes_[target].in.prefetch();
  }

  // Room for `out_more` more out-entries and `in_more` more in-entries of
  // a live node, each array grown at most once and to exactly that size; a
  // later add_edge then moves nothing. std::length_error past 2^32 - 1
  // entries, std::bad_alloc when memory is out; an array that could not
  // grow is left as it was.
  void reserve_adjacency(SlotIndex n, std::uint64_t out_more, std::uint64_t in_more) {
    nodes_[n].out.reserve(out_more);
    nodes_[n].in.reserve(in_more);
  }

  // Places a node; fails only when no slot index is left.
  std::expected<SlotIndex, QueryError> add_node(N weight) {
    stamp_.note_change();
    SlotIndex s = free_node_;
    if (s != NO_SLOT) {
      NodeSlot& slot = nodes_[s];
      free_node_ = slot.next_free;
      slot.next_free = NO_SLOT;
      slot.weight.emplace(std::move(weight));
      slot.live = true;
    } else {
      if (nodes_.size() >= slot_limit_) return std::unexpected(exhausted("node"));
      s = static_cast<SlotIndex>(nodes_.size());
      NodeSlot& slot = nodes_.emplace_back();
      slot.weight.emplace(std::move(weight));
      slot.live = true;
    }
    ++node_count_;
    return s;
  }

  // Places an edge from `source` to `target`, appended to both arrays.
  // REQUIRES: both are live node slots.
  std::expected<SlotIndex, QueryError> add_edge(SlotIndex source, SlotIndex target, E weight,
                                                std::uint32_t tag = 0) {
    SlotIndex e = free_edge_;
    if (e == NO_SLOT && edges_.size() >= slot_limit_) return std::unexpected(exhausted("edge"));
    stamp_.note_change();
    // Room in both arrays first, so a failed allocation changes nothing.
    nodes_[source].out.reserve_one();
    nodes_[target].in.reserve_one();
    if (e != NO_SLOT) {
      free_edge_ = edges_[e].source;
    } else {
      e = static_cast<SlotIndex>(edges_.size());
      edges_.emplace_back();
    }
    EdgeSlot& slot = edges_[e];
    slot.weight.emplace(std::move(weight));
    slot.source = source;
    slot.target = target;
    nodes_[source].out.push_back(AdjacentSlot{e, target, tag});
    nodes_[target].in.push_back(AdjacentSlot{e, source, tag});
    ++edge_count_;
    return e;
  }

  // Unlinks and vacates an edge; none when the slot is not live.
  std::optional<E> remove_edge(SlotIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    stamp_.note_change();
    EdgeSlot& slot = edges_[e];
    nodes_[slot.source].out.erase_edge(e);
    nodes_[slot.target].in.erase_edge(e);
    std::optional<E> w(std::move(slot.weight.get()));
    slot.weight.destroy();
    slot.target = NO_SLOT;
    slot.source = free_edge_;
    free_edge_ = e;
    --edge_count_;
    return w;
  }

  // Vacates a node, first removing its edges (out-array, then in-array,
  // each newest first); none when the slot is not live.
  std::optional<N> remove_node(SlotIndex n) {
    if (!contains_node(n)) return std::nullopt;
    stamp_.note_change();
    while (!nodes_[n].out.empty()) remove_edge(nodes_[n].out.back().edge);
    while (!nodes_[n].in.empty()) remove_edge(nodes_[n].in.back().edge);
    nodes_[n].out = AdjacencyArray{};
    nodes_[n].in = AdjacencyArray{};
    NodeSlot& slot = nodes_[n];
    std::optional<N> w(std::move(slot.weight.get()));
    slot.weight.destroy();
    slot.live = false;
    slot.next_free = free_node_;
    free_node_ = n;
    --node_count_;
    return w;
  }

  bool contains_node(SlotIndex n) const { return n < nodes_.size() && nodes_[n].live; }
  bool contains_edge(SlotIndex e) const { return e < edges_.size() && edges_[e].live(); }

  // The weight of a live slot, or nullptr; the non-const forms count as a
  // change (see stamp()).
  N* node(SlotIndex n) {
    stamp_.note_change();
    return contains_node(n) ? &nodes_[n].weight.get() : nullptr;
  }
  const N* node(SlotIndex n) const { return contains_node(n) ? &nodes_[n].weight.get() : nullptr; }
  E* edge(SlotIndex e) {
    stamp_.note_change();
    return contains_edge(e) ? &edges_[e].weight.get() : nullptr;
  }
  const E* edge(SlotIndex e) const { return contains_edge(e) ? &edges_[e].weight.get() : nullptr; }

  // The weight of a slot known to be live, without the test.
  const N& node_at(SlotIndex n) const { return nodes_[n].weight.get(); }
  const E& edge_at(SlotIndex e) const { return edges_[e].weight.get(); }

  // REQUIRES: live edge slot.
  SlotIndex source(SlotIndex e) const { return edges_[e].source; }
  SlotIndex target(SlotIndex e) const { return edges_[e].target; }

  // Adjacency of a live node: edge slots newest first (out_edges,
  // in_edges), or the arrays themselves, oldest first (out_adjacency,
  // in_adjacency; valid until the next change).
  EdgeList out_edges(SlotIndex n) const { return EdgeList(nodes_[n].out.entries()); }
  EdgeList in_edges(SlotIndex n) const { return EdgeList(nodes_[n].in.entries()); }
  std::span<const AdjacentSlot> out_adjacency(SlotIndex n) const { return nodes_[n].out.entries(); }
  std::span<const AdjacentSlot> in_adjacency(SlotIndex n) const { return nodes_[n].in.entries(); }

  std::uint64_t node_count() const { return node_count_; }
  std::uint64_t edge_count() const { return edge_count_; }
  // Equal for two reads only when nothing changed between them.
  ChangeStamp::Value stamp() const { return stamp_.value(); }
  // One past the highest slot index ever used (live or vacant).
  SlotIndex node_bound() const { return static_cast<SlotIndex>(nodes_.size()); }
  SlotIndex edge_bound() const { return static_cast<SlotIndex>(edges_.size()); }

  // Unit-cost distance along out-edges from `from` to `goal`, stopping once
  // the goal is settled; none when unreachable or either slot is not live.
  std::optional<std::uint64_t> bfs_distance(SlotIndex from, SlotIndex goal) const {
    if (!contains_node(from) || !contains_node(goal)) return std::nullopt;
    if (from == goal) return 0;
    std::vector<std::uint64_t> dist(nodes_.size(), UINT64_MAX);
    std::deque<SlotIndex> queue{from};
    dist[from] = 0;
    while (!queue.empty()) {
      SlotIndex n = queue.front();
      queue.pop_front();
      if (n == goal) return dist[n];
      for (SlotIndex e : out_edges(n)) {
        SlotIndex t = edges_[e].target;
        if (dist[t] != UINT64_MAX) continue;
        dist[t] = dist[n] + 1;
        queue.push_back(t);
      }
    }
    return std::nullopt;
  }

  // For tests: pretend the index space ends after `limit` slots per kind.
  void set_slot_limit_for_testing(std::size_t limit) { slot_limit_ = limit; }

 private:
  static QueryError exhausted(const char* kind) {
    return QueryError::internal(std::string("graph store is full: no ") + kind + " slot index left");
  }

  // The live flag that contains_node reads and one array of a node slot.
  static void prefetch_slot(const NodeSlot& slot, const AdjacencyArray& array) {
    __builtin_prefetch(&slot.live);
    __builtin_prefetch(&array);
  }

  template <class Slot>
  static void reserve_more(std::vector<Slot>& slots, std::size_t more) {
    if (more > slots.max_size() - slots.size()) return;
    const std::size_t want = slots.size() + more;
    if (want > slots.capacity()) slots.reserve(std::max(want, slots.size() + slots.size() / 2));
  }

  std::vector<NodeSlot> nodes_;
  std::vector<EdgeSlot> edges_;
  std::uint64_t node_count_ = 0;
  std::uint64_t edge_count_ = 0;
  SlotIndex free_node_ = NO_SLOT;
  SlotIndex free_edge_ = NO_SLOT;
  std::size_t slot_limit_ = NO_SLOT;  // indexes 0 .. NO_SLOT - 1
  ChangeStamp stamp_;
};

}  // namespace vyn
