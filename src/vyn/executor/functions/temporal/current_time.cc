// The fifteen current-time functions (date.statement, datetime.realtime,
// localtime.transaction, ...): each is its constructor called without an
// argument, so all of them answer with the statement clock's instant.
#include <array>
#include <format>
#include <string_view>
#include <utility>

#include "vyn/executor/functions/temporal/temporal_functions.h"

namespace vyn::temporal {
namespace {

// The constructors, and the readings of the clock every one has: function
// I is kind I / 3 read at kReadings[I % 3] ("date.transaction", ...).
struct Kind {
  std::string_view name;
  TemporalFunction constructor;
};
constexpr std::array<Kind, 5> kKinds = {{
    {"date", date}, {"time", time}, {"localtime", localtime}, {"datetime", datetime}, {"localdatetime", localdatetime},
}};
constexpr std::array<std::string_view, 3> kReadings = {"transaction", "statement", "realtime"};

template <std::size_t I>
QueryResultOr<Value> current_time(Args args) {
  if (args.empty()) return kKinds[I / 3].constructor(Args{});
  if (args.size() == 1 && args[0].is_null()) return Value();
  return std::unexpected(QueryError::invalid_argument(
      std::format("{}.{}() takes no arguments", kKinds[I / 3].name, kReadings[I % 3])));
}

template <std::size_t... I>
constexpr std::array<TemporalFunction, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {current_time<I>...};
}

constexpr auto kFunctions = make_table(std::make_index_sequence<kKinds.size() * kReadings.size()>{});

}  // namespace

TemporalFunction current_time_function(std::string_view name) {
  for (std::size_t i = 0; i < kFunctions.size(); ++i)
    if (name == std::format("{}.{}", kKinds[i / 3].name, kReadings[i % 3])) return kFunctions[i];
  return nullptr;
}


}  // namespace vyn::temporal
