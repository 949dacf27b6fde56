// Growth of the vectors beside a store's slots and lists: room made ahead
// of a change, so that the change itself cannot run out of memory, and
// lengths covered without writing memory past them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vyn {

// Room for `more` elements past the length of `v`, the capacity growing
// geometrically: that many appends then cannot fail. std::bad_alloc leaves
// `v` as it was.
template <class T>
void room_for(std::vector<T>& v, std::size_t more) {
  if (more > v.capacity() - v.size()) v.reserve(std::max(v.size() + more, 2 * v.capacity()));
}

// Makes `v` at least `n` long, new elements `fill`. The capacity grows
// geometrically, the length exactly: memory past the length is never
// written, so it costs address space but no resident pages.
template <class T>
void cover(std::vector<T>& v, std::size_t n, T fill) {
  if (n <= v.size()) return;
  room_for(v, n - v.size());
  v.resize(n, fill);
}

}  // namespace vyn
