// The statement clock: the one current instant that every temporal function
// of a query statement sees (date(), datetime.statement(), a zone's current
// offset ...). One cell per thread, empty until the first read of a
// statement fills it from the system clock.
//
// Who: the statement runner calls reset_statement_clock() at the start of
// every query statement (not for schema statements); the temporal functions
// read it through cached_utc_now(). Tests, and callers that want a statement
// to run at a chosen instant, fill it with fix_statement_clock(). Cells of
// different threads are independent; nothing here blocks.
#pragma once

#include <cstdint>

namespace vyn {

// An instant in UTC: whole seconds since 1970-01-01T00:00:00Z (floor) and
// the nanoseconds after them (0..999,999,999).
struct UtcInstant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;

  friend bool operator==(const UtcInstant&, const UtcInstant&) = default;
};

// The calling thread's statement instant; the first call after a reset reads
// the system clock, every later call returns the same value.
UtcInstant cached_utc_now();

// Empties the calling thread's cell; the next cached_utc_now() reads the
// system clock again.
void reset_statement_clock();

// Fills the calling thread's cell with `now`: the statement runs at that
// instant until the next reset.
void fix_statement_clock(UtcInstant now);

// The system clock, read afresh (no caching).
UtcInstant system_utc_now();

}  // namespace vyn
