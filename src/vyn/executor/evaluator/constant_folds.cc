/*
 * Evaluates expressions whose value depends on literals, parameters and pure functions alone, so
 * that the work need not be repeated for each row. A recursive fold walks the expression tree and
 * gives up as soon as a part is not constant, leaving the whole to the evaluator. On top of it sit
 * a per-call cache of folded results, indexed by the call's binding number, and hashed sets that
 * answer list membership without scanning the list. Both caches are filled on first use and keyed
 * by binding or parameter name alone, so one ConstantFolds object must keep to one scope and one
 * function registry.
 */
#include "vyn/executor/evaluator/constant_folds.h"

#include <bit>
#include <functional>
#include <utility>

#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/evaluator/operators.h"

namespace vyn {

namespace {

// Deeper constants are left to the evaluator (which bounds its own depth).
constexpr int kMaxFoldDepth = 32;
// Call numbers beyond this are no script's (the tables are by number).
constexpr std::uint32_t kMaxCalls = 1u << 20;

// Three outcomes must be kept apart: nullopt means not constant, an error inside the optional
// means constant but failing, and a value is the folded result. A failure is thus itself a
// constant result that callers can store.
std::optional<QueryResultOr<Value>> fold(const ast::Expression& expression, const Scope& scope,
                                         const FunctionRegistry& functions, int depth);

// The values of the expressions of `items` (`expression_of(item)`), folded
// left to right: none where any is not constant; else the first failure,
// if any.
template <class Items, class ExpressionOf>
std::optional<QueryResultOr<ValueList>> fold_each(const Items& items, ExpressionOf expression_of, const Scope& scope,
                                                  const FunctionRegistry& functions, int depth) {
  ValueList values;
  values.reserve(items.size());
  std::optional<QueryError> failed;
  for (const auto& item : items) {
    auto v = fold(std::invoke(expression_of, item), scope, functions, depth + 1);
    if (!v) return std::nullopt;
    // After a failure the loop still folds the remaining items, because a later one that is not
    // constant must turn the whole result into nullopt rather than an error.
    if (failed) continue;
    if (!*v) {
      failed.emplace(std::move(v->error()));
    } else {
      values.push_back(std::move(**v));
    }
  }
  if (failed) return QueryResultOr<ValueList>(std::unexpected(std::move(*failed)));
  return QueryResultOr<ValueList>(std::move(values));
}

// A call of a pure function over constants: its arguments left to right,
// the first failure kept, then the function.
std::optional<QueryResultOr<Value>> fold_call(const ast::FunctionCall& call, const Scope& scope,
                                              const FunctionRegistry& functions, int depth) {
  using Result = std::optional<QueryResultOr<Value>>;
  if (call.distinct) return std::nullopt;
  const FunctionEntry* f = eval_detail::resolved_function(call, functions);
  // An impure function may answer differently each time, so its result must not be folded and then
  // reused from the cache.
  if (f == nullptr || f->fn == nullptr || !f->pure) return std::nullopt;
  auto args = fold_each(call.arguments, std::identity{}, scope, functions, depth);
  if (!args) return std::nullopt;
  if (!*args) return Result(std::unexpected(std::move(args->error())));
  return Result(f->fn(std::move(**args)));
}

std::optional<QueryResultOr<Value>> fold(const ast::Expression& expression, const Scope& scope,
                                         const FunctionRegistry& functions, int depth) {
  using Result = std::optional<QueryResultOr<Value>>;
  // The depth counts nested operands, elements and arguments from 0, so level 32 is still folded
  // and level 33 is not. Parentheses are stripped below and cost no level.
  if (depth > kMaxFoldDepth) return std::nullopt;
  const ast::Expression& e = ast::unparenthesized(expression);
  using K = ast::Expression::Kind;
  switch (e.kind()) {
    case K::Literal: return Result(eval_detail::literal_value(e.as<ast::Literal>()));
    case K::Parameter: {
      const Value* v = scope.parameter(e.as<ast::Parameter>().name);
      if (v == nullptr) return std::nullopt;  // the evaluator reports it
      return Result(*v);
    }
    case K::List: {
      // Every element must be constant before any is taken: an element
      // that is not leaves the whole list to the evaluator.
      auto items = fold_each(e.as<ast::List>().elements, std::identity{}, scope, functions, depth);
      if (!items) return std::nullopt;
      if (!*items) return Result(std::unexpected(std::move(items->error())));
      return Result(Value::list(std::move(**items)));
    }
    case K::Map: {
      const ast::ExpressionMap& map = e.as<ast::Map>().entries;
      // Folds the values alone; they come back in entry order, which lets map_value match them to
      // the keys of `map`.
      auto values = fold_each(map.entries, &ast::ExpressionMap::Entry::second, scope, functions, depth);
      if (!values) return std::nullopt;
      if (!*values) return Result(std::unexpected(std::move(values->error())));
      return Result(eval_detail::map_value(map, std::move(**values)));
    }
    case K::UnaryOp: {
      const auto& u = e.as<ast::UnaryOp>();
      auto v = fold(*u.operand, scope, functions, depth + 1);
      // Passes on both nullopt and a failed operand unchanged; the operator sees nothing but a
      // real value.
      if (!v || !*v) return v;
      return Result(apply_unary_operator(u.op, std::move(**v)));
    }
    case K::BinaryOp: {
      const auto& b = e.as<ast::BinaryOp>();
      // Folding would evaluate both operands, so these two are left to the evaluator even when
      // both sides are constant.
      if (b.op == ast::BinaryOperator::And || b.op == ast::BinaryOperator::Or) return std::nullopt;
      auto l = fold(*b.left, scope, functions, depth + 1);
      if (!l) return std::nullopt;
      auto r = fold(*b.right, scope, functions, depth + 1);
      if (!r) return std::nullopt;
      // Failures are looked at once both sides are known to be constant, and the left one wins.
      if (!*l) return l;
      if (!*r) return r;
      return Result(apply_binary_operator(b.op, std::move(**l), std::move(**r), nullptr));
    }
    case K::FunctionCall: return fold_call(e.as<ast::FunctionCall>(), scope, functions, depth);
    default: return std::nullopt;
  }
}

// Hash key under which numerically equal values meet, integer or float. Zero is normalised because
// -0.0 and 0.0 compare equal but differ in their bits.
std::uint64_t number_key(const Value& v) {
  const double d = v.as_number();
  return std::bit_cast<std::uint64_t>(d == 0.0 ? 0.0 : d);
}

}  // namespace

std::optional<QueryResultOr<Value>> fold_constant(const ast::Expression& e, const Scope& scope,
                                                  const FunctionRegistry& functions) {
  return fold(e, scope, functions, 0);
}

// Folds a call against a default-built registry instead of the caller's. A failing call also gives
// nullopt, so the caller cannot tell it from one that is not constant.
std::optional<Value> folded_call_value(const ast::Expression& e, const Scope& scope, const EngineChoices& choices) {
  const auto* call = ast::unparenthesized(e).get_if<ast::FunctionCall>();
  if (call == nullptr || !choices.constant_calls) return std::nullopt;
  static const FunctionRegistry builtins;
  auto v = fold_call(*call, scope, builtins, 0);
  if (!v || !*v) return std::nullopt;
  return std::move(**v);
}

// Sorts the list's scalars by kind for lookup. `numbers_` points at elements inside `list_`, so
// `list_` must stay unchanged for as long as the set is used.
MembershipSet::MembershipSet(Value list) : list_(std::move(list)), empty_(list_.as_list().empty()) {
  for (const Value& v : list_.as_list()) {
    switch (v.kind()) {
      case ValueKind::Null: has_null_ = true; break;
      case ValueKind::Boolean: (v.as_bool() ? has_true_ : has_false_) = true; break;
      case ValueKind::String: strings_.insert(std::string_view(v.as_string())); break;
      case ValueKind::Integer:
      case ValueKind::Float:
        // NaN equals nothing, itself included, so it is not filed.
        if (!is_nan(v)) numbers_[number_key(v)].push_back(&v);
        break;
      default: break;  // equal to no scalar
    }
  }
}

// Gives nullopt for a candidate that is not a scalar, which the caller must then compare itself.
// Otherwise a hit is true, and a miss is false unless the list holds a null, which makes it a
// default Value: in [1, null], looking up 2 finds no bucket and returns Value().
std::optional<Value> MembershipSet::find(const Value& candidate) const {
  bool hit = false;
  switch (candidate.kind()) {
    // A null candidate is undecided against any element, but in an empty list there is nothing to
    // compare with, so the answer is false.
    case ValueKind::Null: return empty_ ? Value::boolean(false) : Value();
    case ValueKind::Boolean: hit = candidate.as_bool() ? has_true_ : has_false_; break;
    case ValueKind::String: hit = strings_.contains(std::string_view(candidate.as_string())); break;
    case ValueKind::Integer:
    case ValueKind::Float: {
      if (is_nan(candidate)) break;
      if (auto it = numbers_.find(number_key(candidate)); it != numbers_.end()) {
        // The key is a double, so large integers such as 2^53 and 2^53 + 1 can share a bucket; the
        // comparison with each element settles which are really equal.
        for (const Value* v : it->second) {
          if (*v == candidate) {
            hit = true;
            break;
          }
        }
      }
      break;
    }
    default: return std::nullopt;
  }
  if (hit) return Value::boolean(true);
  return has_null_ ? Value() : Value::boolean(false);
}

// Folds a call once and remembers the outcome, including that it was not constant. Entries are
// held by pointer, so a returned reference stays valid when the table grows for a higher binding.
const FoldedCall& ConstantFolds::call(const ast::FunctionCall& call, const Scope& scope,
                                      const FunctionRegistry& functions) {
  static const FoldedCall kNotConstant;
  if (call.binding >= kMaxCalls) return kNotConstant;
  // The binding is the index, so binding 7 needs a table of 8 slots.
  if (call.binding >= calls_.size()) calls_.resize(static_cast<std::size_t>(call.binding) + 1);
  std::unique_ptr<FoldedCall>& at = calls_[call.binding];
  if (!at) {
    at = std::make_unique<FoldedCall>();
    if (auto v = fold_call(call, scope, functions, 0)) {
      // Set for a failed fold too; `value` then holds the error, so readers must check it before
      // using the value.
      at->constant = true;
      at->value = std::move(*v);
    }
  }
  return *at;
}

// Returns the membership set for a parameter or a constant call, or null when there is none, as
// for a literal list. The set belongs to this object.
const MembershipSet* ConstantFolds::set_of(const ast::Expression& list_expression, const Scope& scope,
                                           const FunctionRegistry& functions) {
  const ast::Expression& e = ast::unparenthesized(list_expression);
  if (const auto* p = e.get_if<ast::Parameter>()) {
    // A parameter that is missing or not a list is filed with a null set, so it is looked up in
    // the scope just once.
    auto [it, fresh] = parameter_sets_.try_emplace(p->name);
    Filed& filed = it->second;
    if (fresh) {
      const Value* v = scope.parameter(p->name);
      if (v != nullptr && v->is_list()) filed.set = std::make_unique<MembershipSet>(*v);
    }
    return filed.set.get();
  }
  const auto* c = e.get_if<ast::FunctionCall>();
  if (c == nullptr || c->binding >= kMaxCalls) return nullptr;
  if (c->binding >= call_sets_.size()) call_sets_.resize(static_cast<std::size_t>(c->binding) + 1);
  // `made` records the attempt, since a null set alone could not tell a call already found
  // unsuitable from one not yet tried.
  if (!call_sets_[c->binding].made) {
    call_sets_[c->binding].made = true;
    const FoldedCall& folded = call(*c, scope, functions);
    if (folded.constant && folded.value && folded.value->is_list()) {
      call_sets_[c->binding].set = std::make_unique<MembershipSet>(*folded.value);
    }
  }
  return call_sets_[c->binding].set.get();
}

}  // namespace vyn
