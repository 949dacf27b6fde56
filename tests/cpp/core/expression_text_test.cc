/*
 * Checks the functions that turn expression trees into text, name result columns, find aggregates
 * and collect variable names. Small helpers build the trees directly, so the cases do not depend
 * on the parser. Rendering gives a readable name for a column and shortens some kinds of
 * expression to a fixed text. The aggregate and variable searches walk the same trees, but each
 * has its own rules about which children it enters.
 */
#include "vyn/executor/expression_text.h"

#include <gtest/gtest.h>

namespace vyn {
namespace {

using namespace ast;
using B = BinaryOperator;

Expression var(std::string n) { return Variable{std::move(n)}; }
Expression lit(std::int64_t i) { return Literal::integer(i); }
Expression flt(double d) { return Literal::floating(d); }
Expression str(std::string s) { return Literal::string(std::move(s)); }
Expression bin(Expression l, B op, Expression r) { return make_binary(std::move(l), op, std::move(r)); }
// Builds the node for parentheses written in the query, as opposed to those the renderer adds by
// itself.
Expression paren(Expression e) { return Parenthesized{Box<Expression>(std::move(e))}; }
Expression prop(Expression o, std::string key) { return PropertyAccess{Box<Expression>(std::move(o)), std::move(key)}; }
Expression call(std::vector<std::string> ns, std::string name, std::vector<Expression> args, bool distinct = false) {
  FunctionCall f;
  f.namespace_ = std::move(ns);
  f.name = std::move(name);
  f.arguments = std::move(args);
  f.distinct = distinct;
  return f;
}
Expression list(std::vector<Expression> items) { return List{std::move(items)}; }

TEST(RenderExpression, Table) {
  Map empty_map;
  Map map;
  map.entries.insert_or_assign("k", lit(1));
  map.entries.insert_or_assign("two words", str("v"));
  // Both bounds are left empty, which must print as [..] with nothing on either side of the dots.
  ListSlice open_slice{Box<Expression>(var("xs")), {}, {}};
  IndexAccess index{Box<Expression>(var("xs")), Box<Expression>(lit(0))};
  std::vector<std::pair<Expression, std::string>> cases;
  cases.emplace_back(Literal::null(), "null");
  cases.emplace_back(Literal::boolean(true), "true");
  cases.emplace_back(lit(31), "31");
  cases.emplace_back(lit(-5), "-5");
  // Floats print without a trailing fraction or an exponent, so 2.0 looks like the integer 2 and
  // 1e20 is written out in full.
  cases.emplace_back(flt(2.0), "2");
  cases.emplace_back(flt(0.5), "0.5");
  cases.emplace_back(flt(1e20), "100000000000000000000");
  cases.emplace_back(flt(-1.0 / 0.0), "-inf");
  // Text is put between single quotes as it is: the inner quote and the backslash are not escaped.
  cases.emplace_back(str("it's \"x\"\\"), "'it's \"x\"\\'");
  cases.emplace_back(Parameter{"p"}, "$p");
  cases.emplace_back(bin(var("a"), B::Subtract, bin(var("b"), B::Subtract, var("c"))), "a - b - c");
  // Parentheses are added around an operand that binds more loosely than the operator above it. OR
  // under AND gets them, while AND under OR in the next case does not.
  cases.emplace_back(bin(bin(var("a"), B::Or, var("b")), B::And, var("c")), "(a OR b) AND c");
  cases.emplace_back(bin(bin(var("a"), B::And, var("b")), B::Or, var("c")), "a AND b OR c");
  cases.emplace_back(bin(var("a"), B::Multiply, bin(var("b"), B::Add, var("c"))), "a * (b + c)");
  // Parentheses from the query are printed once and not doubled by those the renderer would add.
  cases.emplace_back(bin(paren(bin(var("a"), B::Add, var("b"))), B::Multiply, var("c")), "(a + b) * c");
  cases.emplace_back(bin(var("a"), B::RegexMatch, str("x.*")), "a =~ 'x.*'");
  cases.emplace_back(make_unary(UnaryOperator::Not, bin(var("a"), B::Or, var("b"))), "NOT a OR b");
  cases.emplace_back(make_unary(UnaryOperator::Negate, var("x")), "-x");
  // The object of a property access is put in parentheses unless it is simple: xs[0] gets them,
  // the plain variable n does not.
  cases.emplace_back(prop(Expression(index), "name"), "(xs[0]).name");
  cases.emplace_back(prop(var("n"), "name"), "n.name");
  cases.emplace_back(Expression(open_slice), "xs[..]");
  // The namespace db is left out of the text.
  cases.emplace_back(call({"db"}, "count", {var("x")}), "count(x)");
  cases.emplace_back(call({}, "count", {var("x"), lit(1)}, true), "count(DISTINCT x, 1)");
  cases.emplace_back(call({}, "rand", {}), "rand()");
  cases.emplace_back(list({}), "[]");
  cases.emplace_back(list({lit(1), str("a")}), "[1, 'a']");
  cases.emplace_back(Expression(empty_map), "{}");
  cases.emplace_back(Expression(map), "{k: 1, two words: 'v'}");
  cases.emplace_back(CountAll{}, "count(*)");
  // From here to the list comprehension the nodes are default-constructed with no children, which
  // works because their text is fixed and does not look inside.
  cases.emplace_back(CaseExpression{}, "CASE");
  cases.emplace_back(ReduceExpression{}, "reduce(...)");
  cases.emplace_back(QuantifierExpression{}, "quantifier(...)");
  cases.emplace_back(PatternPredicate{}, "(pattern)");
  cases.emplace_back(ExistsSubquery{}, "EXISTS {...}");
  cases.emplace_back(ListComprehension{}, "[...]");
  cases.emplace_back(LabelCheck{Box<Expression>(var("n")), {"A", "B"}}, "n:A:B");
  cases.emplace_back(NullPredicate{Box<Expression>(var("n")), false}, "n IS NOT NULL");
  cases.emplace_back(InPredicate{Box<Expression>(var("x")), Box<Expression>(var("xs"))}, "x IN xs");
  cases.emplace_back(StringPredicate{Box<Expression>(var("s")), StringOperator::StartsWith, Box<Expression>(str("a"))},
                     "s STARTS WITH 'a'");
  for (const auto& [e, text] : cases) EXPECT_EQ(render_expression(e), text);
}

TEST(RenderExpression, DeepTreeDoesNotOverflow) {
  Expression e = var("x");
  // The tree is moved into its new parent in each round; copying it would repeat the work for the
  // whole tree 100000 times.
  for (int i = 0; i < 100000; ++i) e = bin(std::move(e), B::Or, var("y"));
  std::string text = render_expression(e);
  // The text of so deep a tree is cut off with dots, while the two searches below still have to
  // cope with its full depth.
  EXPECT_NE(text.find("..."), std::string::npos);
  EXPECT_FALSE(contains_aggregate(e));
  // One x at the bottom plus 100000 times y, repeats included.
  EXPECT_EQ(collect_variables(e).size(), 100001u);
}

TEST(ColumnNames, AliasThenOriginalTextThenRenderedText) {
  std::vector<ProjectionItem> items(4);
  items[0].expression = var("n");
  items[0].alias = "x";
  items[0].original_text = "n";
  items[1].expression = prop(var("n"), "name");
  // Odd case and trailing spaces show that the original text is used exactly as written, not
  // trimmed or rendered anew.
  items[1].original_text = "n.NAME  ";
  items[2].expression = bin(var("a"), B::Add, lit(1));
  items[3].expression = var("y");
  items[3].alias = "x";
  // The third item has neither alias nor original text, so it is rendered. The repeated alias x is
  // kept twice; names are not made unique.
  EXPECT_EQ(projection_column_names(items), (std::vector<std::string>{"x", "n.NAME  ", "a + 1", "x"}));
  EXPECT_TRUE(projection_column_names({}).empty());
}

TEST(ContainsAggregate, Table) {
  CaseExpression case_with_agg;
  // The aggregate sits in the condition of a CASE branch, not in its result, so both parts of a
  // branch need searching.
  case_with_agg.alternatives.push_back({Box<Expression>(bin(call({}, "sum", {var("x")}), B::GreaterThan, lit(1))),
                                        Box<Expression>(lit(1))});
  PatternComprehension comprehension;
  // An aggregate inside a pattern comprehension does not make the surrounding expression an
  // aggregate.
  comprehension.projection = Box<Expression>(call({}, "count", {var("x")}));
  std::vector<std::pair<Expression, bool>> cases;
  cases.emplace_back(CountAll{}, true);
  // Function names are compared without regard to case, but a namespace, as in my.count below,
  // makes it a different function.
  cases.emplace_back(call({}, "COUNT", {var("x")}), true);
  cases.emplace_back(bin(call({}, "sum", {var("x")}), B::Add, lit(1)), true);
  cases.emplace_back(Expression(case_with_agg), true);
  cases.emplace_back(call({"my"}, "count", {var("x")}), false);
  cases.emplace_back(Expression(comprehension), false);
  cases.emplace_back(call({}, "size", {var("x")}), false);
  // size is no aggregate itself, but its arguments are searched and collect is found there.
  cases.emplace_back(call({}, "size", {call({}, "collect", {var("x")})}), true);
  // Parentheses are looked through: RETURN (count(*)) aggregates.
  cases.emplace_back(paren(CountAll{}), true);
  cases.emplace_back(paren(bin(lit(1), B::Add, call({}, "max", {var("x")}))), true);
  // The operand of a label check is not searched for aggregates, although collect_variables does
  // enter it.
  cases.emplace_back(LabelCheck{Box<Expression>(call({}, "count", {var("x")})), {"A"}}, false);
  for (const auto& [e, expected] : cases) EXPECT_EQ(contains_aggregate(e), expected) << render_expression(e);
}

TEST(CollectVariables, OrderAndRepeats) {
  using V = std::vector<std::string>;
  EXPECT_EQ(collect_variables(bin(var("a"), B::Add, var("a"))), (V{"a", "a"}));
  EXPECT_EQ(collect_variables(prop(var("n"), "name")), (V{"n"}));
  EXPECT_EQ(collect_variables(Parameter{"p"}), V{});
  ListComprehension lc;
  lc.variable = "x";
  lc.list = Box<Expression>(var("xs"));
  lc.filter = Box<Expression>(bin(var("x"), B::GreaterThan, lit(1)));
  lc.projection = Box<Expression>(bin(var("x"), B::Multiply, lit(2)));
  // The list comes first, then filter and projection. The loop variable is reported where it is
  // used, not where it is declared, and it is not filtered out as local.
  EXPECT_EQ(collect_variables(lc), (V{"xs", "x", "x"}));
  EXPECT_EQ(collect_variables(LabelCheck{Box<Expression>(var("n")), {"A"}}), (V{"n"}));
  EXPECT_EQ(collect_variables(paren(call({}, "f", {var("a"), var("b")}))), (V{"a", "b"}));
}

}  // namespace
}  // namespace vyn
