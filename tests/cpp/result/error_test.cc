/*
 * Pins the exact wording that error values give as text, since to_string() is compared as a whole
 * string and not searched for a part. Factories build a ParseError or QueryError, sometimes
 * wrapped in an EngineError, and tables pair each value with its text. The layers treat a wrapped
 * error differently: QueryError::parse puts its own prefix before the inner text, while
 * EngineError passes the text through. One table also fixes the numeric order of QueryError::Kind,
 * so its rows can't be reordered freely.
 */
#include "vyn/result/error.h"

#include <gtest/gtest.h>

namespace vyn {
namespace {

TEST(ErrorText, QueryErrorKinds) {
  struct Case {
    QueryError error;
    const char* text;
  };
  // Arguments reach the text as given: the negative index stays -1, and the expected argument
  // count is free text ("2 or 3"), so it can name a range while the actual count is a number.
  const Case cases[] = {
      {QueryError::division_by_zero(), "Division by zero"},
      {QueryError::index_out_of_bounds(-1, 3), "Index out of bounds: -1 for size 3"},
      {QueryError::argument_count("f", "2 or 3", 1), "Expected 2 or 3 arguments for function 'f', got 1"},
      {QueryError::node_not_found(42), "Node not found: 42"},
      {QueryError::invalid_operator("+", "BOOLEAN", "MAP"), "Cannot apply operator + to BOOLEAN and MAP"},
      {QueryError::property_access("x", "INTEGER"), "Cannot access property 'x' on INTEGER"},
      {QueryError::type("boom"), "Type error: boom"},
      {QueryError::parse(ParseError::missing_element("pattern")), "Parse error: Missing required element: pattern"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(ErrorText, EngineErrorAddsNothing) {
  // The conversion from ParseError is implicit, so code can return either error type where an
  // EngineError is expected. The text has no "Parse error: " prefix here, unlike the same error
  // wrapped by QueryError::parse.
  EngineError e = ParseError::missing_element("pattern");
  EXPECT_EQ(e.to_string(), "Missing required element: pattern");
  EngineError q = QueryError::relationship_not_found(7);
  EXPECT_EQ(q.to_string(), "Relationship not found: 7");
}

TEST(ErrorText, EveryKindInOrder) {
  struct Case {
    QueryError error;
    QueryError::Kind kind;
    const char* text;
  };
  using K = QueryError::Kind;
  // Rows must follow the declaration order of the enumerators, because the loop compares each kind
  // with its row number. A kind inserted in the middle needs a row at the same place. The first
  // row shows two prefixes, one from ParseError::syntax and one from QueryError::parse. The
  // largest unsigned 64-bit id must not print as -1, and the smallest signed index is written as a
  // subtraction because its digits alone don't fit the signed type.
  const Case cases[] = {
      {QueryError::parse(ParseError::syntax("at 1:5")), K::Parse, "Parse error: Parse error: at 1:5"},
      {QueryError::type("m"), K::Type, "Type error: m"},
      {QueryError::invalid_operator("-", "STRING", "NULL"), K::InvalidOperator, "Cannot apply operator - to STRING and NULL"},
      {QueryError::type_mismatch("LIST", "MAP"), K::TypeMismatch, "Expected LIST, got MAP"},
      {QueryError::incomparable("NODE", "PATH"), K::Incomparable, "Cannot compare NODE and PATH"},
      {QueryError::invalid_argument("m"), K::InvalidArgument, "Invalid argument: m"},
      {QueryError::unknown_function("foo"), K::UnknownFunction, "Unknown function: foo"},
      {QueryError::unknown_procedure("db.x"), K::UnknownProcedure, "Unknown procedure: db.x"},
      {QueryError::variable_not_found("n"), K::VariableNotFound, "Variable not found: n"},
      {QueryError::property_not_found("p"), K::PropertyNotFound, "Property not found: p"},
      {QueryError::label_not_found("L"), K::LabelNotFound, "Label not found: L"},
      {QueryError::node_not_found(18446744073709551615ull), K::NodeNotFound, "Node not found: 18446744073709551615"},
      {QueryError::relationship_not_found(0), K::RelationshipNotFound, "Relationship not found: 0"},
      {QueryError::constraint_violation("Semantic error: Cannot merge node with null property value for key 'k'"),
       K::ConstraintViolation,
       "Constraint violation: Semantic error: Cannot merge node with null property value for key 'k'"},
      {QueryError::delete_error("m"), K::Delete, "Delete error: m"},
      {QueryError::division_by_zero(), K::DivisionByZero, "Division by zero"},
      {QueryError::invalid_regex("("), K::InvalidRegex, "Invalid regex pattern: ("},
      {QueryError::index_out_of_bounds(-9223372036854775807 - 1, 0), K::IndexOutOfBounds,
       "Index out of bounds: -9223372036854775808 for size 0"},
      {QueryError::aggregation("m"), K::Aggregation, "Aggregation error: m"},
      {QueryError::path("m"), K::Path, "Path error: m"},
      {QueryError::procedure_not_found("p"), K::ProcedureNotFound, "Procedure not found: p"},
      {QueryError::internal("WAL: flush"), K::Internal, "Internal error: WAL: flush"},
      {QueryError::property_access("name", "LIST"), K::PropertyAccess, "Cannot access property 'name' on LIST"},
      {QueryError::invalid_index("MAP", "FLOAT"), K::InvalidIndex, "Cannot index MAP with FLOAT"},
      {QueryError::argument_count("substring", "2 or 3", 0), K::ArgumentCount,
       "Expected 2 or 3 arguments for function 'substring', got 0"},
      {QueryError::pattern_match("m"), K::PatternMatch, "Pattern matching failed: m"},
      {QueryError::graph_operation("m"), K::GraphOperation, "Graph operation failed: m"},
      {QueryError::partition_mismatch("m"), K::PartitionMismatch, "Partition mismatch: m"},
  };
  int expected_kind = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    // Parse must be 0, TypeMismatch 3, and so on without gaps. The streamed text names the row
    // where the numbering first goes wrong.
    EXPECT_EQ(static_cast<int>(c.kind), expected_kind++) << c.text;
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(EngineError(c.error).to_string(), c.text);
  }
}

TEST(ErrorText, ParseErrorKinds) {
  // The detail is appended untouched, so its own leading space gives two spaces after the colon.
  EXPECT_EQ(ParseError::syntax(" --> 1:1").to_string(), "Parse error:  --> 1:1");
  EXPECT_EQ(ParseError::unexpected_rule("expression", "clause").to_string(),
            "Unexpected rule: expected expression, found clause");
  EXPECT_EQ(ParseError::missing_element("pattern").to_string(), "Missing required element: pattern");
  // The number travels as text because twenty nines exceed even the unsigned 64-bit maximum of
  // about 1.8e19.
  EXPECT_EQ(ParseError::integer_overflow("99999999999999999999").to_string(), "Integer overflow: 99999999999999999999");
  // A ParseError wrapped in a QueryError comes back unchanged.
  ParseError p = ParseError::unexpected_rule("a", "b");
  // Compares the error values themselves, so wrapping must keep the structured error and not just
  // its rendered text.
  EXPECT_EQ(QueryError::parse(p).parse_error(), p);
}

}  // namespace
}  // namespace vyn
