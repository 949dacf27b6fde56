// BinaryHeap: the priority queue of the weighted searches. Written out
// instead of std::priority_queue for two reasons: the order in which equal
// (or NaN, so unordered) priorities leave is part of the searches' results,
// and the standard heap algorithms require a strict weak order, which a NaN
// cost breaks. Here any predicate is safe.
//
// `Before(a, b)` is true when a must leave before b. push() appends and moves
// the entry up while it leaves before its parent; pop() takes the root, moves
// the last entry to the root, sinks it to a leaf along the child that leaves
// first (the right one unless the left strictly leaves first), then moves it
// up as in push().
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vyn::algorithms {

template <class T, class Before>
class BinaryHeap {
 public:
  explicit BinaryHeap(Before before = Before()) : before_(std::move(before)) {}

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

  void push(T item) {
    items_.push_back(std::move(item));
    sift_up(items_.size() - 1);
  }

  // REQUIRES: not empty.
  T pop() {
    T top = std::move(items_.front());
    T last = std::move(items_.back());
    items_.pop_back();
    if (!items_.empty()) {
      items_.front() = std::move(last);
      sink_to_bottom();
    }
    return top;
  }

 private:
  void sift_up(std::size_t pos) {
    T item = std::move(items_[pos]);
    while (pos > 0) {
      const std::size_t parent = (pos - 1) / 2;
      if (!before_(item, items_[parent])) break;
      items_[pos] = std::move(items_[parent]);
      pos = parent;
    }
    items_[pos] = std::move(item);
  }

  void sink_to_bottom() {
    const std::size_t end = items_.size();
    std::size_t pos = 0;
    T item = std::move(items_[0]);
    std::size_t child = 1;
    while (child + 1 < end) {
      if (!before_(items_[child], items_[child + 1])) ++child;
      items_[pos] = std::move(items_[child]);
      pos = child;
      child = 2 * pos + 1;
    }
    if (child + 1 == end) {
      items_[pos] = std::move(items_[child]);
      pos = child;
    }
    items_[pos] = std::move(item);
    sift_up(pos);
  }

  std::vector<T> items_;
  Before before_;
};

}  // namespace vyn::algorithms
