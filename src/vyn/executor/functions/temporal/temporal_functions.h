// The temporal built-in functions of the query language: the constructors
// date, time, localtime, datetime, localdatetime (and datetime.fromepoch,
// datetime.fromepochmillis), the fifteen current-time functions, the six
// truncation functions, duration, and the duration measurements
// (duration.between, duration.inMonths, duration.inDays, duration.inSeconds).
//
// Who: the function registry (register_temporal_functions adds every name);
// tests call the functions directly. Each function owns its argument list,
// keeps no state, and reads the calling thread's statement clock where it
// needs the current instant. Errors are InvalidArgument with fixed texts.
#pragma once

#include <vector>

#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn::temporal {

using Args = std::vector<Value>;

QueryResultOr<Value> date(Args args);
QueryResultOr<Value> localdatetime(Args args);
QueryResultOr<Value> time(Args args);
QueryResultOr<Value> localtime(Args args);
QueryResultOr<Value> datetime(Args args);
QueryResultOr<Value> datetime_fromepoch(Args args);
QueryResultOr<Value> datetime_fromepochmillis(Args args);

QueryResultOr<Value> truncate(Args args);
QueryResultOr<Value> date_truncate(Args args);
QueryResultOr<Value> time_truncate(Args args);
QueryResultOr<Value> localtime_truncate(Args args);
QueryResultOr<Value> datetime_truncate(Args args);
QueryResultOr<Value> localdatetime_truncate(Args args);

QueryResultOr<Value> duration(Args args);
QueryResultOr<Value> duration_between(Args args);
QueryResultOr<Value> duration_in_months(Args args);
QueryResultOr<Value> duration_in_days(Args args);
QueryResultOr<Value> duration_in_seconds(Args args);

// A current-time function by its registered name ("date.statement", ...);
// nullptr for other names.
using TemporalFunction = QueryResultOr<Value> (*)(Args);
TemporalFunction current_time_function(std::string_view name);

}  // namespace vyn::temporal
