// The test binary's global operator new and delete (see
// failing_allocation.h): malloc and free, with one allocation per thread
// made to fail on request. Every form without an alignment is replaced, so
// that each allocation meets the deallocation of the same family.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

// The allocations to let through before the failing one; -1: none fails.
constinit thread_local std::int64_t allocations_left = -1;
constinit thread_local bool fired_here = false;

void* allocate(std::size_t size) {
  if (allocations_left >= 0 && allocations_left-- == 0) {
    fired_here = true;
    throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace vyn::testing {

FailingAllocation::FailingAllocation(std::uint64_t n) {
  fired_here = false;
  allocations_left = static_cast<std::int64_t>(n);
}

FailingAllocation::~FailingAllocation() { allocations_left = -1; }

bool FailingAllocation::fired() const { return fired_here; }

}  // namespace vyn::testing

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
