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
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "vyn/result/value.h"

namespace vyn {

// total_cmp that also adds to `visited` the pairs of elements and map
// entries it walked: a sort over keys that hold lists or maps charges its
// interrupt countdown with the work each comparison did, however long the
// lists are.
std::weak_ordering total_cmp(const Value& a, const Value& b, std::size_t& visited);

namespace sort_detail {

// Stable merge sort of `perm` (positions) by before(a, b) over positions.
template <class Before>
void sort_positions_by(std::vector<std::uint32_t>& perm, Before&& before) {
  const std::size_t n = perm.size();
  // Insertion sort for short runs, then bottom-up merges through a buffer.
  constexpr std::size_t kRun = 16;
  for (std::size_t lo = 0; lo < n; lo += kRun) {
    std::size_t hi = std::min(n, lo + kRun);
    for (std::size_t i = lo + 1; i < hi; ++i) {
      std::uint32_t x = perm[i];
      std::size_t j = i;
      while (j > lo && before(x, perm[j - 1])) {
        perm[j] = perm[j - 1];
        --j;
      }
      perm[j] = x;
    }
  }
  if (n <= kRun) return;
  std::vector<std::uint32_t> buf(n);
  for (std::size_t width = kRun; width < n; width *= 2) {
    std::size_t out = 0;
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(n, lo + width);
      std::size_t hi = std::min(n, lo + 2 * width);
      std::size_t i = lo, j = mid;
      // Already in order across the seam: copy through.
      if (mid < hi && !before(perm[mid], perm[mid - 1])) {
        while (i < hi) buf[out++] = perm[i++];
        continue;
      }
      while (i < mid && j < hi) {
        // Take from the right only when strictly before: keeps stability.
        buf[out++] = before(perm[j], perm[i]) ? perm[j++] : perm[i++];
      }
      while (i < mid) buf[out++] = perm[i++];
      while (j < hi) buf[out++] = perm[j++];
    }
    perm.swap(buf);
  }
}

// Stable merge sort of `perm` (positions into `items`) by cmp over the items.
template <class T, class Cmp>
void sort_positions(const std::vector<T>& items, std::vector<std::uint32_t>& perm, Cmp& cmp) {
  sort_positions_by(perm, [&](std::uint32_t a, std::uint32_t b) { return cmp(items[a], items[b]) < 0; });
}

}  // namespace sort_detail

// `cmp(a, b)` returns something comparable with 0 (std::weak_ordering,
// std::strong_ordering, int): negative when a must come before b.
// The items are sorted through a permutation of positions, so an element is
// moved once, however large it is.
template <class T, class Cmp>
void stable_sort_by(std::vector<T>& items, Cmp cmp) {
  const std::size_t n = items.size();
  if (n < 2) return;
  std::vector<std::uint32_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<std::uint32_t>(i);
  sort_detail::sort_positions(items, perm, cmp);
  std::vector<T> sorted;
  sorted.reserve(n);
  for (std::uint32_t p : perm) sorted.push_back(std::move(items[p]));
  items = std::move(sorted);
}

// Puts items[perm[i]] at position i, moving each item once along the
// cycles of the permutation instead of into a second vector; `perm` is
// used up (left as the identity). REQUIRES: perm a permutation of the
// positions of `items`.
template <class T>
void apply_permutation(std::vector<T>& items, std::vector<std::uint32_t>& perm) {
  for (std::size_t i = 0; i < perm.size(); ++i) {
    if (perm[i] == i) continue;
    T held = std::move(items[i]);
    std::size_t at = i;
    while (true) {
      const std::size_t from = perm[at];
      perm[at] = static_cast<std::uint32_t>(at);
      if (from == i) {
        items[at] = std::move(held);
        break;
      }
      items[at] = std::move(items[from]);
      at = from;
    }
  }
}

// The sorted order as positions into `items` (items are not moved).
template <class T, class Cmp>
std::vector<std::uint32_t> stable_sorted_positions(const std::vector<T>& items, Cmp cmp) {
  std::vector<std::uint32_t> perm(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) perm[i] = static_cast<std::uint32_t>(i);
  if (items.size() > 1) sort_detail::sort_positions(items, perm, cmp);
  return perm;
}

// The positions 0 .. n-1 in the stable order of `cmp(a, b)` over positions
// (negative: a first), where the items are not held in one vector.
template <class Cmp>
std::vector<std::uint32_t> stable_sorted_positions_by(std::size_t n, Cmp cmp) {
  std::vector<std::uint32_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = static_cast<std::uint32_t>(i);
  if (n > 1) sort_detail::sort_positions_by(perm, [&](std::uint32_t a, std::uint32_t b) { return cmp(a, b) < 0; });
  return perm;
}

}  // namespace vyn
