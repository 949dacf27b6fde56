// The builder over hand-made trees: node shapes the grammar does not
// produce (the guards of each builder) and a few shapes built directly.
#include <gtest/gtest.h>

#include "hand_tree.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/ast/debug_text.h"

namespace vyn::ast {
namespace {

using testing::HandTree;
using testing::N;

// The helpers from here to bracket_num build the smallest subtree of their kind. Text is stored as
// given, so backquotes and number prefixes are still there for the builder to read.
N sym(std::string s) { return N(Rule::symbol, std::move(s)); }
N num(std::string s) { return N(Rule::literal, {N(Rule::number_literal, std::move(s))}); }
N atom_var(std::string s) { return N(Rule::atom, {N(Rule::variable, {sym(std::move(s))})}); }
N atom_num(std::string s) { return N(Rule::atom, {num(std::move(s))}); }
// Wraps an atom in the full ladder of expression levels, from the loosest binding to the tightest,
// each with a single child. This is the shape of an operand with no operator around it.
N expr(N atom) {
  return N(Rule::expression, {N(Rule::or_expression, {N(Rule::xor_expression, {N(Rule::and_expression, {N(Rule::not_expression, {N(Rule::comparison_expression, {N(Rule::in_expression, {N(Rule::add_subtract_expression, {N(Rule::multiply_divide_expression, {N(Rule::power_expression, {N(Rule::unary_expression, {N(Rule::string_list_null_predicate_expression, {N(Rule::property_or_labels_expression, {std::move(atom)})})})})})})})})})})})})});
}
// Arithmetic inside brackets has rules of its own, so its operands are wrapped in bracket_unary
// and bracket_atom instead of the ladder that expr builds.
N bracket_num(std::string s) { return N(Rule::bracket_unary, {N(Rule::bracket_atom, {num(std::move(s))})}); }

// Gives the rendered expression or, on failure, the error message, so a test compares one string
// in either case. The HandTree is a named local and stays alive until the text has been made.
std::string built(const N& root) {
  HandTree t(root);
  auto e = build_expression(t.root());
  return e ? debug_string(*e) : e.error().to_string();
}

// The counterpart of built for whole scripts. Several statements would be joined with no
// separator, and a failure yields the message alone.
std::string statements(const N& script) {
  HandTree t(script);
  auto s = build_ast(t.tree());
  if (!s) return s.error().to_string();
  std::string out;
  for (const auto& st : *s) out += debug_string(st);
  return out;
}

// Puts a clause under the chain from script down to clause that build_ast walks, and closes the
// script with EOI. A test then needs to spell out just the clause it is about.
N statement_of(N clause_child) {
  return N(Rule::script,
           {N(Rule::statement, {N(Rule::query, {N(Rule::regular_query, {N(Rule::single_query, {N(Rule::clause, {std::move(clause_child)})})})})}),
            N(Rule::EOI, "")});
}

// A level with one child adds no node of its own, so the whole ladder of expr collapses to the
// variable. The second case shows that the name loses its backquotes but keeps the blank inside.
TEST(BuilderTree, PassThroughLevelsLeaveNoTrace) {
  EXPECT_EQ(built(expr(atom_var("n"))), R"(Variable("n"))");
  EXPECT_EQ(built(expr(atom_var("`my var`"))), R"(Variable("my var"))");
}

// Operands and operators lie side by side in one flat list, so the grouping has to come from the
// builder.
TEST(BuilderTree, BracketArithmeticHasPrecedence) {
  // xs[1 + 2 * 3 - 4 % 5]
  N index(Rule::property_or_labels_expression,
          {atom_var("xs"),
           N(Rule::bracket_access,
             {N(Rule::bracket_contents,
                {N(Rule::bracket_expression, {bracket_num("1"), N(Rule::PLUS, "+"), bracket_num("2"), N(Rule::MULT, "*"),
                                              bracket_num("3"), N(Rule::MINUS, "-"), bracket_num("4"),
                                              N(Rule::MOD, "%"), bracket_num("5")})})})});
  // Multiply and modulo bind first, giving 2 * 3 and 4 % 5. Add and subtract then group from the
  // left, so the result is (1 + (2 * 3)) - (4 % 5).
  EXPECT_EQ(built(index),
            "IndexAccess(Variable(\"xs\"), BinaryOp(BinaryOp(Literal(Integer(1)), Add, BinaryOp(Literal(Integer(2)), "
            "Multiply, Literal(Integer(3)))), Subtract, BinaryOp(Literal(Integer(4)), Modulo, Literal(Integer(5)))))");
}

// Here the sign is a token apart from the digits, and 9223372036854775808 without its sign does
// not fit in 64 bits.
TEST(BuilderTree, BracketSmallestInteger) {
  auto index = [](std::vector<N> unary) {
    return N(Rule::property_or_labels_expression,
             {atom_var("xs"), N(Rule::bracket_access,
                                {N(Rule::bracket_contents, {N(Rule::bracket_expression, {N(Rule::bracket_unary, std::move(unary))})})})});
  };
  // The minus has to be joined to the digits before they are read. The result is a plain literal,
  // not a negation of a number that would overflow.
  EXPECT_EQ(built(index({N(Rule::MINUS, "-"), N(Rule::bracket_atom, {num("9223372036854775808")})})),
            R"(IndexAccess(Variable("xs"), Literal(Integer(-9223372036854775808))))");
  // The sign may also be inside the number text, and a plus in front leaves no node behind.
  EXPECT_EQ(built(index({N(Rule::PLUS, "+"), N(Rule::bracket_atom, {num("-9223372036854775808")})})),
            R"(IndexAccess(Variable("xs"), Literal(Integer(-9223372036854775808))))");
  // Any folding stops at that one value: a minus before 1 stays a Negate around the literal.
  EXPECT_EQ(built(index({N(Rule::MINUS, "-"), N(Rule::bracket_atom, {num("1")})})),
            R"(IndexAccess(Variable("xs"), UnaryOp(Negate, Literal(Integer(1)))))");
}

TEST(BuilderTree, RangeBoundsHonourTheirBase) {
  // Builds a pattern from a to b with one outgoing relationship whose detail holds nothing but the
  // given range, so the rendered length depends on that range alone.
  auto step = [](std::vector<N> range) {
    return N(Rule::atom,
             {N(Rule::relationships_pattern,
                {N(Rule::node_pattern, {sym("a")}),
                 N(Rule::pattern_element_chain,
                   {N(Rule::relationship_pattern,
                      {N(Rule::rel_detail, {N(Rule::range_literal, std::move(range))}), N(Rule::right_arrow_head, ">")}),
                    N(Rule::node_pattern, {sym("b")})})})});
  };
  // Cuts the length field out of the rendered pattern. When the field is absent the text is an
  // error message and comes back whole, which is what the overflow cases compare.
  auto length_of = [&](std::vector<N> range) {
    std::string text = built(step(std::move(range)));
    auto at = text.find("length: ");
    if (at == std::string::npos) return text;
    // The label searched for has eight characters, so the value starts at + 8, and it ends where
    // the properties field begins.
    return text.substr(at + 8, text.find(", properties", at) - at - 8);
  };
  // A single number with no dots sets both bounds, so 0x10 read in base sixteen gives exactly 16
  // steps.
  const std::string hex = length_of({N(Rule::MULT, "*"), N(Rule::integer_literal, "0x10")});
  EXPECT_EQ(hex, "Some(RelationshipLength { min: Some(16), max: Some(16), min_explicit: true })");
  // Dots after the number leave the upper bound open.
  EXPECT_EQ(length_of({N(Rule::MULT, "*"), N(Rule::integer_literal, "0o7"), N(Rule::dash, "..")}),
            "Some(RelationshipLength { min: Some(7), max: None, min_explicit: true })");
  // Dots first leave the lower bound unset, and min_explicit records that none was written. The
  // value 4294967295 is 2^32 - 1, the largest bound that is accepted.
  EXPECT_EQ(length_of({N(Rule::MULT, "*"), N(Rule::dash, ".."), N(Rule::integer_literal, "4294967295")}),
            "Some(RelationshipLength { min: None, max: Some(4294967295), min_explicit: false })");
  // One step further, 2^32, is an overflow in decimal and in hexadecimal alike, and the message
  // keeps the spelling of the source.
  EXPECT_EQ(length_of({N(Rule::MULT, "*"), N(Rule::integer_literal, "4294967296")}), "Integer overflow: 4294967296");
  EXPECT_EQ(length_of({N(Rule::MULT, "*"), N(Rule::integer_literal, "0x100000000")}), "Integer overflow: 0x100000000");
}

TEST(BuilderTree, Errors) {
  struct Case {
    N tree;
    const char* message;
    // Selects the entry point: true sends the tree through build_ast as a script, false sends it
    // to build_expression as a bare expression node.
    bool statement;
  };
  // Each tree has just enough to pass the earlier checks and then lacks one part or holds a wrong
  // one. The pairs show the order: an index with no symbol reports its label, and with one symbol,
  // taken as the label, it reports the property. For UNWIND, an expression alone reports the
  // variable and a variable alone reports the expression.
  const Case cases[] = {
      {N(Rule::script, {N(Rule::statement, {N(Rule::EOI, "")})}),
       "Unexpected rule: expected query or schema_command, found EOI", true},
      {N(Rule::script, {N(Rule::statement, {N(Rule::schema_command, {N(Rule::clause, "x")})})}),
       "Unexpected rule: expected schema command, found clause", true},
      {N(Rule::script, {N(Rule::statement, {N(Rule::schema_command, {N(Rule::create_index, {N(Rule::CREATE, "CREATE"), N(Rule::INDEX, "INDEX")})})})}),
       "Missing required element: label", true},
      {N(Rule::script, {N(Rule::statement, {N(Rule::schema_command, {N(Rule::create_index, {N(Rule::CREATE, "CREATE"), N(Rule::INDEX, "INDEX"), sym("L")})})})}),
       "Missing required element: property", true},
      {statement_of(N(Rule::match_clause, {N(Rule::MATCH, "MATCH")})), "Missing required element: pattern", true},
      {statement_of(N(Rule::unwind_clause, {N(Rule::UNWIND, "UNWIND"), expr(atom_var("x"))})),
       "Missing required element: variable", true},
      {statement_of(N(Rule::unwind_clause, {N(Rule::UNWIND, "UNWIND"), sym("x")})),
       "Missing required element: expression", true},
      {statement_of(N(Rule::with_clause, {N(Rule::WITH, "WITH")})), "Missing required element: projection", true},
      {statement_of(N(Rule::return_clause, {N(Rule::RETURN, "RETURN")})),
       "Missing required element: projection_body", true},
      {statement_of(N(Rule::call_clause, {N(Rule::CALL, "CALL")})), "Missing required element: procedure", true},
      {statement_of(N(Rule::where_clause, {N(Rule::WHERE, "WHERE")})), "Unexpected rule: expected clause, found where_clause",
       true},
      {statement_of(N(Rule::set_clause, {N(Rule::SET, "SET"), N(Rule::set_item, {sym("n")})})),
       "Missing required element: set item parts", true},
      {statement_of(N(Rule::set_clause, {N(Rule::SET, "SET"), N(Rule::set_item, {N(Rule::atom, "x"), sym("n")})})),
       "Unexpected rule: expected property or symbol, found atom", true},
      {statement_of(N(Rule::remove_clause, {N(Rule::REMOVE, "REMOVE"), N(Rule::remove_item, {sym("n")})})),
       "Missing required element: labels", true},
      {statement_of(N(Rule::foreach_clause, {N(Rule::FOREACH, "FOREACH"), expr(atom_var("x"))})),
       "Missing required element: variable", true},
      {statement_of(N(Rule::foreach_clause, {N(Rule::FOREACH, "FOREACH"), sym("x"), N(Rule::update_clause, {N(Rule::match_clause, "m")})})),
       "Unexpected rule: expected update clause, found match_clause", true},
      {statement_of(N(Rule::create_clause, {N(Rule::CREATE, "CREATE")})), "Missing required element: pattern", true},
      {statement_of(N(Rule::merge_clause, {N(Rule::MERGE, "MERGE")})), "Missing required element: pattern", true},
      {N(Rule::literal, {N(Rule::number_literal, "1")}), "Unexpected rule: expected expression, found literal", false},
      {N(Rule::atom, {N(Rule::extract_expression, "extract")}), "Unexpected rule: expected atom, found extract_expression",
       false},
      {atom_num("9223372036854775808"), "Integer overflow: 9223372036854775808", false},
      {N(Rule::atom, {N(Rule::reduce_expression, {sym("s"), expr(atom_num("0"))})}), "Missing required element: reduce parts",
       false},
      {N(Rule::atom, {N(Rule::existential_subquery, {N(Rule::EXISTS, "EXISTS")})}),
       "Missing required element: exists subquery content", false},
      {N(Rule::atom, {N(Rule::quantifier, {N(Rule::ALL, "all"), N(Rule::filter_expression, {sym("x"), N(Rule::IN, "IN"), expr(atom_var("xs"))})})}),
       "Missing required element: condition", false},
      {N(Rule::atom, {N(Rule::list_comprehension, {N(Rule::filter_expression, {sym("x")})})}), "Missing required element: list",
       false},
      {N(Rule::atom, {N(Rule::pattern_comprehension, {expr(atom_var("x"))})}), "Missing required element: pattern", false},
      {N(Rule::string_list_null_predicate_expression, {N(Rule::property_or_labels_expression, {atom_var("a")}), N(Rule::predicate_expression, {N(Rule::atom, "x")})}),
       "Unexpected rule: expected predicate, found atom", false},
      {N(Rule::string_list_null_predicate_expression, {N(Rule::property_or_labels_expression, {atom_var("a")}), N(Rule::predicate_expression, {N(Rule::string_predicate, {N(Rule::CONTAINS, "CONTAINS")})})}),
       "Missing required element: predicate expression", false},
      {N(Rule::property_or_labels_expression, {N(Rule::property_lookup, {N(Rule::property_key_name, "k")})}),
       "Missing required element: atom", false},
  };
  for (const auto& c : cases) {
    // A tree that was accepted by mistake fails too, because its rendered text would not match the
    // message.
    EXPECT_EQ(c.statement ? statements(c.tree) : built(c.tree), c.message);
  }
}

// Within the pattern the first symbol is the variable and the second the label; within the
// constraint expression the second symbol is the property. Label and property are both written in
// backquotes, and the result must hold them without.
TEST(BuilderTree, SchemaNamesAreUnescaped) {
  N constraint(Rule::script,
               {N(Rule::statement,
                  {N(Rule::schema_command,
                     {N(Rule::create_constraint,
                        {N(Rule::CREATE, "CREATE"), N(Rule::CONSTRAINT, "CONSTRAINT"), N(Rule::ON, "ON"),
                         N(Rule::constraint_pattern, {sym("`p`"), sym("`Person`")}), N(Rule::ASSERT, "ASSERT"),
                         N(Rule::constraint_expr, {sym("p"), sym("`email`"), N(Rule::IS, "IS"), N(Rule::UNIQUE, "UNIQUE")})})})}),
                N(Rule::EOI, "")});
  EXPECT_EQ(statements(constraint),
            R"(CreateConstraint { variable: "p", label: "Person", property: "email", kind: Unique, relationship: false })");
}

}  // namespace
}  // namespace vyn::ast
