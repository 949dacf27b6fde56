// ChangeStamp: what a container shows of its history, so that a reader
// can keep something derived from it (the algorithms' converted graph) and
// know when that has gone stale. Two stamps compare equal only when they
// were read from the same container with no change between the reads.
//
// The container calls note_change() on every change; that is a plain
// increment. A container moved from takes a fresh identity, so a copy
// derived from it before the move never matches it again.
//
// Not thread-safe; the owning container serialises access.
#pragma once

#include <atomic>
#include <cstdint>

namespace vyn {

class ChangeStamp {
 public:
  struct Value {
    std::uint64_t container = 0;
    std::uint64_t changes = 0;
    friend bool operator==(const Value&, const Value&) = default;
  };

  ChangeStamp() noexcept : value_{fresh_container(), 0} {}
  ChangeStamp(const ChangeStamp&) = delete;
  ChangeStamp& operator=(const ChangeStamp&) = delete;
  ChangeStamp(ChangeStamp&& other) noexcept : value_(other.value_) { other.value_ = {fresh_container(), 0}; }
  ChangeStamp& operator=(ChangeStamp&& other) noexcept {
    value_ = other.value_;
    other.value_ = {fresh_container(), 0};
    return *this;
  }

  void note_change() noexcept { ++value_.changes; }
  Value value() const noexcept { return value_; }

 private:
  // Never 0, so a default Value (what a reader holds before its first read)
  // matches no container.
  static std::uint64_t fresh_container() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  Value value_;
};

}  // namespace vyn
