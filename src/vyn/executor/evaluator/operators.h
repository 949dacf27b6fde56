// The logic, comparison, equality, string and label operators of the query
// language over evaluated values, and the dispatch of every binary operator
// once both operands are in hand.
//
// Who: the expression evaluator (evaluator.h), which decides what is
// evaluated and in which order (AND and OR skip their right operand); the
// IN predicate uses ternary_equal for its list scan.
//
// Null rules: every binary operator except AND and OR gives Null when an
// operand is Null; comparing values without an order gives Null, never an
// error; a NaN operand makes = false and <> true.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/record.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

class RegexCache;

// The = operator with null propagation: Null when either side is Null, or
// when lists/maps are equal apart from pairs holding a Null; otherwise a
// Boolean. A false pair anywhere wins over undecided pairs. Never fails and
// never recurses on nesting.
Value ternary_equal(const Value& left, const Value& right);

// <, <=, >, >= through partial_cmp: a Boolean, or Null when unordered.
// REQUIRES: op is one of the four comparisons.
Value compare_operator(ast::BinaryOperator op, const Value& left, const Value& right);

// Every binary operator but AND and OR, applied to both evaluated operands:
// null propagation, the NaN rules of the comparisons, then the operator.
// `cache` (may be null) holds the compiled patterns of =~.
QueryResultOr<Value> apply_binary_operator(ast::BinaryOperator op, Value left, Value right, RegexCache* cache);

// The operator applied to two Integers, as apply_binary_operator would
// apply it (wrapping arithmetic, Null for a zero divisor); false for an
// operator that takes another path (^, =~, AND, OR, XOR).
bool integer_operator(ast::BinaryOperator op, std::int64_t left, std::int64_t right, Value& out) noexcept;

// NOT, unary minus and unary plus. Null gives Null.
QueryResultOr<Value> apply_unary_operator(ast::UnaryOperator op, Value operand);

// STARTS WITH, ENDS WITH, CONTAINS: Null unless both values are Strings.
Value string_predicate(ast::StringOperator op, const Value& left, const Value& right);

// value:Label1:Label2: Null for Null; for a node whether it carries every
// label; for a relationship whether every name is its type; false otherwise.
Value label_check(const Value& value, const std::vector<std::string>& labels);

}  // namespace vyn
