/*
 * Holds an optional UTC instant per thread: a read fills an empty cell, a reset empties it, and a
 * fix overwrites it whether filled or not.
 */
#include "vyn/executor/functions/temporal/statement_clock.h"

#include <chrono>
#include <optional>

#include "vyn/executor/functions/function_support.h"
#include "vyn/result/temporal.h"

namespace vyn {
namespace {

[[gnu::tls_model("initial-exec")]] constinit thread_local std::optional<UtcInstant> statement_now;

using fn::floor_div;

}  // namespace

UtcInstant system_utc_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Flooring keeps the remainder non-negative before 1970: -1 ns gives secs = -1 and 999,999,999
  // nanoseconds.
  const std::int64_t secs = floor_div<std::int64_t>(ns, kNanosPerSecond);
  return UtcInstant{secs, static_cast<std::uint32_t>(ns - secs * 1'000'000'000)};
}

UtcInstant cached_utc_now() {
  if (!statement_now) statement_now = system_utc_now();
  return *statement_now;
}

void reset_statement_clock() { statement_now.reset(); }

void fix_statement_clock(UtcInstant now) { statement_now = now; }

}  // namespace vyn
