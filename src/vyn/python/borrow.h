// The per-object borrow flag. Every instance of a vyn class carries one: a
// method takes it shared (reads) or exclusive (changes) before it converts
// its arguments and releases it on every way out. A borrow that conflicts
// with one already held is refused at once with RuntimeError: no call ever
// waits for another. This keeps a store consistent when Python code run by a
// method (a conversion hook, a callback) calls back into the same object, and
// when threads share an object on an interpreter without a global lock.
//
// Who: pyclass.h. Thread: any; the flag changes only by compare-and-swap.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

namespace vyn::python {

enum class Borrow : std::uint8_t { None, Shared, Exclusive };

inline constexpr const char kAlreadyMutablyBorrowed[] = "Already mutably borrowed";
inline constexpr const char kAlreadyBorrowed[] = "Already borrowed";

class BorrowFlag {
 public:
  // Free, a count of shared borrows (> 0), or exclusive (-1).
  bool try_shared() {
    std::intptr_t s = state_.load(std::memory_order_relaxed);
    while (s >= 0) {
      if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  bool try_exclusive() {
    std::intptr_t free = 0;
    return state_.compare_exchange_strong(free, kExclusive, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void release_shared() { state_.fetch_sub(1, std::memory_order_release); }
  void release_exclusive() { state_.store(0, std::memory_order_release); }

 private:
  static constexpr std::intptr_t kExclusive = -1;
  std::atomic<std::intptr_t> state_{0};
};

// Holds one borrow for a scope.
class BorrowGuard {
 public:
  BorrowGuard() = default;
  BorrowGuard(const BorrowGuard&) = delete;
  BorrowGuard& operator=(const BorrowGuard&) = delete;
  ~BorrowGuard() {
    if (flag_ == nullptr) return;
    if (kind_ == Borrow::Shared) flag_->release_shared();
    if (kind_ == Borrow::Exclusive) flag_->release_exclusive();
  }

  // Takes the borrow for the method `owner`.`method`; on conflict sets
  // RuntimeError, beginning with kAlreadyBorrowed or
  // kAlreadyMutablyBorrowed and saying what is in use and what to do, and
  // returns false.
  bool take(BorrowFlag& flag, Borrow kind, const char* owner, const char* method) {
    switch (kind) {
      case Borrow::None:
        return true;
      case Borrow::Shared:
        if (!flag.try_shared()) {
          PyErr_Format(PyExc_RuntimeError,
                       "%s: %s.%s() cannot run while a call that changes this %s object is running (in another "
                       "thread, or the call that this one was made from, through a conversion hook or callback); "
                       "call it once that call has returned",
                       kAlreadyMutablyBorrowed, owner, method, owner);
          return false;
        }
        break;
      case Borrow::Exclusive:
        if (!flag.try_exclusive()) {
          PyErr_Format(PyExc_RuntimeError,
                       "%s: %s.%s() needs this %s object to itself and cannot run while another call is using it "
                       "(in another thread, or the call that this one was made from, through a conversion hook or "
                       "callback); call it once that call has returned",
                       kAlreadyBorrowed, owner, method, owner);
          return false;
        }
        break;
    }
    flag_ = &flag;
    kind_ = kind;
    return true;
  }

 private:
  BorrowFlag* flag_ = nullptr;
  Borrow kind_ = Borrow::None;
};

}  // namespace vyn::python
