// Every operator over every pair of edge values: a value or an error, never
// undefined behaviour (the sanitizer build aborts on any).
#include <gtest/gtest.h>

#include <vector>

#include "test_values.h"
#include "vyn/executor/evaluator/arithmetic.h"
#include "vyn/executor/evaluator/collections.h"
#include "vyn/executor/evaluator/operators.h"
#include "vyn/executor/evaluator/property_access.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

// Gathers limits of the value kinds: integer and float extremes, NaN, infinities, empty and nested
// collections, and the ends of the date ranges. XDate also holds fields that form no calendar day,
// such as 30 February 2021 or month 13.
std::vector<Value> edge_values() {
  const std::int64_t kMaxSeconds = kMax;
  std::vector<Value> v = {
      N(), B(true), B(false), I(0), I(1), I(-1), I(2), I(kMax), I(kMin), I(kMax / 1000), F(0.0), F(-0.0),
      F(1.5), F(-1.5), F(kNaN), F(kInf), F(-kInf), F(1e308), F(-1e308), F(5e-324), S(""), S("a"), S("é😀"),
      L({}), L({I(1), N()}), L({F(kNaN)}), M({}), M({{"a", N()}}), Date(262142, 12, 31), Date(-262143, 1, 1),
      Date(1970, 1, 1), XDate(999'999'999, 12, 31), XDate(-999'999'999, 1, 1), XDate(2021, 2, 30),
      XDate(0, 13, 0), LocalTime(23, 59, 59, 999'999'999), LocalTime(0, 0), Time(0, 0, 86399), Time(23, 59, -86399),
      LocalDateTime(262142, 12, 31, 23, 59, 59, 999'999'999), LocalDateTime(-262143, 1, 1, 0, 0),
      DateTime(2000, 1, 1, 0, 0, 3600, "Europe/Paris"), DateTime(262142, 12, 31, 0, 0, 0),
      Dur(0, 0, 0, 0), Dur(kMax, kMax, kMaxSeconds, 999'999'999), Dur(kMin, kMin, kMin, -2'147'483'647 - 1),
      Dur(1, 1, 1, 1), Dur(0, 0, kMax, 2'147'483'647), Dur(-1, 0, kMin, 0),
      Value(ExtendedLocalDateTimeValue{ExtendedDateValue{300000, 1, 1}, 23, 59, 59, 1}),
      Value(NodeValue{}), Value(RelationshipValue{}), Value(PathValue{}),
  };
  // A leap-second time of day.
  if (auto leap = TimeOfDay::from_hms_nano(23, 59, 59, 1'500'000'000)) {
    // Nanosecond 1'500'000'000 on second 59 means half a second into second 60. These two values
    // join the list only if from_hms_nano accepts that count.
    v.push_back(Value(LocalTimeValue{*leap}));
    v.push_back(Value(LocalDateTimeValue{CivilDateTime{cdate(2016, 12, 31), *leap}}));
  }
  return v;
}

TEST(OperatorBounds, EveryBinaryOperatorOverEdgeValues) {
  const std::vector<Value> values = edge_values();
  // Operators are visited by number from 0 through RegexMatch, so an enumerator numbered above
  // RegexMatch would not be tried.
  for (int op = 0; op <= static_cast<int>(ast::BinaryOperator::RegexMatch); ++op) {
    for (const Value& l : values) {
      for (const Value& r : values) {
        auto result = apply_binary_operator(static_cast<ast::BinaryOperator>(op), l, r, nullptr);
        // Rendering the result runs its payload through the sanitizer too, which catches a damaged
        // value that was returned without complaint.
        if (result) {
          (void)result->debug_string();
        } else {
          EXPECT_FALSE(result.error().to_string().empty());
        }
      }
    }
  }
}

// Results are dropped and nothing is compared: the calls only have to return, whether with a value
// or an error.
TEST(OperatorBounds, UnaryIndexSliceMembershipAndComponents) {
  const std::vector<Value> values = edge_values();
  const char* keys[] = {"year", "week", "weekYear", "dayOfQuarter", "epochMillis", "epochSeconds", "offset",
                        "timezone", "nanoseconds", "milliseconds", "microseconds", "hours", "monthsOfYear", "x"};
  for (const Value& v : values) {
    for (auto op : {ast::UnaryOperator::Not, ast::UnaryOperator::Negate, ast::UnaryOperator::Positive}) {
      (void)apply_unary_operator(op, v);
    }
    for (const Value& i : values) {
      (void)index_value(v, i);
      (void)membership(i, v);
    }
    if (v.is_list() || v.is_string()) {
      // The L suffixes give the list one element type, which a braced range needs; this relies on
      // std::int64_t being long. Starts may lie past ends, as with kMax and kMin.
      for (std::int64_t a : {kMin, kMin + 1, -1L, 0L, 1L, kMax}) {
        for (std::int64_t b : {kMin, -1L, 0L, 2L, kMax}) (void)slice_value(v, a, b);
      }
    }
    if (!v.is_node() && !v.is_relationship()) {
      for (const char* k : keys) (void)value_property(v, k);
    }
  }
}

}  // namespace
}  // namespace vyn
