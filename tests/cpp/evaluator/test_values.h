// Small constructors of values for the evaluator tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vyn/result/value.h"

namespace vyn::testing_values {

// A test name for a case of a parameterised table: its index, then its
// printed text with every run of other characters than ASCII letters and
// digits as one "_" (the only characters test names may hold), cut short.
inline std::string case_name(std::size_t index, std::string_view text) {
  std::string name = std::to_string(index) + "_";
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
    if (name.size() >= 80) break;
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P: case_name of the case's
// PrintTo text.
struct CaseNames {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return case_name(info.index, ::testing::PrintToString(info.param));
  }
};

inline Value I(std::int64_t i) { return Value::integer(i); }
inline Value F(double f) { return Value::floating(f); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value S(const char* s) { return Value::string(s); }
inline Value N() { return Value(); }
inline Value L(std::initializer_list<Value> items) { return Value::list(ValueList(items)); }
inline Value M(std::initializer_list<std::pair<std::string, Value>> entries) { return Value::map(ValueMap(entries)); }
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

inline CalendarDate cdate(std::int64_t y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }
inline TimeOfDay tod(unsigned h, unsigned mi, unsigned s = 0, unsigned n = 0) {
  return *TimeOfDay::from_hms_nano(h, mi, s, n);
}
inline Value Date(std::int64_t y, unsigned m, unsigned d) { return Value(DateValue{cdate(y, m, d)}); }
inline Value LocalTime(unsigned h, unsigned mi, unsigned s = 0, unsigned n = 0) {
  return Value(LocalTimeValue{tod(h, mi, s, n)});
}
inline Value Time(unsigned h, unsigned mi, std::int32_t offset, unsigned s = 0, unsigned n = 0) {
  return Value(TimeValue{tod(h, mi, s, n), FixedOffset{offset}});
}
inline Value LocalDateTime(std::int64_t y, unsigned m, unsigned d, unsigned h, unsigned mi, unsigned s = 0,
                           unsigned n = 0) {
  return Value(LocalDateTimeValue{CivilDateTime{cdate(y, m, d), tod(h, mi, s, n)}});
}
// A DateTime from its local date-time and offset.
inline Value DateTime(std::int64_t y, unsigned m, unsigned d, unsigned h, unsigned mi, std::int32_t offset,
                      const char* zone = nullptr) {
  auto odt = OffsetDateTime::from_local(CivilDateTime{cdate(y, m, d), tod(h, mi)}, FixedOffset{offset});
  if (!odt) throw std::invalid_argument("test DateTime out of range");
  DateTimeValue v{*odt, std::nullopt};
  if (zone != nullptr) v.timezone_name = SharedString(zone);
  return Value(v);
}
inline Value Dur(std::int64_t months, std::int64_t days, std::int64_t seconds, std::int32_t nanos) {
  return Value(DurationValue{months, days, seconds, nanos});
}
inline Value XDate(std::int64_t y, unsigned m, unsigned d) { return Value(ExtendedDateValue{y, static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(d)}); }

}  // namespace vyn::testing_values
