/*
 * Builds syntax tree values by hand, with no parser involved, and compares their debug text with
 * exact strings. The tests go from single floats and strings up through expressions, patterns and
 * clauses to whole queries, so a fault in a low-level writer shows up in the later tests as well.
 * The small helpers make leaf expressions, and one pattern is shared between the pattern test and
 * the clause test. An optional field is written as None or Some(...), so a change to field names,
 * order or spacing breaks these strings.
 */
#include "vyn/ast/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vyn::ast {
namespace {

Expression var(std::string name) { return Variable{std::move(name)}; }
Expression lit_int(std::int64_t i) { return Literal::integer(i); }
// Child expressions are held through a Box, so the cases below wrap each operand with this helper.
// The argument is taken by value and moved in.
Box<Expression> box(Expression e) { return Box<Expression>(std::move(e)); }

TEST(DebugText, Floats) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases fix where the notation changes: 0.0001 and 1e15 are written out in full, 1e-5 and
  // 1e16 with an exponent. A whole number written out keeps a .0 so that it cannot be read as an
  // integer, and negative zero keeps its sign.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {100.0, "100.0"},
      {2.5, "2.5"},
      {0.0001, "0.0001"},
      {1e-5, "1e-5"},
      {2.5e-7, "2.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {-2.5, "-2.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    // A fresh string for each value, so that the comparison sees the text of this value alone.
    std::string out;
    write_debug_float(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(DebugText, Strings) {
  struct Case {
    // Holds its own length, which the NUL case needs: it is built with an explicit count of 5,
    // since a C string would end after the third letter.
    std::string value;
    const char* text;
  };
  // Control characters with no short escape are written as their code point in hexadecimal, also
  // when they take two bytes: C2 85 is U+0085. A byte that is not valid UTF-8 appears as \x{ff},
  // with an x in place of the u. Printable characters beyond ASCII and the single quote pass
  // through unchanged.
  const Case cases[] = {
      {"a", R"("a")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nfeed\ttab\rcr", R"("line\nfeed\ttab\rcr")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"it's", R"("it's")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"bad\xff", R"("bad\x{ff}")"},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_debug_string(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

TEST(DebugText, Expressions) {
  struct Case {
    Expression expression;
    const char* text;
  };
  // The empty braces are the namespace and the argument list, and the final true is distinct. The
  // argument is added on the next line.
  FunctionCall count{{}, "count", {}, true};
  count.arguments.push_back(var("n"));
  ExpressionMap map;
  map.insert_or_assign("k", Literal::null());
  // Operand and default are left unset and must render as None. The one alternative is a pair of
  // condition and result, written as a tuple.
  CaseExpression case_expr;
  case_expr.alternatives.push_back({box(var("x")), box(lit_int(1))});
  // The two empty braces are the filter and the projection, both optional.
  ListComprehension comp{"x", box(var("xs")), {}, {}};
  QuantifierExpression quant{QuantifierKind::Single, "x", box(var("xs")), box(Literal::boolean(true))};
  ReduceExpression reduce{"acc", box(lit_int(0)), "x", box(var("xs")),
                          box(make_binary(var("acc"), BinaryOperator::Add, var("x")))};

  // Simple nodes render as a name with positional values, larger ones as a name around a record
  // with field names. The smallest integer is written as a subtraction because C++ reads the minus
  // apart from the digits, and the digits alone do not fit in a long long.
  const Case cases[] = {
      {make_binary(lit_int(1), BinaryOperator::Add, Literal::floating(2.5)),
       "BinaryOp(Literal(Integer(1)), Add, Literal(Float(2.5)))"},
      {PropertyAccess{box(var("n")), "name"}, R"(PropertyAccess(Variable("n"), "name"))"},
      {Parenthesized{box(PropertyAccess{box(var("n")), "name"})},
       R"(Parenthesized(PropertyAccess(Variable("n"), "name")))"},
      {NullPredicate{box(var("x")), true}, R"(NullPredicate(Variable("x"), true))"},
      {NullPredicate{box(var("x")), false}, R"(NullPredicate(Variable("x"), false))"},
      {CountAll{}, "CountAll"},
      {count, R"(FunctionCall(FunctionCall { namespace: [], name: "count", arguments: [Variable("n")], distinct: true }))"},
      {Map{map}, R"(Map({"k": Literal(Null)}))"},
      {List{}, "List([])"},
      {Map{}, "Map({})"},
      {case_expr,
       R"(Case(CaseExpression { operand: None, alternatives: [(Variable("x"), Literal(Integer(1)))], default: None }))"},
      {lit_int(-9223372036854775807LL - 1), "Literal(Integer(-9223372036854775808))"},
      {Literal::string("a\"b"), R"(Literal(String("a\"b")))"},
      {Literal::boolean(false), "Literal(Boolean(false))"},
      {Parameter{"p"}, R"(Parameter("p"))"},
      {ListSlice{box(var("xs")), {}, box(lit_int(2))}, R"(ListSlice(Variable("xs"), None, Some(Literal(Integer(2)))))"},
      {LabelCheck{box(var("n")), {"A", "B"}}, R"(LabelCheck(Variable("n"), ["A", "B"]))"},
      {IndexAccess{box(var("xs")), box(lit_int(0))}, R"(IndexAccess(Variable("xs"), Literal(Integer(0))))"},
      {make_unary(UnaryOperator::Negate, lit_int(5)), "UnaryOp(Negate, Literal(Integer(5)))"},
      {StringPredicate{box(var("s")), StringOperator::EndsWith, box(Literal::string("x"))},
       R"(StringPredicate(Variable("s"), EndsWith, Literal(String("x"))))"},
      {InPredicate{box(var("x")), box(List{})}, R"(InPredicate(Variable("x"), List([])))"},
      {comp,
       R"(ListComprehension(ListComprehension { variable: "x", list: Variable("xs"), filter: None, projection: None }))"},
      {quant,
       R"(Quantifier(QuantifierExpression { quantifier: Single, variable: "x", list: Variable("xs"), condition: Literal(Boolean(true)) }))"},
      {reduce,
       R"(Reduce(ReduceExpression { accumulator: "acc", init: Literal(Integer(0)), variable: "x", list: Variable("xs"), expression: BinaryOp(Variable("acc"), Add, Variable("x")) }))"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_string(c.expression), c.text);
}

// Debug text can serve as a key for comparing expressions, so the literals 1 and 1.0 must not
// share one. They differ in both kind and digits, Integer(1) against Float(1.0).
TEST(DebugText, IntegerAndFloatLiteralsAreDifferentKeys) {
  EXPECT_NE(debug_string(Expression(lit_int(1))), debug_string(Expression(Literal::floating(1.0))));
}

// Named path p from node a over one outgoing KNOWS or LIKES relationship, with a since property,
// to an unnamed node labelled B. Both patterns and clauses are tested with it, so a change here
// alters the expected text of the Patterns test.
Pattern one_step_pattern() {
  NodePattern a{"a", {}, std::nullopt};
  NodePattern b{std::nullopt, {"B"}, std::nullopt};
  RelationshipPattern r;
  r.types = {"KNOWS", "LIKES"};
  r.direction = RelationshipDirection::Outgoing;
  // At least two steps with no upper limit; the final true says that the lower bound was written
  // out.
  r.length = RelationshipLength{2, std::nullopt, true};
  ExpressionMap props;
  props.insert_or_assign("since", lit_int(2020));
  r.properties = PatternProperties{std::move(props)};
  // Each step pairs a relationship with the node it leads to, so the start node is kept apart from
  // the list.
  PatternChain chain{a, {PatternStep{r, b}}};
  return Pattern{{PatternPart{"p", PatternElement{chain}}}};
}

TEST(DebugText, Patterns) {
  EXPECT_EQ(
      debug_string(one_step_pattern()),
      R"(Pattern { parts: [PatternPart { variable: Some("p"), element: Chain(PatternChain { start: NodePattern { variable: Some("a"), labels: [], properties: None }, chain: [(RelationshipPattern { variable: None, types: ["KNOWS", "LIKES"], length: Some(RelationshipLength { min: Some(2), max: None, min_explicit: true }), properties: Some(Map({"since": Literal(Integer(2020))})), direction: Outgoing }, NodePattern { variable: None, labels: ["B"], properties: None })] }) }] })");
  // A shortest path wraps another pattern element in a Box. An empty chain is enough here, since
  // the point is the nesting of the names.
  PatternElement shortest{ShortestPath{Box<PatternElement>(PatternElement{PatternChain{}})}};
  EXPECT_EQ(debug_string(shortest),
            "ShortestPath(Chain(PatternChain { start: NodePattern { variable: None, labels: [], properties: None }, "
            "chain: [] }))");
  // Pattern properties hold either a map or the name of a parameter. Given a string they render as
  // Parameter, while the map form is covered by the pattern above.
  EXPECT_EQ(debug_string(PatternProperties{std::string("props")}), R"(Parameter("props"))");
}

TEST(DebugText, ClausesAndQueries) {
  MatchClause m{one_step_pattern(), std::nullopt, {}};
  m.hints.push_back(MatchHint{UseIndex{"n", "Person", "name"}});
  m.hints.push_back(MatchHint{UseJoin{{"a", "b"}}});
  Projection p;
  // A projection starts with star set, as the default cases further down show. It must be cleared
  // here, or the list would render as AllAnd instead of Explicit.
  p.items.star = false;
  // The three values are the expression, its alias and the original text, the last two of which
  // are optional.
  p.items.items.push_back(ProjectionItem{var("n"), "x", "n"});
  p.order_by = std::vector<OrderItem>{OrderItem{var("n"), SortDirection::Descending}};
  p.limit = lit_int(3);
  // The query has one part and still sets union_all, which shows that the flag is written as
  // stored and not worked out from the number of parts.
  Query q{{SingleQuery{{Clause::optional_match(m), Clause::return_(ReturnClause{p})}}}, true};
  // The pattern text comes from the function under test, so this case checks what surrounds the
  // pattern. The exact form of the pattern itself is pinned by the Patterns test.
  const std::string pattern = debug_string(one_step_pattern());
  EXPECT_EQ(debug_string(q),
            "Query { parts: [SingleQuery { clauses: [OptionalMatch(MatchClause { pattern: " + pattern +
                R"(, where_clause: None, hints: [UseIndex("n", "Person", "name"), UseJoin(["a", "b"])] }), )" +
                R"(Return(ReturnClause { projection: Projection { distinct: false, items: Explicit([ProjectionItem { expression: Variable("n"), alias: Some("x"), original_text: Some("n") }]), order_by: Some([OrderItem { expression: Variable("n"), direction: Descending }]), skip: None, limit: Some(Literal(Integer(3))) } }))" +
                "] }], union_all: true }");

  // One item of each of three kinds: a single property, a list of labels and a merge of a whole
  // map. The first names its target by an expression, the other two by a plain variable name.
  SetClause set{{SetItem{SetProperty{var("n"), "k", lit_int(1)}}, SetItem{SetLabels{"n", {"L"}}},
                 SetItem{SetMergeProperties{"n", Map{}}}}};
  EXPECT_EQ(debug_string(Clause::set(set)),
            R"(Set(SetClause { items: [Property(Variable("n"), "k", Literal(Integer(1))), Labels("n", ["L"]), MergeProperties("n", Map({}))] }))");
  // The inner loop runs over x, the variable of the outer one, and is stored as an update clause
  // like the delete inside it. This checks that nested clauses are rendered to the bottom.
  ForeachClause inner{"y", var("x"), {UpdateClause{DeleteClause{{var("y")}, true}}}};
  ForeachClause outer{"x", var("a"), {UpdateClause{inner}}};
  EXPECT_EQ(
      debug_string(Clause::foreach(outer)),
      R"(Foreach(ForeachClause { variable: "x", expression: Variable("a"), clauses: [Foreach(ForeachClause { variable: "y", expression: Variable("x"), clauses: [Delete(DeleteClause { expressions: [Variable("y")], detach: true })] })] }))");
  // The false in the yield items clears the star, so the items render as Explicit, and the missing
  // condition renders as None.
  CallClause call{ProcedureCall{{"db"}, "labels", {}},
                  YieldClause{YieldItems{false, {YieldItem{"label", "l"}}}, std::nullopt}};
  EXPECT_EQ(
      debug_string(Clause::call(call)),
      R"(Call(CallClause { procedure: ProcedureCall { namespace: ["db"], name: "labels", arguments: [] }, yield_items: Some(YieldClause { items: Explicit([YieldItem { name: "label", alias: Some("l") }]), where_clause: None }) }))");
  // Star stays set while an item is added, which is the third form, AllAnd. With no items at all
  // the same default renders as plain All.
  ProjectionItems star_and;
  star_and.items.push_back(ProjectionItem{var("a"), std::nullopt, "a"});
  EXPECT_EQ(debug_string(star_and),
            R"(AllAnd([ProjectionItem { expression: Variable("a"), alias: None, original_text: Some("a") }]))");
  EXPECT_EQ(debug_string(ProjectionItems{}), "All");
}

// The default projection supplies the star and leaves order, skip and limit empty. The query is
// boxed inside the expression, and its full text must appear within the name of the subquery.
TEST(DebugText, ExistsSubqueryRendersItsQuery) {
  Projection all;
  Query q{{SingleQuery{{Clause::return_(ReturnClause{all})}}}, false};
  Expression e = ExistsSubquery{Box<Query>(q)};
  EXPECT_EQ(debug_string(e),
            "ExistsSubquery(Query { parts: [SingleQuery { clauses: [Return(ReturnClause { projection: Projection { "
            "distinct: false, items: All, order_by: None, skip: None, limit: None } })] }], union_all: false })");
}

}  // namespace
}  // namespace vyn::ast
