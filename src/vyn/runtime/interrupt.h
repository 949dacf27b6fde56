// Cooperative interruption of a running query.
//
// Whoever runs a query on a thread (the Python binding) may install an
// InterruptWatch there for the duration of the run, with a hook that says
// whether the query is to stop (the binding briefly takes the interpreter
// lock and runs the pending signal handlers, so Ctrl-C stops a query).
// The engine's central loops (rows of the clause loop, pattern expansion,
// list loops of the evaluator, sorting, variable-length expansion) call
// keep_going() once per step: a countdown that every kStepsPerClockRead
// steps reads a monotonic clock and, once per period, runs the hook. When
// it answers false the loop fails its query with interrupted(), the way
// any failed statement fails. The graph algorithms check it in their
// outer loops (per source, per pass, per phase) and stop short; their
// adapters then ask stop_requested() and answer Interrupted.
//
// Without a watch keep_going() is a decrement and a rarely taken branch.
// Thread: each thread has its own countdown and watch.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "vyn/result/error.h"
#include "vyn/runtime/per_thread.h"

namespace vyn::runtime {

class InterruptWatch {
 public:
  // Returns true when the query is to stop. Runs on the query's thread.
  using Hook = bool (*)(void* data) noexcept;

  InterruptWatch(Hook hook, void* data, std::chrono::milliseconds period = std::chrono::milliseconds(50)) noexcept;
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether the hook asked the query to stop.
  bool stopped() const noexcept { return stopped_; }

 private:
  friend bool poll_slow() noexcept;
  Hook hook_;
  void* data_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;
  InterruptWatch* outer_;
  bool stopped_ = false;
};

inline constexpr std::int32_t kStepsPerClockRead = 128;

namespace detail {
// constinit: no initialisation check at each access.
extern VYN_THREAD_LOCAL constinit std::int32_t t_countdown;
}  // namespace detail

bool poll_slow() noexcept;

// Counts one step; false once the query is to stop (and from then on).
inline bool keep_going() noexcept {
  if (--detail::t_countdown > 0) return true;
  return poll_slow();
}

// Counts a step that did `work` pieces of work (elements compared or
// hashed): a step of kStepsPerClockRead or more reads the clock at once.
inline bool keep_going(std::size_t work) noexcept {
  const auto steps = static_cast<std::int32_t>(std::clamp<std::size_t>(work, 1, kStepsPerClockRead));
  if ((detail::t_countdown -= steps) > 0) return true;
  return poll_slow();
}

// For loops whose every step is long (a whole search from one source, a
// pass over every edge): looks at the clock at every call instead of every
// kStepsPerClockRead steps. Without a watch it is a thread-local load.
inline bool keep_going_long() noexcept { return poll_slow(); }

// Whether the thread's watch has asked the work to stop: what a caller asks
// after work whose loops may have been cut short.
bool stop_requested() noexcept;

// The error a stopped query fails with.
QueryError interrupted();

}  // namespace vyn::runtime
