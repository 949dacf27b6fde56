// FailingAllocation: makes one allocation of this thread fail, for tests of
// what code leaves behind when memory runs out at a given point. The test
// binary replaces the global operator new (failing_allocation.cc); while a
// FailingAllocation lives, the allocation it names throws std::bad_alloc
// instead of allocating, once. Counting from 0 up until one does not fire
// reaches every allocation of a deterministic piece of code in turn.
//
// The allocations counted are those of operator new (and so of the
// standard containers); malloc, calloc and mmap are not.
#pragma once

#include <cstdint>

namespace vyn::testing {

class FailingAllocation {
 public:
  // Allocation number `n` from now on this thread (0: the next) fails.
  explicit FailingAllocation(std::uint64_t n);
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  ~FailingAllocation();

  // Whether the allocation failed; once true, later ones go through.
  bool fired() const;
};

}  // namespace vyn::testing
