// stable_sort_by: the stable merge sort every ordering of the engine uses
// (ORDER BY, collect-and-sort functions, min/max ties).
//
// The value orders are not strict weak orders (Integer vs Float compare
// through doubles, Date equals ExtendedDate), and std::sort /
// std::stable_sort with such a comparator are undefined behaviour. This sort
// only ever asks cmp(a, b) < 0 and always terminates with a permutation of
// the input, whatever the comparator answers; with a consistent comparator it
// is an ordinary stable sort.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace vyn {

// `cmp(a, b)` returns something comparable with 0 (std::weak_ordering,
// std::strong_ordering, int): negative when a must come before b.
template <class T, class Cmp>
void stable_sort_by(std::vector<T>& items, Cmp cmp) {
  const std::size_t n = items.size();
  if (n < 2) return;
  // Insertion sort for short runs, then bottom-up merges through a buffer.
  constexpr std::size_t kRun = 16;
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    std::size_t hi = std::min(n, lo + kRun);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      std::size_t j = i;
      while (j > lo && cmp(items[j], items[j - 1]) < 0) {
        std::swap(items[j], items[j - 1]);
        --j;
      }
    }
  }
  if (n <= kRun) return;
  std::vector<T> buf;
  buf.reserve(n);
  for (std::size_t width = kRun; width < n; width *= 2) {
    buf.clear();
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(n, lo + width);
      std::size_t hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid;
      while (i < mid && j < hi) {
        // Take from the right only when strictly before: keeps stability.
        if (cmp(items[j], items[i]) < 0) {
          buf.push_back(std::move(items[j++]));
        } else {
          buf.push_back(std::move(items[i++]));
        }
      }
      while (i < mid) buf.push_back(std::move(items[i++]));
      while (j < hi) buf.push_back(std::move(items[j++]));
    }
    std::move(buf.begin(), buf.end(), items.begin());
  }
}

}  // namespace vyn
