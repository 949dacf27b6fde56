#include "vyn/executor/functions/temporal/statement_clock.h"

#include <chrono>
#include <optional>

namespace vyn {
namespace {

[[gnu::tls_model("initial-exec")]] constinit thread_local std::optional<UtcInstant> statement_now;

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::int64_t UtcInstant::days() const { return floor_div(seconds, kSecondsPerDay); }

std::int32_t UtcInstant::second_of_day() const {
  return static_cast<std::int32_t>(seconds - days() * kSecondsPerDay);
}

UtcInstant system_utc_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const std::int64_t secs = floor_div(ns, 1'000'000'000);
  return UtcInstant{secs, static_cast<std::uint32_t>(ns - secs * 1'000'000'000)};
}

UtcInstant cached_utc_now() {
  if (!statement_now) statement_now = system_utc_now();
  return *statement_now;
}

void reset_statement_clock() { statement_now.reset(); }

void fix_statement_clock(UtcInstant now) { statement_now = now; }

}  // namespace vyn
