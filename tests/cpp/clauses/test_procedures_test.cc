/*
 * Checks procedures whose results are a fixed table of rows. A call compares its arguments with
 * the input columns of each row and returns the output columns of the rows that match. Registered
 * procedures outlive the call that adds them, so the test that registers one also removes it
 * again.
 */
#include "vyn/executor/procedures/test_procedures.h"

#include <gtest/gtest.h>

#include "../evaluator/test_values.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

Record row(std::initializer_list<std::pair<std::string, Value>> bindings) {
  Record r;
  for (const auto& [k, v] : bindings) r.insert(k, v);
  return r;
}

std::string texts(const Records& records) {
  std::string out;
  for (const Record& r : records) out += r.debug_string() + "\n";
  return out;
}

// The rows are uneven on purpose: the first has no z and the third has no x, which lets the tests
// tell an absent column from a null one.
TestProcedure sample() {
  TestProcedure p;
  p.name = "test.pick";
  p.inputs = {{"x", "INTEGER", 0}};
  p.outputs = {{"y", "STRING"}, {"z", "INTEGER"}};
  p.rows = {row({{"x", I(1)}, {"y", S("a")}}), row({{"x", I(2)}, {"y", S("b")}, {"z", I(9)}}), row({{"y", S("c")}})};
  return p;
}

TEST(TestProcedures, UnknownNamesAreNotFound) {
  EXPECT_FALSE(lookup_test_procedure("no.such"));
  EXPECT_FALSE(lookup_test_procedure(""));
}

TEST(TestProcedures, SelectionAndProjection) {
  const TestProcedure p = sample();
  struct Case {
    std::vector<Value> arguments;
    std::vector<std::string> ys;
  };
  // An argument filters rows by x. The third row has no x, so it appears when no argument is given
  // but matches no argument, not even null.
  const std::vector<Case> cases = {
      {{I(2)}, {"b"}},            // equal integer
      {{F(2.0)}, {"b"}},          // numeric comparison
      {{S("2")}, {}},             // other kind never matches
      {{}, {"a", "b", "c"}},      // no argument: every row, also the one without x
      {{I(1), I(5)}, {"a"}},      // extra arguments are ignored
      {{N()}, {}},                // no row holds x = null
  };
  for (const Case& c : cases) {
    Records out = run_test_procedure(p, c.arguments);
    std::vector<std::string> ys;
    // Reading y directly works because all three sample rows have it.
    for (const Record& r : out) ys.push_back(std::string(r.get("y")->as_string()));
    EXPECT_EQ(ys, c.ys) << texts(out);
  }
  // An output column a row lacks is absent, not Null; inputs are not output.
  Records all = run_test_procedure(p, {});
  EXPECT_EQ(all[0].columns(), (std::vector<std::string>{"y"}));
  EXPECT_EQ(all[1].columns(), (std::vector<std::string>{"y", "z"}));
}

TEST(TestProcedures, RegisteredEntryIsLookedUpByExactNameAsACopy) {
  register_test_procedure(sample());
  auto found = lookup_test_procedure("test.pick");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->inputs.front().name, "x");
  EXPECT_EQ(found->rows.size(), 3u);
  EXPECT_FALSE(lookup_test_procedure("TEST.PICK"));
  // Clearing the rows of the returned procedure must not reach the registered one, which still has
  // three.
  found->rows.clear();
  EXPECT_EQ(lookup_test_procedure("test.pick")->rows.size(), 3u);
  EXPECT_TRUE(unregister_test_procedure("test.pick"));
  // The result tells whether an entry was there to remove, so the second call returns false.
  EXPECT_FALSE(unregister_test_procedure("test.pick"));
  EXPECT_FALSE(lookup_test_procedure("test.pick"));
}

}  // namespace
}  // namespace vyn
