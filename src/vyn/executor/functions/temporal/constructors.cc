// date, localdatetime, time, localtime, datetime and the epoch constructors.
#include <format>
#include <string>

#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/temporal/components.h"
#include "vyn/executor/functions/temporal/temporal_functions.h"
#include "vyn/executor/functions/temporal/temporal_text.h"
#include "vyn/executor/functions/temporal/zones.h"

namespace vyn::temporal {
namespace {

// Wraps either form of a parsed date as a Value. std::get throws when the variant holds another
// type, so this relies on AnyDate having just these two alternatives.
Value to_value(const AnyDate& d) {
  if (const auto* c = std::get_if<CalendarDate>(&d)) return Value(DateValue{*c});
  return Value(std::get<ExtendedDateValue>(d));
}

// The year the map forms fall back on when they name none. It comes from the statement clock read
// in UTC, the same clock the argumentless constructors use, so both agree within a statement.
std::int32_t current_utc_year() { return statement_now_utc().date.year(); }

// ---- date ------------------------------------------------------------------

QueryResultOr<Value> date_from_map(const ValueMap& m) {
  // With a "date" key, the base supplies every field the map leaves out. The keys week, ordinalDay
  // and quarter are tried in that order and the first one present decides the form. A base of
  // 2024-03-15 with day: 1 reaches the plain form and gives 2024-03-01.
  if (const Value* base_value = m.find("date")) {
    auto base = date_of(*base_value);
    if (!base) return fail("date parameter must be a Date, DateTime, or LocalDateTime");
    if (const Value* week = m.find("week")) {
      if (!week->is_int()) return fail("week must be an integer");
      // The last argument is true here and false in map_date, so the two week forms over a base
      // are not interchangeable.
      return value_of<DateValue>(week_date_over_base(m, *base, true));
    }
    if (const Value* ordinal = m.find("ordinalDay")) {
      if (!ordinal->is_int()) return fail("ordinalDay must be an integer");
      const std::int32_t year = i32_field(m, "year").value_or(base->year());
      // The day is reduced to 32 bits before from_yo sees it, and the error message prints that
      // reduced number rather than the integer as given.
      const std::uint32_t day = low_u32(ordinal->as_int());
      if (auto d = CalendarDate::from_yo(year, day)) return Value(DateValue{*d});
      return fail(std::format("Invalid ordinal date: year={}, ordinalDay={}", year, day));
    }
    if (const Value* quarter = m.find("quarter")) {
      if (!quarter->is_int()) return fail("quarter must be an integer");
      const std::int32_t year = i32_field(m, "year").value_or(base->year());
      const std::uint32_t day = u32_field(m, "day").value_or(base->day());
      // Keeps the base date's position within its quarter (unsigned, wrapping).
      const std::uint32_t month = (base->month() - 1) % 3 + 3u * low_u32(quarter->as_int()) - 2u;
      // For a base in May and quarter 3 the month is (5 - 1) % 3 + 9 - 2 = 8: May is the second
      // month of its quarter, and so is August. Quarter 5 gives 13 or more, which is left to
      // from_ymd to refuse.
      if (auto d = CalendarDate::from_ymd(year, month, day)) return Value(DateValue{*d});
      return fail(std::format("Invalid date: year={}, month={}, day={}", year, month, day));
    }
    // The plain form reads the year with int_field and builds through make_date, whose AnyDate
    // result may be an extended date. The week, ordinalDay and quarter forms above can only give a
    // CalendarDate.
    auto d = make_date(int_field(m, "year").value_or(base->year()), u32_field(m, "month").value_or(base->month()),
                       u32_field(m, "day").value_or(base->day()));
    if (!d) return std::unexpected(d.error());
    return to_value(*d);
  }
  // Collects the outcome of the three special forms so that their error and their wrapping are
  // handled once, after the chain. The plain form returns on its own because its result may be an
  // extended date.
  QueryResultOr<CalendarDate> special;
  if (m.contains("week")) {
    special = date_from_week_fields(m);
  } else if (m.contains("ordinalDay")) {
    special = date_from_ordinal_fields(m);
  } else if (m.contains("quarter")) {
    special = date_from_quarter_fields(m);
  } else {
    // The clock is consulted only when the map has no year. Month and day default to 1, so {year:
    // 2024, month: 5} is 2024-05-01 and an empty map is 1 January of the current year.
    const auto given = int_field(m, "year");
    const std::int64_t year = given ? *given : current_utc_year();
    auto d = make_date(year, u32_field(m, "month").value_or(1), u32_field(m, "day").value_or(1));
    if (!d) return std::unexpected(d.error());
    return to_value(*d);
  }
  if (!special) return std::unexpected(special.error());
  return Value(DateValue{*special});
}

// ---- localdatetime -------------------------------------------------------------

QueryResultOr<Value> localdatetime_from_text(std::string_view s) {
  // The complete formats are tried first on the whole text. Whatever they refuse is split at the
  // first 'T' and given to the separate date and time parsers, whose errors are the ones reported.
  // Without a 'T' the text is a date alone and the time stays at its default, midnight.
  if (auto dt = parse_local_datetime_formats(s)) return Value(LocalDateTimeValue{*dt});
  const std::size_t t = s.find('T');
  TimeOfDay time;
  AnyDate date;
  if (t != std::string_view::npos) {
    auto d = parse_date_string(s.substr(0, t));
    if (!d) return std::unexpected(d.error());
    auto tm = parse_time_string(s.substr(t + 1));
    if (!tm) return std::unexpected(tm.error());
    date = *d;
    time = *tm;
  } else {
    auto d = parse_date_string(s);
    if (!d) return std::unexpected(d.error());
    date = *d;
  }
  // The kind of the result follows the date: an ordinary date gives a LocalDateTime, an extended
  // one an ExtendedLocalDateTime. Hour, minute and second fit the narrower byte fields because a
  // TimeOfDay keeps them below 60.
  if (const auto* c = std::get_if<CalendarDate>(&date)) return Value(LocalDateTimeValue{CivilDateTime{*c, time}});
  return Value(ExtendedLocalDateTimeValue{std::get<ExtendedDateValue>(date), static_cast<std::uint8_t>(time.hour()),
                                          static_cast<std::uint8_t>(time.minute()),
                                          static_cast<std::uint8_t>(time.second()), time.nanosecond()});
}

// The date of the map forms of localdatetime and datetime: over a base date
// (week, or year/month/day) or from the map alone.
QueryResultOr<CalendarDate> map_date(const ValueMap& m, std::optional<CalendarDate> base) {
  // The result is a CalendarDate in every branch, so unlike date() the maps of localdatetime and
  // datetime have no extended outcome. A combination that from_ymd refuses becomes an error that
  // prints the merged year, month and day, including parts taken from the base.
  if (base) {
    if (const Value* week = m.find("week")) {
      if (!week->is_int()) return std::unexpected(QueryError::invalid_argument("week must be an integer"));
      return week_date_over_base(m, *base, false);
    }
    const std::int32_t year = i32_field(m, "year").value_or(base->year());
    const std::uint32_t month = u32_field(m, "month").value_or(base->month());
    const std::uint32_t day = u32_field(m, "day").value_or(base->day());
    if (auto d = CalendarDate::from_ymd(year, month, day)) return *d;
    return fail(std::format("Invalid date: year={}, month={}, day={}", year, month, day));
  }
  // Without a base the precedence is that of date_from_map: week, then ordinalDay, then quarter,
  // and year/month/day only when none of them is present.
  if (m.contains("week")) return date_from_week_fields(m);
  if (m.contains("ordinalDay")) return date_from_ordinal_fields(m);
  if (m.contains("quarter")) return date_from_quarter_fields(m);
  const auto given = i32_field(m, "year");
  const std::int32_t year = given ? *given : current_utc_year();
  const std::uint32_t month = u32_field(m, "month").value_or(1);
  const std::uint32_t day = u32_field(m, "day").value_or(1);
  if (auto d = CalendarDate::from_ymd(year, month, day)) return *d;
  return fail(std::format("Invalid date: year={}, month={}, day={}", year, month, day));
}

// Builds the value in layers: "datetime" gives a base date and time, "date" is looked at only when
// "datetime" is absent, "time" replaces the base time, and the single fields are applied last. A
// datetime of 2024-05-06T10:20 with time 08:00 and day: 1 gives 2024-05-01T08:00.
QueryResultOr<Value> localdatetime_from_map(const ValueMap& m) {
  std::optional<CalendarDate> base_date;
  TimeOfDay base_time;
  if (const Value* dt = m.find("datetime")) {
    if (dt->kind() == ValueKind::LocalDateTime) {
      base_date = dt->as_local_datetime().datetime.date;
      base_time = dt->as_local_datetime().datetime.time;
    } else if (dt->kind() == ValueKind::DateTime) {
      // The wall clock at the value's own offset is used, not its UTC reading. The offset itself
      // is dropped, since the result has no place for it.
      const CivilDateTime local = dt->as_datetime().datetime.local();
      base_date = local.date;
      base_time = local.time;
    } else {
      return fail("datetime parameter must be a LocalDateTime or DateTime");
    }
  } else if (const Value* d = m.find("date")) {
    // Only the date is taken. A DateTime given under "date" adds no time of day, so base_time
    // stays at midnight unless "time" or single fields set it.
    base_date = date_of(*d);
    if (!base_date) return fail("date parameter must be a Date, DateTime, or LocalDateTime");
  }
  if (const Value* t = m.find("time")) {
    auto time = time_of(*t);
    if (!time) return fail("time parameter must be a Time, LocalTime, DateTime, or LocalDateTime");
    base_time = *time;
  }
  // The date is resolved before the time, so when both are bad the date's error is the one
  // returned.
  auto date = map_date(m, base_date);
  if (!date) return std::unexpected(date.error());
  auto time = time_from_fields(m, base_time);
  if (!time) return std::unexpected(time.error());
  return Value(LocalDateTimeValue{CivilDateTime{*date, *time}});
}

// ---- time and localtime ----------------------------------------------------------

QueryResultOr<Value> time_from_text(std::string_view s) {
  // These defaults serve a text without an offset: "10:15" is read as 10:15 at +00:00.
  std::string_view time_part = s;
  std::string_view offset_text = "+00:00";
  // The last sign or 'Z' starts the offset: "10:15:30+02:00" is cut at index 8 into "10:15:30" and
  // "+02:00". Requiring pos > 1 leaves a text that begins with a sign whole, so that the time
  // parser judges it instead of being handed an empty string.
  const std::size_t pos = s.find_last_of("+-Z");
  if (pos != std::string_view::npos && pos > 1) {
    time_part = s.substr(0, pos);
    offset_text = s[pos] == 'Z' ? std::string_view("Z") : s.substr(pos);
  }
  auto time = parse_time_string(time_part);
  if (!time) return std::unexpected(time.error());
  auto offset = parse_timezone_offset(offset_text);
  if (!offset) return std::unexpected(offset.error());
  return Value(TimeValue{*time, FixedOffset{*offset}});
}

QueryResultOr<Value> time_from_map(const ValueMap& m) {
  TimeOfDay base;
  std::int32_t base_offset = 0;
  // Kept apart from base_offset because an offset of 0 and no offset at all both leave that at 0,
  // and only a source with an offset has an instant to preserve.
  bool zoned = false;
  if (const Value* t = m.find("time")) {
    auto time = time_of(*t);
    if (!time) return fail("time parameter must be a Time, DateTime, LocalTime, or LocalDateTime");
    base = *time;
    const auto o = offset_of(*t);
    zoned = o.has_value();
    if (zoned) base_offset = o->seconds;
  }
  // A source of 12:00+01:00 with timezone "+03:00" is moved by 10800 - 3600 = 7200 seconds and
  // gives 14:00+03:00. With hour: 9 as well it is not moved and gives 09:00+03:00. A LocalTime
  // source has no offset, so it keeps its reading and just takes on the new one.
  std::int32_t offset = base_offset;
  const Value* tz = m.find("timezone");
  if (tz) {
    if (!tz->is_string()) return fail("timezone must be a string");
    auto o = parse_timezone_offset(tz->as_string());
    if (!o) return std::unexpected(o.error());
    offset = *o;
  }
  // The same instant shown at the new offset, unless the hour is given.
  if (zoned && tz && offset != base_offset && !m.contains("hour"))
    base = shift_time_of_day(base, static_cast<std::int64_t>(offset) - base_offset);
  // The single fields go on after the shift, so a minute or second in the map refers to the clock
  // at the new offset.
  auto time = time_from_fields(m, base);
  if (!time) return std::unexpected(time.error());
  return Value(TimeValue{*time, FixedOffset{offset}});
}

// Needs only the time of day: offset_of is not consulted, so a source's offset has no effect on
// the result. Errors of time_from_fields pass through value_of.
QueryResultOr<Value> localtime_from_map(const ValueMap& m) {
  TimeOfDay base;
  if (const Value* t = m.find("time")) {
    auto time = time_of(*t);
    if (!time) return fail("time parameter must be a LocalTime, Time, DateTime, or LocalDateTime");
    base = *time;
  }
  return value_of<LocalTimeValue>(time_from_fields(m, base));
}

// ---- datetime ----------------------------------------------------------------------

QueryResultOr<CalendarDate> ordinary_date(const AnyDate& d, std::string_view whole) {
  // Narrows a parsed date for datetime(), which has no extended result. The whole input is passed
  // along so that the message can quote it and not just its date part.
  if (const auto* c = std::get_if<CalendarDate>(&d)) return *c;
  return fail(std::format("Invalid datetime string '{}': year out of range", whole));
}

QueryResultOr<Value> datetime_from_text(std::string_view s) {
  // RFC 3339 text is settled here and gets no zone name. What it refuses is tried as a text with a
  // bracketed zone, and then as a date-time with a trailing offset in looser notation.
  if (auto odt = parse_rfc3339(s)) return Value(DateTimeValue{*odt, std::nullopt});

  if (s.find('[') != std::string_view::npos && s.ends_with(']')) {
    const std::size_t lb = s.rfind('[');
    // For "2024-07-01T12:00[Europe/Paris]" lb is 16 and the size is 30, so the name has 30 - 16 -
    // 2 = 12 characters. The length cannot wrap below zero, because the text ends with ']' and the
    // '[' therefore stands before its last character.
    const std::string_view name = s.substr(lb + 1, s.size() - lb - 2);
    auto zone = zones::find_zone(name);
    if (!zone) return fail(std::format("Unknown timezone: {}", name));
    const std::size_t t = s.substr(0, lb).find('T');
    // The 'T' is searched only ahead of the bracket, so a 'T' inside a zone name does not count.
    // When there is none, control drops to the offset form below and the error comes from there.
    if (t != std::string_view::npos) {
      const std::string_view date_part = s.substr(0, t);
      std::string_view time_part = s.substr(t + 1, lb - t - 1);
      // An offset written before the zone is dropped: the zone decides.
      const std::size_t sign = time_part.find_last_of("+-");
      // Turns "12:00+05:00" into "12:00". A sign at index 0 is left in place, so the time part
      // never becomes empty here.
      if (sign != std::string_view::npos && sign >= 1) time_part = time_part.substr(0, sign);
      auto any = parse_date_string(date_part);
      if (!any) return std::unexpected(any.error());
      auto time = parse_time_string(time_part);
      if (!time) return std::unexpected(time.error());
      auto date = ordinary_date(*any, s);
      if (!date) return std::unexpected(date.error());
      const CivilDateTime local{*date, *time};
      // epoch_seconds() counts the wall clock as if it were UTC, and read_local finds which offset
      // or offsets of the zone can show that reading.
      const zones::LocalReading r = zones::read_local(*zone, local.epoch_seconds());
      std::optional<OffsetDateTime> odt;
      // Only a reading with exactly one offset is accepted. One that falls in a gap or occurs
      // twice leaves odt empty and fails, which is stricter than resolve_in_zone, where a reading
      // that occurs twice may still succeed.
      if (r.kind == zones::LocalReading::Kind::Unique) odt = OffsetDateTime::from_local(local, FixedOffset{r.earlier.offset});
      if (!odt) return fail(std::format("Ambiguous or invalid datetime for timezone {}: {}", name, s));
      return Value(DateTimeValue{*odt, SharedString(name)});
    }
  }

  // The limit on pos keeps the '-' after a four-digit year from being taken for an offset sign. In
  // "2024-05-06T10:00" the last '-' is at index 7 and passes, but then dt_part is "2024-05" and
  // the text fails for want of a 'T'.
  const std::size_t pos = s.find_last_of("+-Z");
  if (pos == std::string_view::npos || pos <= 4) return fail(std::format("Invalid datetime string '{}': missing timezone", s));
  std::string offset_text;
  const std::string_view dt_part = s.substr(0, pos);
  if (s[pos] == 'Z') {
    offset_text = "+00:00";
  } else {
    std::string_view o = s.substr(pos);
    // Cuts off a bracketed suffix. Without a '[' find gives npos and substr keeps the whole
    // offset.
    o = o.substr(0, o.find('['));
    // Brings the short notations to the form with a colon: "+02" becomes "+02:00" and "+0230"
    // becomes "+02:30". The digit check matters because five characters may also be something like
    // "+2:30", which goes on unchanged for parse_timezone_offset to judge.
    if (o.size() == 3 && fn::all_digits(o.substr(1))) {
      offset_text = std::format("{}{}:00", o[0], o.substr(1));
    } else if (o.size() == 5 && fn::all_digits(o.substr(1))) {
      offset_text = std::format("{}{}:{}", o[0], o.substr(1, 2), o.substr(3, 2));
    } else {
      offset_text = std::string(o);
    }
  }
  const std::size_t t = dt_part.find('T');
  if (t == std::string_view::npos) return fail(std::format("Invalid datetime string '{}': must contain 'T' separator", s));
  auto any = parse_date_string(dt_part.substr(0, t));
  if (!any) return std::unexpected(any.error());
  auto time = parse_time_string(dt_part.substr(t + 1));
  if (!time) return std::unexpected(time.error());
  auto offset = parse_timezone_offset(offset_text);
  if (!offset) return std::unexpected(offset.error());
  // Done after the date, time and offset have all been parsed, so a malformed part is reported
  // ahead of a year that is out of range.
  auto date = ordinary_date(*any, s);
  if (!date) return std::unexpected(date.error());
  auto odt = OffsetDateTime::from_local(CivilDateTime{*date, *time}, FixedOffset{*offset});
  if (!odt) return fail(std::format("Ambiguous datetime for timezone: {}", s));
  return Value(DateTimeValue{*odt, std::nullopt});
}

// Resolves a local date-time in a named zone; the result carries `name`.
QueryResultOr<Value> resolve_in_zone(const CivilDateTime& local, zones::TimeZone zone, std::string_view name) {
  // Both named-zone endings of datetime_from_map come here. A wall clock in a gap never occurs in
  // the zone, so it is refused. The other kinds use the offset of r.earlier, so a reading that
  // occurs twice is not an error in itself.
  const zones::LocalReading r = zones::read_local(zone, local.epoch_seconds());
  if (r.kind == zones::LocalReading::Kind::Gap) return fail("Invalid datetime for timezone (DST gap)");
  auto odt = OffsetDateTime::from_local(local, FixedOffset{r.earlier.offset});
  if (!odt) {
    return fail(r.kind == zones::LocalReading::Kind::Unique ? "Ambiguous or invalid datetime for timezone"
                                                             : "Ambiguous datetime during DST transition");
  }
  return Value(DateTimeValue{*odt, SharedString(name)});
}

QueryResultOr<Value> datetime_from_map(const ValueMap& m) {
  // 1-2: the base.
  std::optional<CalendarDate> base_date;
  TimeOfDay base_time;
  std::int32_t base_offset = 0;
  std::optional<SharedString> base_zone;
  // Tells whether the source fixes an instant. Step 7 moves the clock only then, while a purely
  // local source keeps its reading and takes on the new offset.
  bool zoned = false;
  const Value* dt_key = m.find("datetime");
  const Value* date_key = m.find("date");
  const Value* time_key = m.find("time");
  if (dt_key) {
    // The local reading is kept together with its offset, so that the instant can be recovered
    // later as local minus base_offset. The zone name is kept separately because the result may
    // have to carry it.
    if (dt_key->kind() == ValueKind::DateTime) {
      const DateTimeValue& v = dt_key->as_datetime();
      const CivilDateTime local = v.datetime.local();
      base_date = local.date;
      base_time = local.time;
      base_offset = v.datetime.offset().seconds;
      base_zone = v.timezone_name;
      zoned = true;
    } else if (dt_key->kind() == ValueKind::LocalDateTime) {
      base_date = dt_key->as_local_datetime().datetime.date;
      base_time = dt_key->as_local_datetime().datetime.time;
    } else {
      return fail("datetime parameter must be a DateTime or LocalDateTime");
    }
  } else if (date_key) {
    // Takes the date and nothing more: a DateTime given under "date" brings neither its offset nor
    // its zone into the result.
    base_date = date_of(*date_key);
    if (!base_date) return fail("date parameter must be a Date, DateTime, or LocalDateTime");
  }
  // "time" replaces the time of day taken from "datetime", and the offset too when it has one. A
  // LocalTime leaves the offset as it was. A DateTime also replaces the zone name, clearing it
  // when it has none of its own.
  if (time_key) {
    auto time = time_of(*time_key);
    if (!time) return fail("time parameter must be a Time, LocalTime, DateTime, or LocalDateTime");
    base_time = *time;
    if (const auto o = offset_of(*time_key)) {
      base_offset = o->seconds;
      zoned = true;
    }
    if (time_key->kind() == ValueKind::DateTime) base_zone = time_key->as_datetime().timezone_name;
  }
  // 3: the date. With only a "time" key the base date is 1 January of the
  // current year.
  if (!base_date && time_key) base_date = CalendarDate::from_ymd(current_utc_year(), 1, 1);
  auto date = map_date(m, base_date);
  if (!date) return std::unexpected(date.error());
  // 4: the time of day.
  auto time = time_from_fields(m, base_time);
  if (!time) return std::unexpected(time.error());
  // Up to step 7 this is the wall clock at base_offset, with the map's single fields already
  // applied.
  CivilDateTime local{*date, *time};

  // 5: the offset.
  const Value* tz = m.find("timezone");
  // Without a "timezone" key the source's offset carries over, or 0 when no source had one.
  std::int32_t offset = base_offset;
  std::optional<zones::TimeZone> target_zone;
  if (tz) {
    if (!tz->is_string()) return fail("timezone must be a string");
    const std::string& text = tz->as_string();
    // This runs for zone names as well, so a text it refuses ends here and never reaches the
    // lookup by name.
    auto o = parse_timezone_offset(text);
    if (!o) return std::unexpected(o.error());
    offset = *o;
    // Text that starts with a sign, or is just "Z", is a plain offset and gets no zone lookup. For
    // a name that is found, target_zone takes precedence over the parsed offset in steps 7 and 8.
    if (!(text.starts_with('+') || text.starts_with('-') || text == "Z")) target_zone = zones::find_zone(text);
  }
  // 6: a named base zone gives its offset at noon of the date.
  std::optional<zones::TimeZone> known_base_zone;
  if (base_zone) known_base_zone = zones::find_zone(base_zone->view());
  // The map's fields may have carried the date across a clock change, so the offset the source
  // came with need not hold any more. A Europe/Paris value from January, at +01:00, combined with
  // month: 7 is read at +02:00.
  if (tz && known_base_zone) {
    const CivilDateTime noon{*date, *TimeOfDay::from_hms_nano(12, 0, 0, 0)};
    const zones::LocalReading r = zones::read_local(*known_base_zone, noon.epoch_seconds());
    // When noon falls in a gap the offset already known is kept.
    if (r.kind != zones::LocalReading::Kind::Gap) base_offset = r.earlier.offset;
  }
  // 7: a zoned source keeps its instant and is shown at the new offset. For
  // a zone name that is the zone's offset at that instant (not at the
  // statement clock's), and the date moves with the time.
  if (tz && zoned) {
    std::int32_t target = offset;
    // Local seconds minus base_offset are the UTC seconds of the source's instant, which is what
    // utc_offset_at is asked about.
    if (target_zone) target = zones::utc_offset_at(*target_zone, local.epoch_seconds() - base_offset);
    if (target != base_offset) {
      const std::int64_t delta = static_cast<std::int64_t>(target) - base_offset;
      // Adding 60 before the last remainder keeps the second within 0..59 for a negative delta:
      // second 10 with delta -90 gives (10 - 30 + 60) % 60 = 40. Nanoseconds of a billion or more
      // mark a leap second, which belongs only at second 59, so such a time is moved only if it
      // lands there. Differences in whole minutes always do.
      const std::int64_t moved_second = (static_cast<std::int64_t>(local.time.second()) + delta % 60 + 60) % 60;
      if (local.time.nanosecond() < 1'000'000'000u || moved_second == 59) {
        // Moves date and time together: 20:00 at +01:00 shown at +09:00 gains 28800 seconds and
        // becomes 04:00 on the next day.
        auto moved = local.add_seconds(delta);
        if (!moved) return fail("Ambiguous or invalid datetime for timezone");
        // add_seconds drops a leap second's extra part; keep it.
        moved->time = *TimeOfDay::from_seconds_nanos(moved->time.seconds_from_midnight(), local.time.nanosecond());
        local = *moved;
      }
    }
  }
  // 8: the result: in a named zone (the map's, else the base's where the
  // map names none), else at the offset.
  if (tz && target_zone) return resolve_in_zone(local, *target_zone, tz->as_string());
  // The wall clock is resolved afresh in the base's zone, so a changed date picks up the offset in
  // force on that date. base_offset plays no part on this path.
  if (!tz && known_base_zone) return resolve_in_zone(local, *known_base_zone, base_zone->view());
  // Reached with a plain offset, with a source that has no zone, and with a zone name that
  // find_zone does not know. The result then carries no name.
  auto odt = OffsetDateTime::from_local(local, FixedOffset{offset});
  if (!odt) return fail("Ambiguous or invalid datetime for timezone");
  return Value(DateTimeValue{*odt, std::nullopt});
}

// 1970-01-01T00:00:00Z plus the seconds, with the nanoseconds (a leap second
// only at second 59); none outside the date range.
std::optional<Value> from_epoch_parts(std::int64_t seconds, std::uint32_t nanos) {
  // utc has to be tested first, since the field check dereferences it. Both a second count without
  // a date and nanoseconds not allowed at that second end as nullopt, and the callers turn it into
  // their own message.
  auto utc = local_from_epoch_seconds(seconds, nanos);
  if (!utc || !valid_time_fields(utc->time.hour(), utc->time.minute(), utc->time.second(), nanos))
    return std::nullopt;
  auto odt = OffsetDateTime::from_utc(*utc, FixedOffset{0});
  if (!odt) return std::nullopt;
  return Value(DateTimeValue{*odt, std::nullopt});
}

// A LocalDateTime as the DateTime at offset 0; none for any other value.
std::optional<Value> in_utc(const Value& a) {
  // The wall clock is taken over unchanged as the UTC clock, so 10:00 becomes 10:00Z.
  if (a.kind() != ValueKind::LocalDateTime) return std::nullopt;
  return Value(DateTimeValue{*OffsetDateTime::from_utc(a.as_local_datetime().datetime, FixedOffset{0}), std::nullopt});
}

// A temporal constructor of 0 or 1 arguments: `now` of none, Null of Null,
// `text` of a string, `map` of a map, `convert` of any other value (none:
// "<name>() requires <takes>").
QueryResultOr<Value> construct(const Args& args, std::string_view name, std::string_view takes, Value (*now)(),
                               QueryResultOr<Value> (*text)(std::string_view),
                               QueryResultOr<Value> (*map)(const ValueMap&),
                               std::optional<Value> (*convert)(const Value&)) {
  // The order of the checks matters: args[0] may be read only after the empty case has returned,
  // and Null is answered before any type is looked at. The callbacks therefore never see a Null or
  // a missing argument, and convert sees neither strings nor maps.
  if (args.size() > 1) return fail(std::format("{}() takes 0 or 1 arguments", name));
  if (args.empty()) return now();
  const Value& a = args[0];
  if (a.is_null()) return Value();
  if (a.is_string()) return text(a.as_string());
  if (a.is_map()) return map(a.as_map());
  if (auto v = convert(a)) return std::move(*v);
  return fail(std::format("{}() requires {}", name, takes));
}

}  // namespace

QueryResultOr<Value> date(Args args) {
  // Text can give an extended date by way of to_value, while a value argument has to pass date_of
  // and ends as an ordinary DateValue.
  return construct(
      args, "date", "a string, map, Date, DateTime, or LocalDateTime",
      [] { return Value(DateValue{statement_now_utc().date}); },
      [](std::string_view s) { return parse_date_string(s).transform(to_value); }, date_from_map,
      [](const Value& a) { return date_of(a).transform([](CalendarDate d) { return Value(DateValue{d}); }); });
}

QueryResultOr<Value> localdatetime(Args args) {
  // The current time is the UTC reading with no offset attached. A DateTime argument gives its own
  // wall clock instead, so 10:00+02:00 becomes 10:00 and not 08:00.
  return construct(args, "localdatetime", "a string, map, LocalDateTime, or DateTime",
                   [] { return Value(LocalDateTimeValue{statement_now_utc()}); }, localdatetime_from_text,
                   localdatetime_from_map, [](const Value& a) -> std::optional<Value> {
                     if (a.kind() == ValueKind::DateTime) {
                       return Value(LocalDateTimeValue{a.as_datetime().datetime.local()});
                     }
                     if (a.kind() == ValueKind::LocalDateTime) return a;
                     return std::nullopt;
                   });
}

QueryResultOr<Value> time(Args args) {
  // A source with an offset keeps it, and one without is given offset 0. The time of day is not
  // converted in either case.
  return construct(args, "time", "a string, map, Time, DateTime, LocalTime, or LocalDateTime",
                   [] { return Value(TimeValue{statement_now_utc().time, FixedOffset{0}}); }, time_from_text,
                   time_from_map, [](const Value& a) {
                     return time_of(a).transform(
                         [&](TimeOfDay t) { return Value(TimeValue{t, offset_of(a).value_or(FixedOffset{0})}); });
                   });
}

QueryResultOr<Value> localtime(Args args) {
  return construct(
      args, "localtime", "a string, map, LocalTime, Time, DateTime, or LocalDateTime",
      [] { return Value(LocalTimeValue{statement_now_utc().time}); },
      [](std::string_view s) { return value_of<LocalTimeValue>(parse_time_string(s)); }, localtime_from_map,
      [](const Value& a) { return time_of(a).transform([](TimeOfDay t) { return Value(LocalTimeValue{t}); }); });
}

QueryResultOr<Value> datetime(Args args) {
  // The dereference in the argumentless case is sound because in_utc is empty only for values that
  // are not a LocalDateTime, and it is handed one built on the spot.
  return construct(args, "datetime", "a string, map, DateTime, or LocalDateTime",
                   [] { return *in_utc(Value(LocalDateTimeValue{statement_now_utc()})); }, datetime_from_text,
                   datetime_from_map, [](const Value& a) -> std::optional<Value> {
                     // A DateTime is returned as it is, with its offset and zone name. It has to
                     // be caught before in_utc, which would answer it with nullopt and so with an
                     // error.
                     if (a.kind() == ValueKind::DateTime) return a;
                     return in_utc(a);
                   });
}

QueryResultOr<Value> datetime_fromepoch(Args args) {
  if (args.empty() || args.size() > 2)
    return fail("datetime.fromepoch() requires 1 or 2 arguments (seconds, [nanoseconds])");
  // A Null for the seconds returns before the second argument is looked at, whatever its type.
  if (args[0].is_null()) return Value();
  if (!args[0].is_int()) return fail("datetime.fromepoch() requires an integer for seconds");
  std::uint32_t nanos = 0;
  if (args.size() == 2) {
    if (args[1].is_null()) return Value();
    if (!args[1].is_int()) return fail("datetime.fromepoch() requires an integer for nanoseconds");
    // Nanoseconds are not carried into the seconds. A value of 1,000,000,000 does not mean one
    // more second: from_epoch_parts accepts it only as a leap second.
    nanos = low_u32(args[1].as_int());
  }
  const std::int64_t seconds = args[0].as_int();
  auto v = from_epoch_parts(seconds, nanos);
  if (!v) return fail(std::format("Invalid epoch seconds: {}", seconds));
  return std::move(*v);
}

QueryResultOr<Value> datetime_fromepochmillis(Args args) {
  if (args.size() != 1) return fail("datetime.fromepochmillis() requires exactly 1 argument (milliseconds)");
  if (args[0].is_null()) return Value();
  if (!args[0].is_int()) return fail("datetime.fromepochmillis() requires an integer");
  const std::int64_t ms = args[0].as_int();
  // Division in C++ truncates toward zero, so a negative remainder is turned into a floor below.
  // For -1 the quotient 0 and remainder -1 become second -1 and 999 milliseconds, that is
  // 1969-12-31T23:59:59.999Z.
  std::int64_t seconds = ms / 1000;
  std::int64_t rem = ms % 1000;
  if (rem < 0) {
    rem += 1000;
    --seconds;
  }
  // rem lies in 0..999 here, so the product is at most 999,000,000. It fits 32 bits and can never
  // be read as a leap second.
  auto v = from_epoch_parts(seconds, static_cast<std::uint32_t>(rem) * 1'000'000u);
  if (!v) return fail(std::format("Invalid epoch milliseconds: {}", ms));
  return std::move(*v);
}

}  // namespace vyn::temporal
