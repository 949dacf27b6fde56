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

struct CurrentTime {
  std::string_view name;
  TemporalFunction constructor;
};

constexpr std::array<CurrentTime, 15> kCurrentTime = {{
    {"date.transaction", date},           {"date.statement", date},
    {"date.realtime", date},              {"time.transaction", time},
    {"time.statement", time},             {"time.realtime", time},
    {"localtime.transaction", localtime}, {"localtime.statement", localtime},
    {"localtime.realtime", localtime},    {"datetime.transaction", datetime},
    {"datetime.statement", datetime},     {"datetime.realtime", datetime},
    {"localdatetime.transaction", localdatetime}, {"localdatetime.statement", localdatetime},
    {"localdatetime.realtime", localdatetime},
}};

template <std::size_t I>
QueryResultOr<Value> current_time(Args args) {
  if (args.empty()) return kCurrentTime[I].constructor(Args{});
  if (args.size() == 1 && args[0].is_null()) return Value();
  return std::unexpected(
      QueryError::invalid_argument(std::format("{}() takes no arguments", kCurrentTime[I].name)));
}

template <std::size_t... I>
constexpr std::array<TemporalFunction, sizeof...(I)> make_table(std::index_sequence<I...>) {
  return {current_time<I>...};
}

constexpr auto kFunctions = make_table(std::make_index_sequence<kCurrentTime.size()>{});

}  // namespace

TemporalFunction current_time_function(std::string_view name) {
  for (std::size_t i = 0; i < kCurrentTime.size(); ++i)
    if (kCurrentTime[i].name == name) return kFunctions[i];
  return nullptr;
}


}  // namespace vyn::temporal
