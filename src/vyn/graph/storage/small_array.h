// SmallArray<T, kInline>: a vector of trivially copyable T for the small
// per-record lists of the stores (a node's adjacency arrays, its labels).
// Up to kInline elements sit inside the object, so most records need no
// allocation and no second cache line; more go to the heap, growing by
// doubling or, when the final count is known, to exactly that count. Size
// and capacity are 32-bit: growth past 2^32 - 1 elements is
// std::length_error, never a wrapped count. Elements keep their order;
// erase closes the gap; an emptied array gives its memory back.
//
// Not thread-safe; owned by one record or slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace vyn {

template <class T, std::uint32_t kInline>
class SmallArray {
  static_assert(std::is_trivially_copyable_v<T> && kInline > 0);

 public:
  SmallArray() = default;
  SmallArray(const SmallArray& other) {
    if (other.size_ > kInline) grow_to(other.size_);
    copy_from(other.data(), other.size_);
  }
  SmallArray& operator=(const SmallArray& other) {
    if (this != &other) *this = SmallArray(other);
    return *this;
  }
  SmallArray(SmallArray&& other) noexcept { take(other); }
  SmallArray& operator=(SmallArray&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~SmallArray() { release(); }

  std::span<const T> entries() const { return {data(), size_}; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& back() const { return data()[size_ - 1]; }

  // Room for one more element; std::length_error past 2^32 - 1 elements,
  // std::bad_alloc when memory is out. Either way nothing changes.
  void reserve_one() {
    if (size_ < cap_) return;
    if (cap_ == kMax) throw std::length_error("small array is full");
    grow_to(cap_ > kMax / 2 ? kMax : 2 * cap_);
  }
  // Room for `more` elements beyond the present ones, in one step and
  // without slack (a bulk load that knows the final count). Fails as
  // reserve_one.
  void reserve(std::uint64_t more) {
    if (more > std::uint64_t{kMax} - size_) throw std::length_error("small array is full");
    const auto want = static_cast<std::uint32_t>(size_ + more);
    if (want > cap_) grow_to(want);
  }
  // REQUIRES: reserve_one() since the last push_back.
  void push_back(const T& element) { data()[size_++] = element; }
  // REQUIRES: i < size().
  void erase_at(std::uint32_t i) {
    T* d = data();
    std::memmove(d + i, d + i + 1, std::size_t{size_ - i - 1} * sizeof(T));
    if (--size_ == 0) release();
  }
  // Asks the cache for the end of the elements (a read hint).
  void prefetch() const { __builtin_prefetch(data() + size_); }

 private:
  static constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

  bool heap() const { return cap_ > kInline; }
  T* data() { return heap() ? u_.heap : u_.local; }
  const T* data() const { return heap() ? u_.heap : u_.local; }
  // REQUIRES: cap > cap_.
  void grow_to(std::uint32_t cap) {
    auto* grown = new T[cap];
    std::memcpy(grown, data(), std::size_t{size_} * sizeof(T));
    if (heap()) delete[] u_.heap;
    u_.heap = grown;
    cap_ = cap;
  }
  void copy_from(const T* from, std::uint32_t n) {
    std::memcpy(data(), from, std::size_t{n} * sizeof(T));
    size_ = n;
  }
  void release() {
    if (heap()) delete[] u_.heap;
    cap_ = kInline;
    size_ = 0;
  }
  void take(SmallArray& other) {
    u_ = other.u_;
    size_ = other.size_;
    cap_ = other.cap_;
    other.cap_ = kInline;
    other.size_ = 0;
  }

  union Storage {
    T local[kInline];
    T* heap;
  } u_{};
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = kInline;
};

}  // namespace vyn
