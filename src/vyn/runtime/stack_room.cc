#include "vyn/runtime/stack_room.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

#include "vyn/runtime/per_thread.h"

namespace vyn::runtime {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMaxReserve = std::size_t{1} << 20;
#else
constexpr std::size_t kMaxReserve = std::size_t{256} << 10;
#endif

struct Bounds {
  std::uintptr_t limit = 0;  // 0: not looked up yet; below it the reserve
  bool known = false;
};

VYN_THREAD_LOCAL Bounds t_bounds;

std::uintptr_t here() noexcept { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)); }

void look_up() noexcept {
  t_bounds.known = true;
  pthread_attr_t attr;
  void* addr = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstack(&attr, &addr, &size) != 0) size = 0;
    pthread_attr_destroy(&attr);
  }
  const std::uintptr_t now = here();
  const auto low = reinterpret_cast<std::uintptr_t>(addr);
  if (size == 0 || now <= low || now > low + size) {
    // Unknown bounds: assume a modest stack below the current frame.
    t_bounds.limit = now > (std::size_t{512} << 10) ? now - (std::size_t{512} << 10) : 0;
    return;
  }
  const std::size_t reserve = std::min(kMaxReserve, size / 4);
  t_bounds.limit = low + reserve;
}

}  // namespace

void prepare_thread() noexcept {
  if (t_bounds.known) return;
  look_up();
  // The C++ runtime's exception state lives in storage that the C library
  // allocates on its first use in each thread, and the first exception on
  // the thread is what needs it, which may well be std::bad_alloc: throw
  // one now.
  try {
    throw t_bounds.limit;
  } catch (std::uintptr_t) {
  }
}

bool stack_low() noexcept {
  if (!t_bounds.known) look_up();
  return here() < t_bounds.limit;
}

}  // namespace vyn::runtime
