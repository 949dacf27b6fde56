#include "vyn/algorithms/cycles.h"

#include "vyn/algorithms/components.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::algorithms {

namespace {

class CircuitSearch {
 public:
  CircuitSearch(const AdjacencyGraph& g, std::uint64_t max_entries)
      : g_(g),
        max_entries_(max_entries),
        // Only nodes of the start's strongly connected component can lie on a
        // cycle through it; the others would be entered, found cycle-free and
        // stay blocked for the rest of that start, so skipping them changes
        // nothing but the cost (a long chain stays linear).
        component_(strongly_connected_components(g).component_of),
        blocked_(g.index_bound(), false),
        block_map_(g.index_bound()) {}

  // False when the result grew past its budget. Stops short, leaving the
  // search unusable, when runtime::keep_going() answers false.
  bool run_from(NodeIndex s) {
    for (const NodeIndex v : touched_) {
      blocked_[v] = false;
      block_map_[v].clear();
    }
    touched_.clear();
    start_ = s;
    enter(s);
    while (!frames_.empty()) {
      if (!runtime::keep_going()) return true;
      Frame& f = frames_.back();
      const auto out = g_.out_edges(f.node);
      if (f.next < out.size()) {
        const NodeIndex w = out[f.next++].neighbour;
        if (w == start_) {
          if (!record()) return false;
          f.found = true;
        } else if (!blocked_[w] && component_[w] == component_[start_]) {
          enter(w);
        }
        continue;
      }
      leave();
    }
    return true;
  }

  std::vector<std::vector<NodeIndex>> take() { return std::move(cycles_); }

 private:
  struct Frame {
    NodeIndex node;
    std::size_t next = 0;
    bool found = false;
  };

  void enter(NodeIndex v) {
    path_.push_back(v);
    blocked_[v] = true;
    touched_.push_back(v);
    frames_.push_back(Frame{v});
  }

  // The end of a node's step: unblock it when a cycle went through it, else
  // leave it blocked until one of its successors is unblocked.
  void leave() {
    const Frame f = frames_.back();
    frames_.pop_back();
    if (f.found) {
      unblock(f.node);
    } else {
      for (const AdjacencyEntry& e : g_.out_edges(f.node)) {
        std::vector<NodeIndex>& waiting = block_map_[e.neighbour];
        if (waiting.empty() || waiting.back() != f.node) waiting.push_back(f.node);
        touched_.push_back(e.neighbour);
      }
    }
    path_.pop_back();
    if (f.found && !frames_.empty()) frames_.back().found = true;
  }

  // Unblocks u and, along the block map, everything waiting on it.
  void unblock(NodeIndex u) {
    blocked_[u] = false;
    pending_.assign(1, u);
    while (!pending_.empty()) {
      const NodeIndex x = pending_.back();
      pending_.pop_back();
      std::vector<NodeIndex> waiting = std::move(block_map_[x]);
      block_map_[x].clear();
      for (const NodeIndex w : waiting) {
        if (!blocked_[w]) continue;
        blocked_[w] = false;
        pending_.push_back(w);
      }
    }
  }

  bool record() {
    entries_ += path_.size() + 1;
    if (entries_ > max_entries_) return false;
    std::vector<NodeIndex> cycle;
    cycle.reserve(path_.size() + 1);
    cycle.assign(path_.begin(), path_.end());
    cycle.push_back(start_);
    cycles_.push_back(std::move(cycle));
    return true;
  }

  const AdjacencyGraph& g_;
  const std::uint64_t max_entries_;
  std::vector<std::uint64_t> component_;
  std::vector<bool> blocked_;
  std::vector<std::vector<NodeIndex>> block_map_;
  std::vector<NodeIndex> touched_;  // nodes whose state a start changed
  std::vector<NodeIndex> path_;
  std::vector<Frame> frames_;
  std::vector<NodeIndex> pending_;
  std::vector<std::vector<NodeIndex>> cycles_;
  std::uint64_t entries_ = 0;
  NodeIndex start_ = 0;
};

}  // namespace

std::expected<std::vector<std::vector<NodeIndex>>, CycleLimitExceeded> find_cycles(const AdjacencyGraph& g,
                                                                                     std::uint64_t max_entries) {
  CircuitSearch search(g, max_entries);
  for (NodeIndex s = 0; s < g.index_bound(); ++s) {
    if (!g.has_node(s)) continue;
    if (!runtime::keep_going_long()) break;
    if (!search.run_from(s)) return std::unexpected(CycleLimitExceeded{max_entries});
  }
  return search.take();
}

}  // namespace vyn::algorithms
