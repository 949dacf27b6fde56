/*
 * Pins down how rows and variable scopes behave. A record has two orders, that of its columns and
 * that of its stored values, and the tests follow both through insert, merge and remove. Others
 * cover dropping duplicate rows by their debug text and which values count as true. The scope
 * tests lay records over outer bindings through child, for_row, reset_top and a reused RowScope,
 * then compare reads through a settled ScopeName with lookups by plain name.
 */
#include "vyn/executor/record.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/scope.h"

namespace vyn {
namespace {

Value I(std::int64_t i) { return Value::integer(i); }

Record rec(std::initializer_list<std::pair<const char*, Value>> bindings) {
  Record r;
  for (const auto& [k, v] : bindings) r.insert(k, v);
  return r;
}

// Walks the value slots by index, which gives the storage order; columns() gives the order of the
// names, and the two can differ after a removal.
std::vector<std::string> value_order(const Record& r) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r.name_at(i));
  return out;
}

TEST(Record, InsertKeepsFirstPositionAndReplacesValue) {
  Record r = rec({{"a", I(1)}, {"b", I(2)}, {"a", I(3)}});
  EXPECT_EQ(r.columns(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(value_order(r), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.get("a")->as_int(), 3);
}

TEST(Record, MergeAppendsNewNamesAndReplacesSharedOnesInPlace) {
  Record r = rec({{"a", I(1)}, {"b", I(1)}});
  r.merge(rec({{"b", I(2)}, {"c", I(3)}}));
  EXPECT_EQ(r.columns(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(r.get("b")->as_int(), 2);
  EXPECT_EQ(value_order(r), (std::vector<std::string>{"a", "b", "c"}));
}

// Moving the last value into the gap leaves the other slots where they were, while the column list
// closes up in order. Dropping b from a, b, c, d therefore gives columns a, c, d but values a, d,
// c.
TEST(Record, RemoveSwapsTheLastValueIntoPlace) {
  struct Case {
    std::vector<const char*> names;
    const char* removed;
    std::vector<std::string> columns, values;
  };
  std::vector<Case> cases = {
      {{"a", "b", "c", "d"}, "b", {"a", "c", "d"}, {"a", "d", "c"}},
      {{"a", "b", "c"}, "b", {"a", "c"}, {"a", "c"}},
      {{"a", "b", "c"}, "c", {"a", "b"}, {"a", "b"}},
      {{"a", "b"}, "x", {"a", "b"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    Record r;
    for (const char* n : c.names) r.insert(n, I(1));
    r.remove(c.removed);
    EXPECT_EQ(r.columns(), c.columns) << c.removed;
    EXPECT_EQ(value_order(r), c.values) << c.removed;
    EXPECT_EQ(r.get(c.removed), nullptr);
  }
  Record r = rec({{"a", I(1)}, {"b", I(2)}, {"c", I(3)}, {"d", I(4)}});
  r.remove("b");
  EXPECT_EQ(r.debug_string(),
            R"(Record { columns: ["a", "c", "d"], values: {"a": Integer(1), "d": Integer(4), "c": Integer(3)} })");
  // A name bound after the removal comes last in both orders.
  r.insert("e", I(5));
  EXPECT_EQ(r.columns(), (std::vector<std::string>{"a", "c", "d", "e"}));
  EXPECT_EQ(value_order(r), (std::vector<std::string>{"a", "d", "c", "e"}));
}

// Rows that drop the same column keep sharing one layout: what is settled
// per layout (compiled expressions, slot reads) is not settled again per row.
TEST(Record, RowsRemovingTheSameNameShareTheirLayout) {
  Record first = rec({{"a", I(1)}, {"b", I(2)}, {"c", I(3)}});
  Record second = rec({{"a", I(4)}, {"b", I(5)}, {"c", I(6)}});
  ASSERT_EQ(first.layout(), second.layout());
  first.remove("b");
  second.remove("b");
  EXPECT_EQ(first.layout(), second.layout());
  EXPECT_EQ(second.get("c")->as_int(), 6);
  // second is left with c alone while first still has a and c, so the two can no longer share a
  // layout.
  second.remove("a");
  EXPECT_NE(first.layout(), second.layout());
}

TEST(Record, DebugText) {
  EXPECT_EQ(Record{}.debug_string(), "Record { columns: [], values: {} }");
  EXPECT_EQ(rec({{"a", I(1)}, {"b", Value::string("x")}}).debug_string(),
            R"(Record { columns: ["a", "b"], values: {"a": Integer(1), "b": String("x")} })");
  EXPECT_EQ(rec({{"q\"", Value()}}).debug_string(), R"(Record { columns: ["q\""], values: {"q\"": Null} })");
}

TEST(Record, DistinctKeepsFirstOfEqualDebugTexts) {
  Records none;
  retain_distinct_records(none);
  EXPECT_TRUE(none.empty());
  Records rows{rec({{"a", I(1)}}), rec({{"a", I(1)}}), rec({{"a", I(2)}})};
  retain_distinct_records(rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].get("a")->as_int(), 2);

  double nan = std::nan("");
  struct Case {
    Record x, y;
    bool duplicates;
  };
  // Rows are equal when their debug texts are, not when their numbers are. Integer 1 and float 1.0
  // print differently and both stay; two NaNs print alike and collapse although NaN is not equal
  // to itself; 0.0 and -0.0 stay apart although they compare equal; the same bindings in another
  // column order also count as different.
  std::vector<Case> cases = {
      {rec({{"a", I(1)}}), rec({{"a", Value::floating(1.0)}}), false},
      {rec({{"a", Value::floating(nan)}}), rec({{"a", Value::floating(nan)}}), true},
      {rec({{"a", Value::floating(0.0)}}), rec({{"a", Value::floating(-0.0)}}), false},
      {rec({{"a", I(1)}, {"b", I(2)}}), rec({{"b", I(2)}, {"a", I(1)}}), false},
  };
  for (auto& c : cases) {
    Records both{c.x, c.y};
    retain_distinct_records(both);
    EXPECT_EQ(both.size(), c.duplicates ? 1u : 2u) << c.x.debug_string();
  }
}

TEST(Truthiness, Table) {
  struct Case {
    Value v;
    bool truthy;
  };
  // Zero of either sign, null, and empty strings, lists and maps are false. NaN is true, and a
  // list is judged by its length, so one holding just a null is true. A default duration is true
  // as well.
  std::vector<Case> cases = {
      {Value(), false},
      {Value::boolean(false), false},
      {Value::boolean(true), true},
      {I(0), false},
      {I(-1), true},
      {Value::floating(std::nan("")), true},
      {Value::floating(-0.0), false},
      {Value::string(""), false},
      {Value::string(" "), true},
      {Value::list({}), false},
      {Value::list({Value()}), true},
      {Value::map({}), false},
      {Value(DurationValue{}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_truthy(c.v), c.truthy) << c.v.debug_string();
}

// Parameters live in a space of their own: lookup does not find p, while parameter finds it from a
// child scope too and treats names as case sensitive.
TEST(Scope, LookupSearchesInnermostFirstAndNeverParameters) {
  Scope s(ParameterMap{{"p", I(9)}});
  s.bind("x", I(1));
  Scope inner = s.child();
  inner.bind("x", I(2));
  EXPECT_EQ(inner.lookup("x")->as_int(), 2);
  EXPECT_EQ(s.lookup("x")->as_int(), 1);
  EXPECT_EQ(inner.lookup("p"), nullptr);
  EXPECT_EQ(inner.parameter("p")->as_int(), 9);
  EXPECT_EQ(inner.parameter("P"), nullptr);
}

TEST(Scope, CopiesAreIndependent) {
  Scope s;
  s.bind("x", I(1));
  Scope copy = s;
  copy.bind("x", I(2));
  copy.bind("y", I(3));
  EXPECT_EQ(s.lookup("x")->as_int(), 1);
  EXPECT_EQ(s.lookup("y"), nullptr);
  EXPECT_EQ(copy.lookup("x")->as_int(), 2);
}

TEST(Scope, ForRowShadowsWithoutChangingTheLoopScope) {
  Scope loop;
  loop.reset_top(rec({{"a", I(1)}, {"b", I(1)}}));
  Scope row = loop.for_row(rec({{"a", I(2)}}));
  EXPECT_EQ(row.lookup("a")->as_int(), 2);
  EXPECT_EQ(row.lookup("b")->as_int(), 1);  // the first row's binding shows through
  EXPECT_EQ(loop.lookup("a")->as_int(), 1);
}

TEST(Scope, ResetTopReplacesTheInnermostMap) {
  Scope s;
  s.bind("old", I(1));
  s.reset_top(rec({{"a", I(1)}}));
  EXPECT_EQ(s.lookup("old"), nullptr);
  EXPECT_EQ(s.lookup("a")->as_int(), 1);
  // An empty record still replaces the map, so it clears the earlier row instead of leaving it in
  // place.
  s.reset_top(Record{});
  EXPECT_EQ(s.lookup("a"), nullptr);
}

// Unlike reset_top, bind_record adds to the scope and leaves the names that the record does not
// mention.
TEST(Scope, BindRecordKeepsOtherBindings) {
  Scope s;
  s.bind("z", I(0));
  s.bind_record(rec({{"a", I(1)}}));
  EXPECT_EQ(s.lookup("z")->as_int(), 0);
  EXPECT_EQ(s.lookup("a")->as_int(), 1);
}

// A RowScope reused over rows must show each row exactly as for_row would:
// nothing of an earlier row (its record or what was bound during it), and a
// copy taken during a row keeps that row.
TEST(Scope, RowScopeShowsEachRowAloneOverTheLoopScope) {
  Scope loop(ParameterMap{{"p", I(9)}});
  loop.bind("outer", I(7));
  RowScope rows(loop);
  Scope& first = rows.bind(rec({{"a", I(1)}, {"b", I(1)}}));
  first.bind("made", I(5));  // as CREATE binds a new variable during its row
  // Taken before the next bind refills rows, so the checks at the end show that a child holds on
  // to the first row, including made, which was bound after the record was set.
  const Scope kept = first.child();
  Scope& second = rows.bind(rec({{"a", I(2)}}));
  const Scope fresh = loop.for_row(rec({{"a", I(2)}}));
  // The reused scope and a fresh for_row scope go through the same checks. The cast gives both
  // pointers one type, which the braced list needs.
  for (const Scope* s : {static_cast<const Scope*>(&second), &fresh}) {
    EXPECT_EQ(s->lookup("a")->as_int(), 2);
    EXPECT_EQ(s->lookup("b"), nullptr);
    EXPECT_EQ(s->lookup("made"), nullptr);
    EXPECT_EQ(s->lookup("outer")->as_int(), 7);
    EXPECT_EQ(s->parameter("p")->as_int(), 9);
  }
  EXPECT_EQ(kept.lookup("a")->as_int(), 1);
  EXPECT_EQ(kept.lookup("made")->as_int(), 5);
  EXPECT_EQ(loop.lookup("a"), nullptr);
}

// A name read by its settled place must find what the by-name lookup finds
// after every change of the scope's shape: the row's map refilled with
// other columns, a binding added, a thin row set or changed, a child, a
// copy, and the scope a ScopeName was settled on moved away.
TEST(Scope, SettledNamesFollowEveryChangeOfShape) {
  // The three names live through the whole test, so each step begins with the place settled in an
  // earlier one and has to notice that the scope has changed.
  ScopeName a("a"), b("b"), t("t");
  auto agrees = [&](const Scope& s, const char* step) {
    for (ScopeName* n : {&a, &b, &t}) {
      // The string_view argument picks the lookup by name. Pointers are compared, not values, so
      // the settled read must reach the very same Value, or null where the name is unbound.
      const Value* slow = s.lookup(std::string_view(n->name()));
      const Value* fast = s.lookup(*n);
      EXPECT_EQ(fast, slow) << step << ": " << n->name();
      // Asked again: the kept place.
      EXPECT_EQ(s.lookup(*n), slow) << step << " (again): " << n->name();
    }
  };
  Scope loop;
  loop.bind("a", I(1));
  loop.bind("t", I(0));
  agrees(loop, "two bindings");
  RowScope rows(loop);
  const Record ab = rec({{"a", I(2)}, {"b", I(3)}});
  agrees(rows.bind(ab), "a row");
  agrees(rows.bind(ab), "a row of the same columns");
  agrees(rows.bind(rec({{"b", I(6)}})), "a row without a");
  agrees(rows.bind(Record{}), "an empty row");
  Scope& grown = rows.bind(rec({{"t", I(7)}}));
  grown.bind("b", I(8));
  agrees(grown, "a binding added");
  // The loop scope's t is hidden below a row that holds t thin.
  EntityReadPlan plan, none;
  // The names of a thin row come from its plan: this one lists just t, while none lists nothing.
  plan.variables = {"t"};
  plan.relationship = {0};
  EntityRow thin(&plan), other;
  const Record row_b = rec({{"b", I(1)}});
  agrees(rows.bind(row_b, nullptr), "no thin row");
  agrees(rows.bind(row_b, &thin), "t thin");
  agrees(rows.bind(row_b, &other), "another thin row");
  agrees(rows.bind(row_b, &thin), "t thin again");
  // The row stays at the same address while its plan is swapped for one without t, so a place
  // remembered by that address alone would be stale; t must again come from the loop scope.
  thin.plan = &none;
  agrees(rows.bind(row_b, &thin), "the thin row's plan changed");
  Scope inner = loop.child();
  agrees(inner, "a child");
  inner.bind("a", I(9));
  agrees(inner, "a binding in the child");
  Scope copy = inner;
  copy.reset_top(rec({{"b", I(1)}}));
  agrees(copy, "a copy refilled");
  agrees(inner, "the copied scope");
  Scope moved = std::move(copy);
  agrees(moved, "moved into");
  agrees(copy, "moved from");  // NOLINT(bugprone-use-after-move): its lookups stay defined
}

TEST(Record, InsertIntoACopyLeavesTheOriginal) {
  const Record base = rec({{"a", I(1)}, {"b", I(2)}});
  Record added = base;
  added.insert("c", I(3));
  EXPECT_EQ(added.debug_string(), rec({{"a", I(1)}, {"b", I(2)}, {"c", I(3)}}).debug_string());
  // Replacing is checked apart from adding, because storage still shared with the copy would show
  // up here as a changed value in base.
  Record replaced = base;
  replaced.insert("a", I(9));
  EXPECT_EQ(replaced.debug_string(), rec({{"a", I(9)}, {"b", I(2)}}).debug_string());
  EXPECT_EQ(base.debug_string(), rec({{"a", I(1)}, {"b", I(2)}}).debug_string());
  // Wide rows (looked up through the map's index) bind the same way.
  Record wide;
  for (int i = 0; i < 20; ++i) wide.insert("k" + std::to_string(i), I(i));
  Record wider = wide;
  // k19 is already bound, so this replaces its value and the count stays at 20; new then makes it
  // 21.
  wider.insert("k19", I(-1));
  wider.insert("new", I(0));
  EXPECT_EQ(wider.get("k19")->as_int(), -1);
  EXPECT_EQ(wider.get("k3")->as_int(), 3);
  EXPECT_EQ(wider.columns().size(), 21u);
  EXPECT_EQ(wide.get("k19")->as_int(), 19);
}

}  // namespace
}  // namespace vyn
