// BlockPool: small blocks of fixed sizes (classes 8 bytes apart, up to
// kMaxBytes; larger ones come from operator new), carved from slabs of
// kSlabBytes that the pool maps itself, aligned to their size so that a block
// finds its slab by its address. A freed block goes back to its slab and is
// handed out again before new memory is taken; a slab whose blocks are all
// free goes back to the system, except one kept per class so that a count
// going back and forth over a slab boundary does not map and unmap.
//
// The records' property maps take their blocks here (property_blocks()). A
// change that moves many maps to larger blocks (a SET of a new key on every
// node) then leaves the smaller blocks to the next maps of that size, or
// returns whole slabs, instead of scattering free holes between live blocks
// of the general heap, which makes every later allocation there slower.
//
// Thread-safe (a lock per class; property_blocks() holds them all over a
// fork, so that the child never inherits one locked by another thread).
// Blocks are aligned to 8 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

namespace vyn {

class BlockPool;
BlockPool& property_blocks();

class BlockPool {
 public:
  static constexpr std::size_t kGrain = 8;
  static constexpr std::size_t kMaxBytes = 512;
  static constexpr std::size_t kSlabBytes = std::size_t{256} << 10;

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  // REQUIRES: every block handed out was freed (the slabs go back).
  ~BlockPool();

  // A block of at least `bytes`; std::bad_alloc when memory is out.
  void* allocate(std::size_t bytes);
  // REQUIRES: `block` came from allocate(bytes) of this pool and was not
  // freed since.
  void free(void* block, std::size_t bytes) noexcept;

  struct Stats {
    std::size_t slabs = 0;        // slabs mapped now
    std::size_t live_blocks = 0;  // pooled blocks handed out and not freed
  };
  Stats stats() const;

 private:
  struct Slab;
  struct Class {
    mutable std::mutex mutex;
    Slab* open = nullptr;   // the slabs with a free block, doubly linked
    Slab* spare = nullptr;  // the one empty slab kept, if any (in `open`)
    std::size_t slabs = 0;
    std::size_t live = 0;
  };
  static constexpr std::size_t kClasses = kMaxBytes / kGrain;

  static void unlink(Class& c, Slab* s) noexcept;
  static void release(Class& c, Slab* s) noexcept;
  void lock_all() noexcept;
  void unlock_all() noexcept;
  friend BlockPool& property_blocks();

  std::array<Class, kClasses> classes_;
};

// The pool of the records' property blocks. Never destroyed: a record may
// be destroyed during exit after any static object.
BlockPool& property_blocks();

}  // namespace vyn
