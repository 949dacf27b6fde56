#include "vyn/runtime/interrupt.h"

#include <algorithm>

namespace vyn::runtime {

namespace detail {
constinit VYN_THREAD_LOCAL std::int32_t t_countdown = kStepsPerClockRead;
}  // namespace detail

namespace {
VYN_THREAD_LOCAL InterruptWatch* t_watch = nullptr;
// The steps between clock reads adapt to how long a step takes: short steps
// double them up to kStepsPerClockRead, long ones cut them to what fits
// kClockReadInterval, down to a read at every step (a loop whose every step
// is long, such as one copying a big value per row, would otherwise run
// kStepsPerClockRead long steps before it looks at the clock).
constexpr std::chrono::microseconds kClockReadInterval{500};
VYN_THREAD_LOCAL std::int32_t t_steps = 1;
VYN_THREAD_LOCAL std::chrono::steady_clock::time_point t_last_read;
// Without a watch there is nothing to look at for a long while.
constexpr std::int32_t kIdleCountdown = 1 << 30;
}  // namespace

InterruptWatch::InterruptWatch(Hook hook, void* data, std::chrono::milliseconds period) noexcept
    : hook_(hook), data_(data), period_(period), next_(std::chrono::steady_clock::now() + period), outer_(t_watch) {
  t_watch = this;
  t_steps = 1;
  t_last_read = next_ - period;
  detail::t_countdown = t_steps;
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
  const auto now = std::chrono::steady_clock::now();
  const auto since = now - t_last_read;
  t_last_read = now;
  if (since <= kClockReadInterval) {
    t_steps = std::min(t_steps * 2, kStepsPerClockRead);
  } else {
    const auto fit = t_steps * std::chrono::duration_cast<std::chrono::steady_clock::duration>(kClockReadInterval) / since;
    t_steps = static_cast<std::int32_t>(std::max<decltype(fit)>(fit, 1));
  }
  detail::t_countdown = t_steps;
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
