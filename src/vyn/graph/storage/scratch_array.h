// ScratchArray<T>: a zero-filled array for the temporaries of a bulk load
// (counters and places by node slot), freed at the end of the load.
//
// A large one is a mapping of its own, so that its pages go back to the
// system when it is freed. From malloc, a block of a few MiB comes from the
// heap once larger blocks were freed (the allocator raises its threshold
// for mappings up to 32 MiB), and freed below the blocks the load keeps it
// stays in the process as free heap. A fresh mapping also reads as zeros
// without being written.
//
// T: trivially copyable, all-zero bytes a valid value. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace vyn {

template <class T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // std::bad_alloc when memory is out.
  explicit ScratchArray(std::size_t size) : size_(size) {
    if (size == 0) return;
    if (size > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = size * sizeof(T);
#if defined(__unix__)
    if (bytes >= kMapFrom) {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      mapped_ = true;
      return;
    }
#endif
    data_ = static_cast<T*>(std::calloc(size, sizeof(T)));
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ~ScratchArray() {
#if defined(__unix__)
    if (mapped_) {
      munmap(data_, size_ * sizeof(T));
      return;
    }
#endif
    std::free(data_);
  }

  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kMapFrom = std::size_t{1} << 20;

  T* data_ = nullptr;
  std::size_t size_;
  bool mapped_ = false;
};

}  // namespace vyn
