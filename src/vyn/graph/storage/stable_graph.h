// StableGraph<N, E>: a directed graph whose node and edge slots never move
// while their element lives. The record stores (PropertyGraph, DigraphStore)
// keep their node and relationship records in it and address them by slot.
//
// - Slots are addressed by 32-bit indexes; NO_SLOT (all ones) means "none",
//   so each kind holds at most 4294967295 slots (0 .. 4294967294).
// - A vacated slot is reused before the vectors grow, most recently vacated
//   first (one last-in-first-out free list per kind, threaded through the
//   vacant slots' own link fields).
// - Every node has an out-list and an in-list threaded through the edge slots;
//   a new edge goes to the front of both, so each list runs newest first. A
//   self-loop is on both lists of its node.
// - Running out of slot indexes is an error value, never a wrapped index.
//
// Not thread-safe; the owning store serialises access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/result/error.h"

namespace vyn {

using SlotIndex = std::uint32_t;
inline constexpr SlotIndex NO_SLOT = 0xFFFFFFFFu;

template <class N, class E>
class StableGraph {
  struct NodeSlot {
    std::optional<N> weight;
    SlotIndex first_out = NO_SLOT;  // next free node slot while vacant
    SlotIndex first_in = NO_SLOT;
  };
  struct EdgeSlot {
    std::optional<E> weight;
    SlotIndex next_out = NO_SLOT;  // next free edge slot while vacant
    SlotIndex next_in = NO_SLOT;
    SlotIndex source = NO_SLOT;
    SlotIndex target = NO_SLOT;
  };

 public:
  // Walks one adjacency list (out or in) from its head.
  class EdgeList {
   public:
    class iterator {
     public:
      using value_type = SlotIndex;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const StableGraph* g, SlotIndex e, bool out) : g_(g), e_(e), out_(out) {}
      SlotIndex operator*() const { return e_; }
      iterator& operator++() {
        const EdgeSlot& s = g_->edges_[e_];
        e_ = out_ ? s.next_out : s.next_in;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.e_ == b.e_; }

     private:
      const StableGraph* g_ = nullptr;
      SlotIndex e_ = NO_SLOT;
      bool out_ = true;
    };
    EdgeList(const StableGraph* g, SlotIndex head, bool out) : g_(g), head_(head), out_(out) {}
    iterator begin() const { return iterator(g_, head_, out_); }
    iterator end() const { return iterator(g_, NO_SLOT, out_); }
    bool empty() const { return head_ == NO_SLOT; }

   private:
    const StableGraph* g_;
    SlotIndex head_;
    bool out_;
  };

  StableGraph() = default;
  StableGraph(const StableGraph&) = delete;
  StableGraph& operator=(const StableGraph&) = delete;
  StableGraph(StableGraph&&) noexcept = default;
  StableGraph& operator=(StableGraph&&) noexcept = default;

  // Places a node; fails only when no slot index is left.
  std::expected<SlotIndex, QueryError> add_node(N weight) {
    SlotIndex s = free_node_;
    if (s != NO_SLOT) {
      NodeSlot& slot = nodes_[s];
      free_node_ = slot.first_out;
      slot.first_out = NO_SLOT;
      slot.first_in = NO_SLOT;
      slot.weight.emplace(std::move(weight));
    } else {
      if (nodes_.size() >= slot_limit_) return std::unexpected(exhausted("node"));
      s = static_cast<SlotIndex>(nodes_.size());
      nodes_.push_back(NodeSlot{std::optional<N>(std::move(weight)), NO_SLOT, NO_SLOT});
    }
    ++node_count_;
    return s;
  }

  // Places an edge from `source` to `target` at the front of both lists.
  // REQUIRES: both are live node slots.
  std::expected<SlotIndex, QueryError> add_edge(SlotIndex source, SlotIndex target, E weight) {
    SlotIndex e = free_edge_;
    if (e == NO_SLOT && edges_.size() >= slot_limit_) return std::unexpected(exhausted("edge"));
    if (e != NO_SLOT) {
      free_edge_ = edges_[e].next_out;
    } else {
      e = static_cast<SlotIndex>(edges_.size());
      edges_.emplace_back();
    }
    EdgeSlot& slot = edges_[e];
    slot.weight.emplace(std::move(weight));
    slot.source = source;
    slot.target = target;
    slot.next_out = nodes_[source].first_out;
    nodes_[source].first_out = e;
    slot.next_in = nodes_[target].first_in;
    nodes_[target].first_in = e;
    ++edge_count_;
    return e;
  }

  // Unlinks and vacates an edge; none when the slot is not live.
  std::optional<E> remove_edge(SlotIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    EdgeSlot& slot = edges_[e];
    unlink(nodes_[slot.source].first_out, e, /*out=*/true);
    unlink(nodes_[slot.target].first_in, e, /*out=*/false);
    std::optional<E> w = std::move(slot.weight);
    slot.weight.reset();
    slot.source = slot.target = NO_SLOT;
    slot.next_in = NO_SLOT;
    slot.next_out = free_edge_;
    free_edge_ = e;
    --edge_count_;
    return w;
  }

  // Vacates a node, first removing its edges (out-list, then in-list, each
  // from the head); none when the slot is not live.
  std::optional<N> remove_node(SlotIndex n) {
    if (!contains_node(n)) return std::nullopt;
    while (nodes_[n].first_out != NO_SLOT) remove_edge(nodes_[n].first_out);
    while (nodes_[n].first_in != NO_SLOT) remove_edge(nodes_[n].first_in);
    NodeSlot& slot = nodes_[n];
    std::optional<N> w = std::move(slot.weight);
    slot.weight.reset();
    slot.first_in = NO_SLOT;
    slot.first_out = free_node_;
    free_node_ = n;
    --node_count_;
    return w;
  }

  bool contains_node(SlotIndex n) const { return n < nodes_.size() && nodes_[n].weight.has_value(); }
  bool contains_edge(SlotIndex e) const { return e < edges_.size() && edges_[e].weight.has_value(); }

  // The weight of a live slot, or nullptr.
  N* node(SlotIndex n) { return contains_node(n) ? &*nodes_[n].weight : nullptr; }
  const N* node(SlotIndex n) const { return contains_node(n) ? &*nodes_[n].weight : nullptr; }
  E* edge(SlotIndex e) { return contains_edge(e) ? &*edges_[e].weight : nullptr; }
  const E* edge(SlotIndex e) const { return contains_edge(e) ? &*edges_[e].weight : nullptr; }

  // REQUIRES: live edge slot.
  SlotIndex source(SlotIndex e) const { return edges_[e].source; }
  SlotIndex target(SlotIndex e) const { return edges_[e].target; }

  // Adjacency lists of a live node, newest edge first.
  EdgeList out_edges(SlotIndex n) const { return EdgeList(this, nodes_[n].first_out, true); }
  EdgeList in_edges(SlotIndex n) const { return EdgeList(this, nodes_[n].first_in, false); }

  std::uint64_t node_count() const { return node_count_; }
  std::uint64_t edge_count() const { return edge_count_; }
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

  // Removes `e` from the list starting at `head` (out-list or in-list).
  void unlink(SlotIndex& head, SlotIndex e, bool out) {
    SlotIndex* link = &head;
    while (*link != NO_SLOT) {
      if (*link == e) {
        *link = out ? edges_[e].next_out : edges_[e].next_in;
        return;
      }
      EdgeSlot& s = edges_[*link];
      link = out ? &s.next_out : &s.next_in;
    }
  }

  std::vector<NodeSlot> nodes_;
  std::vector<EdgeSlot> edges_;
  std::uint64_t node_count_ = 0;
  std::uint64_t edge_count_ = 0;
  SlotIndex free_node_ = NO_SLOT;
  SlotIndex free_edge_ = NO_SLOT;
  std::size_t slot_limit_ = NO_SLOT;  // indexes 0 .. NO_SLOT - 1
};

}  // namespace vyn
