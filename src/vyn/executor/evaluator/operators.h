// The logic, comparison, equality, string and label operators of the query
// language over evaluated values, and the dispatch of every binary operator
// once both operands are in hand.
//
// Who: both expression engines, the evaluator (evaluator.h) and the
// compiled expressions (compiled_expression.h), which decide what is
// evaluated and in which order (AND and OR skip their right operand) and
// take every answer from here; the IN predicate uses ternary_equal for its
// list scan.
//
// Null rules: every binary operator except AND and OR gives Null when an
// operand is Null; comparing values without an order gives Null, never an
// error; a NaN operand makes = false and <> true.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/arithmetic.h"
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

// Whether `v` is a Float NaN.
inline bool is_nan(const Value& v) { return v.is_float() && std::isnan(v.as_float()); }

// Every binary operator applied to both evaluated operands: AND and OR by
// the three-valued table, two Integers in place (integer_operator), else
// null propagation, the NaN rules of the comparisons, then the operator.
// `cache` (may be null) holds the compiled patterns of =~. The evaluators
// ask decided_by_left first, so that AND and OR skip their right operand.
QueryResultOr<Value> apply_binary_operator(ast::BinaryOperator op, Value left, const Value& right, RegexCache* cache);
// The same over a left operand the caller keeps (+ copies it).
QueryResultOr<Value> apply_binary_operator_kept(ast::BinaryOperator op, const Value& left, const Value& right,
                                                RegexCache* cache);

// AND or OR that its left operand decides alone (false AND .., true OR ..):
// the answer; none for any other left operand or operator.
inline std::optional<bool> decided_by_left(ast::BinaryOperator op, const Value& left) {
  const bool is_and = op == ast::BinaryOperator::And;
  if ((!is_and && op != ast::BinaryOperator::Or) || left.is_null() || is_truthy(left) == is_and) return std::nullopt;
  return !is_and;
}

// Comparison `op` of two numbers of one type (Integers; Floats, a NaN
// unequal and unordered, as apply_binary_operator has them). REQUIRES:
// ast::is_comparison(op).
template <class N>
[[gnu::always_inline]] constexpr bool compare_numbers(ast::BinaryOperator op, N l, N r) noexcept {
  using Op = ast::BinaryOperator;
  switch (op) {
    case Op::Equal: return l == r;
    case Op::NotEqual: return l != r;
    case Op::LessThan: return l < r;
    case Op::LessThanOrEqual: return l <= r;
    case Op::GreaterThan: return l > r;
    default: return l >= r;
  }
}

// + - * / % of two Integers into `out`, wrapping; false for a zero divisor
// (the result is Null) and for any other operator.
inline bool integer_arithmetic(ast::BinaryOperator op, std::int64_t l, std::int64_t r, std::int64_t& out) noexcept {
  using Op = ast::BinaryOperator;
  switch (op) {
    case Op::Add: out = wrapping_add(l, r); return true;
    case Op::Subtract: out = wrapping_sub(l, r); return true;
    case Op::Multiply: out = wrapping_mul(l, r); return true;
    case Op::Divide: if (r == 0) return false; out = wrapping_div(l, r); return true;
    case Op::Modulo: if (r == 0) return false; out = wrapping_rem(l, r); return true;
    default: return false;
  }
}

// The operator applied to two Integers, as apply_binary_operator applies
// it (wrapping arithmetic, Null for a zero divisor); false for an operator
// that takes another path (^, =~, AND, OR, XOR).
bool integer_operator(ast::BinaryOperator op, std::int64_t left, std::int64_t right, Value& out) noexcept;

// Whether a CASE alternative whose WHEN gave `when` is chosen: equal to
// the operand of a simple CASE (`operand`), else true.
inline bool case_chooses(const Value* operand, const Value& when) {
  return operand != nullptr ? *operand == when : is_truthy(when);
}

// NOT, unary minus and unary plus. Null gives Null.
QueryResultOr<Value> apply_unary_operator(ast::UnaryOperator op, Value operand);

// STARTS WITH, ENDS WITH, CONTAINS: Null unless both values are Strings.
Value string_predicate(ast::StringOperator op, const Value& left, const Value& right);
// The same test of two texts.
bool string_test(ast::StringOperator op, std::string_view left, std::string_view right);

// value:Label1:Label2: Null for Null; for a node whether it carries every
// label; for a relationship whether every name is its type; false otherwise.
Value label_check(const Value& value, const std::vector<std::string>& labels);

}  // namespace vyn
