#include "vyn/runtime/stack_room.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// What is left unmapped at the bottom of the main thread's stack: a few
// pages that the frames under the reserve never reach.
constexpr std::uintptr_t page_margin() noexcept { return std::uintptr_t{64} << 10; }

// The main thread's stack is mapped as it grows. Under an address-space
// limit (RLIMIT_AS, which may come after the first query too) a growth past
// what is mapped fails once the rest of the process has taken the space,
// and the fault is a SIGSEGV, however much of the stack's own limit is
// left. So on the thread's first query the stack is grown down to `target`
// (by 64 MiB at most) while there is room, the pages given back at once
// (the mapping stays, and counts against the limit; the memory does not),
// or else only what is mapped is used. The answer: the lowest address
// mapped for the engine.

// The low end of the mapping that holds `address`, from /proc/self/maps.
bool mapping_of(std::uintptr_t address, std::uintptr_t& low) noexcept {
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  if (f == nullptr) return false;
  bool found = false;
  bool line_start = true;
  char line[512];
  while (!found && std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long from = 0, to = 0;
    if (line_start && std::sscanf(line, "%lx-%lx", &from, &to) == 2 && from <= address && address < to) {
      low = from;
      found = true;
    }
    line_start = std::strchr(line, '\n') != nullptr;  // a long line comes in pieces
  }
  std::fclose(f);
  return found;
}

// The process's mapped bytes (/proc/self/statm), or 0 when unknown.
std::size_t mapped_bytes() noexcept {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  const bool read = std::fscanf(f, "%lu", &pages) == 1;
  std::fclose(f);
  return read ? pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Touches every page from this frame down to `target`, which maps them.
[[gnu::noinline]] void touch_down_to(std::uintptr_t target, std::size_t page) noexcept {
  const std::uintptr_t now = here();
  if (now <= target + 2 * page) return;
  const std::size_t bytes = now - target - 2 * page;
  auto* p = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t at = bytes; at >= page; at -= page) p[at - page] = 0;
  p[0] = 0;
}

std::uintptr_t usable_main_stack(std::uintptr_t target) noexcept {
  std::uintptr_t mapped_low = 0;
  if (!mapping_of(here(), mapped_low)) return target;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // An unlimited stack is grown by 64 MiB at most, the stack that is used.
  constexpr std::size_t kMostGrowth = std::size_t{64} << 20;
  if (mapped_low > kMostGrowth) target = std::max(target, mapped_low - kMostGrowth);
  const std::uintptr_t want = (target + page - 1) & ~(std::uintptr_t{page} - 1);
  if (mapped_low <= want) return target;
  // Room for the growth and a margin for the heap meanwhile.
  const std::size_t growth = mapped_low - want;
  struct rlimit as{};
  bool room = ::getrlimit(RLIMIT_AS, &as) == 0;
  if (room && as.rlim_cur != RLIM_INFINITY) {
    const std::size_t used = mapped_bytes();
    room = used != 0 && used + growth + (std::size_t{64} << 20) <= as.rlim_cur;
  }
  if (room) {
    touch_down_to(want, page);
    std::uintptr_t now_low = mapped_low;
    if (mapping_of(here(), now_low) && now_low < mapped_low) {
      // All of it below this frame.
      ::madvise(reinterpret_cast<void*>(now_low), mapped_low - now_low, MADV_DONTNEED);
    }
    return now_low;
  }
  // No room: the part that is mapped.
  return mapped_low;
}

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
  if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) {
    // The main thread: the stack below the limit, and the reserve under it,
    // must be mapped (see usable_main_stack).
    const std::uintptr_t usable = usable_main_stack(low + page_margin());
    if (usable > low + page_margin()) t_bounds.limit = std::max(t_bounds.limit, usable + reserve);
  }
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
