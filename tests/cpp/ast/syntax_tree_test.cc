#include "vyn/ast/syntax_tree.h"

#include <gtest/gtest.h>

#include "vyn/ast/debug_text.h"

namespace vyn::ast {
namespace {

Expression var(std::string name) { return Variable{std::move(name)}; }

// A left-deep chain a OR a OR ... of `n` operators.
Expression or_chain(int n) {
  Expression acc = var("a");
  for (int i = 0; i < n; ++i) acc = make_binary(std::move(acc), BinaryOperator::Or, var("a"));
  return acc;
}

TEST(SyntaxTree, EnumerationOrdersAreFixed) {
  EXPECT_EQ(static_cast<int>(Expression::Kind::Parenthesized), 23);
  EXPECT_EQ(std::variant_size_v<Expression::Node>, 24u);
  EXPECT_EQ(static_cast<int>(Clause::Kind::Unwind), 9);
  EXPECT_EQ(static_cast<int>(Clause::Kind::Call), 11);
  EXPECT_EQ(static_cast<int>(BinaryOperator::RegexMatch), 15);
  EXPECT_EQ(Expression(PatternPredicate{}).kind(), Expression::Kind::PatternPredicate);
  EXPECT_EQ(Expression(CaseExpression{}).kind(), Expression::Kind::Case);
  EXPECT_EQ(Clause::optional_match({}).kind(), Clause::Kind::OptionalMatch);
  EXPECT_EQ(name_of(BinaryOperator::GreaterThanOrEqual), "GreaterThanOrEqual");
  EXPECT_EQ(symbol_of(BinaryOperator::NotEqual), "<>");
}

TEST(SyntaxTree, CopyIsDeep) {
  Expression a = make_binary(var("x"), BinaryOperator::Add, List{});
  Expression b = a;
  std::get<Variable>(b.as<BinaryOp>().left->node).name = "y";
  EXPECT_EQ(debug_string(a), R"(BinaryOp(Variable("x"), Add, List([])))");
  EXPECT_EQ(debug_string(b), R"(BinaryOp(Variable("y"), Add, List([])))");
}

// What the executor keeps for a comprehension by its address it checks
// against the node's stamp: no copy may share it, wherever the copy sits.
TEST(SyntaxTree, ComprehensionCopiesNeverShareAStamp) {
  Expression e = PatternComprehension{std::nullopt, Pattern{}, {}, Box<Expression>(var("b"))};
  const std::uint64_t first = e.as<PatternComprehension>().stamp.id();
  Expression copy = e;
  EXPECT_NE(copy.as<PatternComprehension>().stamp.id(), first);
  EXPECT_EQ(e.as<PatternComprehension>().stamp.id(), first);
  // A copy assigned where the first was (as a re-made plan's copy may land
  // where the last one was) is a new node.
  e = copy;
  EXPECT_NE(e.as<PatternComprehension>().stamp.id(), first);
  EXPECT_NE(e.as<PatternComprehension>().stamp.id(), copy.as<PatternComprehension>().stamp.id());
  Expression moved = std::move(copy);
  EXPECT_NE(moved.as<PatternComprehension>().stamp.id(), e.as<PatternComprehension>().stamp.id());
}

TEST(SyntaxTree, AssigningASubtreeToItsRootKeepsTheSubtree) {
  Expression e = Parenthesized{Box<Expression>(make_binary(var("a"), BinaryOperator::Or, var("b")))};
  e = std::move(*e.as<Parenthesized>().inner);
  EXPECT_EQ(debug_string(e), R"(BinaryOp(Variable("a"), Or, Variable("b")))");
  e = *e.as<BinaryOp>().left;
  EXPECT_EQ(debug_string(e), R"(Variable("a"))");
}

TEST(SyntaxTree, ExpressionMapKeepsFirstPositionAndLastValue) {
  ExpressionMap m;
  m.insert_or_assign("a", Literal::integer(1));
  m.insert_or_assign("b", Literal::integer(2));
  m.insert_or_assign("a", Literal::integer(3));
  EXPECT_EQ(debug_string(Expression(Map{m})), R"(Map({"a": Literal(Integer(3)), "b": Literal(Integer(2))}))");
  ASSERT_NE(m.find("a"), nullptr);
  EXPECT_EQ(m.find("c"), nullptr);
}

// A chain of 200 000 ORs is far deeper than any recursion would survive:
// copy, debug text, depth and destruction must all be iterative.
TEST(SyntaxTree, DeepTreesNeedNoStack) {
  constexpr int n = 200000;
  Expression deep = or_chain(n);
  EXPECT_EQ(expression_depth(deep), static_cast<std::size_t>(n) + 1);
  Expression copy = deep;
  const std::string text = debug_string(copy);
  EXPECT_TRUE(text.starts_with("BinaryOp(BinaryOp(BinaryOp("));
  EXPECT_EQ(text.size(), debug_string(deep).size());
  // Deeply nested lists, parentheses and negations.
  Expression nested = var("x");
  for (int i = 0; i < n; ++i) {
    switch (i % 3) {
      case 0: {
        List l;
        l.elements.push_back(std::move(nested));
        nested = std::move(l);
        break;
      }
      case 1: nested = Parenthesized{Box<Expression>(std::move(nested))}; break;
      default: nested = make_unary(UnaryOperator::Not, std::move(nested));
    }
  }
  Expression nested_copy = nested;
  EXPECT_EQ(expression_depth(nested_copy), static_cast<std::size_t>(n) + 1);
  deep = std::move(nested);  // releases the old chain
}

TEST(SyntaxTree, ProjectionItemColumnName) {
  EXPECT_EQ((ProjectionItem{var("n"), "x", "n"}).column_name(), "x");
  EXPECT_EQ((ProjectionItem{var("n"), std::nullopt, "n "}).column_name(), "n ");
  EXPECT_EQ((ProjectionItem{var("n"), std::nullopt, std::nullopt}).column_name(), R"(Variable("n"))");
}

TEST(SyntaxTree, QualifiedNames) {
  EXPECT_EQ((ProcedureCall{{"db"}, "labels", {}}).qualified_name(), "db.labels");
  EXPECT_EQ((FunctionCall{{}, "count", {}, false}).qualified_name(), "count");
}

}  // namespace
}  // namespace vyn::ast
