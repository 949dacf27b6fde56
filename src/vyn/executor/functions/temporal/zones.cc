#include "vyn/executor/functions/temporal/zones.h"

#include <chrono>
#include <exception>
#include <new>

namespace vyn::zones {
namespace {

namespace chr = std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
// 400 Gregorian years: 146097 days, a whole number of weeks.
constexpr std::int64_t kCycleSeconds = 146097 * kSecondsPerDay;
// Inputs are clamped to this magnitude first (about 1.1 billion years), so
// that no shift below can overflow.
constexpr std::int64_t kClamp = std::int64_t{1} << 55;

constexpr std::int64_t seconds_of(chr::year_month_day ymd) {
  return std::int64_t{chr::sys_days{ymd}.time_since_epoch().count()} * kSecondsPerDay;
}
// From 2400 on, transitions come from the zones' final rules only, which
// repeat every cycle: later times are moved into [2400, 2800).
constexpr std::int64_t kLateWindow = seconds_of(chr::year{2400} / 1 / 1);
// Before 1200 every zone keeps its first (local mean time) offset: earlier
// times are moved into [1200, 1600), still before any transition.
constexpr std::int64_t kEarlyWindow = seconds_of(chr::year{1200} / 1 / 1);

// The number of whole cycles to subtract from `s` to bring it into one of the
// windows (negative: add).
std::int64_t cycles_to_shift(std::int64_t s) {
  if (s >= kLateWindow) return (s - kLateWindow) / kCycleSeconds;
  if (s < kEarlyWindow) return -((kEarlyWindow - s + kCycleSeconds - 1) / kCycleSeconds);
  return 0;
}

std::int64_t clamp(std::int64_t s) { return s > kClamp ? kClamp : s < -kClamp ? -kClamp : s; }

}  // namespace

void load_database() {
  try {
    static_cast<void>(chr::get_tzdb());
  } catch (const std::exception&) {
    // No database on this machine: every zone is unknown, as a lookup finds.
  }
}

std::optional<TimeZone> find_zone(std::string_view name) {
  // IANA names are short ASCII paths; anything else cannot be one.
  if (name.empty() || name.size() > 128) return std::nullopt;
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  try {
    return TimeZone{chr::locate_zone(name)};
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int32_t utc_offset_at(TimeZone zone, std::int64_t utc_seconds) {
  const std::int64_t s = clamp(utc_seconds);
  const std::int64_t shifted = s - cycles_to_shift(s) * kCycleSeconds;
  try {
    const chr::sys_info info = zone.get()->get_info(chr::sys_seconds{chr::seconds{shifted}});
    return static_cast<std::int32_t>(info.offset.count());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
}

LocalReading read_local(TimeZone zone, std::int64_t local_seconds) {
  const std::int64_t s = clamp(local_seconds);
  const std::int64_t shift = cycles_to_shift(s) * kCycleSeconds;
  LocalReading out;
  try {
    const chr::local_info info = zone.get()->get_info(chr::local_seconds{chr::seconds{s - shift}});
    auto reading = [&](const chr::sys_info& si) {
      const auto off = static_cast<std::int32_t>(si.offset.count());
      return LocalReading::Instant{s - off, off};
    };
    switch (info.result) {
      case chr::local_info::unique:
        out.kind = LocalReading::Kind::Unique;
        out.earlier = reading(info.first);
        break;
      case chr::local_info::ambiguous:
        out.kind = LocalReading::Kind::Repeated;
        out.earlier = reading(info.first);
        out.later = reading(info.second);
        break;
      default:
        out.kind = LocalReading::Kind::Gap;
        break;
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    out.kind = LocalReading::Kind::Gap;
  }
  return out;
}

}  // namespace vyn::zones
