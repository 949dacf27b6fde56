// StableGraph<N, E>: a directed graph whose node and edge slots never move
// while their element lives. The record stores (PropertyGraph, DigraphStore)
// keep their node and relationship records in it and address them by slot.
//
// - Slots are addressed by 32-bit indexes; NO_SLOT (all ones) means "none",
//   so each kind holds at most 4294967295 slots (0 .. 4294967294).
// - A vacated slot is reused before the vectors grow, most recently vacated
//   first (one last-in-first-out free list per kind: a stack of node slots,
//   and a list threaded through the vacant edge slots' own link fields).
// - Every node keeps a compact out-array and in-array of (edge slot, slot of
//   the node at the other end, the edge's tag), both in one heap block (see
//   NodeAdjacency: a tag shared by all of a node's entries is kept once). A
//   new edge is appended to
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
#include <cstring>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "vyn/graph/storage/change_stamp.h"
#include "vyn/graph/storage/scratch_array.h"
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

// A node's out-array or in-array as read: entry i as an AdjacentSlot. The
// entries sit either with their tags or, when the node's entries all carry
// one tag, without it (the tag then stands once in the view). Valid until
// the node's next change.
class AdjacentSlots {
 public:
  // The tag of views whose entries carry their own.
  static constexpr std::uint32_t kOwnTags = 0xFFFFFFFFu;

  AdjacentSlots() = default;
  AdjacentSlots(const void* data, std::uint32_t size, std::uint32_t tag) : data_(data), size_(size), tag_(tag) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  AdjacentSlot operator[](std::size_t i) const {
    if (tag_ == kOwnTags) return static_cast<const AdjacentSlot*>(data_)[i];
    const Untagged& u = static_cast<const Untagged*>(data_)[i];
    return AdjacentSlot{u.edge, u.other, tag_};
  }
  // REQUIRES: not empty.
  AdjacentSlot back() const { return (*this)[size_ - 1]; }
  // The tag of every entry, where the view keeps it once.
  std::optional<std::uint32_t> shared_tag() const {
    if (tag_ == kOwnTags) return std::nullopt;
    return tag_;
  }

  // An entry stored without its tag.
  struct Untagged {
    SlotIndex edge;
    SlotIndex other;
  };

 private:
  const void* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t tag_ = 0;
};

// The out-array and in-array of one node in a single heap block behind one
// pointer: [sizes, capacities and tag][out entries][in entries]. A node
// without relationships costs the pointer alone, and one with some costs
// one allocation, not two (the allocator's overhead per block is paid
// once). While every entry of the node carries the same tag (a graph with
// one relationship type, or a node with one), the tag is kept once in the
// block and an entry takes 8 bytes instead of 12; the first entry with
// another tag widens the block. Each array runs oldest first; removing an
// entry closes the gap, keeping the order. Growth doubles the side that is
// full, or goes to exactly the count a bulk load asks for; past 2^32 - 1
// entries a side is std::length_error, never a wrapped count. An emptied
// pair gives its memory back.
//
// Not thread-safe; owned by one node slot.
class NodeAdjacency {
 public:
  NodeAdjacency() = default;
  NodeAdjacency(const NodeAdjacency&) = delete;
  NodeAdjacency& operator=(const NodeAdjacency&) = delete;
  NodeAdjacency(NodeAdjacency&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  NodeAdjacency& operator=(NodeAdjacency&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~NodeAdjacency() { release(); }

  AdjacentSlots out() const {
    return block_ == nullptr ? AdjacentSlots() : AdjacentSlots(out_data(), block_->out_size, block_->tag);
  }
  AdjacentSlots in() const {
    return block_ == nullptr ? AdjacentSlots() : AdjacentSlots(in_data(), block_->in_size, block_->tag);
  }
  // Starts loading the block's first two cache lines (its sizes and the
  // entries of a short list) into cache.
  void prefetch() const noexcept {
    if (block_ == nullptr) return;
    __builtin_prefetch(block_);
    __builtin_prefetch(reinterpret_cast<const char*>(block_) + 64);
  }

  // Room for `out_more` and `in_more` more entries, and, when `tag` is
  // given, for entries with that tag. With `exact` the block grows to
  // exactly that (a bulk load that knows the final counts), else a full
  // side doubles. std::length_error past 2^32 - 1 entries a side,
  // std::bad_alloc when memory is out; either way nothing changes.
  void reserve(std::uint64_t out_more, std::uint64_t in_more, bool exact,
               std::optional<std::uint32_t> tag = std::nullopt) {
    const Header h = block_ == nullptr ? Header{} : *block_;
    const std::uint32_t out_cap = grown(h.out_size, h.out_cap, out_more, exact);
    const std::uint32_t in_cap = grown(h.in_size, h.in_cap, in_more, exact);
    std::uint32_t block_tag = block_ == nullptr && tag ? *tag : h.tag;
    if (tag && *tag != block_tag) {
      if (h.out_size == 0 && h.in_size == 0 && block_tag != AdjacentSlots::kOwnTags) {
        block_tag = *tag;  // an empty block takes the tag of its first entry
      } else {
        block_tag = AdjacentSlots::kOwnTags;
      }
    }
    if (block_ != nullptr && out_cap == h.out_cap && in_cap == h.in_cap) {
      if (block_tag == h.tag || (h.tag != AdjacentSlots::kOwnTags && block_tag != AdjacentSlots::kOwnTags)) {
        block_->tag = block_tag;
        return;
      }
    }
    if (block_ == nullptr && out_cap == 0 && in_cap == 0) return;
    regrow(out_cap, in_cap, block_tag);
  }
  // Where the next out-entry and in-entry go, for a caller that writes
  // many reserved entries itself (write_entry) and then counts them in at
  // once (add_sizes). A place is the address with its lowest bit set when
  // the entries carry their own tags (entries are 4-byte aligned).
  // REQUIRES: a block.
  std::uintptr_t out_end() const { return place(out_data(), block_->out_size); }
  std::uintptr_t in_end() const { return place(in_data(), block_->in_size); }
  // Writes one entry at `at` and returns the place of the next.
  static std::uintptr_t write_entry(std::uintptr_t at, const AdjacentSlot& entry) {
    if ((at & 1) != 0) {
      std::memcpy(reinterpret_cast<void*>(at & ~std::uintptr_t{1}), &entry, sizeof(AdjacentSlot));
      return at + sizeof(AdjacentSlot);
    }
    const AdjacentSlots::Untagged u{entry.edge, entry.other};
    std::memcpy(reinterpret_cast<void*>(at), &u, sizeof(u));
    return at + sizeof(u);
  }
  // REQUIRES: that many entries reserved and written past the sizes.
  void add_sizes(std::uint32_t out_more, std::uint32_t in_more) {
    block_->out_size += out_more;
    block_->in_size += in_more;
  }
  // REQUIRES: room reserved for the entry's tag since the last push on
  // that side.
  void push_out(const AdjacentSlot& entry) { put(out_data(), block_->out_size++, entry); }
  void push_in(const AdjacentSlot& entry) { put(in_data(), block_->in_size++, entry); }
  // Removes the newest entry for `edge` from one side, or with `oldest` the
  // oldest.
  void erase_out(SlotIndex edge, bool oldest = false) { erase(out_data(), block_->out_size, edge, oldest); }
  void erase_in(SlotIndex edge, bool oldest = false) { erase(in_data(), block_->in_size, edge, oldest); }
  void clear() { release(); }
 private:
  struct Header {
    std::uint32_t out_size = 0;
    std::uint32_t out_cap = 0;
    std::uint32_t in_size = 0;
    std::uint32_t in_cap = 0;
    std::uint32_t tag = 0;  // of every entry, or kOwnTags: each entry has its own
  };
  static constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

  static std::size_t width_for(std::uint32_t tag) {
    return tag == AdjacentSlots::kOwnTags ? sizeof(AdjacentSlot) : sizeof(AdjacentSlots::Untagged);
  }
  static std::uint32_t grown(std::uint32_t size, std::uint32_t cap, std::uint64_t more, bool exact) {
    if (more > std::uint64_t{kMax} - size) throw std::length_error("adjacency array is full");
    const auto want = static_cast<std::uint32_t>(size + more);
    if (want <= cap) return cap;
    if (exact) return want;
    const std::uint32_t doubled = cap > kMax / 2 ? kMax : std::max<std::uint32_t>(2 * cap, 2);
    return std::max(want, doubled);
  }
  std::size_t width() const { return width_for(block_->tag); }
  std::uintptr_t place(std::byte* data, std::uint32_t size) const {
    const auto at = reinterpret_cast<std::uintptr_t>(data + std::size_t{size} * width());
    return block_->tag == AdjacentSlots::kOwnTags ? at | 1 : at;
  }
  std::byte* out_data() const { return reinterpret_cast<std::byte*>(block_) + sizeof(Header); }
  std::byte* in_data() const { return out_data() + std::size_t{block_->out_cap} * width(); }
  void put(std::byte* data, std::uint32_t at, const AdjacentSlot& entry) {
    if (block_->tag == AdjacentSlots::kOwnTags) {
      std::memcpy(data + std::size_t{at} * sizeof(AdjacentSlot), &entry, sizeof(AdjacentSlot));
    } else {
      const AdjacentSlots::Untagged u{entry.edge, entry.other};
      std::memcpy(data + std::size_t{at} * sizeof(u), &u, sizeof(u));
    }
  }
  // Copies the entries read through `from` to `to`, at the width of `tag`.
  static void copy_entries(std::byte* to, AdjacentSlots from, std::uint32_t tag) {
    if (from.empty()) return;
    const std::size_t w = width_for(tag);
    for (std::size_t i = 0; i < from.size(); ++i) {
      const AdjacentSlot e = from[i];
      if (tag == AdjacentSlots::kOwnTags) {
        std::memcpy(to + i * w, &e, w);
      } else {
        const AdjacentSlots::Untagged u{e.edge, e.other};
        std::memcpy(to + i * w, &u, w);
      }
    }
  }
  void regrow(std::uint32_t out_cap, std::uint32_t in_cap, std::uint32_t tag) {
    const std::size_t entries = std::size_t{out_cap} + in_cap;
    void* raw = ::operator new(sizeof(Header) + entries * width_for(tag));
    Header h = block_ == nullptr ? Header{} : *block_;
    auto* out = static_cast<std::byte*>(raw) + sizeof(Header);
    copy_entries(out, this->out(), tag);
    copy_entries(out + std::size_t{out_cap} * width_for(tag), this->in(), tag);
    h.out_cap = out_cap;
    h.in_cap = in_cap;
    h.tag = tag;
    release();
    block_ = ::new (raw) Header(h);
  }
  void erase(std::byte* data, std::uint32_t& size, SlotIndex edge, bool oldest) {
    const AdjacentSlots entries(data, size, block_->tag);
    const std::size_t w = width();
    for (std::uint32_t k = 0; k < size; ++k) {
      const std::uint32_t i = oldest ? k : size - 1 - k;
      if (entries[i].edge != edge) continue;
      std::memmove(data + i * w, data + (i + 1) * w, std::size_t{size - i - 1} * w);
      --size;
      if (block_->out_size == 0 && block_->in_size == 0) release();
      return;
    }
  }
  void release() {
    ::operator delete(block_);
    block_ = nullptr;
  }

  Header* block_ = nullptr;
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
  // A vacant node slot holds a default weight (a record without heap
  // memory) and no adjacency block; a bit per slot beside the slots says
  // which are live, and the vacant ones wait on a stack.
  struct NodeSlot {
    N weight{};
    NodeAdjacency adjacency;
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
      iterator(AdjacentSlots entries, std::size_t at) : entries_(entries), at_(at) {}
      SlotIndex operator*() const { return entries_[at_ - 1].edge; }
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
      AdjacentSlots entries_;
      std::size_t at_ = 0;  // one past the entry to read
    };
    EdgeList() = default;
    explicit EdgeList(AdjacentSlots entries) : entries_(entries) {}
    iterator begin() const { return iterator(entries_, entries_.size()); }
    iterator end() const { return iterator(entries_, 0); }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

   private:
    AdjacentSlots entries_;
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

  // Room for `out_more` more out-entries and `in_more` more in-entries of
  // a live node, each array grown at most once and to exactly that size; a
  // later add_edge then moves nothing. std::length_error past 2^32 - 1
  // entries, std::bad_alloc when memory is out; an array that could not
  // grow is left as it was.
  void reserve_adjacency(SlotIndex n, std::uint64_t out_more, std::uint64_t in_more) {
    nodes_[n].adjacency.reserve(out_more, in_more, /*exact=*/true);
  }

  // One edge for append_edges.
  struct NewEdge {
    SlotIndex source;
    SlotIndex target;
    std::uint32_t tag;
  };

  // Whether a vacated edge slot waits for reuse (append_edges needs none).
  bool has_vacant_edge_slots() const { return free_edge_ != NO_SLOT; }

  // The same as add_edge for each of `edges` in order, with weight
  // `weight_of(i)` for edges[i], giving the same slots (consecutive, from
  // edge_bound()) and the same array order, but growing every node's
  // arrays once, to exactly their final size, and writing the entries
  // without reading each array's header: a load of many edges touches
  // each node's block a few times instead of once per entry. Memory that
  // runs out (std::bad_alloc), or a side past 2^32 - 1 entries
  // (std::length_error), throws before any edge is placed; running out of
  // slot indexes is an error, also before any edge is placed.
  // REQUIRES: live node slots; no vacant edge slot; weight_of does not throw.
  template <class WeightOf>
  std::expected<void, QueryError> append_edges(std::span<const NewEdge> edges, WeightOf&& weight_of) {
    if (edges.size() > slot_limit_ - std::min(slot_limit_, edges_.size())) {
      return std::unexpected(exhausted("edge"));
    }
    if (edges.empty()) return {};
    // New entries per node and the tag they share (kOwnTags when mixed).
    // (The temporaries are ScratchArrays: see there.) A node's tag is one
    // more than the tag of its new entries, 0 while it has none.
    ScratchArray<std::uint32_t> out_more(nodes_.size()), in_more(nodes_.size()), tags(nodes_.size());
    auto note_tag = [&](SlotIndex n, std::uint32_t tag) {
      std::uint32_t& t = tags[n];
      if (t == 0) t = tag == AdjacentSlots::kOwnTags ? tag : tag + 1;
      else if (t != tag + 1) t = AdjacentSlots::kOwnTags;
    };
    for (const NewEdge& e : edges) {
      ++out_more[e.source];
      ++in_more[e.target];
      note_tag(e.source, e.tag);
      note_tag(e.target, e.tag);
    }
    reserve_more(edges_, edges.size());
    // Room in every array, then the places the entries go, by node.
    ScratchArray<std::uintptr_t> out_at(nodes_.size()), in_at(nodes_.size());
    for (SlotIndex n = 0; n < nodes_.size(); ++n) {
      if (out_more[n] == 0 && in_more[n] == 0) continue;
      const std::uint32_t tag = tags[n] == AdjacentSlots::kOwnTags ? tags[n] : tags[n] - 1;
      nodes_[n].adjacency.reserve(out_more[n], in_more[n], /*exact=*/true, tag);
      out_at[n] = nodes_[n].adjacency.out_end();
      in_at[n] = nodes_[n].adjacency.in_end();
    }
    stamp_.note_change();
    // The places of an edge's entries are random: ask for them a few edges
    // early.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (i + 2 * kAhead < edges.size()) {
        __builtin_prefetch(&out_at[edges[i + 2 * kAhead].source]);
        __builtin_prefetch(&in_at[edges[i + 2 * kAhead].target]);
      }
      if (i + kAhead < edges.size()) {
        __builtin_prefetch(reinterpret_cast<const void*>(out_at[edges[i + kAhead].source] & ~std::uintptr_t{1}), 1);
        __builtin_prefetch(reinterpret_cast<const void*>(in_at[edges[i + kAhead].target] & ~std::uintptr_t{1}), 1);
      }
      const NewEdge& ne = edges[i];
      const auto e = static_cast<SlotIndex>(edges_.size());
      EdgeSlot& slot = edges_.emplace_back();
      slot.weight.emplace(weight_of(i));
      slot.source = ne.source;
      slot.target = ne.target;
      out_at[ne.source] = NodeAdjacency::write_entry(out_at[ne.source], AdjacentSlot{e, ne.target, ne.tag});
      in_at[ne.target] = NodeAdjacency::write_entry(in_at[ne.target], AdjacentSlot{e, ne.source, ne.tag});
    }
    for (SlotIndex n = 0; n < nodes_.size(); ++n)
      if (out_more[n] != 0 || in_more[n] != 0) nodes_[n].adjacency.add_sizes(out_more[n], in_more[n]);
    edge_count_ += edges.size();
    return {};
  }

  // Places a node; fails only when no slot index is left.
  std::expected<SlotIndex, QueryError> add_node(N weight) {
    stamp_.note_change();
    SlotIndex s;
    if (!free_nodes_.empty()) {
      s = free_nodes_.back();
      free_nodes_.pop_back();
      nodes_[s].weight = std::move(weight);
    } else {
      if (nodes_.size() >= slot_limit_) return std::unexpected(exhausted("node"));
      s = static_cast<SlotIndex>(nodes_.size());
      if (s / 64 >= live_nodes_.size()) live_nodes_.push_back(0);  // before the slot: a throw leaves no slot
      nodes_.emplace_back().weight = std::move(weight);
    }
    live_nodes_[s / 64] |= std::uint64_t{1} << (s % 64);
    ++node_count_;
    return s;
  }

  // Takes back the node that the last add_node placed in slot `n`, with
  // nothing changed since, for an owner that could not finish creating it:
  // the graph then holds what it held before that add_node, and a vacant
  // slot that it reused waits first in line again. `bound`: node_bound()
  // before that add_node. Returns the node's weight. Counts as a change.
  N take_back_node(SlotIndex n, SlotIndex bound) noexcept {
    stamp_.note_change();
    N w(std::move(nodes_[n].weight));
    live_nodes_[n / 64] &= ~(std::uint64_t{1} << (n % 64));
    --node_count_;
    if (n == bound) {
      nodes_.pop_back();
    } else {
      nodes_[n].weight = N{};
      free_nodes_.push_back(n);  // where add_node took it from: the capacity is still there
    }
    return w;
  }

  // Places an edge from `source` to `target`, appended to both arrays.
  // REQUIRES: both are live node slots.
  std::expected<SlotIndex, QueryError> add_edge(SlotIndex source, SlotIndex target, E weight,
                                                std::uint32_t tag = 0) {
    SlotIndex e = free_edge_;
    if (e == NO_SLOT && edges_.size() >= slot_limit_) return std::unexpected(exhausted("edge"));
    stamp_.note_change();
    // Room in both arrays first, so a failed allocation changes nothing.
    nodes_[source].adjacency.reserve(1, 0, /*exact=*/false, tag);
    nodes_[target].adjacency.reserve(0, 1, /*exact=*/false, tag);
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
    nodes_[source].adjacency.push_out(AdjacentSlot{e, target, tag});
    nodes_[target].adjacency.push_in(AdjacentSlot{e, source, tag});
    ++edge_count_;
    return e;
  }

  // Takes back the edge that the last add_edge placed in slot `e`, with
  // nothing changed since, for an owner that could not finish creating it:
  // the graph then holds what it held before that add_edge, and a vacant
  // slot that it reused waits first in line again. `bound`: edge_bound()
  // before that add_edge. Returns the edge's weight. Counts as a change.
  E take_back_edge(SlotIndex e, SlotIndex bound) noexcept {
    if (e != bound) return *remove_edge(e);  // a reused slot goes back where it came from
    stamp_.note_change();
    EdgeSlot& slot = edges_[e];
    nodes_[slot.source].adjacency.erase_out(e);  // the last entry of each array
    nodes_[slot.target].adjacency.erase_in(e);
    E w(std::move(slot.weight.get()));
    edges_.pop_back();
    --edge_count_;
    return w;
  }

  // Moves the live edge `e` to the ends `source` and `target` (live node
  // slots), with the tag `tag`, keeping its slot and its weight: its
  // entries leave the arrays of its old ends and are appended to those of
  // the new ones, as remove_edge and an add_edge that took its slot back
  // would leave them. Room comes first: std::bad_alloc (or
  // std::length_error past 2^32 - 1 entries) changes nothing, and past it
  // nothing fails.
  void relink_edge(SlotIndex e, SlotIndex source, SlotIndex target, std::uint32_t tag) {
    stamp_.note_change();
    nodes_[source].adjacency.reserve(1, 0, /*exact=*/false, tag);
    nodes_[target].adjacency.reserve(0, 1, /*exact=*/false, tag);
    // The new entries go in before the old ones go, so that no array that
    // keeps the edge empties (giving its block back) on the way; where an
    // end stays, the old entry is then the oldest of the two.
    EdgeSlot& slot = edges_[e];
    nodes_[source].adjacency.push_out(AdjacentSlot{e, target, tag});
    nodes_[target].adjacency.push_in(AdjacentSlot{e, source, tag});
    nodes_[slot.source].adjacency.erase_out(e, /*oldest=*/true);
    nodes_[slot.target].adjacency.erase_in(e, /*oldest=*/true);
    slot.source = source;
    slot.target = target;
  }

  // Unlinks and vacates an edge; none when the slot is not live. Cannot
  // fail: the arrays close the gap in place and the slot joins the list
  // threaded through the vacant slots.
  std::optional<E> remove_edge(SlotIndex e) {
    if (!contains_edge(e)) return std::nullopt;
    stamp_.note_change();
    EdgeSlot& slot = edges_[e];
    nodes_[slot.source].adjacency.erase_out(e);
    nodes_[slot.target].adjacency.erase_in(e);
    std::optional<E> w(std::move(slot.weight.get()));
    slot.weight.destroy();
    slot.target = NO_SLOT;
    slot.source = free_edge_;
    free_edge_ = e;
    --edge_count_;
    return w;
  }

  // Room for one more vacant node slot: the next remove_node then cannot
  // fail. For an owner that must make room before the first change of a
  // removal. std::bad_alloc changes nothing.
  void reserve_node_removal() {
    // The stack grows geometrically, so deleting every node stays linear.
    if (free_nodes_.size() == free_nodes_.capacity()) {
      free_nodes_.reserve(std::max<std::size_t>(16, 2 * free_nodes_.capacity()));
    }
  }

  // Vacates a node, first removing its edges (out-array, then in-array,
  // each newest first); none when the slot is not live. std::bad_alloc
  // changes nothing.
  std::optional<N> remove_node(SlotIndex n) {
    if (!contains_node(n)) return std::nullopt;
    reserve_node_removal();  // the one step that can fail, taken first
    stamp_.note_change();
    NodeSlot& slot = nodes_[n];
    while (!slot.adjacency.out().empty()) remove_edge(slot.adjacency.out().back().edge);
    while (!slot.adjacency.in().empty()) remove_edge(slot.adjacency.in().back().edge);
    slot.adjacency.clear();
    std::optional<N> w(std::move(slot.weight));
    slot.weight = N{};
    live_nodes_[n / 64] &= ~(std::uint64_t{1} << (n % 64));
    free_nodes_.push_back(n);
    --node_count_;
    return w;
  }

  bool contains_node(SlotIndex n) const {
    return n < nodes_.size() && (live_nodes_[n / 64] >> (n % 64) & 1) != 0;
  }
  bool contains_edge(SlotIndex e) const { return e < edges_.size() && edges_[e].live(); }

  // The weight of a live slot, or nullptr; the non-const forms count as a
  // change (see stamp()).
  N* node(SlotIndex n) {
    stamp_.note_change();
    return contains_node(n) ? &nodes_[n].weight : nullptr;
  }
  const N* node(SlotIndex n) const { return contains_node(n) ? &nodes_[n].weight : nullptr; }
  E* edge(SlotIndex e) {
    stamp_.note_change();
    return contains_edge(e) ? &edges_[e].weight.get() : nullptr;
  }
  const E* edge(SlotIndex e) const { return contains_edge(e) ? &edges_[e].weight.get() : nullptr; }

  // The weight of a slot known to be live, without the test.
  const N& node_at(SlotIndex n) const { return nodes_[n].weight; }
  const E& edge_at(SlotIndex e) const { return edges_[e].weight.get(); }

  // REQUIRES: live edge slot.
  SlotIndex source(SlotIndex e) const { return edges_[e].source; }
  SlotIndex target(SlotIndex e) const { return edges_[e].target; }

  // Adjacency of a live node: edge slots newest first (out_edges,
  // in_edges), or the arrays themselves, oldest first (out_adjacency,
  // in_adjacency; valid until the next change).
  EdgeList out_edges(SlotIndex n) const { return EdgeList(nodes_[n].adjacency.out()); }
  EdgeList in_edges(SlotIndex n) const { return EdgeList(nodes_[n].adjacency.in()); }
  AdjacentSlots out_adjacency(SlotIndex n) const { return nodes_[n].adjacency.out(); }
  AdjacentSlots in_adjacency(SlotIndex n) const { return nodes_[n].adjacency.in(); }
  void prefetch_adjacency(SlotIndex n) const noexcept { nodes_[n].adjacency.prefetch(); }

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

  template <class Slot>
  static void reserve_more(std::vector<Slot>& slots, std::size_t more) {
    if (more > slots.max_size() - slots.size()) return;
    const std::size_t want = slots.size() + more;
    if (want > slots.capacity()) slots.reserve(std::max(want, slots.size() + slots.size() / 2));
  }

  std::vector<NodeSlot> nodes_;
  std::vector<std::uint64_t> live_nodes_;  // a bit per node slot
  std::vector<SlotIndex> free_nodes_;      // vacant node slots, most recently vacated last
  std::vector<EdgeSlot> edges_;
  std::uint64_t node_count_ = 0;
  std::uint64_t edge_count_ = 0;
  SlotIndex free_edge_ = NO_SLOT;
  std::size_t slot_limit_ = NO_SLOT;  // indexes 0 .. NO_SLOT - 1
  ChangeStamp stamp_;
};

}  // namespace vyn
