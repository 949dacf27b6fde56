#include "vyn/runtime/interrupt.h"

namespace vyn::runtime {

namespace detail {
constinit thread_local std::int32_t t_countdown = kStepsPerClockRead;
}  // namespace detail

namespace {
thread_local InterruptWatch* t_watch = nullptr;
// Without a watch there is nothing to look at for a long while.
constexpr std::int32_t kIdleCountdown = 1 << 30;
}  // namespace

InterruptWatch::InterruptWatch(Hook hook, void* data, std::chrono::milliseconds period) noexcept
    : hook_(hook), data_(data), period_(period), next_(std::chrono::steady_clock::now() + period), outer_(t_watch) {
  t_watch = this;
  detail::t_countdown = kStepsPerClockRead;
}

InterruptWatch::~InterruptWatch() {
  t_watch = outer_;
  detail::t_countdown = kStepsPerClockRead;
}

bool poll_slow() noexcept {
  InterruptWatch* w = t_watch;
  if (w == nullptr) {
    detail::t_countdown = kIdleCountdown;
    return true;
  }
  if (w->stopped_) {
    detail::t_countdown = 1;
    return false;
  }
  detail::t_countdown = kStepsPerClockRead;
  const auto now = std::chrono::steady_clock::now();
  if (now < w->next_) return true;
  w->next_ = now + w->period_;
  if (w->hook_(w->data_)) {
    w->stopped_ = true;
    detail::t_countdown = 1;
    return false;
  }
  return true;
}

bool stop_requested() noexcept { return t_watch != nullptr && t_watch->stopped(); }

QueryError interrupted() { return QueryError::interrupted(); }

}  // namespace vyn::runtime
