// Registration of the temporal functions in the function registry.
#include <string>

#include "vyn/executor/functions/registry.h"
#include "vyn/executor/functions/temporal/temporal_functions.h"

namespace vyn {

// Binds each lower-case query name to the C++ function that runs it. Several names share one
// implementation: "inseconds" and "duration.inseconds" both reach duration_in_seconds, so a change
// to that function shows under both names.
void register_temporal_functions(FunctionTable& table) {
  using namespace temporal;
  table.add("date", date);
  table.add("time", time);
  table.add("localtime", localtime);
  table.add("datetime", datetime);
  table.add("datetime.fromepoch", datetime_fromepoch);
  table.add("datetime.fromepochmillis", datetime_fromepochmillis);
  table.add("localdatetime", localdatetime);
  table.add("duration", duration);
  table.add("inseconds", duration_in_seconds);
  table.add("inmonths", duration_in_months);
  table.add("indays", duration_in_days);
  table.add("duration.inseconds", duration_in_seconds);
  table.add("duration.inmonths", duration_in_months);
  table.add("duration.indays", duration_in_days);
  table.add("duration.between", duration_between);
  table.add("truncate", truncate);
  table.add("date.truncate", date_truncate);
  table.add("datetime.truncate", datetime_truncate);
  table.add("localdatetime.truncate", localdatetime_truncate);
  table.add("time.truncate", time_truncate);
  table.add("localtime.truncate", localtime_truncate);
  // Five kinds times three moments give fifteen names, "date.transaction" to
  // "localdatetime.realtime". current_time_function returns nullptr for a name it does not know,
  // so a kind or moment added here needs a matching entry there.
  for (std::string_view kind : {"date", "time", "localtime", "datetime", "localdatetime"}) {
    for (std::string_view when : {"transaction", "statement", "realtime"}) {
      const std::string name = std::string(kind) + "." + std::string(when);
      table.add(name, current_time_function(name));
    }
  }
}

}  // namespace vyn
