/*
 * Checks how function names lead to functions: a FunctionTable maps names to function pointers,
 * and a FunctionRegistry folds the name of a call, looks it up and runs what it finds. Most tests
 * use a small table of stub functions, so a result shows which stub ran and with which arguments.
 * The last test turns to the built-in table, which a registry constructed without a table uses.
 */
#include "vyn/executor/functions/registry.h"

#include <gtest/gtest.h>

#include "vyn/executor/evaluator/regex.h"

namespace vyn {
namespace {

// Moves the first argument out of args, so a test that passes a value in can tell from the result
// that it arrived; an empty list gives null.
QueryResultOr<Value> first_or_null(FunctionArgs args) { return args.empty() ? Value() : std::move(args[0]); }
QueryResultOr<Value> count_args(FunctionArgs args) { return Value::integer(static_cast<std::int64_t>(args.size())); }
QueryResultOr<Value> fails(FunctionArgs) { return std::unexpected(QueryError::invalid_argument("fails() always fails")); }

// The names go in with mixed case on purpose: the tests reach toUpper through other spellings,
// which works just when registration and lookup fold alike.
FunctionTable test_table() {
  FunctionTable t;
  t.add("toUpper", &first_or_null);
  t.add("duration.inSeconds", &count_args);
  t.add("keys", &count_args);
  t.add("fails", &fails);
  return t;
}

TEST(FunctionRegistry, NamesAreMatchedInAnyLetterCase) {
  FunctionTable table = test_table();
  FunctionRegistry registry(table);
  for (const char* name : {"toupper", "TOUPPER", "ToUpper", "toUpper"}) {
    auto r = registry.call(name, {Value::string("a")});
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(*r, Value::string("a")) << name;
  }
  // Folding covers both sides of the dot. The result 2 is the argument count, so nulls are passed
  // on as arguments like other values.
  auto dotted = registry.call("Duration.InSeconds", {Value(), Value()});
  ASSERT_TRUE(dotted);
  EXPECT_EQ(*dotted, Value::integer(2));
}

TEST(FunctionRegistry, NonAsciiNamesAreLowerCasedFully) {
  FunctionTable table = test_table();
  FunctionRegistry registry(table);
  // U+212A KELVIN SIGN lower-cases to the ASCII letter k.
  auto r = registry.call("\u212A" "EYS", {Value()});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Value::integer(1));
  // Folding ASCII letters alone would leave U+00C9 as it is; here it becomes U+00E9 while the T
  // between becomes t.
  EXPECT_EQ(lower_case_function_name("\u00C9T\u00C9"), "\u00E9t\u00E9");
}

TEST(FunctionRegistry, UnknownNameKeepsTheNameAsPassed) {
  FunctionTable table = test_table();
  FunctionRegistry registry(table);
  auto r = registry.call("FooBar", {Value::integer(1)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Unknown function: FooBar");
  // lookup reports a missing name as a null pointer, whereas call turns it into an error that
  // quotes the caller's spelling.
  EXPECT_EQ(registry.lookup("foobar"), nullptr);
}

TEST(FunctionRegistry, FunctionFailuresPassThroughUnchanged) {
  FunctionTable table = test_table();
  FunctionRegistry registry(table);
  auto r = registry.call("FAILS", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid argument: fails() always fails");
}

TEST(FunctionRegistry, LaterRegistrationReplacesEarlier) {
  FunctionTable table;
  table.add("f", &first_or_null);
  table.add("F", &count_args);
  // "F" folds to the key "f" that is already present, so the second add overwrites the entry and
  // the size stays 1.
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.find("f"), &count_args);
}

TEST(FunctionRegistry, AggregateNamesAreRecognisedButNotRegistered) {
  for (const char* name : {"count", "SUM", "Avg", "min", "max", "collect", "stDev", "stdevp", "percentileCont",
                           "PERCENTILEDISC"}) {
    EXPECT_TRUE(is_aggregate_function(name)) << name;
    // The default registry holds the built-in functions, so a null here shows that the aggregates
    // are absent from the real table and not just from the stubs.
    EXPECT_EQ(FunctionRegistry().lookup(name), nullptr) << name;
  }
  for (const char* name : {"", "counts", "size", "co unt"}) EXPECT_FALSE(is_aggregate_function(name)) << name;
}

TEST(FunctionRegistry, RegistryIsMovableAndKeepsItsRegexCache) {
  FunctionTable table = test_table();
  FunctionRegistry a(table);
  ASSERT_TRUE(a.regex_cache().compile("a+"));
  FunctionRegistry b(std::move(a));
  // The pattern compiled through a must turn up in b's cache. The call below then shows that b
  // still reaches the table after the move.
  EXPECT_EQ(b.regex_cache().size(), 1u);
  EXPECT_TRUE(b.call("toupper", {Value()}));
}

TEST(FunctionRegistry, BuiltinTableHoldsExactlyTheLanguagesFunctions) {
  const char* names[] = {
      "id", "type", "labels", "keys", "properties", "coalesce", "timestamp", "tointeger", "tofloat", "toboolean",
      "startnode", "endnode", "between", "tostring", "toupper", "tolower", "trim", "ltrim", "rtrim", "replace",
      "substring", "left", "right", "split", "startswith", "endswith", "contains", "reverse", "size", "length",
      "head", "tail", "last", "range", "nodes", "relationships", "extract", "abs", "ceil", "floor", "round", "sign",
      "sqrt", "log", "log10", "exp", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "pi", "e", "rand", "date",
      "time", "localtime", "datetime", "datetime.fromepoch", "datetime.fromepochmillis", "localdatetime",
      "duration", "inseconds", "inmonths", "indays", "duration.inseconds", "duration.inmonths", "duration.indays",
      "duration.between", "truncate", "date.truncate", "datetime.truncate", "localdatetime.truncate",
      "time.truncate", "localtime.truncate", "date.transaction", "date.statement", "date.realtime",
      "time.transaction", "time.statement", "time.realtime", "localtime.transaction", "localtime.statement",
      "localtime.realtime", "datetime.transaction", "datetime.statement", "datetime.realtime",
      "localdatetime.transaction", "localdatetime.statement", "localdatetime.realtime"};
  const FunctionTable& table = builtin_function_table();
  for (const char* name : names) EXPECT_NE(table.find(name), nullptr) << name;
  // Finding each name and matching the size together prove the two sets equal, provided the list
  // has no duplicates. A new built-in therefore has to be added here and to the list in
  // function_names_test.cc.
  EXPECT_EQ(table.size(), std::size(names));
  // The short forms share the functions of the duration measurements.
  EXPECT_EQ(table.find("inseconds"), table.find("duration.inseconds"));
  EXPECT_EQ(table.find("indays"), table.find("duration.indays"));
  EXPECT_EQ(table.find("inmonths"), table.find("duration.inmonths"));
  // Reached in any letter case through a registry.
  FunctionRegistry registry;
  auto r = registry.call("ToUpper", {Value::string("a")});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Value::string("A"));
}

}  // namespace
}  // namespace vyn
