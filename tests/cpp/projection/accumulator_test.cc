/*
 * Feeds lists of values to single aggregates and compares the finished result with its debug text,
 * which tells Integer(1) from Float(1.0). An accumulator is made from a name, a DISTINCT flag and
 * extra arguments, updated once per value and then consumed by finish(); making and updating can
 * both fail, and run() turns either error into text so that one table covers results and refusals.
 * Integers can also enter through update_int, and the tests require both ways to agree. The last
 * test repeats such runs while the accumulator is moved between updates.
 */
#include "vyn/executor/functions/aggregate/accumulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../evaluator/test_values.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

// Runs one aggregate over `inputs`; the debug text of the result or the
// error text. `ints_in_place`: Integers go through update_int.
std::string run(std::string_view name, bool distinct, std::vector<Value> extra, std::vector<Value> inputs,
                bool ints_in_place = false) {
  // A wrong name or a missing percentile is refused here, before any input is looked at, so those
  // cases fail even over an empty list.
  auto acc = Accumulator::make(name, distinct, extra);
  if (!acc) return acc.error().to_string();
  for (Value& v : inputs) {
    auto r = ints_in_place && v.is_int() ? acc->update_int(v.as_int()) : acc->update(std::move(v));
    if (!r) return r.error().to_string();
  }
  // finish() is called on an rvalue: it uses up the accumulator, which must not be updated
  // afterwards.
  return std::move(*acc).finish().debug_string();
}

struct Case {
  std::string name;
  bool distinct;
  std::vector<Value> extra;
  std::vector<Value> inputs;
  std::string expected;
};

TEST(Accumulator, Table) {
  // Integer sums are kept exact and clamped only at the end: kMax + kMax - kMax gives kMax, while
  // clamping at each step would give 0. For min and max the first of two equal values stays, so 1
  // then 1.0 gives Integer(1) and 1.0 then 1 gives Float(1.0). Across types a map ranks below a
  // string and a string below a number, and NaN ranks above the other numbers. DISTINCT keeps 1
  // and 1.0 apart, and also 0.0 and -0.0, but merges NaNs.
  const std::vector<Case> cases = {
      // count
      {"count", false, {}, {I(1), N(), I(1)}, "Integer(2)"},
      {"COUNT", true, {}, {I(1), F(1.0), I(1)}, "Integer(2)"},
      {"count", false, {}, {}, "Integer(0)"},
      // sum
      {"sum", false, {}, {}, "Integer(0)"},
      {"sum", false, {}, {N(), N()}, "Integer(0)"},
      {"sum", false, {}, {I(1), I(2)}, "Integer(3)"},
      {"sum", false, {}, {I(1), F(2.5)}, "Float(3.5)"},
      {"sum", false, {}, {F(1.5), F(1.5)}, "Float(3.0)"},
      {"sum", true, {}, {I(1), I(1)}, "Integer(1)"},
      {"sum", false, {}, {I(kMax), I(1)}, "Integer(9223372036854775807)"},
      {"sum", false, {}, {I(kMin), I(-1)}, "Integer(-9223372036854775808)"},
      // Exact beyond 2^53: a float total would round to ...992.
      {"sum", false, {}, {I(9007199254740993), I(0)}, "Integer(9007199254740993)"},
      {"sum", false, {}, {I(kMax), I(kMax), I(-kMax)}, "Integer(9223372036854775807)"},
      {"sum", false, {}, {I(1), S("x")}, "Type error: sum() requires numeric values, got STRING"},
      // avg
      {"avg", false, {}, {I(2), I(2)}, "Float(2.0)"},
      {"avg", true, {}, {I(2), I(2), I(4)}, "Float(3.0)"},
      {"avg", false, {}, {N()}, "Null"},
      {"avg", false, {}, {L({})}, "Type error: avg() requires numeric values, got LIST"},
      // min / max
      {"min", false, {}, {I(3), I(1), I(2)}, "Integer(1)"},
      {"max", false, {}, {I(3), I(1), I(2)}, "Integer(3)"},
      {"min", false, {}, {N(), N()}, "Null"},
      {"min", false, {}, {I(1), F(1.0)}, "Integer(1)"},
      {"max", false, {}, {F(1.0), I(1)}, "Float(1.0)"},
      {"min", false, {}, {S("a"), I(1), M({})}, "Map({})"},
      {"max", true, {}, {S("a"), I(1), I(1)}, "Integer(1)"},
      {"max", false, {}, {I(1), F(kNaN)}, "Float(NaN)"},
      {"min", false, {}, {F(2.0), I(2), I(1), I(1)}, "Integer(1)"},
      {"max", false, {}, {I(2), F(2.0), I(3), I(kMax), I(kMin)}, "Integer(9223372036854775807)"},
      {"max", false, {}, {S("a"), I(5), I(7)}, "Integer(7)"},
      {"min", false, {}, {I(5), N(), I(-3), I(-3)}, "Integer(-3)"},
      {"sum", false, {}, {I(kMax), F(0.5), I(1)}, "Float(9.223372036854776e18)"},
      {"avg", false, {}, {I(kMax), I(kMax)}, "Float(9.223372036854776e18)"},
      // collect
      {"collect", false, {}, {I(1), N(), I(2), I(1)}, "List([Integer(1), Integer(2), Integer(1)])"},
      {"collect", true, {}, {I(1), N(), I(2), I(1)}, "List([Integer(1), Integer(2)])"},
      {"collect", true, {}, {F(0.0), F(-0.0), F(kNaN), F(kNaN)},
       "List([Float(0.0), Float(-0.0), Float(NaN)])"},
      {"collect", false, {}, {}, "List([])"},
      // stdev
      {"stdev", false, {}, {I(5)}, "Null"},
      {"stdevp", false, {}, {I(5)}, "Float(0.0)"},
      {"stdev", false, {}, {I(2), I(4)}, "Float(1.4142135623730951)"},
      {"stdev", true, {}, {I(2), I(4), I(4)}, "Float(1.4142135623730951)"},
      {"stdevp", false, {}, {}, "Null"},
      {"stdevp", false, {}, {B(true)}, "Type error: stdev() requires numeric values, got BOOLEAN"},
      // percentiles
      {"percentileCont", false, {F(0.5)}, {I(1), I(2), I(3), I(4)}, "Float(2.5)"},
      {"percentileDisc", false, {F(0.5)}, {I(1), I(2), I(3), I(4)}, "Float(3.0)"},
      {"percentileCont", false, {F(0.5)}, {I(7)}, "Float(7.0)"},
      {"percentileCont", true, {F(0.5)}, {I(1), I(1), I(1), I(3)}, "Float(2.0)"},
      {"percentileDisc", false, {I(2)}, {I(3), I(1), I(2)}, "Float(3.0)"},
      {"percentileCont", false, {I(2)}, {I(3), I(1), I(2)}, "Float(3.0)"},
      {"percentileCont", false, {F(kInf)}, {I(3), I(1), I(2)}, "Float(3.0)"},
      {"percentileCont", false, {I(-1)}, {I(3), I(1), I(2)}, "Float(1.0)"},
      {"percentileDisc", false, {F(kNaN)}, {I(3), I(1), I(2)}, "Float(1.0)"},
      {"percentileCont", false, {F(1.0)}, {F(kNaN), I(1), F(kNaN), I(2)}, "Float(NaN)"},
      {"percentileCont", false, {F(0.0)}, {F(kNaN), I(5), F(kNaN), I(2)}, "Float(2.0)"},
      {"percentileDisc", false, {F(0.5)}, {}, "Null"},
      {"percentileCont", false, {}, {I(1)}, "Invalid argument: percentileCont requires a percentile argument"},
      {"percentileCont", false, {N()}, {}, "Invalid argument: percentileCont requires a percentile argument"},
      {"percentileDisc", false, {S("x")}, {}, "Invalid argument: percentileDisc requires a percentile argument"},
      {"percentileDisc", false, {F(0.5)}, {S("x")},
       "Type error: percentile functions require numeric values, got STRING"},
      // names
      {"x.count", false, {}, {}, "Unknown function: x.count"},
      {"median", false, {}, {}, "Unknown function: median"},
  };
  // percentileCont interpolates: 0.5 over 1, 2, 3, 4 falls at position 0.5 * 3 = 1.5, halfway
  // between 2 and 3, so 2.5, while percentileDisc returns one of the inputs, here 3.0. Percentiles
  // outside 0 to 1 are clamped, so 2 gives the largest value and -1 the smallest; a NaN percentile
  // gives the smallest too. For stdev over 2 and 4 the squared deviations sum to 2 and are divided
  // by n - 1 = 1, giving the square root of 2; a single value leaves no divisor and gives Null.
  for (const Case& c : cases) {
    // run() takes the inputs by value, so the second pass starts from the same, unmoved list.
    for (bool ints_in_place : {false, true}) {
      EXPECT_EQ(run(c.name, c.distinct, c.extra, c.inputs, ints_in_place), c.expected)
          << c.name << (c.distinct ? " DISTINCT" : "") << " over " << c.inputs.size() << " values"
          << (ints_in_place ? ", integers in place" : "");
    }
  }
}

TEST(Accumulator, ManyNaNsSortWithoutFault) {
  auto acc = Accumulator::make("percentileDisc", false, std::vector<Value>{F(0.25)});
  ASSERT_TRUE(acc);
  // A plain < on doubles is no strict weak ordering once NaN is present, and std::sort then has
  // undefined behaviour. Here 334 of the 1000 values are NaN, mixed in among the integers.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(acc->update(i % 3 == 0 ? F(kNaN) : I(i)));
  EXPECT_TRUE(std::move(*acc).finish().is_float());
}

// Each kind keeps its running state when the accumulator moves midway
// (a vector growing, a move assignment).
TEST(Accumulator, MovedAccumulatorsKeepTheirState) {
  // The mixed list serves the kinds that accept any type; sum, avg, stdevp and the percentiles
  // refuse strings and get `numbers` instead.
  const std::vector<Value> inputs = {I(3), S("b"), N(), F(2.5), I(3), S("a"), I(-7), F(0.5), L({I(1)}), I(9)};
  const std::vector<Value> numbers = {I(3), F(2.5), I(3), I(-7), F(0.5), I(9), I(9007199254740993), I(1)};
  struct Call {
    std::string name;
    bool distinct;
    std::vector<Value> extra;
    const std::vector<Value>* inputs;
  };
  const std::vector<Call> calls = {
      {"count", false, {}, &inputs},           {"count", true, {}, &inputs},
      {"min", false, {}, &inputs},             {"max", true, {}, &inputs},
      {"collect", false, {}, &inputs},         {"collect", true, {}, &inputs},
      {"sum", false, {}, &numbers},            {"sum", true, {}, &numbers},
      {"avg", false, {}, &numbers},            {"stdevp", false, {}, &numbers},
      {"percentileCont", false, {F(0.4)}, &numbers}, {"percentileDisc", true, {F(0.6)}, &numbers},
  };
  for (const Call& c : calls) {
    // The reference result uses update_int for integers just as the loop below does, so the moves
    // are the only difference between the two runs.
    const std::string straight = run(c.name, c.distinct, c.extra, *c.inputs, /*ints_in_place=*/true);
    auto first = Accumulator::make(c.name, c.distinct, c.extra);
    ASSERT_TRUE(first) << c.name;
    std::vector<Accumulator> held;
    for (std::size_t i = 0; i < c.inputs->size(); ++i) {
      const Value& v = (*c.inputs)[i];
      // Looked up again for each value, because the moves below change which object holds the
      // state, and growing the vector would leave an older reference dangling.
      Accumulator& acc = held.empty() ? *first : held.back();
      ASSERT_TRUE(v.is_int() ? acc.update_int(v.as_int()) : acc.update(v)) << c.name;
      // Every other value the accumulator moves: into a growing vector, or
      // over one already there.
      if (i % 2 == 0) {
        if (held.empty()) {
          held.push_back(std::move(*first));
        } else if (i % 4 == 0) {
          // The new last element takes over the state, and the one before it is left moved-from
          // until the next assignment to the front.
          held.push_back(std::move(held.back()));
        } else {
          // At i = 2 the vector holds one element, so this assigns the accumulator to itself and
          // the state must survive that. At i = 6 it holds two: the state returns to the front,
          // and the moved-from element must be popped so that back() is the live one again.
          held.front() = std::move(held.back());
          while (held.size() > 1) held.pop_back();
        }
      }
    }
    Accumulator last = std::move(held.back());
    EXPECT_EQ(std::move(last).finish().debug_string(), straight) << c.name << (c.distinct ? " DISTINCT" : "");
  }
}

}  // namespace
}  // namespace vyn
