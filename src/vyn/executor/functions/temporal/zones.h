// Time zones of the IANA database (std::chrono's tzdb): lookup by exact
// name, the UTC offset of a zone at an instant, and the reading of a local
// wall-clock time in a zone (none in a gap, one, or two in a repeated hour).
//
// Who: the temporal functions, persistence and the Python conversions. All
// functions are thread-safe (the database is read-only once loaded) and
// throw nothing but std::bad_alloc when memory is out (a lookup or reading
// made then would be wrong: an unknown zone, an offset of 0). A zone name is only ever looked up by name in the loaded database;
// it never reaches the file system.
//
// Times are plain numbers: seconds since 1970-01-01T00:00:00 (UTC for
// instants, wall-clock for local times). Offsets are whole seconds east of
// UTC, so sub-second parts pass through unchanged and are not handled here.
// Any year of the engine's range works: instants far outside the database's
// own years are moved by whole 400-year cycles (the Gregorian calendar, and
// with it every rule-based transition, repeats after 146097 days).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace std::chrono {
class time_zone;
}

namespace vyn::zones {

// Loads the database now, while memory is there: a load that runs out of
// memory leaves the process a database without the zones for good. Called
// as the module loads.
void load_database();

// A zone found in the database. Cheap to copy; valid for the whole process.
class TimeZone {
 public:
  explicit TimeZone(const std::chrono::time_zone* zone) : zone_(zone) {}
  const std::chrono::time_zone* get() const { return zone_; }
  friend bool operator==(TimeZone a, TimeZone b) { return a.zone_ == b.zone_; }

 private:
  const std::chrono::time_zone* zone_;
};

// The zone with exactly this name (letter case significant; alias names such
// as "UTC" or "US/Eastern" included), or none. Never touches the file system
// beyond the one-time load of the database.
std::optional<TimeZone> find_zone(std::string_view name);

// The zone's offset from UTC, in seconds east, at the UTC instant
// `utc_seconds`.
std::int32_t utc_offset_at(TimeZone zone, std::int64_t utc_seconds);

// How a local wall-clock time reads in a zone.
struct LocalReading {
  enum class Kind : std::uint8_t {
    Gap,       // skipped when the clocks went forward: no instant
    Unique,    // exactly one instant (`earlier`)
    Repeated,  // occurs twice: `earlier` (the offset before the change), then `later`
  };
  struct Instant {
    std::int64_t utc_seconds = 0;
    std::int32_t offset = 0;
  };
  Kind kind = Kind::Gap;
  Instant earlier;
  Instant later;
};

// Reads the local time `local_seconds` (wall-clock seconds since 1970-01-01
// in the zone) as zero, one or two instants.
LocalReading read_local(TimeZone zone, std::int64_t local_seconds);

}  // namespace vyn::zones
