#include "vyn/graph/storage/block_pool.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VYN_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define VYN_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define VYN_POISON(at, bytes) ((void)(at), (void)(bytes))
#define VYN_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace vyn {

// The head of a slab; its blocks follow from kDataOffset on: `carved` of
// them handed out at least once (the free ones on the `free` list, linked
// through their first word), the rest never touched.
struct BlockPool::Slab {
  Slab* prev = nullptr;
  Slab* next = nullptr;
  void* free = nullptr;
  std::uint32_t live = 0;
  std::uint32_t carved = 0;
  std::uint32_t capacity = 0;
  std::uint32_t cls = 0;

  std::byte* data() { return reinterpret_cast<std::byte*>(this) + kDataOffset; }
  bool has_room() const { return free != nullptr || carved < capacity; }
  static constexpr std::size_t kDataOffset = 64;
};

namespace {

// The memory of a slab, aligned to its size. Under the address sanitizer it
// comes from the sanitizer's heap, which then watches it (and the leak check
// reads the values kept in it).
void* map_slab() {
  constexpr std::size_t S = BlockPool::kSlabBytes;
#if defined(__SANITIZE_ADDRESS__)
  return ::operator new(S, std::align_val_t{S});
#else
  void* at = ::mmap(nullptr, S, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  if (reinterpret_cast<std::uintptr_t>(at) % S == 0) return at;
  // Not aligned: map twice the size and keep the aligned part.
  ::munmap(at, S);
  at = ::mmap(nullptr, 2 * S, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  const auto low = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t start = (low + S - 1) / S * S;
  if (start > low) ::munmap(at, start - low);
  if (start + S < low + 2 * S) ::munmap(reinterpret_cast<void*>(start + S), low + 2 * S - (start + S));
  return reinterpret_cast<void*>(start);
#endif
}

void unmap_slab(void* slab) noexcept {
  constexpr std::size_t S = BlockPool::kSlabBytes;
#if defined(__SANITIZE_ADDRESS__)
  ::operator delete(slab, std::align_val_t{S});
#else
  ::munmap(slab, S);
#endif
}

}  // namespace

BlockPool::~BlockPool() {
  for (Class& c : classes_)
    while (c.open != nullptr) release(c, c.open);
}

void BlockPool::unlink(Class& c, Slab* s) noexcept {
  (s->prev != nullptr ? s->prev->next : c.open) = s->next;
  if (s->next != nullptr) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

// REQUIRES: `s` is in c.open.
void BlockPool::release(Class& c, Slab* s) noexcept {
  unlink(c, s);
  if (c.spare == s) c.spare = nullptr;
  --c.slabs;
  s->~Slab();
  unmap_slab(s);
}

void* BlockPool::allocate(std::size_t bytes) {
  if (bytes > kMaxBytes) return ::operator new(bytes);
  const std::size_t cls = bytes == 0 ? 0 : (bytes - 1) / kGrain;
  const std::size_t size = (cls + 1) * kGrain;
  Class& c = classes_[cls];
  std::lock_guard lock(c.mutex);
  Slab* s = c.open;
  if (s == nullptr) {
    s = ::new (map_slab()) Slab;
    s->capacity = static_cast<std::uint32_t>((kSlabBytes - Slab::kDataOffset) / size);
    s->cls = static_cast<std::uint32_t>(cls);
    VYN_POISON(s->data(), kSlabBytes - Slab::kDataOffset);
    c.open = s;
    ++c.slabs;
  }
  if (s == c.spare) c.spare = nullptr;
  void* block;
  if (s->free != nullptr) {
    block = s->free;
    VYN_UNPOISON(block, size);
    std::memcpy(&s->free, block, sizeof(void*));
  } else {
    block = s->data() + std::size_t{s->carved++} * size;
    VYN_UNPOISON(block, size);
  }
  ++s->live;
  ++c.live;
  if (!s->has_room()) unlink(c, s);
  return block;
}

void BlockPool::free(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes > kMaxBytes) {
    ::operator delete(block);
    return;
  }
  Slab* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) / kSlabBytes * kSlabBytes);
  Class& c = classes_[s->cls];
  std::lock_guard lock(c.mutex);
  const bool was_full = !s->has_room();
  std::memcpy(block, &s->free, sizeof(void*));
  VYN_POISON(block, (s->cls + 1) * kGrain);
  s->free = block;
  --s->live;
  --c.live;
  if (was_full) {
    s->next = c.open;
    if (c.open != nullptr) c.open->prev = s;
    c.open = s;
  }
  if (s->live != 0) return;
  if (c.spare == nullptr) c.spare = s;
  else if (c.spare != s) release(c, s);
}

BlockPool::Stats BlockPool::stats() const {
  Stats out;
  for (const Class& c : classes_) {
    std::lock_guard lock(c.mutex);
    out.slabs += c.slabs;
    out.live_blocks += c.live;
  }
  return out;
}

void BlockPool::lock_all() noexcept {
  for (Class& c : classes_) c.mutex.lock();
}

void BlockPool::unlock_all() noexcept {
  for (Class& c : classes_) c.mutex.unlock();
}

BlockPool& property_blocks() {
  static BlockPool* const pool = [] {
    auto* made = new BlockPool;
    // Without the handlers (registration failed), a fork may still catch a
    // class locked; there is nothing better to do than go on.
    (void)::pthread_atfork([] { property_blocks().lock_all(); }, [] { property_blocks().unlock_all(); },
                           [] { property_blocks().unlock_all(); });
    return made;
  }();
  return *pool;
}

namespace {
// Made while the library loads, before any thread can use it: a fork in the
// middle of the first call's set-up would leave the child waiting on it.
[[maybe_unused]] const BlockPool& g_made_at_load = property_blocks();
}  // namespace

}  // namespace vyn
