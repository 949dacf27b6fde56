// truncate, date.truncate, time.truncate, localtime.truncate,
// datetime.truncate and localdatetime.truncate: cut a temporal value down to
// the start of a unit, then apply an override map.
#include <format>
#include <string>

#include "vyn/executor/functions/registry.h"
#include "vyn/executor/functions/temporal/components.h"
#include "vyn/executor/functions/temporal/temporal_functions.h"
#include "vyn/executor/functions/temporal/temporal_text.h"
#include "vyn/executor/functions/temporal/zones.h"

namespace vyn::temporal {
namespace {

// The order carries meaning: is_date_unit() compares against Day, so a new date unit must stand at
// or before Day and a new time unit after it.
enum class Unit : std::uint8_t {
  Millennium, Century, Decade, Year, WeekYear, Quarter, Month, Week, Day,  // date units
  Hour, Minute, Second, Millisecond, Microsecond,                          // time units
};

bool is_date_unit(Unit u) { return u <= Unit::Day; }

// Units compare case-blind in ASCII.
std::optional<Unit> unit_of(std::string_view text) {
  // The names are in lower case because each is handed to equals_ascii_lower() as the pattern
  // side. Text that matches none of them gives nullopt, which callers turn into an error naming
  // their own kind.
  static constexpr std::pair<std::string_view, Unit> kUnits[] = {
      {"millennium", Unit::Millennium}, {"century", Unit::Century}, {"decade", Unit::Decade},
      {"year", Unit::Year},             {"weekyear", Unit::WeekYear}, {"quarter", Unit::Quarter},
      {"month", Unit::Month},           {"week", Unit::Week},       {"day", Unit::Day},
      {"hour", Unit::Hour},             {"minute", Unit::Minute},   {"second", Unit::Second},
      {"millisecond", Unit::Millisecond}, {"microsecond", Unit::Microsecond},
  };
  for (const auto& [name, unit] : kUnits)
    if (equals_ascii_lower(text, name)) return unit;
  return std::nullopt;
}

// Builds the error value alone; callers wrap it in std::unexpected. Cutting a date by "hour" reads
// "Invalid truncate unit 'hour' for date".
QueryError unit_error(std::string_view unit, std::string_view kind) {
  return QueryError::invalid_argument(std::format("Invalid truncate unit '{}' for {}", unit, kind));
}

// The Monday that starts the ISO week-numbering year of `d`.
std::optional<CalendarDate> iso_week_year_start(CalendarDate d) {
  // January 4 lies in ISO week 1 of its year by definition, so its Monday starts the ISO year. For
  // 2021-01-01, which belongs to ISO year 2020, this takes 2020-01-04, a Saturday, and steps back
  // 5 days to 2019-12-30.
  auto jan4 = CalendarDate::from_ymd(d.iso_week().year, 1, 4);
  if (!jan4) return std::nullopt;
  // The cast keeps the subtraction signed, since the step is zero or negative: 0 for a Monday, -6
  // for a Sunday.
  return jan4->add_days(1 - static_cast<std::int64_t>(jan4->weekday()));
}

// REQUIRES: a date unit.
QueryResultOr<CalendarDate> cut_date(Unit u, CalendarDate d) {
  // The ISO year and the Monday of a week can lie in an earlier calendar year than `y`, so those
  // two units work from `d` itself.
  const std::int32_t y = d.year();
  std::optional<CalendarDate> r;
  switch (u) {
    // Integer division drops the lower digits, so units start at round years: 1987 gives 1000 for
    // the millennium, 1900 for the century and 1980 for the decade.
    case Unit::Millennium: r = CalendarDate::from_ymd(y / 1000 * 1000, 1, 1); break;
    case Unit::Century: r = CalendarDate::from_ymd(y / 100 * 100, 1, 1); break;
    case Unit::Decade: r = CalendarDate::from_ymd(y / 10 * 10, 1, 1); break;
    case Unit::Year: r = CalendarDate::from_ymd(y, 1, 1); break;
    case Unit::WeekYear: r = iso_week_year_start(d); break;
    // Months are made zero-based, cut to a multiple of three and made one-based again: August is
    // (8 - 1) / 3 * 3 + 1 = 7, so July 1.
    case Unit::Quarter: r = CalendarDate::from_ymd(y, (d.month() - 1) / 3 * 3 + 1, 1); break;
    case Unit::Month: r = CalendarDate::from_ymd(y, d.month(), 1); break;
    // Steps back to Monday, possibly into the month or year before: Friday 2021-01-01 moves by 1 -
    // 5 = -4 days to 2020-12-28.
    case Unit::Week: r = d.add_days(1 - static_cast<std::int64_t>(d.weekday())); break;
    default: r = d; break;
  }
  // An empty result means that from_ymd() or add_days() could not form the start of the unit. The
  // message gives the uncut date.
  if (!r) return fail(std::format("Invalid date: truncating {} leaves the date range", d.to_string()));
  return *r;
}

// REQUIRES: a unit from day to microsecond.
TimeOfDay cut_time(Unit u, TimeOfDay t) {
  // The results below are dereferenced without a check. This relies on both numbers coming from an
  // existing time and being only lowered, so a new unit must not raise them.
  const std::uint32_t s = t.seconds_from_midnight();
  const std::uint32_t n = t.nanosecond();
  switch (u) {
    // For 13:45:30 the count is 49530 seconds; the hour cut gives 13 * 3600 = 46800, and the
    // minute cut gives 49500, which is 13:45:00.
    case Unit::Hour: return *TimeOfDay::from_seconds_nanos(s / 3600 * 3600, 0);
    case Unit::Minute: return *TimeOfDay::from_seconds_nanos(s / 60 * 60, 0);
    case Unit::Second: return *TimeOfDay::from_seconds_nanos(s, 0);
    // Whole seconds stay and only the fraction is cut: 123456789 ns becomes 123000000 here and
    // 123456000 for microseconds.
    case Unit::Millisecond: return *TimeOfDay::from_seconds_nanos(s, n / 1'000'000 * 1'000'000);
    case Unit::Microsecond: return *TimeOfDay::from_seconds_nanos(s, n / 1'000 * 1'000);
    default: return TimeOfDay{};
  }
}

QueryResultOr<CalendarDate> truncate_date(std::string_view unit, CalendarDate d, const ValueMap& m) {
  auto u = unit_of(unit);
  // An unknown unit and a time unit give the same error, because a date has nothing below the day
  // to cut.
  if (!u || !is_date_unit(*u)) return std::unexpected(unit_error(unit, "date"));
  auto cut = cut_date(*u, d);
  if (!cut) return cut;
  // Overrides go onto the cut date, not the original one, so parts the map leaves out keep the
  // values of the unit's start.
  return apply_date_components(*cut, m);
}

QueryResultOr<TimeOfDay> truncate_time_of_day(std::string_view unit, TimeOfDay t, const ValueMap& m,
                                              std::string_view kind) {
  auto u = unit_of(unit);
  // Day is the one date unit a time of day accepts, and cut_time() answers it with the default
  // time. `kind` serves the error text alone.
  if (!u || (is_date_unit(*u) && *u != Unit::Day)) return std::unexpected(unit_error(unit, kind));
  return apply_time_components(cut_time(*u, t), m);
}

QueryResultOr<CivilDateTime> truncate_local_datetime(std::string_view unit, const CivilDateTime& dt,
                                                     const ValueMap& m, std::string_view kind) {
  auto u = unit_of(unit);
  if (!u) return std::unexpected(unit_error(unit, kind));
  // A date unit discards the time of day, so the time overrides start from a default TimeOfDay
  // instead of dt.time. The date is settled first, and its error is the one reported when both
  // parts are wrong.
  if (is_date_unit(*u)) {
    auto cut = cut_date(*u, dt.date);
    if (!cut) return std::unexpected(cut.error());
    auto date = apply_date_components(*cut, m);
    if (!date) return std::unexpected(date.error());
    auto time = apply_time_components(TimeOfDay{}, m);
    if (!time) return std::unexpected(time.error());
    return CivilDateTime{*date, *time};
  }
  // A time unit keeps the date as it was; the map may still override parts of the date and the
  // time together.
  return apply_datetime_components(CivilDateTime{dt.date, cut_time(*u, dt.time)}, m);
}

// The zone step: the map's "timezone" (an offset text or a zone name) or,
// without one, the given offset and zone name.
QueryResultOr<Value> attach_zone(const CivilDateTime& local, const ValueMap& m, FixedOffset default_offset,
                                 const std::optional<SharedString>& default_name) {
  FixedOffset offset = default_offset;
  std::optional<SharedString> name = default_name;
  if (const Value* tz = m.find("timezone")) {
    if (!tz->is_string()) return fail("timezone must be a string");
    const std::string& text = tz->as_string();
    // A leading sign or exactly "Z" marks an offset. Other text goes to the zone lookup, including
    // the empty string, which find_zone() rejects and which ends as an unknown timezone.
    if ((!text.empty() && (text[0] == '+' || text[0] == '-')) || text == "Z") {
      auto o = parse_timezone_offset(text);
      if (!o) return std::unexpected(o.error());
      offset = FixedOffset{*o};
      // A zone name taken over from the input value would no longer describe the explicit offset,
      // so it is dropped.
      name.reset();
    } else {
      auto zone = zones::find_zone(text);
      if (!zone) return fail(std::format("Unknown timezone: {}", text));
      // The wall-clock fields stay as they are and the zone supplies the offset for them; the
      // value is not converted from its former zone.
      const zones::LocalReading r = zones::read_local(*zone, local.epoch_seconds());
      if (r.kind == zones::LocalReading::Kind::Gap) return fail("Invalid datetime for timezone (DST gap)");
      // For a time that occurs twice, `earlier` holds the offset before the clock change, so the
      // first occurrence is chosen. For a unique time it is the sole reading.
      offset = FixedOffset{r.earlier.offset};
      name = SharedString(text);
    }
  }
  auto odt = OffsetDateTime::from_local(local, offset);
  if (!odt) return fail("Invalid datetime for timezone");
  return Value(DateTimeValue{*odt, std::move(name)});
}

QueryResultOr<Value> truncate_datetime(std::string_view unit, const DateTimeValue& v, const ValueMap& m) {
  // The cut is made on the local wall clock, not in UTC: 2024-05-10T01:30+02:00 cut to the day
  // gives midnight of May 10 at +02:00, although the UTC date is still May 9.
  auto local = truncate_local_datetime(unit, v.datetime.local(), m, "datetime");
  if (!local) return std::unexpected(local.error());
  return attach_zone(*local, m, v.datetime.offset(), v.timezone_name);
}

// datetime.truncate of a date (a Date, or a LocalDateTime with a date unit).
QueryResultOr<Value> datetime_of_date(std::string_view unit, CalendarDate d, const ValueMap& m) {
  // Time units are refused here with the error for dates. The same map is then read a second time
  // for the time of day, so a date input can still receive an hour.
  auto date = truncate_date(unit, d, m);
  if (!date) return std::unexpected(date.error());
  auto time = apply_time_components(TimeOfDay{}, m);
  if (!time) return std::unexpected(time.error());
  return attach_zone(CivilDateTime{*date, *time}, m, FixedOffset{0}, std::nullopt);
}

// Argument checks shared by the six functions. `name` is the function as
// queries write it; the generic truncate has texts of its own.
struct Checked {
  // All three members point into the call's arguments or at a static map, so a Checked must not
  // outlive the Args it was made from.
  std::string_view unit;
  const Value* value = nullptr;  // nullptr: the result is Null
  const ValueMap* map = nullptr;
};

QueryResultOr<Checked> check_args(const Args& args, std::string_view name) {
  const bool generic = name == "truncate";
  if (args.size() != 2 && args.size() != 3) {
    if (generic) return fail("truncate() requires 2 or 3 arguments: unit, temporal value, and optional map");
    return fail(std::format("{}() requires 2 or 3 arguments", name));
  }
  if (!args[0].is_string())
    return fail(generic ? "truncate() first argument must be a string unit" : "First argument must be a string unit");
  // One shared empty map stands in for an absent third argument, so `map` is set in every
  // successful result and the cuts need no null test.
  static const ValueMap kNoOverrides;
  Checked c;
  c.unit = args[0].as_string();
  c.map = &kNoOverrides;
  if (args.size() == 3) {
    if (!args[2].is_map())
      return fail(generic ? "truncate() third argument must be a map" : "Third argument must be a map");
    c.map = &args[2].as_map();
  }
  // Null is noted last, after the checks on the unit's type and the map, so a wrong argument type
  // is an error even when the value is Null.
  if (!args[1].is_null()) c.value = &args[1];
  return c;
}

QueryError wrong_kind(std::string_view name, const Value& v) {
  return QueryError::invalid_argument(std::format("{}() requires a temporal value, got {}", name, v.type_name()));
}

// The function `name`: its arguments checked, Null for a Null value, else
// `cut(unit, value, map)`.
using Cut = QueryResultOr<Value> (*)(std::string_view unit, const Value& v, const ValueMap& m);
QueryResultOr<Value> truncating(const Args& args, std::string_view name, Cut cut) {
  auto c = check_args(args, name);
  if (!c) return std::unexpected(c.error());
  // The unit's text has not been looked at yet, so an unknown unit together with a Null value
  // gives Null and not an error.
  if (!c->value) return Value();
  return cut(c->unit, *c->value, *c->map);
}

QueryResultOr<Value> any_cut(std::string_view unit, const Value& v, const ValueMap& m) {
  // The kind of the result follows the kind of the input, unlike the named functions, which turn
  // what they accept into one kind.
  switch (v.kind()) {
    case ValueKind::Date: return value_of<DateValue>(truncate_date(unit, v.as_date().date, m));
    case ValueKind::Time:
      // The time's own offset is passed on unchanged.
      return value_of<TimeValue>(truncate_time_of_day(unit, v.as_time().time, m, "time"), v.as_time().offset);
    case ValueKind::LocalTime:
      return value_of<LocalTimeValue>(truncate_time_of_day(unit, v.as_local_time().time, m, "localtime"));
    case ValueKind::DateTime: return truncate_datetime(unit, v.as_datetime(), m);
    case ValueKind::LocalDateTime:
      return value_of<LocalDateTimeValue>(
          truncate_local_datetime(unit, v.as_local_datetime().datetime, m, "localdatetime"));
    default: return std::unexpected(wrong_kind("truncate", v));
  }
}

QueryResultOr<Value> date_cut(std::string_view unit, const Value& v, const ValueMap& m) {
  const auto d = date_of(v);
  if (!d) return std::unexpected(wrong_kind("date.truncate", v));
  return value_of<DateValue>(truncate_date(unit, *d, m));
}

QueryResultOr<Value> time_cut(std::string_view unit, const Value& v, const ValueMap& m) {
  const auto t = time_of(v);
  if (!t) return std::unexpected(wrong_kind("time.truncate", v));
  // A value without an offset counts as UTC. A "timezone" entry replaces the offset without
  // shifting the hour and minute.
  FixedOffset offset = offset_of(v).value_or(FixedOffset{0});
  if (const Value* tz = m.find("timezone")) {
    if (!tz->is_string()) return fail("timezone must be a string");
    // Offsets and zone names both go through this parser, not through read_local() as in
    // attach_zone(): a time has no date to look a zone up by, so a name takes its offset at the
    // statement clock's instant.
    auto o = parse_timezone_offset(tz->as_string());
    if (!o) return std::unexpected(o.error());
    offset = FixedOffset{*o};
  }
  return value_of<TimeValue>(truncate_time_of_day(unit, *t, m, "time"), offset);
}

QueryResultOr<Value> localtime_cut(std::string_view unit, const Value& v, const ValueMap& m) {
  const auto t = time_of(v);
  if (!t) return std::unexpected(wrong_kind("localtime.truncate", v));
  return value_of<LocalTimeValue>(truncate_time_of_day(unit, *t, m, "localtime"));
}

QueryResultOr<Value> datetime_cut(std::string_view unit, const Value& v, const ValueMap& m) {
  switch (v.kind()) {
    case ValueKind::DateTime: return truncate_datetime(unit, v.as_datetime(), m);
    case ValueKind::Date: return datetime_of_date(unit, v.as_date().date, m);
    case ValueKind::LocalDateTime: {
      const CivilDateTime& dt = v.as_local_datetime().datetime;
      // The unit is read here just to choose the path. An unknown one falls through to
      // truncate_local_datetime(), which reports it.
      auto u = unit_of(unit);
      if (u && is_date_unit(*u)) return datetime_of_date(unit, dt.date, m);
      auto local = truncate_local_datetime(unit, dt, m, "localdatetime");
      if (!local) return std::unexpected(local.error());
      return attach_zone(*local, m, FixedOffset{0}, std::nullopt);
    }
    default: return std::unexpected(wrong_kind("datetime.truncate", v));
  }
}

QueryResultOr<Value> localdatetime_cut(std::string_view unit, const Value& v, const ValueMap& m) {
  CivilDateTime dt;
  switch (v.kind()) {
    // A date enters with the default time, so time units are accepted for it too, which date_cut()
    // refuses.
    case ValueKind::Date: dt = CivilDateTime{v.as_date().date, TimeOfDay{}}; break;
    // Takes the wall-clock reading and drops offset and zone name.
    case ValueKind::DateTime: dt = v.as_datetime().datetime.local(); break;
    case ValueKind::LocalDateTime: dt = v.as_local_datetime().datetime; break;
    default: return std::unexpected(wrong_kind("localdatetime.truncate", v));
  }
  return value_of<LocalDateTimeValue>(truncate_local_datetime(unit, dt, m, "localdatetime"));
}

}  // namespace

// check_args() compares this name with "truncate" to choose the generic error texts, so the two
// spellings must stay equal.
QueryResultOr<Value> truncate(Args args) { return truncating(args, "truncate", any_cut); }
QueryResultOr<Value> date_truncate(Args args) { return truncating(args, "date.truncate", date_cut); }
QueryResultOr<Value> time_truncate(Args args) { return truncating(args, "time.truncate", time_cut); }
QueryResultOr<Value> localtime_truncate(Args args) { return truncating(args, "localtime.truncate", localtime_cut); }
QueryResultOr<Value> datetime_truncate(Args args) { return truncating(args, "datetime.truncate", datetime_cut); }
QueryResultOr<Value> localdatetime_truncate(Args args) {
  return truncating(args, "localdatetime.truncate", localdatetime_cut);
}

}  // namespace vyn::temporal
