// Per-thread state of the engine.
//
// The module is loaded into Python with dlopen, so a plain thread_local of
// it would live in storage the C library allocates on the thread's first
// access, and ends the process when that allocation fails (a thread whose
// first query comes once memory is full). So the engine's thread-locals are
// a few words declared VYN_THREAD_LOCAL (the initial-exec model: the C
// library places them in the static block it makes with each thread, which
// keeps a little room for modules loaded later), and anything larger or
// with a destructor is a PerThread<T>: made on the thread's first need,
// destroyed when the thread exits. get() answers nullptr when it cannot be
// made; its callers then take a path that does without it.
//
// Thread: each thread has its own T; get() is for the calling thread only.
#pragma once

#include <new>

#define VYN_THREAD_LOCAL __attribute__((tls_model("initial-exec"))) thread_local

namespace vyn::runtime {

namespace detail {
struct ThreadBlock {
  void (*destroy)(ThreadBlock*) noexcept;
  ThreadBlock* next = nullptr;
};
// Links `block` into the calling thread's blocks that are destroyed at its
// exit; false (and nothing done) when it cannot.
bool adopt(ThreadBlock* block) noexcept;
}  // namespace detail

template <class T>
class PerThread {
 public:
  // The calling thread's T, value-initialised on the first call; nullptr
  // when there is no memory for it.
  static T* get() noexcept {
    if (t_value != nullptr) return t_value;
    auto* block = new (std::nothrow) Block;
    if (block == nullptr) return nullptr;
    if (!detail::adopt(block)) {
      delete block;
      return nullptr;
    }
    t_value = &block->value;
    return t_value;
  }

 private:
  struct Block : detail::ThreadBlock {
    Block() noexcept : ThreadBlock{&Block::destroy_block} {}
    static void destroy_block(detail::ThreadBlock* b) noexcept {
      t_value = nullptr;
      delete static_cast<Block*>(b);
    }
    T value{};
  };
  VYN_THREAD_LOCAL static constinit inline T* t_value = nullptr;
};

}  // namespace vyn::runtime
