#include "vyn/result/error.h"

#include <gtest/gtest.h>

namespace vyn {
namespace {

TEST(ErrorText, QueryErrorKinds) {
  struct Case {
    QueryError error;
    const char* text;
  };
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
  EngineError e = ParseError::missing_element("pattern");
  EXPECT_EQ(e.to_string(), "Missing required element: pattern");
  EngineError q = QueryError::relationship_not_found(7);
  EXPECT_EQ(q.to_string(), "Relationship not found: 7");
}

}  // namespace
}  // namespace vyn
