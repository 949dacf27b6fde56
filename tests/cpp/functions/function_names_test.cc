/*
 * Holds the set of built-in function names fixed: the table must contain the listed names, nothing
 * more, and give short and long spellings of the duration measurements the same function. The
 * checks read the table directly, with no registry in between to fold names.
 */
#include <string>

#include "function_test_util.h"

namespace vyn::function_tests {
namespace {

// Every built-in name a query may call, in lower case.
constexpr const char* kBuiltinNames[] = {
    "id", "type", "labels", "keys", "properties", "coalesce", "timestamp", "tointeger", "tofloat", "toboolean",
    "startnode", "endnode", "between",
    "tostring", "toupper", "tolower", "trim", "ltrim", "rtrim", "replace", "substring", "left", "right", "split",
    "startswith", "endswith", "contains",
    "reverse", "size", "length", "head", "tail", "last", "range", "nodes", "relationships", "extract",
    "abs", "ceil", "floor", "round", "sign", "sqrt", "log", "log10", "exp", "sin", "cos", "tan", "asin", "acos",
    "atan", "atan2", "pi", "e", "rand",
    "date", "time", "localtime", "datetime", "datetime.fromepoch", "datetime.fromepochmillis", "localdatetime",
    "duration", "inseconds", "inmonths", "indays", "duration.inseconds", "duration.inmonths", "duration.indays",
    "duration.between", "truncate", "date.truncate", "datetime.truncate", "localdatetime.truncate",
    "time.truncate", "localtime.truncate",
    "date.transaction", "date.statement", "date.realtime", "time.transaction", "time.statement", "time.realtime",
    "localtime.transaction", "localtime.statement", "localtime.realtime", "datetime.transaction",
    "datetime.statement", "datetime.realtime", "localdatetime.transaction", "localdatetime.statement",
    "localdatetime.realtime"};

// A missing name fails its own lookup, and an extra one shows up in the size, as long as
// kBuiltinNames has no duplicates. Adding or removing a built-in means editing that list too.
TEST(BuiltinFunctionNames, EveryNameIsRegisteredAndNothingElse) {
  const FunctionTable& table = builtin_function_table();
  for (const char* name : kBuiltinNames) EXPECT_NE(table.find(name), nullptr) << name;
  EXPECT_EQ(table.size(), std::size(kBuiltinNames));
  // The aggregates are folded elsewhere; they are not callable functions.
  for (const char* name : {"count", "sum", "avg", "min", "max", "collect", "stdev", "stdevp", "percentilecont",
                           "percentiledisc"}) {
    // The size check alone would pass if an aggregate were added to both the table and the list;
    // this loop still catches it.
    EXPECT_EQ(table.find(name), nullptr) << name;
  }
}

TEST(BuiltinFunctionNames, AliasesShareTheirFunction) {
  const FunctionTable& table = builtin_function_table();
  // Comparing the pointers shows that both names run the same code, so the results can't drift
  // apart.
  EXPECT_EQ(table.find("inseconds"), table.find("duration.inseconds"));
  EXPECT_EQ(table.find("inmonths"), table.find("duration.inmonths"));
  EXPECT_EQ(table.find("indays"), table.find("duration.indays"));
}

}  // namespace
}  // namespace vyn::function_tests
