// Shared<T>: an immutable payload shared by reference count, with
// copy-on-write for the rare in-place change. It is how values keep copies
// cheap: copying a Value that holds a string, list or map copies one pointer
// and bumps a counter, while the observable behaviour stays that of a deep
// copy (nobody can change a payload another value can see).
//
// SharedString: the text payload of strings, map-free labels and zone names.
//
// Destruction of payloads that hold further values (lists of lists, maps of
// maps) is trampolined: dropping the last reference of a payload nested
// 100 000 deep does not recurse 100 000 times, and allocates nothing (see
// DeepQueue).
//
// Thread safety: the counter is atomic, so two threads may copy and drop
// handles to the same payload; changing a payload (mut()) requires that the
// calling thread owns the handle exclusively, as for any other object.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vyn {

namespace shared_detail {
// The boxes of one payload type that wait on this thread to be freed: the
// last reference of each has gone while another box was being freed. They
// are linked through their count words, which nothing reads once the count
// is down to 0, so that queueing a box costs no memory.
struct DeepQueue {
  void* first = nullptr;
  // Frees the first box (which may queue more, in this queue or another).
  void (*free_first)(DeepQueue&) noexcept;
  DeepQueue* next = nullptr;  // the next queue with boxes waiting
  bool listed = false;
};
// Called once a box has been put first in `queue`: unless a box is being
// freed further up this thread's stack (which then frees it), frees boxes
// from the queues with boxes waiting until none has any.
void free_queued(DeepQueue& queue) noexcept;
}  // namespace shared_detail

// Marks payload types whose destruction can nest without bound; their boxes
// are freed through the trampoline. Specialised for the value payloads.
template <class T>
inline constexpr bool kDeepPayload = false;

template <class T>
class Shared {
 public:
  Shared() noexcept = default;  // an empty (default-constructed) T
  explicit Shared(T value) : p_(new Box{std::move(value)}) {}
  Shared(const Shared& o) noexcept : p_(o.p_) {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Shared(Shared&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Shared& operator=(const Shared& o) noexcept {
    Shared tmp(o);
    swap(tmp);
    return *this;
  }
  Shared& operator=(Shared&& o) noexcept {
    Shared tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  ~Shared() { release(); }

  void swap(Shared& o) noexcept { std::swap(p_, o.p_); }

  const T& get() const noexcept { return p_ ? p_->value : empty(); }
  const T& operator*() const noexcept { return get(); }
  const T* operator->() const noexcept { return &get(); }

  // Exclusive access for changing the payload: copies it first when another
  // handle shares it.
  T& mut() {
    if (!p_) {
      p_ = new Box{T{}};
    } else if (p_->refs.load(std::memory_order_acquire) != 1) {
      Box* copy = new Box{T(p_->value)};
      release();
      p_ = copy;
    }
    return p_->value;
  }

  // Takes the payload out, moving it when this is the only handle.
  T take() && {
    if (!p_) return T{};
    if (p_->refs.load(std::memory_order_acquire) == 1) {
      T out = std::move(p_->value);
      release();
      return out;
    }
    T out(p_->value);
    release();
    return out;
  }

  bool unique() const noexcept { return !p_ || p_->refs.load(std::memory_order_acquire) == 1; }
  bool same_payload(const Shared& o) const noexcept { return p_ == o.p_; }

 private:
  // The count of a deep payload's box is as wide as a pointer, to link the
  // box into its DeepQueue (the box keeps its size: the payload's alignment
  // pads a narrower count to the same width).
  using Count = std::conditional_t<kDeepPayload<T>, std::uintptr_t, std::uint32_t>;
  struct Box {
    explicit Box(T v) : value(std::move(v)) {}
    std::atomic<Count> refs{1};
    T value;
  };
  static const T& empty() noexcept {
    static const T e{};
    return e;
  }
  static void free_first(shared_detail::DeepQueue& queue) noexcept {
    Box* b = static_cast<Box*>(queue.first);
    queue.first = reinterpret_cast<void*>(b->refs.load(std::memory_order_relaxed));
    delete b;
  }
  void release() noexcept {
    Box* b = std::exchange(p_, nullptr);
    if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if constexpr (kDeepPayload<T>) {
        // This thread's queue of the type (initial-exec: see shared.cc).
        [[gnu::tls_model("initial-exec")]] static constinit thread_local shared_detail::DeepQueue queue{
            nullptr, &Shared::free_first};
        b->refs.store(reinterpret_cast<std::uintptr_t>(queue.first), std::memory_order_relaxed);
        queue.first = b;
        shared_detail::free_queued(queue);
      } else {
        delete b;
      }
    }
  }

  Box* p_ = nullptr;
};

// Immutable shared text. Converts from std::string / string_view / char*;
// reads as const std::string& or std::string_view.
class SharedString {
 public:
  SharedString() noexcept = default;
  SharedString(std::string s) : s_(s.empty() ? Shared<std::string>() : Shared<std::string>(std::move(s))) {}  // NOLINT
  SharedString(std::string_view s) : SharedString(std::string(s)) {}  // NOLINT
  SharedString(const char* s) : SharedString(std::string(s)) {}       // NOLINT

  const std::string& str() const noexcept { return s_.get(); }
  std::string_view view() const noexcept { return s_.get(); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  const char* data() const noexcept { return s_->data(); }
  std::size_t size() const noexcept { return s_->size(); }
  bool empty() const noexcept { return s_->empty(); }
  // The text, moved out when this is the only handle.
  std::string take() && { return std::move(s_).take(); }

  friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
    return a.s_.same_payload(b.s_) || a.view() == b.view();
  }
  friend bool operator==(const SharedString& a, std::string_view b) noexcept { return a.view() == b; }
  // Bytewise (UTF-8 byte) order.
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }

 private:
  Shared<std::string> s_;
};

}  // namespace vyn
