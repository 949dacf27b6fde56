/*
 * Runs parsed WITH and RETURN projections over hand-made rows and compares the result, rendered as
 * text, with the expected rows or error. Most cases go through the fixture's run(), which projects
 * the same input once with every optional strategy allowed and once with none, and requires both
 * to give the same text. Tests that need carried variables, or the records themselves, call
 * project() directly. The rendering keeps row order, column order and value kinds, so a change in
 * any of these fails a case. The fixture shares one graph and one scope of parameters between the
 * runs of a test.
 */
#include "vyn/executor/projection/projection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../evaluator/test_values.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/graph/property_graph.h"

namespace vyn {
namespace {

using namespace testing_values;  // NOLINT

// Null gives Null rather than an error. A string is measured in bytes, a list in elements, and
// other kinds are refused with a type error.
QueryResultOr<Value> size_of(FunctionArgs args) {
  if (args.size() != 1) return std::unexpected(QueryError::invalid_argument("size() requires exactly 1 argument"));
  if (args[0].is_null()) return Value();
  if (args[0].is_list()) return I(static_cast<std::int64_t>(args[0].as_list().size()));
  if (args[0].is_string()) return I(static_cast<std::int64_t>(args[0].as_string().size()));
  return std::unexpected(QueryError::type("size() requires a list or string, got " + std::string(args[0].type_name())));
}
QueryResultOr<Value> head_of(FunctionArgs args) {
  // The null test must come first, since as_list() is meant for lists. An empty list gives Null,
  // so head(collect(x)) has a value even when nothing was collected.
  if (args[0].is_null() || args[0].as_list().empty()) return Value();
  return args[0].as_list().front();
}
QueryResultOr<Value> to_lower(FunctionArgs args) {
  std::string s = args[0].as_string();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold for non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return Value::string(std::move(s));
}

const FunctionTable& list_functions() {
  // Built once, on the first call, and shared by the tests after that. Aggregates such as count
  // are not registered here, which is why the nested count in count(count(x)) ends in "Unknown
  // function: count" once a row makes it evaluate.
  static const FunctionTable table = [] {
    FunctionTable t;
    t.add("size", &size_of);
    t.add("head", &head_of);
    t.add("toLower", &to_lower);
    return t;
  }();
  return table;
}

// A row of named values.
Record row(std::initializer_list<std::pair<std::string, Value>> bindings) {
  Record r;
  for (const auto& [k, v] : bindings) r.insert(k, v);
  return r;
}

// "a=Integer(1), b=..." per row, rows joined with " | ".
std::string show(const Records& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += " | ";
    // Columns are walked in the record's own order, so expected texts also fix where a column
    // stands. debug_string() names the kind, which keeps Integer(1) and Float(1.0) apart. No rows
    // give the empty text.
    for (std::size_t c = 0; c < rows[i].columns().size(); ++c) {
      if (c > 0) out += ", ";
      const std::string& name = rows[i].columns()[c];
      out += name + "=" + rows[i].get(name)->debug_string();
    }
  }
  return out;
}

// Every way the plan may let a RETURN's projection take.
ProjectionChoices every_choice() {
  ProjectionChoices c;
  // The loop sets flags through their addresses in the local c, before it is returned. A flag left
  // out of this list keeps its default, so a new choice has to be added here for the comparison in
  // run() to cover it.
  for (bool* b : {&c.stream_rows, &c.lean_sort_keys, &c.distinct_groups,
                  &c.release_groups, &c.repeated_groups, &c.group_keys,
                  &c.stored_group_keys, &c.computed_group_keys, &c.stored_key_texts, &c.top_k,
                  &c.stored_sort_keys}) {
    *b = true;
  }
  return c;
}

// The rows of `p` over `input`; `carried`: the variables a WITH ... WHERE
// carries (its DISTINCT left to the caller unless under SKIP or LIMIT).
QueryResultOr<Records> project(const EvalEnv<PropertyGraph>& env, const ast::Projection& p, const Scope& scope,
                               const ProjectionChoices& choices, Records input, std::vector<std::string> carried = {}) {
  // Has to be worked out before `carried` is moved from on the next statement, because it asks
  // whether that list is empty. With nothing carried it is false, and DISTINCT is then the
  // projector's own work.
  const bool distinct_after = !carried.empty() && p.distinct && !p.skip && !p.limit;
  ops::CarriedColumns carrying(std::move(carried), false, projection_column_names(p.items.items), p.items.star,
                              distinct_after);
  return projection_detail::Projector<PropertyGraph>(env, p, scope, choices, std::move(carrying)).run(std::move(input));
}

class Project : public ::testing::Test {
 public:
  // The rows of `query` (a WITH or RETURN) over `input`, or the error text;
  // the plain projection and the one with every choice agree on them.
  std::string run(const std::string& query, const Records& input, bool builtin = false) {
    // A query that does not parse gives a text with its own prefix, so it cannot pass for an error
    // raised by the projection.
    auto statements = ast::parse_statements(query);
    if (!statements) return "cannot parse: " + statements.error().to_string();
    const auto& q = std::get<ast::Query>(statements->front().node);
    // Only the last clause of the first part is projected; earlier clauses are not executed. The
    // rows they would have produced are stood in for by `input`.
    const ast::Clause& clause = q.parts.front().clauses.back();
    const ast::Projection& p =
        clause.kind() == ast::Clause::Kind::Return ? clause.return_().projection : clause.with().projection;
    // The small table serves most cases; `builtin` switches to the default registry for queries
    // that call functions outside it, such as date().
    FunctionRegistry custom(list_functions());
    FunctionRegistry standard;
    EvalEnv<PropertyGraph> env{graph_, builtin ? standard : custom};
    // project() takes its rows by value and moves them into the projector, so each call works on
    // its own copy and the second run sees the same input as the first.
    auto out = project(env, p, scope_, every_choice(), input);
    auto plain = project(env, p, scope_, ProjectionChoices{}, input);
    const std::string text = out ? show(*out) : out.error().to_string();
    // Errors are compared as well as rows: a strategy that reports a different failure, or reports
    // one where the plain projection succeeds, fails here, whatever the caller expects.
    EXPECT_EQ(text, plain ? show(*plain) : plain.error().to_string()) << query;
    return text;
  }

 protected:
  PropertyGraph graph_;
  // $two and $neg feed the SKIP, LIMIT, percentile and ordering cases. $missing is left out on
  // purpose, as one case expects the error for an unbound parameter.
  Scope scope_{ParameterMap{{"two", I(2)}, {"neg", I(-1)}}};
};

// Names, ages and cities are out of order, so a sort has work to do: by age descending the names
// run c (40), b (30), a (20). City x occurs twice, which gives DISTINCT a duplicate to drop.
Records people() {
  return {row({{"n", M({{"name", S("b")}, {"age", I(30)}, {"city", S("x")}})}}),
          row({{"n", M({{"name", S("a")}, {"age", I(20)}, {"city", S("y")}})}}),
          row({{"n", M({{"name", S("c")}, {"age", I(40)}, {"city", S("x")}})}})};
}

TEST_F(Project, PlainCases) {
  struct Case {
    std::string query;
    Records input;
    std::string expected;
  };
  // Items read the input row, not each other: with x = 1 coming in, WITH 2 AS x, x + 1 AS y gives
  // y = 2. Of two items with the same name the later value wins, in a single column. `*` leaves
  // out names starting with two underscores but keeps _x, while an explicit alias such as __hidden
  // is shown. A sort key that cannot be resolved leaves the rows in input order instead of
  // failing.
  const std::vector<Case> cases = {
      {"RETURN 1 AS one", {}, ""},
      {"RETURN n.name AS name ORDER BY n.age DESC", people(),
       "name=String(\"c\") | name=String(\"b\") | name=String(\"a\")"},
      {"RETURN n.name AS n ORDER BY n", people(), "n=String(\"a\") | n=String(\"b\") | n=String(\"c\")"},
      {"RETURN *", {row({{"b", I(1)}, {"__last_node__", I(2)}, {"__", I(3)}, {"_x", I(4)}, {"a", I(5)}})},
       "b=Integer(1), _x=Integer(4), a=Integer(5)"},
      {"RETURN 1 AS __hidden", {row({})}, "__hidden=Integer(1)"},
      {"RETURN a AS x, b AS x", {row({{"a", I(1)}, {"b", I(2)}})}, "x=Integer(2)"},
      {"RETURN a, a", {row({{"a", I(1)}})}, "a=Integer(1)"},
      {"RETURN 1+1, 1 + 1", {row({})}, "1+1=Integer(2), 1 + 1=Integer(2)"},
      {"WITH 2 AS x, x + 1 AS y", {row({{"x", I(1)}})}, "x=Integer(2), y=Integer(2)"},
      {"WITH 2 AS x, x + 1 AS y", {row({})}, "Variable not found: x"},
      {"RETURN DISTINCT n.city AS city ORDER BY city", people(), "city=String(\"x\") | city=String(\"y\")"},
      {"RETURN DISTINCT a AS a", {row({{"a", I(1)}}), row({{"a", F(1.0)}}), row({{"a", I(1)}})},
       "a=Integer(1) | a=Float(1.0)"},
      {"RETURN DISTINCT a AS a ORDER BY b", {row({{"a", I(1)}, {"b", I(2)}}), row({{"a", I(1)}, {"b", I(1)}})},
       "a=Integer(1)"},
      {"RETURN a AS a ORDER BY nope", {row({{"a", I(2)}}), row({{"a", I(1)}})}, "a=Integer(2) | a=Integer(1)"},
      {"RETURN a AS a ORDER BY count(*)", {row({{"a", I(2)}}), row({{"a", I(1)}})}, "a=Integer(2) | a=Integer(1)"},
      {"RETURN a AS a ORDER BY a", {row({{"a", I(1)}})}, "a=Integer(1)"},
      {"RETURN a AS a, b AS __sort_0__ ORDER BY a", {row({{"a", I(1)}, {"b", I(2)}})}, "a=Integer(1)"},
      {"RETURN a AS a ORDER BY a, b DESC",
       {row({{"a", I(1)}, {"b", I(1)}}), row({{"a", I(0)}, {"b", I(1)}}), row({{"a", I(1)}, {"b", I(2)}})},
       "a=Integer(0) | a=Integer(1) | a=Integer(1)"},
      // Ties keep their order, also descending; 1 and 1.0 tie.
      {"RETURN a AS a, i AS i ORDER BY a DESC",
       {row({{"a", I(1)}, {"i", I(0)}}), row({{"a", F(1.0)}, {"i", I(1)}}), row({{"a", I(2)}, {"i", I(2)}})},
       "a=Integer(2), i=Integer(2) | a=Integer(1), i=Integer(0) | a=Float(1.0), i=Integer(1)"},
      // SKIP and LIMIT
      {"RETURN a AS a ORDER BY a SKIP 1 LIMIT 2",
       {row({{"a", I(5)}}), row({{"a", I(4)}}), row({{"a", I(3)}}), row({{"a", I(2)}}), row({{"a", I(1)}})},
       "a=Integer(2) | a=Integer(3)"},
      {"RETURN a AS a SKIP $two", {row({{"a", I(1)}}), row({{"a", I(2)}}), row({{"a", I(3)}})}, "a=Integer(3)"},
      {"RETURN a AS a SKIP 0 LIMIT 0", {row({{"a", I(1)}})}, ""},
      {"RETURN a AS a SKIP 9", {row({{"a", I(1)}})}, ""},
      {"RETURN a AS a SKIP null LIMIT null", {row({{"a", I(1)}})}, "a=Integer(1)"},
      {"RETURN a AS a SKIP -1", {}, "Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
      {"RETURN a AS a SKIP $neg", {}, "Invalid argument: SKIP: Cannot skip a negative number of rows: -1"},
      {"RETURN a AS a LIMIT -3", {}, "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -3"},
      {"RETURN a AS a LIMIT 2.0", {}, "Invalid argument: Syntax error: LIMIT requires an integer value, got float"},
      {"RETURN a AS a SKIP 1.5", {}, "Invalid argument: Syntax error: SKIP requires an integer value, got float"},
      {"RETURN a AS a SKIP '1'", {}, "Invalid argument: SKIP: Expected integer, got STRING"},
      {"RETURN a AS a LIMIT true", {}, "Invalid argument: LIMIT: Expected integer, got BOOLEAN"},
      {"RETURN a AS a LIMIT $missing", {}, "Variable not found: parameter $missing"},
  };
  // Several SKIP and LIMIT cases have no input rows and still expect an error, so the bounds must
  // be evaluated and checked even when there is nothing to cut.
  for (const Case& c : cases) EXPECT_EQ(run(c.query, c.input), c.expected) << c.query;
}

// Project or Aggregate, then Distinct, Sort (with its top-k) and SkipLimit,
// each as the projection asks for it.
TEST_F(Project, ComposedOperators) {
  // The x values 1, 2, 1, 3, 2 give counts 2, 2, 1. Ordered by count descending, then x, the
  // groups run 1, 2, 3, so SKIP 1 LIMIT 1 leaves x = 2 with count 2. For y, p collects [1, 3] and
  // q collects [2, 1, 2], which puts q first by size.
  const Records xs = {row({{"x", I(1)}, {"y", S("p")}}), row({{"x", I(2)}, {"y", S("q")}}),
                      row({{"x", I(1)}, {"y", S("q")}}), row({{"x", I(3)}, {"y", S("p")}}),
                      row({{"x", I(2)}, {"y", S("q")}})};
  // The order of the steps shows in the results: DISTINCT x SKIP 1 gives 2 because duplicates go
  // before rows are skipped. With SKIP applied first, the values left would still begin with 2,
  // but the ordered and grouped cases would cut different rows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RETURN DISTINCT x AS x, count(*) AS c ORDER BY c DESC, x SKIP 1 LIMIT 1", "x=Integer(2), c=Integer(2)"},
      {"RETURN DISTINCT y AS y ORDER BY y DESC LIMIT 1", "y=String(\"q\")"},
      {"RETURN DISTINCT x AS x SKIP 1 LIMIT 1", "x=Integer(2)"},
      {"RETURN DISTINCT x AS x, y AS y ORDER BY x LIMIT 2",
       "x=Integer(1), y=String(\"p\") | x=Integer(1), y=String(\"q\")"},
      {"RETURN y AS y, collect(x) AS xs ORDER BY size(xs) DESC, y LIMIT 1",
       "y=String(\"q\"), xs=List([Integer(2), Integer(1), Integer(2)])"},
      {"RETURN *, count(*) AS c ORDER BY c, x LIMIT 2",
       "x=Integer(1), y=String(\"p\"), c=Integer(1) | x=Integer(1), y=String(\"q\"), c=Integer(1)"},
      {"RETURN x AS x ORDER BY x DESC SKIP 4", "x=Integer(1)"},
      {"RETURN count(*) AS c SKIP 1", ""},
      {"RETURN y AS y, count(*) AS c SKIP 1", "y=String(\"q\"), c=Integer(3)"},
      {"RETURN y AS y, count(*) AS c LIMIT -1", "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(run(query, xs), expected) << query;
  // Without grouping items an aggregate yields one row even over no input, yet the negative LIMIT
  // still replaces that row with an error.
  EXPECT_EQ(run("RETURN count(*) AS c LIMIT -1", {}), "Invalid argument: LIMIT: Cannot limit to a negative number of rows: -1");
}

TEST_F(Project, OrdersMixedKindsAndNulls) {
  Records input;
  // One value of most kinds, pushed in an order that matches neither direction of the sort, so
  // leaving the rows untouched cannot pass.
  for (Value v : {N(), I(2), S("s"), F(kNaN), B(true), Date(2020, 1, 1), L({}), M({}), F(1.5), B(false)}) {
    input.push_back(row({{"v", v}}));
  }
  // Kinds have a fixed rank, from maps up to Null. Integer and Float share one rank and compare by
  // number, so 1.5 comes before 2, with NaN after the other numbers. Among booleans false comes
  // first.
  EXPECT_EQ(run("RETURN v ORDER BY v", input),
            "v=Map({}) | v=List([]) | v=String(\"s\") | v=Boolean(false) | v=Boolean(true) | v=Float(1.5) | "
            "v=Integer(2) | v=Float(NaN) | v=Date(DateValue { date: 2020-01-01 }) | v=Null");
  // Descending reverses the kinds too, so Null leads. The LIMIT gives a top-k strategy the chance
  // to run, and it must agree with a full sort that is cut afterwards.
  EXPECT_EQ(run("RETURN v ORDER BY v DESC LIMIT 3", input), "v=Null | v=Date(DateValue { date: 2020-01-01 }) | v=Float(NaN)");
}

TEST_F(Project, GroupedCases) {
  struct Case {
    std::string query;
    Records input;
    std::string expected;
  };
  // Groups appear in the order of their first row. The Integer 1 at both ends forms one group of
  // 2, the two NaNs another, and 1.0, 0.0, -0.0 and Null stand alone: 2 + 1 + 2 + 1 + 1 + 1 = 8
  // rows.
  Records nums = {row({{"x", I(1)}}), row({{"x", F(1.0)}}), row({{"x", F(kNaN)}}), row({{"x", F(-kNaN)}}),
                  row({{"x", F(0.0)}}), row({{"x", F(-0.0)}}), row({{"x", N()}}), row({{"x", I(1)}})};
  // A part outside the aggregates takes its value from the group's first row: with x = 5 and then
  // 6, {total: count(*), first: x} holds 2 and 5. Over no rows such a part is Null, so count(*) +
  // size([1, 2]) is Null and collect(x) + ['y'] is a list holding one Null. An aggregate without
  // an argument sees 1 for each row, so sum() over two rows is 2. DISTINCT inside an aggregate
  // drops repeats first: 2, 2, 4 sum to 6.
  const std::vector<Case> cases = {
      {"RETURN count(*) AS c", {}, "c=Integer(0)"},
      {"RETURN count(*) AS c, sum(x) AS s, collect(x) AS l, avg(x) AS a, min(x) AS m, percentileCont(x, 0.5) AS p",
       {},
       "c=Integer(0), s=Integer(0), l=List([]), a=Null, m=Null, p=Null"},
      {"RETURN x AS x, count(*) AS c", {}, ""},
      {"RETURN x AS x, percentileCont(x) AS p", {}, ""},
      {"RETURN percentileCont(x) AS p", {}, "Invalid argument: percentileCont requires a percentile argument"},
      {"RETURN count(*) AS c, x AS x", {row({{"x", I(1)}}), row({{"x", I(1)}})}, "x=Integer(1), c=Integer(2)"},
      {"RETURN x AS a, count(*) AS a", {row({{"x", I(7)}})}, "a=Integer(1)"},
      {"RETURN x AS x, count(*) AS c", nums,
       "x=Integer(1), c=Integer(2) | x=Float(1.0), c=Integer(1) | x=Float(NaN), c=Integer(2) | "
       "x=Float(0.0), c=Integer(1) | x=Float(-0.0), c=Integer(1) | x=Null, c=Integer(1)"},
      {"RETURN m AS m, count(*) AS c",
       {row({{"m", M({{"a", I(1)}, {"b", I(2)}})}}), row({{"m", M({{"b", I(2)}, {"a", I(1)}})}}),
        row({{"m", M({{"a", I(1)}, {"b", I(2)}})}})},
       "m=Map({\"a\": Integer(1), \"b\": Integer(2)}), c=Integer(2) | m=Map({\"b\": Integer(2), \"a\": Integer(1)}), "
       "c=Integer(1)"},
      {"RETURN count(*) + 1 AS c", {row({}), row({}), row({})}, "c=Integer(4)"},
      {"RETURN count(x) + count(x) AS c", {row({{"x", I(1)}}), row({{"x", N()}})}, "c=Integer(2)"},
      {"RETURN count() AS a, sum() AS b, collect() AS c, avg() AS d", {row({}), row({})},
       "a=Integer(2), b=Integer(2), c=List([Integer(1), Integer(1)]), d=Float(1.0)"},
      {"RETURN sum(DISTINCT x) AS s, avg(DISTINCT x) AS a, stdevp(DISTINCT x) AS d",
       {row({{"x", I(2)}}), row({{"x", I(2)}}), row({{"x", I(4)}})}, "s=Integer(6), a=Float(3.0), d=Float(1.0)"},
      {"RETURN collect(x) + ['y'] AS l", {row({{"x", S("a")}})}, "l=List([String(\"a\"), String(\"y\")])"},
      {"RETURN collect(x) + null AS l, null + collect(x) AS r", {row({{"x", I(1)}})},
       "l=List([Integer(1), Null]), r=List([Null, Integer(1)])"},
      {"RETURN collect(x) + ['y'] AS l", {}, "l=List([Null])"},
      {"RETURN collect(x) + 'a' AS l, [0] + collect(x) AS r, collect(x) + collect(x) AS d", {row({{"x", I(1)}})},
       "l=List([Integer(1), String(\"a\")]), r=List([Integer(0), Integer(1)]), d=List([Integer(1), Integer(1)])"},
      {"RETURN [count(*), x] AS l", {}, "l=List([Integer(0), Null])"},
      {"RETURN {total: count(*), first: x} AS m", {row({{"x", I(5)}}), row({{"x", I(6)}})},
       "m=Map({\"total\": Integer(2), \"first\": Integer(5)})"},
      {"RETURN size(collect(x)) AS s, head(collect(x)) AS h", {row({{"x", I(5)}}), row({{"x", I(6)}})},
       "s=Integer(2), h=Integer(5)"},
      {"RETURN count(*) + size([1, 2]) AS c", {}, "c=Null"},
      // An aggregate under an index is folded, then indexed.
      {"RETURN collect(x)[0] AS c", {row({{"x", I(1)}})}, "c=Integer(1)"},
      {"RETURN collect(x)[0] AS c", {}, "c=Null"},
      // Under CASE and a slice too.
      {"RETURN CASE WHEN count(*) > 1 THEN 1 END AS c", {row({})}, "c=Null"},
      {"RETURN CASE WHEN count(*) > 1 THEN 1 END AS c", {row({}), row({})}, "c=Integer(1)"},
      {"RETURN collect(x)[1..] AS c", {row({{"x", I(1)}}), row({{"x", I(2)}})}, "c=List([Integer(2)])"},
      {"RETURN false AND collect(x)[0] = 1 AS c", {row({{"x", I(1)}})}, "c=Boolean(false)"},
      {"RETURN [v IN collect(x) WHERE v > 1] AS l", {row({{"x", I(1)}}), row({{"x", I(3)}}), row({{"x", I(2)}})},
       "l=List([Integer(3), Integer(2)])"},
      {"RETURN [v IN collect(x) | v * 10] AS l", {row({{"x", I(1)}}), row({{"x", I(3)}})},
       "l=List([Integer(10), Integer(30)])"},
      {"RETURN all(v IN collect(x) + [null] WHERE v > 0) AS q", {row({{"x", I(1)}})}, "q=Boolean(false)"},
      {"RETURN [count(*), any(v IN [] WHERE true), all(v IN [] WHERE false), single(v IN [1, 1] WHERE v = 1)] AS l",
       {row({})}, "l=List([Integer(1), Boolean(false), Boolean(true), Boolean(false)])"},
      {"RETURN all(v IN count(*) WHERE true) AS q", {row({})},
       "Type error: Expected list in quantifier, got INTEGER"},
      {"RETURN [v IN sum(x) | v] AS q", {row({{"x", I(1)}})},
       "Type error: Expected list in comprehension, got INTEGER"},
      {"RETURN count(count(x)) AS c", {row({{"x", I(1)}})}, "Unknown function: count"},
      {"RETURN count(count(x)) AS c", {}, "c=Integer(0)"},
      {"RETURN x.count(y) AS c", {row({{"y", I(1)}})}, "Unknown function: x.count"},
      {"RETURN count(x, nope) AS c", {row({{"x", I(1)}})}, "Variable not found: nope"},
      {"RETURN percentileCont(x, $two) AS p", {row({{"x", I(1)}}), row({{"x", I(3)}})}, "p=Float(3.0)"},
      {"RETURN sum(x) / (count(*) + 1) AS r", {row({{"x", I(4)}}), row({{"x", I(5)}})}, "r=Integer(3)"},
      {"RETURN (count(*)) AS c", {row({}), row({})}, "c=Integer(2)"},
      // Over no rows a part without aggregates that fails gives Null.
      {"RETURN count(*) + x.a AS c, sum(x) - y AS s", {}, "c=Null, s=Null"},
      // Operands are evaluated left to right: the first failure is the one reported.
      {"RETURN count(*) + x.a + y[0] AS c", {row({{"x", I(1)}, {"y", I(2)}})},
       "Type error: Cannot access property 'a' on type INTEGER"},
      {"RETURN count(*) + y[0] + x.a AS c", {row({{"x", I(1)}, {"y", I(2)}})},
       "Type error: Cannot index INTEGER with INTEGER"},
      // Aggregates under a comprehension's list and beside it.
      {"RETURN [v IN collect(x) | v * 10][count(x) - 1] AS c", {row({{"x", I(1)}}), row({{"x", I(2)}})},
       "c=Integer(20)"},
      {"RETURN size([v IN collect(x) WHERE v > 1]) + count(*) AS c", {row({{"x", I(1)}}), row({{"x", I(2)}})},
       "c=Integer(3)"},
      {"RETURN sum(x) AS s", {row({{"x", I(1)}}), row({{"x", S("a")}})},
       "Type error: sum() requires numeric values, got STRING"},
      // The grouping item fails for a record: the whole projection fails.
      {"RETURN x.a AS a, count(*) AS c", {row({{"x", M({})}}), row({{"x", I(1)}})},
       "Type error: Cannot access property 'a' on type INTEGER"},
  };
  // Arguments of an aggregate are evaluated per row, so count(count(x)) fails with a row present
  // but gives 0 without one. An error in any row ends the whole projection, even when earlier rows
  // already formed a group.
  for (const Case& c : cases) EXPECT_EQ(run(c.query, c.input), c.expected) << c.query;
}

TEST_F(Project, GroupedOrdering) {
  // The groups are x with 2 rows, y with 1 and z with 3, first seen in that order. An expected "x
  // y z" therefore means that the key left the groups as they were.
  Records input = {row({{"city", S("x")}, {"name", S("B")}}), row({{"city", S("y")}, {"name", S("a")}}),
                   row({{"city", S("x")}, {"name", S("c")}}), row({{"city", S("z")}, {"name", S("d")}}),
                   row({{"city", S("z")}, {"name", S("e")}}), row({{"city", S("z")}, {"name", S("f")}})};
  struct Case {
    std::string query;
    std::string expected;
  };
  // The first name collected for x is "B", which sorts before "a" by byte; only toLower puts y
  // ahead of x. List keys compare element by element, so [c, city] DESC is decided by the counts
  // 3, 2, 1. Ordering by sum(c) keeps first-seen order.
  const std::vector<Case> cases = {
      {"RETURN city AS city, count(*) AS c ORDER BY count(*) DESC", "z x y"},
      {"RETURN city AS city, count(*) AS c ORDER BY c", "y x z"},
      {"RETURN city AS city, count(*) AS c ORDER BY count(*) + 1 DESC", "z x y"},
      {"RETURN city AS city, count(*) AS c ORDER BY -c", "z x y"},
      {"RETURN city AS city, count(*) AS c ORDER BY [c, city] DESC", "z x y"},
      {"RETURN city AS city, collect(name) AS names ORDER BY toLower(head(names))", "y x z"},
      {"RETURN city AS city, collect(name) AS names ORDER BY size(names) DESC, city", "z x y"},
      // Parentheses change nothing: the key is the group's count.
      {"RETURN city AS city, count(*) AS c ORDER BY (count(*)) DESC", "z x y"},
      {"RETURN city AS city, count(*) AS c ORDER BY c + $two DESC", "z x y"},
      // The variable city is the text of the item behind column c2.
      {"RETURN city AS c2, count(*) AS c ORDER BY city DESC", "z y x"},
      {"RETURN city AS city, count(*) AS c ORDER BY sum(c)", "x y z"},
  };
  for (const Case& c : cases) {
    auto statements = ast::parse_statements(c.query);
    ASSERT_TRUE(statements) << c.query;
    const auto& p = std::get<ast::Query>(statements->front().node).parts.front().clauses.back().return_().projection;
    FunctionRegistry functions(list_functions());
    EvalEnv<PropertyGraph> env{graph_, functions};
    // Calls project() directly, with the full set of choices, because the test looks at the
    // records: it needs the group order and the number of columns, not the counts or the collected
    // names.
    auto out = project(env, p, scope_, every_choice(), input);
    ASSERT_TRUE(out) << c.query << ": " << out.error().to_string();
    std::string order;
    for (const Record& r : *out) {
      if (!order.empty()) order += " ";
      // One query names the column c2 instead of city, so get() finds no city there and the other
      // name is used.
      const Value* v = r.get("city") ? r.get("city") : r.get("c2");
      order += v->as_string();
      // A computed sort key such as count(*) + 1 may need a place beside the row while sorting; it
      // must be gone from the result, leaving the two returned columns.
      EXPECT_EQ(r.columns().size(), 2u) << c.query;
    }
    EXPECT_EQ(order, c.expected) << c.query;
  }
}

// Grouping and DISTINCT hash canonical encodings; they must agree exactly
// with the equality of debug texts.
TEST_F(Project, GroupsAndDistinctAgreeWithDebugTexts) {
  std::uint64_t seed = 12345;
  auto next = [&] {
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^64, make the same rows on each
    // run. The shift keeps the upper 31 bits, since the low bits of such a generator repeat with
    // short periods.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  // Chosen as near misses: equal numbers of different kinds, zeros and NaNs of both signs, the
  // string "1" beside the number, and maps with the same entries in another order. An encoding
  // that drops one of these differences would merge groups that the debug texts keep apart, and
  // one that keeps a NaN's sign would split them.
  const std::vector<Value> atoms = {I(1), F(1.0), F(0.0), F(-0.0), F(kNaN), F(-kNaN), S("1"), S("a"), N(), B(true),
                                    L({I(1)}), L({F(1.0)}), M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}}),
                                    Date(2020, 1, 1), L({})};
  Records input;
  for (int i = 0; i < 400; ++i) {
    Value v = atoms[next() % atoms.size()];
    // About a third of the values are wrapped into a list of two, so differences must also survive
    // nesting. The second column draws from the first four atoms only, which makes repeated pairs
    // likely among 400 rows.
    if (next() % 3 == 0) v = L({v, atoms[next() % atoms.size()]});
    input.push_back(row({{"v", v}, {"w", atoms[next() % 4]}}));
  }
  std::set<std::string> texts;
  // The set of joined texts is the reference: its size is the number of distinct (v, w) pairs as
  // debug texts see them, worked out without hashing.
  for (const Record& r : input) texts.insert(r.get("v")->debug_string() + "|" + r.get("w")->debug_string());
  auto statements = ast::parse_statements("RETURN v AS v, w AS w, count(*) AS c");
  ASSERT_TRUE(statements);
  const auto& grouped = std::get<ast::Query>(statements->front().node).parts.front().clauses.back().return_().projection;
  FunctionRegistry functions(list_functions());
  EvalEnv<PropertyGraph> env{graph_, functions};
  auto groups = project(env, grouped, scope_, every_choice(), input);
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->size(), texts.size());
  std::int64_t total = 0;
  for (const Record& r : *groups) total += r.get("c")->as_int();
  // The group count alone would not notice rows lost or counted twice, so the counts must also add
  // up to the 400 input rows.
  EXPECT_EQ(total, 400);

  auto distinct = ast::parse_statements("RETURN DISTINCT v AS v, w AS w");
  ASSERT_TRUE(distinct);
  const auto& d = std::get<ast::Query>(distinct->front().node).parts.front().clauses.back().return_().projection;
  auto rows = project(env, d, scope_, every_choice(), input);
  ASSERT_TRUE(rows);
  Records plain = input;
  // Works in place, hence the copy. The input already has the columns v and w in the order of the
  // RETURN, so both results can be compared as text, including which rows come first.
  retain_distinct_records(plain);
  EXPECT_EQ(show(*rows), show(plain));
}

TEST_F(Project, LongOperatorChainsOverAggregates) {
  std::string q = "RETURN count(*)";
  // The length is the point: an evaluator that makes a nested call per operator would go thousands
  // of frames deep. Two rows plus 5000 ones give 5002.
  for (int i = 0; i < 5000; ++i) q += " + 1";
  EXPECT_EQ(run(q + " AS c", {row({}), row({})}), "c=Integer(5002)");
}

TEST_F(Project, StarWithItems) {
  EXPECT_EQ(run("RETURN *, a + 1 AS b", {row({{"a", I(1)}, {"__x", I(0)}})}), "a=Integer(1), b=Integer(2)");
  // Beside an aggregate, the columns of `*` become grouping keys: a is 1, 2, 1, so the group of 1
  // counts two rows.
  EXPECT_EQ(run("RETURN *, count(*) AS c", {row({{"a", I(1)}}), row({{"a", I(2)}}), row({{"a", I(1)}})}),
            "a=Integer(1), c=Integer(2) | a=Integer(2), c=Integer(1)");

}

// A WITH ... WHERE's carried variables follow the items, where the input
// row binds them; a DISTINCT under SKIP or LIMIT compares the items only,
// any other is left to the caller (after the WHERE).
TEST_F(Project, CarriedVariables) {
  const Records input = {row({{"a", I(1)}, {"x", I(1)}}), row({{"a", I(1)}, {"x", I(2)}}),
                         row({{"a", I(1)}, {"x", I(1)}}), row({{"a", I(2)}, {"x", I(3)}})};
  struct Case {
    const char* query;
    const char* expected;
  };
  // Under LIMIT 5 the rows are compared by a alone, so x = 1 stays from the first row and x = 2 is
  // dropped. With ORDER BY x DESC the duplicates still go first, so a = 1 keeps x = 1, not 2. An
  // item takes precedence over a carried variable of the same name: a + 1 AS a shows 3 and 2, not
  // the input's a.
  const Case cases[] = {
      {"RETURN DISTINCT a AS a",
       "a=Integer(1), x=Integer(1) | a=Integer(1), x=Integer(2) | a=Integer(1), x=Integer(1) | a=Integer(2), x=Integer(3)"},
      {"RETURN DISTINCT a AS a LIMIT 5", "a=Integer(1), x=Integer(1) | a=Integer(2), x=Integer(3)"},
      {"RETURN DISTINCT a AS a SKIP 1", "a=Integer(2), x=Integer(3)"},
      {"RETURN a + 1 AS a ORDER BY x DESC LIMIT 2", "a=Integer(3), x=Integer(3) | a=Integer(2), x=Integer(2)"},
      {"RETURN DISTINCT a AS a ORDER BY x DESC LIMIT 2", "a=Integer(2), x=Integer(3) | a=Integer(1), x=Integer(1)"},
      {"RETURN x AS x, a AS b SKIP 3", "x=Integer(3), b=Integer(2), a=Integer(2)"},
  };
  FunctionRegistry functions(list_functions());
  EvalEnv<PropertyGraph> env{graph_, functions};
  for (const Case& c : cases) {
    auto statements = ast::parse_statements(c.query);
    ASSERT_TRUE(statements) << c.query;
    const auto& p = std::get<ast::Query>(statements->front().node).parts.front().clauses.back().return_().projection;
    for (const ProjectionChoices& choices : {every_choice(), ProjectionChoices{}}) {
      // The carried list names x twice and y, which no row binds; the result must hold neither a
      // second x nor a y column. run() passes no carried variables, so both sets of choices are
      // tried here.
      auto out = project(env, p, scope_, choices, input, {"x", "a", "y", "x"});
      ASSERT_TRUE(out) << c.query << ": " << out.error().to_string();
      EXPECT_EQ(show(*out), c.expected) << c.query;
    }
  }
}

// Operands without a literal form (lists, maps, temporal values) take part
// in operators with their actual values.
TEST_F(Project, AggregateOperatorsSeeActualValues) {
  // The dates put 2001 in the first row and 1999 in the second, so max(born) lies after 2000-01-01
  // while the last value seen does not. The maps of a and b match row by row, so both collects
  // give [1, 2].
  Records input = {row({{"a", M({{"x", I(1)}})}, {"b", M({{"x", I(1)}})}, {"born", Date(2001, 5, 1)}}),
                   row({{"a", M({{"x", I(2)}})}, {"b", M({{"x", I(2)}})}, {"born", Date(1999, 5, 1)}})};
  EXPECT_EQ(run("RETURN max(born) > date('2000-01-01') AS r", input, true), "r=Boolean(true)");
  EXPECT_EQ(run("RETURN collect(a.x) = collect(b.x) AS r", input, true), "r=Boolean(true)");
  EXPECT_EQ(run("RETURN collect(a.x) <> collect(b.x) AS r", input, true), "r=Boolean(false)");
  // With count 2 the three columns follow three-valued logic: NOT true is false, true OR null is
  // true, and null AND true stays Null.
  EXPECT_EQ(run("RETURN NOT (count(*) > 1) AS r, count(*) > 1 OR null AS s, null AND count(*) = 2 AS t", input),
            "r=Boolean(false), s=Boolean(true), t=Null");
}

}  // namespace
}  // namespace vyn
