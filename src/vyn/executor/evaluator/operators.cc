/*
 * Answers the operators of the query language over values that are already evaluated. Both binary
 * entry points lead into one dispatch, which tries its cases in a fixed order: AND and OR, two
 * Integers, Null operands, NaN operands, then the operator itself. That order carries meaning,
 * because each later case relies on the earlier ones having removed their operands. Equality of
 * lists and maps walks both sides with a stack of its own, and inequality is derived from its
 * answer. Nothing is kept between calls, apart from what the regex match may do with the cache the
 * caller passes in.
 */
#include "vyn/executor/evaluator/operators.h"

#include <algorithm>
#include <format>
#include <utility>
#include <vector>

#include "vyn/executor/evaluator/arithmetic.h"
#include "vyn/executor/evaluator/regex.h"
#include "vyn/executor/functions/function_support.h"

namespace vyn {

using ast::BinaryOperator;

Value ternary_equal(const Value& left, const Value& right) {
  if (left.is_null() || right.is_null()) return Value();
  // Only list against list or map against map is walked; a mixed pair such as a list and an
  // Integer goes to plain value equality.
  const bool nested = (left.is_list() && right.is_list()) || (left.is_map() && right.is_map());
  if (!nested) return Value::boolean(left == right);
  // Every pair that is compared at all is compared; a false pair ends the
  // comparison with false, a pair holding a Null leaves it undecided. The
  // result does not depend on the visiting order, so an explicit stack of
  // the lists and maps being walked replaces recursion. Each is walked an
  // element at a time: a long list costs no copy of its pairs up front, and
  // Ctrl-C cuts the walk short wherever it is.
  struct Open {
    // Borrowed from the operands, which outlive the walk, so opening a nested list copies nothing.
    const Value* a;
    const Value* b;
    std::size_t next = 0;
  };
  std::vector<Open> open;
  bool undecided = false;
  // Compares a pair, or opens it; false where it makes the whole false.
  auto visit = [&](const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) {
      // Returning true keeps the walk going, since a later pair may still be false: [null, 1] =
      // [null, 2] is false, while [1, null] = [1, 2] ends as Null.
      undecided = true;
      return true;
    }
    if (a.is_list() && b.is_list()) {
      // Sizes are settled before any element is looked at, so [1, null] = [1] is false rather than
      // Null, and the walk below can index both lists with one counter.
      if (a.as_list().size() != b.as_list().size()) return false;
    } else if (a.is_map() && b.is_map()) {
      if (a.as_map().size() != b.as_map().size()) return false;
    } else {
      return a == b;
    }
    open.push_back(Open{&a, &b});
    return true;
  };
  if (!visit(left, right)) return Value::boolean(false);
  fn::StepCheck check;
  while (!open.empty()) {
    // Cut short: undecided, and the statement fails (runtime::stop_requested()).
    if (!check.keep_going()) return Value();
    Open& top = open.back();
    // Advances the position before the pair is visited: visit may push onto the stack and
    // reallocate it, which leaves `top` dangling. The pointers a and b stay good, as they point
    // into the operands and not into the stack.
    const std::size_t i = top.next++;
    const Value* a = nullptr;
    const Value* b = nullptr;
    if (top.a->is_list()) {
      if (i == top.a->as_list().size()) {
        open.pop_back();
        continue;
      }
      a = &top.a->as_list()[i];
      b = &top.b->as_list()[i];
    } else {
      const ValueMap& ma = top.a->as_map();
      if (i == ma.size()) {
        open.pop_back();
        continue;
      }
      // Maps are paired by key and not by position; the index only steps through the left map.
      const auto& entry = *(ma.begin() + static_cast<std::ptrdiff_t>(i));
      a = &entry.value;
      b = top.b->as_map().find(entry.key);
      // A key absent on the right decides at once, even if its left value is Null: {x: null} = {y:
      // 1} is false. As the sizes are equal, looking up the left keys is enough.
      if (b == nullptr) return Value::boolean(false);
    }
    if (!visit(*a, *b)) return Value::boolean(false);
  }
  return undecided ? Value() : Value::boolean(true);
}

namespace {

// <, <=, >, >= through partial_cmp: a Boolean, or Null when unordered.
// REQUIRES: op is one of the four comparisons.
Value compare_operator(BinaryOperator op, const Value& l, const Value& r) {
  std::partial_ordering c = partial_cmp(l, r);
  if (c == std::partial_ordering::unordered) return Value();
  switch (op) {
    case BinaryOperator::LessThan: return Value::boolean(c < 0);
    case BinaryOperator::LessThanOrEqual: return Value::boolean(c <= 0);
    case BinaryOperator::GreaterThan: return Value::boolean(c > 0);
    case BinaryOperator::GreaterThanOrEqual: return Value::boolean(c >= 0);
    default: return Value();
  }
}

// apply_binary_operator over `l` and `r`; + takes `*owned_left` (`l`
// itself) where given, else a copy of `l`.
QueryResultOr<Value> apply_binary(BinaryOperator op, const Value& l, const Value& r, RegexCache* cache,
                                  Value* owned_left) {
  // Must come before the Null test further down, because a Null operand does not always make these
  // two Null.
  if (op == BinaryOperator::And || op == BinaryOperator::Or) {
    if (auto decided = decided_by_left(op, l)) return Value::boolean(*decided);
    if (l.is_null()) {
      // Only a Boolean that decides on its own gives a Boolean.
      const bool is_and = op == BinaryOperator::And;
      // null AND false is false and null OR true is true; null AND true, or a right operand that
      // is not a Boolean, stays Null.
      return r.is_bool() && r.as_bool() != is_and ? Value::boolean(!is_and) : Value();
    }
    // The left operand is now known to be neutral (truthy for AND, falsy for OR), so the right one
    // alone gives the answer.
    return r.is_null() ? Value() : Value::boolean(is_truthy(r));
  }
  if (l.is_int() && r.is_int()) {
    // XOR, ^ and =~ are not handled there and fall through to the general path.
    if (Value out; integer_operator(op, l.as_int(), r.as_int(), out)) return out;
  }
  if (l.is_null() || r.is_null()) return Value();
  if (is_nan(l) || is_nan(r)) {
    switch (op) {
      case BinaryOperator::Equal: return Value::boolean(false);
      case BinaryOperator::NotEqual: return Value::boolean(true);
      case BinaryOperator::LessThan:
      case BinaryOperator::LessThanOrEqual:
      case BinaryOperator::GreaterThan:
      case BinaryOperator::GreaterThanOrEqual:
        // NaN < 1 is false, but NaN < 'a' is Null because the two have no common order. Left to
        // compare_operator, an unordered pair of numbers would give Null as well.
        return (l.is_number() && r.is_number()) ? Value::boolean(false) : Value();
      // Arithmetic and the remaining operators treat NaN like any other operand.
      default: break;
    }
  }
  switch (op) {
    // Moving empties `l` too, since owned_left points at the same object; `l` must not be read
    // after this.
    case BinaryOperator::Add: return add_values(owned_left != nullptr ? std::move(*owned_left) : l, r);
    case BinaryOperator::Subtract: return subtract_values(l, r);
    case BinaryOperator::Multiply: return multiply_values(l, r);
    case BinaryOperator::Divide: return divide_values(l, r);
    case BinaryOperator::Modulo: return modulo_values(l, r);
    case BinaryOperator::Power: return power_values(l, r);
    case BinaryOperator::Equal: return ternary_equal(l, r);
    case BinaryOperator::NotEqual: {
      Value eq = ternary_equal(l, r);
      // An undecided equality stays undecided, so only a Boolean is negated.
      return eq.is_null() ? eq : Value::boolean(!eq.as_bool());
    }
    case BinaryOperator::LessThan:
    case BinaryOperator::LessThanOrEqual:
    case BinaryOperator::GreaterThan:
    case BinaryOperator::GreaterThanOrEqual:
      return compare_operator(op, l, r);
    case BinaryOperator::Xor: return Value::boolean(is_truthy(l) != is_truthy(r));
    case BinaryOperator::RegexMatch: return regex_match(l, r, cache);
    case BinaryOperator::And:
    case BinaryOperator::Or: break;  // above
  }
  return Value();
}

}  // namespace

QueryResultOr<Value> apply_binary_operator(BinaryOperator op, Value l, const Value& r, RegexCache* cache) {
  // `l` is this function's own parameter, so + may consume it; a caller that still needs its left
  // operand uses the kept form, which passes no owner.
  return apply_binary(op, l, r, cache, &l);
}

QueryResultOr<Value> apply_binary_operator_kept(BinaryOperator op, const Value& l, const Value& r, RegexCache* cache) {
  return apply_binary(op, l, r, cache, nullptr);
}

bool integer_operator(BinaryOperator op, std::int64_t l, std::int64_t r, Value& out) noexcept {
  if (ast::is_comparison(op)) {
    out = Value::boolean(compare_numbers(op, l, r));
    return true;
  }
  if (std::int64_t v; integer_arithmetic(op, l, r, v)) {
    out = Value::integer(v);
    return true;
  }
  // integer_arithmetic returns false both for a zero divisor and for an operator it does not know.
  // Here the two are told apart: 7 % 0 is handled and gives Null, whereas 7 ^ 0 is handed back to
  // the caller.
  if (op != BinaryOperator::Divide && op != BinaryOperator::Modulo) return false;
  out = Value();  // a zero divisor
  return true;
}

QueryResultOr<Value> apply_unary_operator(ast::UnaryOperator op, Value v) {
  if (v.is_null()) return Value();
  switch (op) {
    case ast::UnaryOperator::Not: return Value::boolean(!is_truthy(v));
    case ast::UnaryOperator::Negate:
      // Plain negation of the smallest 64-bit integer would overflow, which is undefined behaviour
      // in C++.
      if (v.is_int()) return Value::integer(wrapping_neg(v.as_int()));
      if (v.is_float()) return Value::floating(-v.as_float());
      return std::unexpected(QueryError::type(std::format("Cannot negate {}", v.type_name())));
    case ast::UnaryOperator::Positive:
      if (v.is_number()) return v;
      return std::unexpected(QueryError::type(std::format("Cannot apply + to {}", v.type_name())));
  }
  return Value();
}

Value string_predicate(ast::StringOperator op, const Value& l, const Value& r) {
  // A value of another type gives Null here, not an error.
  if (!l.is_string() || !r.is_string()) return Value();
  return Value::boolean(string_test(op, l.as_string(), r.as_string()));
}

bool string_test(ast::StringOperator op, std::string_view a, std::string_view b) {
  switch (op) {
    // An empty `b` is a prefix and a suffix of every text, so both tests are then true.
    case ast::StringOperator::StartsWith: return a.starts_with(b);
    case ast::StringOperator::EndsWith: return a.ends_with(b);
    case ast::StringOperator::Contains: return fn::find_text(a, b) != std::string_view::npos;
  }
  return false;
}

Value label_check(const Value& v, const std::vector<std::string>& labels) {
  if (v.is_null()) return Value();
  if (v.is_node()) {
    const auto& have = v.as_node().labels;
    return Value::boolean(
        std::ranges::all_of(labels, [&](const std::string& l) { return std::ranges::contains(have, l); }));
  }
  if (v.is_relationship()) {
    const std::string& type = v.as_relationship().rel_type;
    // A relationship has a single type, so two different names can never both match.
    return Value::boolean(std::ranges::all_of(labels, [&](const std::string& l) { return l == type; }));
  }
  return Value::boolean(false);
}

}  // namespace vyn
