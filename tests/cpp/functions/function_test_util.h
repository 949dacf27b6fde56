// Shared fixture of the built-in function tests: evaluates `RETURN <text>`
// through the parser, builder and evaluator with the built-in function
// table, or calls a function through the registry directly. Results are
// debug texts; failures their user-facing error text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "../planned_registry.h"
#include "vyn/ast/builder/builder.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/graph/property_graph.h"

namespace vyn::function_tests {

struct Case {
  const char* expression;
  const char* expected;
};

class Functions : public ::testing::Test {
 public:
  std::string eval(const std::string& text) {
    auto statements = ast::parse_statements("RETURN " + text);
    if (!statements) return "cannot parse: " + statements.error().to_string();
    const auto& query = std::get<ast::Query>(statements->front().node);
    const ast::Expression& e = query.parts.front().clauses.back().return_().projection.items.items.front().expression;
    auto r = evaluate_expression(EvalEnv<PropertyGraph>{graph_, functions_}, e, scope_);
    return r ? r->debug_string() : r.error().to_string();
  }

  std::string call(std::string_view name, FunctionArgs args) {
    auto r = functions_.call(name, std::move(args));
    return r ? r->debug_string() : r.error().to_string();
  }

  void expect_all(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
  }

 protected:
  PropertyGraph graph_;
  FunctionRegistry functions_ = test_support::planned_registry();
  Scope scope_;
};

}  // namespace vyn::function_tests
