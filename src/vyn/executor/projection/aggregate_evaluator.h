// evaluate_aggregate_expression: the value of one WITH / RETURN item that
// contains an aggregate, for one group of records.
//
// Who: the grouped projection (projection.h), once per aggregate item and
// group. Written once against GraphBackend; graph reads happen only inside
// evaluate_expression.
//
// Folding happens as rows arrive: a group holds one Accumulator per
// aggregate call an item folds (their arguments after the first evaluated
// once, in the caller's scope, when the group is opened) and takes each row
// of the group once (GroupAccumulators, a view of the group's share of the
// projection's GroupFolds); the group keeps only its first record (its
// representative) and its row count, never the rows.
//
// Walk: aggregate calls answer their folded value; count(*) is the group
// size; operators, list and map literals, calls of ordinary functions over
// aggregates, comprehensions, quantifiers, REDUCE, indexing and slicing
// (collect(x)[0], collect(x)[1..3]), property access (collect(n)[0].name),
// CASE and the IS NULL, IN and string predicates combine folded values the
// way the evaluator combines any others; parentheses are looked through. Every other part goes whole to
// evaluate_expression with the representative bound; over an empty group
// such a part is evaluated in the caller's scope and a failure gives Null.
//
// Operators, function calls, slices and property reads are applied to the
// actual operand values with the evaluator's own functions, so lists, maps,
// nodes and temporal values compare and combine exactly as they do outside
// aggregation (startNode, endNode and labels consult the store there too).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/binary_chain.h"
#include "vyn/executor/evaluator/collections.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/evaluator/operators.h"
#include "vyn/executor/evaluator/property_access.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/aggregate/accumulator.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"

namespace vyn {

// The aggregate calls an item folds, in the order the walk meets them.
void collect_aggregate_calls(const ast::Expression& expression, std::vector<const ast::FunctionCall*>& out);

// Where a row's argument of an aggregate call comes from, planned once for
// the rows of one entity plan (plan_fold_arguments).
struct FoldArgument {
  enum class From : std::uint8_t {
    Evaluate,  // the argument evaluated in the row's scope
    Row,       // Integer 1: a call without arguments
    Stored,    // a direct entity read, from the record in `slot`
    Counted,   // count(v) of a thin v: Integer 1 where `slot` holds a record
    Distinct,  // count(DISTINCT v) of a thin v: the record in `slot`, once
  };
  From from = From::Evaluate;
  std::uint32_t slot = 0;
  std::optional<SymbolId> key;  // Stored: none when no record holds the key
  // Stored: an earlier call (below kSharedReads) that reads the same key of
  // the same slot, whose lookup this one takes; -1: none.
  std::int32_t shares = -1;
  static constexpr std::size_t kSharedReads = 8;
};

// The arguments of `calls` over rows with the thin variables of `plan`
// (nullptr: none): a direct read of a stored value is read in place.
std::vector<FoldArgument> plan_fold_arguments(std::span<const ast::FunctionCall* const> calls,
                                              const EntityReadPlan* plan);

// The accumulators of the aggregate calls `calls` as open() of one group
// makes them: the arguments after the first evaluated in `scope`.
template <MatchableGraph G>
QueryResultOr<std::vector<Accumulator>> open_accumulators(const EvalEnv<G>& env,
                                                          std::span<const ast::FunctionCall* const> calls,
                                                          const Scope& scope);

// The folded state of one group: its row count and one accumulator per
// aggregate call, held elsewhere (GroupFolds) and reached through this view.
class GroupAccumulators {
 public:
  GroupAccumulators(std::span<const ast::FunctionCall* const> calls, std::span<Accumulator> accumulators,
                    std::uint64_t& rows)
      : calls_(calls), accumulators_(accumulators), rows_(&rows) {}
  // Call i's argument evaluated for the row, by the caller `context` names.
  using EvaluateArgument = QueryResultOr<Value> (*)(void* context, std::size_t i, const ast::Expression& argument);
  // Feeds one row to every accumulator, the arguments taken as `arguments`
  // (by call) says, from the row's thin variables `entities` (if any): an
  // argument that is evaluated is `evaluate(context, i, expression)`.
  // Compiled once, in its own small unit: its stored reads are inlined
  // there, as they are not in an engine's large one.
  QueryResultOr<void> update_planned(EvaluateArgument evaluate, void* context, const EntityRow* entities,
                                     std::span<const FoldArgument> arguments);
  // Counts `n` rows without reading them. REQUIRES: every call is a count
  // without DISTINCT of a value no such row holds Null for (or none).
  void count_unread_rows(std::uint64_t n) {
    *rows_ += n;
    for (Accumulator& a : accumulators_) a.count_rows(n);
  }

 private:
  friend class GroupFolds;
  std::span<const ast::FunctionCall* const> calls_;  // the caller's, which outlives the folds
  std::span<Accumulator> accumulators_;
  std::uint64_t* rows_;
};

// The folds of the groups of one projection, by group position: each
// group's row count and its accumulators side by side, in blocks of a fixed
// number of groups (no per-group allocation; growing copies nothing), so
// that a group costs its accumulators and a count.
class GroupFolds {
 public:
  // `calls` is kept by reference: it must outlive the folds.
  explicit GroupFolds(std::span<const ast::FunctionCall* const> calls) : calls_(calls) {}

  std::size_t size() const { return size_; }
  // Appends a group holding `accumulators` (one per call).
  void push(std::vector<Accumulator>&& accumulators) {
    Block& b = next_block();
    for (Accumulator& a : accumulators) b.accumulators.push_back(std::move(a));
    b.rows.push_back(0);
    ++size_;
  }
  // Counts a row of group g where there is no call to fold it into.
  void count_row(std::size_t g) { ++blocks_[g / kBlockGroups].rows[g % kBlockGroups]; }
  GroupAccumulators at(std::size_t g) {
    Block& b = blocks_[g / kBlockGroups];
    const std::size_t i = g % kBlockGroups;
    return GroupAccumulators(calls_, std::span<Accumulator>(b.accumulators).subspan(i * calls_.size(), calls_.size()),
                             b.rows[i]);
  }
  // The folded values of group g, by call, into `out`; its accumulators are
  // spent afterwards.
  void finish(std::size_t g, ValueList& out) {
    out.clear();
    GroupAccumulators folds = at(g);
    for (Accumulator& a : folds.accumulators_) out.push_back(std::move(a).finish());
  }
  std::uint64_t rows(std::size_t g) const { return blocks_[g / kBlockGroups].rows[g % kBlockGroups]; }
  // Lets go of the blocks that hold only groups before g (finished).
  void release_before(std::size_t g) {
    for (std::size_t b = released_; b < g / kBlockGroups; ++b) blocks_[b] = Block();
    released_ = std::max(released_, g / kBlockGroups);
  }

 private:
  static constexpr std::size_t kBlockGroups = 1024;
  struct Block {
    std::vector<Accumulator> accumulators;
    std::vector<std::uint64_t> rows;
  };
  Block& next_block() {
    if (size_ % kBlockGroups == 0) {
      Block& b = blocks_.emplace_back();
      b.accumulators.reserve(kBlockGroups * calls_.size());
      b.rows.reserve(kBlockGroups);
    }
    return blocks_.back();
  }

  std::span<const ast::FunctionCall* const> calls_;
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;  // blocks before this one are let go of
};

// One finished group as the item walk sees it.
struct FoldedGroup {
  const Record* representative = nullptr;  // first record; nullptr for an empty group
  std::span<const ast::FunctionCall* const> calls;  // the aggregate calls folded
  std::span<const Value> results;                   // their folded values, by call
  std::uint64_t rows = 0;
  const EntityRow* entities = nullptr;  // the representative's thin variables

  // The folded value of `call` (nullptr when it was not collected).
  const Value* result(const ast::FunctionCall& call) const {
    for (std::size_t i = 0; i < calls.size() && i < results.size(); ++i) {
      if (calls[i] == &call) return &results[i];
    }
    return nullptr;
  }
};

template <MatchableGraph G>
QueryResultOr<Value> evaluate_aggregate_expression(const EvalEnv<G>& env, const ast::Expression& expression,
                                                   const Scope& scope, const FoldedGroup& group);

// ---- implementation -----------------------------------------------------------

namespace aggregate_detail {

QueryError expected_list(std::string_view where, const Value& v);
template <MatchableGraph G>
class AggregateEvaluator {
 public:
  AggregateEvaluator(const EvalEnv<G>& env, const Scope& scope, const FoldedGroup& group)
      : env_(env), scope_(scope), group_(group) {}

  QueryResultOr<Value> eval(const ast::Expression& expression) {
    EvaluationDepthGuard guard(env_.functions.evaluation_depth());
    if (guard.too_deep()) return std::unexpected(expression_too_deep_error());
    const ast::Expression* e = &expression;
    while (const auto* p = e->get_if<ast::Parenthesized>()) e = p->inner.get();
    using K = ast::Expression::Kind;
    switch (e->kind()) {
      case K::Literal:
      case K::Parameter: return evaluate_expression(env_, *e, scope_);
      case K::BinaryOp: return binary(e->as<ast::BinaryOp>());
      case K::UnaryOp: {
        const auto& u = e->as<ast::UnaryOp>();
        auto v = eval(*u.operand);
        if (!v) return v;
        return apply_unary_operator(u.op, std::move(*v));
      }
      case K::FunctionCall: return function_call(*e, e->as<ast::FunctionCall>());
      case K::List: return list(*e, e->as<ast::List>());
      case K::Map: return map(*e, e->as<ast::Map>());
      case K::CountAll: return Value::integer(static_cast<std::int64_t>(group_.rows));
      case K::ListComprehension: return comprehension(e->as<ast::ListComprehension>());
      case K::Quantifier: return quantifier(e->as<ast::QuantifierExpression>());
      case K::IndexAccess: {
        // collect(x)[0]: the folded value indexed as the evaluator would.
        const auto& a = e->as<ast::IndexAccess>();
        return two_operands(*e, *a.object, *a.index, [](const Value& l, const Value& r) { return index_value(l, r); });
      }
      case K::ListSlice: return slice(*e, e->as<ast::ListSlice>());
      case K::Case: return case_expression(*e, e->as<ast::CaseExpression>());
      case K::PropertyAccess: return property(*e, e->as<ast::PropertyAccess>());
      case K::Reduce: return reduce(*e, e->as<ast::ReduceExpression>());
      case K::NullPredicate: {
        const auto& p = e->as<ast::NullPredicate>();
        if (!contains_aggregate(*p.expression)) return on_representative(*e);
        auto v = eval(*p.expression);
        if (!v) return v;
        return Value::boolean(v->is_null() == p.is_null);
      }
      case K::InPredicate: {
        const auto& p = e->as<ast::InPredicate>();
        return two_operands(*e, *p.element, *p.list, [](const Value& l, const Value& r) { return membership(l, r); });
      }
      case K::StringPredicate: {
        const auto& p = e->as<ast::StringPredicate>();
        return two_operands(*e, *p.left, *p.right, [&](const Value& l, const Value& r) -> QueryResultOr<Value> {
          return string_predicate(p.op, l, r);
        });
      }
      default: return on_representative(*e);
    }
  }

 private:
  // The part with the first record bound; over no records in the caller's
  // scope, a failure giving Null.
  QueryResultOr<Value> on_representative(const ast::Expression& e) {
    if (group_.representative == nullptr) {
      auto v = evaluate_expression(env_, e, scope_);
      return v ? std::move(*v) : Value();
    }
    return evaluate_expression(env_, e, representative_scope());
  }
  Scope representative_scope() const {
    Scope out = scope_.for_row(*group_.representative);
    out.set_entity_row(group_.entities);
    return out;
  }
  // The same, except that nothing is evaluated over no records.
  QueryResultOr<Value> on_representative_else_null(const ast::Expression& e) {
    if (group_.representative == nullptr) return Value();
    return evaluate_expression(env_, e, representative_scope());
  }

  // The scope a body is evaluated in for each element (a comprehension's,
  // a quantifier's, REDUCE's step): the group's representative row where it
  // has one, so that the body reads the grouping keys' variables as an item
  // beside it does.
  Scope body_scope() const { return group_.representative != nullptr ? representative_scope() : scope_; }

  // `e`, whose two operands are evaluated left to right and then combined
  // by `combine`, over folded values when either operand aggregates.
  template <class Combine>
  QueryResultOr<Value> two_operands(const ast::Expression& e, const ast::Expression& left,
                                    const ast::Expression& right, Combine&& combine) {
    if (!contains_aggregate(left) && !contains_aggregate(right)) return on_representative(e);
    auto l = eval(left);
    if (!l) return l;
    auto r = eval(right);
    if (!r) return r;
    return combine(*l, *r);
  }

  // A long chain such as count(*) + 1 + 1 + ... is folded in a loop.
  QueryResultOr<Value> binary(const ast::BinaryOp& top) {
    return fold_binary_chain(
        top, [&](const ast::Expression& operand) { return eval(operand); },
        [&](const ast::BinaryOp& b, Value left) -> QueryResultOr<Value> {
          auto right = eval(*b.right);
          if (!right) return right;
          return combine(b.op, std::move(left), std::move(*right));
        });
  }

  // Both operands evaluated (AND and OR do not short-circuit here); a List
  // on either side of + concatenates, Null included (where the evaluator's
  // + gives Null).
  QueryResultOr<Value> combine(ast::BinaryOperator op, Value left, Value right) {
    if (op == ast::BinaryOperator::Add && (left.is_list() || right.is_list()) && (left.is_null() || right.is_null())) {
      ValueList out = left.is_list() ? std::move(left).take_list() : ValueList(1);
      if (right.is_list()) {
        out.insert(out.end(), right.as_list().begin(), right.as_list().end());
      } else {
        out.emplace_back();
      }
      return Value::list(std::move(out));
    }
    return apply_binary_operator(op, std::move(left), std::move(right), &env_.functions.regex_cache());
  }

  QueryResultOr<Value> function_call(const ast::Expression& e, const ast::FunctionCall& call) {
    if (is_aggregate_function(call.name)) {
      const Value* folded = group_.result(call);
      if (folded == nullptr) return std::unexpected(QueryError::internal("aggregate call was not folded"));
      return *folded;
    }
    if (std::ranges::none_of(call.arguments, contains_aggregate)) return on_representative_else_null(e);
    FunctionArgs args;
    args.reserve(call.arguments.size());
    for (const ast::Expression& a : call.arguments) {
      auto v = eval(a);
      if (!v) return v;
      args.push_back(std::move(*v));
    }
    return eval_detail::call_function(env_.graph, call, eval_detail::resolved_function(call, env_.functions),
                                      std::move(args));
  }

  // collect(x)[1..3]: sliced as the evaluator slices, each bound evaluated
  // only when the parts before it leave a slice to take.
  QueryResultOr<Value> slice(const ast::Expression& e, const ast::ListSlice& s) {
    const bool any = contains_aggregate(*s.list) || (s.from && contains_aggregate(*s.from)) ||
                     (s.to && contains_aggregate(*s.to));
    if (!any) return on_representative(e);
    auto list = eval(*s.list);
    if (!list) return list;
    return slice_of(*list, [&](int k, Value& scratch) -> QueryResultOr<const Value*> {
      const ast::Expression* bound = (k == 0 ? s.from : s.to).get();
      if (bound == nullptr) return nullptr;
      auto v = eval(*bound);
      if (!v) return std::unexpected(std::move(v.error()));
      scratch = std::move(*v);
      return &scratch;
    });
  }

  // CASE over folded values: the branches are tried in order as the
  // evaluator tries them, and only the chosen one is evaluated.
  QueryResultOr<Value> case_expression(const ast::Expression& e, const ast::CaseExpression& c) {
    if (!contains_aggregate(e)) return on_representative(e);
    std::optional<Value> operand;
    if (c.operand) {
      auto v = eval(*c.operand);
      if (!v) return v;
      operand = std::move(*v);
    }
    for (const ast::CaseAlternative& alt : c.alternatives) {
      auto when = eval(*alt.when);
      if (!when) return when;
      if (operand ? *operand == *when : is_truthy(*when)) return eval(*alt.then);
    }
    if (c.default_) return eval(*c.default_);
    return Value();
  }

  // collect(n)[0].name: a node or relationship must still be in the store.
  QueryResultOr<Value> property(const ast::Expression& e, const ast::PropertyAccess& p) {
    if (!contains_aggregate(*p.object)) return on_representative(e);
    auto object = eval(*p.object);
    if (!object) return object;
    Value made;
    auto found = property_of(
        *object, p.key,
        [&](bool relationship, std::uint64_t id) { return eval_detail::in_store(env_.graph, relationship, id); }, made);
    if (!found) return std::unexpected(std::move(found.error()));
    return *found != nullptr ? **found : Value();
  }

  // reduce(a = 0, x IN collect(n.x) | a + x): the list and the start value
  // over folded values, the step per element in a private child scope.
  QueryResultOr<Value> reduce(const ast::Expression& e, const ast::ReduceExpression& r) {
    if (!contains_aggregate(*r.list) && !contains_aggregate(*r.init)) return on_representative(e);
    auto list = eval(*r.list);
    if (!list) return list;
    if (list->is_null()) return Value();
    if (!list->is_list()) return std::unexpected(eval_detail::expected_list_error(*list));
    auto acc = eval(*r.init);
    if (!acc) return acc;
    const Scope around = body_scope();
    Scope inner = around.child();
    for (Value& item : std::move(*list).take_list()) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      inner.bind(r.accumulator, std::move(*acc));
      inner.bind(r.variable, std::move(item));
      acc = evaluate_expression(env_, *r.expression, inner);
      if (!acc) return acc;
    }
    return acc;
  }

  QueryResultOr<Value> list(const ast::Expression& e, const ast::List& l) {
    if (std::ranges::none_of(l.elements, contains_aggregate)) return on_representative_else_null(e);
    ValueList out;
    out.reserve(l.elements.size());
    for (const ast::Expression& item : l.elements) {
      auto v = eval(item);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return Value::list(std::move(out));
  }

  QueryResultOr<Value> map(const ast::Expression& e, const ast::Map& m) {
    if (std::ranges::none_of(m.entries.entries, [](const auto& entry) { return contains_aggregate(entry.second); })) {
      return on_representative_else_null(e);
    }
    ValueMap out;
    out.reserve(m.entries.entries.size());
    for (const auto& [key, item] : m.entries.entries) {
      auto v = eval(item);
      if (!v) return v;
      out.insert_or_assign(key, std::move(*v));
    }
    return Value::map(std::move(out));
  }

  // The list of a comprehension or quantifier: Null passes as nullopt.
  QueryResultOr<std::optional<ValueList>> list_operand(const ast::Expression& e, std::string_view where) {
    auto v = eval(e);
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->is_null()) return std::optional<ValueList>();
    if (!v->is_list()) return std::unexpected(expected_list(where, *v));
    return std::optional<ValueList>(std::move(*v).take_list());
  }

  QueryResultOr<Value> comprehension(const ast::ListComprehension& c) {
    auto items = list_operand(*c.list, "comprehension");
    if (!items) return std::unexpected(std::move(items.error()));
    if (!*items) return Value();
    const Scope around = body_scope();
    Scope inner = around.child();
    ValueList out;
    for (Value& item : **items) {
      inner.bind(c.variable, item);
      if (c.filter) {
        auto keep = evaluate_expression(env_, *c.filter, inner);
        if (!keep) return keep;
        if (!is_truthy(*keep)) continue;
      }
      if (c.projection) {
        auto v = evaluate_expression(env_, *c.projection, inner);
        if (!v) return v;
        out.push_back(std::move(*v));
      } else {
        out.push_back(std::move(item));
      }
    }
    return Value::list(std::move(out));
  }

  QueryResultOr<Value> quantifier(const ast::QuantifierExpression& q) {
    auto items = list_operand(*q.list, "quantifier");
    if (!items) return std::unexpected(std::move(items.error()));
    if (!*items) return Value();
    const Scope around = body_scope();
    Scope inner = around.child();
    std::size_t trues = 0;
    for (Value& item : **items) {
      inner.bind(q.variable, std::move(item));
      auto v = evaluate_expression(env_, *q.condition, inner);
      if (!v) return v;
      const bool t = is_truthy(*v);
      switch (q.quantifier) {
        case ast::QuantifierKind::All:
          if (!t) return Value::boolean(false);
          break;
        case ast::QuantifierKind::Any:
          if (t) return Value::boolean(true);
          break;
        case ast::QuantifierKind::None:
          if (t) return Value::boolean(false);
          break;
        case ast::QuantifierKind::Single:
          if (t && ++trues > 1) return Value::boolean(false);
          break;
      }
    }
    switch (q.quantifier) {
      case ast::QuantifierKind::All: return Value::boolean(true);
      case ast::QuantifierKind::Any: return Value::boolean(false);
      case ast::QuantifierKind::None: return Value::boolean(true);
      case ast::QuantifierKind::Single: return Value::boolean(trues == 1);
    }
    return Value();
  }

  const EvalEnv<G>& env_;
  const Scope& scope_;
  const FoldedGroup& group_;
};

}  // namespace aggregate_detail

template <MatchableGraph G>
QueryResultOr<std::vector<Accumulator>> open_accumulators(const EvalEnv<G>& env,
                                                          std::span<const ast::FunctionCall* const> calls,
                                                          const Scope& scope) {
  std::vector<Accumulator> out;
  out.reserve(calls.size());
  ValueList extra;
  for (const ast::FunctionCall* call : calls) {
    extra.clear();
    for (std::size_t i = 1; i < call->arguments.size(); ++i) {
      auto v = evaluate_expression(env, call->arguments[i], scope);
      if (!v) return std::unexpected(std::move(v.error()));
      extra.push_back(std::move(*v));
    }
    auto acc = Accumulator::make(call->qualified_name(), call->distinct, extra);
    if (!acc) return std::unexpected(std::move(acc.error()));
    out.push_back(std::move(*acc));
  }
  return out;
}

template <MatchableGraph G>
QueryResultOr<Value> evaluate_aggregate_expression(const EvalEnv<G>& env, const ast::Expression& expression,
                                                   const Scope& scope, const FoldedGroup& group) {
  return aggregate_detail::AggregateEvaluator<G>(env, scope, group).eval(expression);
}

}  // namespace vyn
