// The expression evaluator: one syntax-tree Expression to one Value for one
// row, against a store and a Scope.
//
// Who: the clause loop, the reading and updating clauses, the projection and
// the pattern matcher call evaluate_expression for every expression they
// need a value of. It is written once against the GraphBackend operations
// and instantiated per store; it only reads the store (get_node and
// get_relationship) and never changes the Scope.
//
// Behaviour in short:
// - operands, arguments, list elements and map entries are evaluated left to
//   right and the first failure is returned unchanged; AND and OR skip their
//   right operand when the left one decides; CASE evaluates only the chosen
//   branch;
// - variables are read from the Scope (innermost map first), parameters from
//   its parameters; an unbound name is VariableNotFound;
// - function calls evaluate their arguments first, then call the function
//   their lower-cased dotted name resolves to (labels, startNode and endNode
//   consult the store first): the entry the binder bound the call to when
//   the script was prepared (FunctionRegistry::bound_entry), else the one
//   its name is looked up to there and then (a call the binder has not seen,
//   or one whose name named no function; an unknown name fails only here);
// - a string literal's value shares the literal's text;
// - REDUCE, the quantifiers and the comprehensions bind their variables in a
//   private child scope.
//
// Cost: a call of pure functions over constants is made once per query and
// IN over a constant list finds scalars in a set (constant_folds.h); id(),
// type() and labels() of a thin variable read its record (entity_row.h);
// variable reads, n.prop and list[i] borrow from the Scope instead of
// copying; long left-deep chains of binary operators (a OR b OR c ...) are
// folded in a loop. Nesting is bounded (kMaxEvaluationDepth, counted per
// query across re-entrant calls through the pattern matcher): a deeper
// expression fails with a clear error instead of exhausting the stack.
//
// Pattern predicates, pattern comprehensions and EXISTS subqueries use the
// graph services declared below, defined by the pattern matcher and the
// EXISTS runner in their own headers (included at the end of this file when
// present).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/binary_chain.h"
#include "vyn/executor/evaluator/collections.h"
#include "vyn/executor/evaluator/constant_folds.h"
#include "vyn/executor/evaluator/in_store.h"
#include "vyn/executor/evaluator/operators.h"
#include "vyn/executor/evaluator/property_access.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/entity_row.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/graph/stores.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/runtime/interrupt.h"
#include "vyn/runtime/stack_room.h"

namespace vyn {

// What every evaluation receives besides the expression and the scope: the
// store (only read) and the query's function registry.
template <MatchableGraph G>
struct EvalEnv {
  const G& graph;
  const FunctionRegistry& functions;
};

// What `call` names in `functions`, looked up by its lower-cased dotted
// name (startNode and endNode, which the evaluator answers itself, before
// the table); nullptr for an unknown function. The binder binds calls with
// it; the entry lives as long as the table.
const FunctionEntry* resolve_function_call(const ast::FunctionCall& call, const FunctionRegistry& functions);

// Deepest expression nesting evaluated (per query, across nested calls);
// the thread's stack bounds it too (runtime::stack_low).
inline constexpr int kMaxEvaluationDepth = 5000;

// The value of `expression` for the row whose variables `scope` holds.
template <MatchableGraph G>
QueryResultOr<Value> evaluate_expression(const EvalEnv<G>& env, const ast::Expression& expression,
                                         const Scope& scope);

// ---- graph services (defined by the pattern matcher and the EXISTS runner) ----

// The matches of `pattern` in the store, variables bound in `scope` taken as
// bound.
template <MatchableGraph G>
QueryResultOr<Records> match_pattern(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope);

// The number of those matches (optional false), counted without building
// the records where the matcher can.
template <MatchableGraph G>
QueryResultOr<std::uint64_t> count_pattern(const EvalEnv<G>& env, const ast::Pattern& pattern, const Scope& scope);

// Whether the subquery, run read-only in a copy of `scope`, yields a row
// (anti: whether it yields none).
template <MatchableGraph G>
QueryResultOr<bool> evaluate_exists_subquery(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                             bool anti = false);

// Whether `pattern` (a pattern predicate's) has a match on the row `scope`
// holds (anti: whether it has none).
template <MatchableGraph G>
QueryResultOr<bool> evaluate_pattern_predicate(const EvalEnv<G>& env, const ast::Pattern& pattern,
                                               const Scope& scope, bool anti = false);

// The list of a pattern comprehension on the row `scope` holds.
template <MatchableGraph G>
QueryResultOr<Value> evaluate_pattern_comprehension(const EvalEnv<G>& env, const ast::PatternComprehension& c,
                                                    const Scope& scope);

// size() of a pattern comprehension counted without its list, or none
// where the list must be made.
template <MatchableGraph G>
std::optional<QueryResultOr<Value>> count_pattern_comprehension(const EvalEnv<G>& env,
                                                                const ast::PatternComprehension& c,
                                                                const Scope& scope);

// ---- implementation -----------------------------------------------------------

namespace eval_detail {

// Counts the nesting of evaluations of one query (the counter lives in the
// query's registry, which every nested evaluation shares).
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) noexcept : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool too_deep() const noexcept {
    return depth_ > kMaxEvaluationDepth || ((depth_ & 3) == 0 && runtime::stack_low());
  }

 private:
  int& depth_;
};

QueryError too_deep_error();
QueryError expected_list_error(const Value& v);
// The lower-case dotted name of a call into `buffer` when it is ASCII and
// short, else into `fallback`.
std::string_view lower_qualified_name(const ast::FunctionCall& call, std::array<char, 96>& buffer,
                                      std::string& fallback);
Value literal_value(const ast::Literal& literal);

// The entries of the calls the evaluator answers itself (the function
// consults the store); process lifetime.
extern const FunctionEntry kStartNodeEntry;
extern const FunctionEntry kEndNodeEntry;

// What `call` names: the entry it was bound to, else resolve_function_call.
inline const FunctionEntry* resolved_function(const ast::FunctionCall& call, const FunctionRegistry& functions) {
  if (const FunctionEntry* bound = functions.bound_entry(call.binding)) return bound;
  return resolve_function_call(call, functions);
}

// UnknownFunction naming the call's lower-cased dotted name.
QueryError unknown_function_error(const ast::FunctionCall& call);

// The comprehension of a call size([pattern | v]), whose size may be
// counted without the list (count_pattern_comprehension); nullptr for any
// other call.
inline const ast::PatternComprehension* sized_comprehension(const ast::FunctionCall& call,
                                                            const FunctionRegistry& functions) {
  if (call.arguments.size() != 1) return nullptr;
  const auto* c = call.arguments.front().get_if<ast::PatternComprehension>();
  static const FunctionEntry* const size_entry = builtin_function_table().find_entry("size");
  return c != nullptr && resolved_function(call, functions) == size_entry ? c : nullptr;
}

// id(v), type(v) or labels(v) of a thin v, from the record the row holds.
template <MatchableGraph G>
QueryResultOr<Value> entity_call(const G& graph, const FunctionRegistry& functions, const EntityCall& served,
                                 const EntityRow& row) {
  const std::size_t slot = served.slot;
  switch (served.which) {
    case EntityCall::Which::Id: return Value::integer(id_to_integer(row.id(slot)));
    case EntityCall::Which::Type:
      if (!served.type.is_null()) return served.type;
      if (const RelationshipRecord* r = row.relationship_at[slot]) {
        return Value::string(std::string(graph.symbols().name(r->rel_type)));
      }
      break;
    case EntityCall::Which::Labels:
      if (const LabelSet* labels = row.labels_at[slot]) {
        ValueList out;
        out.reserve(labels->size());
        for (SymbolId l : *labels) out.push_back(Value::string(std::string(graph.symbols().name(l))));
        return Value::list(std::move(out));
      }
      break;
  }
  // A record bound without its labels or type: the value, built.
  auto v = stored_entity_value(graph, row.id(slot), served.which == EntityCall::Which::Type);
  if (!v) return std::unexpected(std::move(v.error()));
  FunctionArgs args;
  args.push_back(std::move(*v));
  const FunctionEntry* f = resolved_function(*served.call, functions);
  if (f == nullptr || f->fn == nullptr) return std::unexpected(unknown_function_error(*served.call));
  return f->fn(std::move(args));
}

// labels(): one argument, and a node argument still in the store.
template <MatchableGraph G>
QueryResultOr<void> check_labels_argument(const G& graph, const FunctionArgs& args) {
  if (args.size() != 1) return std::unexpected(QueryError::invalid_argument("labels() requires exactly 1 argument"));
  if (args[0].is_node() && !graph.get_node(args[0].as_node().id)) {
    return std::unexpected(QueryError::node_not_found(args[0].as_node().id));
  }
  return {};
}

// startNode(r) or endNode(r): the node as the store holds it now, Null
// where it is gone.
template <MatchableGraph G>
QueryResultOr<Value> endpoint(const G& graph, bool start, FunctionArgs args) {
  const char* fname = start ? "startNode" : "endNode";
  if (args.size() != 1) {
    return std::unexpected(QueryError::invalid_argument(std::string(fname) + "() requires exactly 1 argument"));
  }
  const Value& a = args[0];
  if (a.is_null()) return Value();
  if (!a.is_relationship()) {
    return std::unexpected(QueryError::type(std::string(fname) + "() requires a relationship, got " +
                                            std::string(a.type_name())));
  }
  const RelationshipValue& r = a.as_relationship();
  const NodeRecord* node = graph.get_node(start ? r.start_node_id : r.end_node_id);
  if (node == nullptr) return Value();
  return Value(make_node_value(graph, *node));
}

// `call`, resolved to `f` (nullptr: no function of its name), applied to
// its evaluated arguments: startNode, endNode and labels consult the store.
template <MatchableGraph G>
QueryResultOr<Value> call_function(const G& graph, const ast::FunctionCall& call, const FunctionEntry* f,
                                   FunctionArgs args) {
  if (f == nullptr) {
    // labels checks its argument even where no table has it.
    std::array<char, 96> buffer;
    std::string fallback;
    if (lower_qualified_name(call, buffer, fallback) == "labels") {
      if (auto checked = check_labels_argument(graph, args); !checked) return std::unexpected(checked.error());
    }
    return std::unexpected(unknown_function_error(call));
  }
  if (f == &kStartNodeEntry || f == &kEndNodeEntry) return endpoint(graph, f == &kStartNodeEntry, std::move(args));
  if (f->name == "labels") {
    if (auto checked = check_labels_argument(graph, args); !checked) return std::unexpected(checked.error());
  }
  return f->fn(std::move(args));
}

// The list a comprehension, a quantifier or REDUCE runs over: nullptr
// for Null (their value is Null), Type error "Expected list, got {}" for
// any other value.
inline QueryResultOr<const ValueList*> iterated_list(const Value& v) {
  if (v.is_null()) return nullptr;
  if (!v.is_list()) return std::unexpected(expected_list_error(v));
  return &v.as_list();
}

// The conditions of all/any/none/single, counted element by element.
struct QuantifierTally {
  std::size_t trues = 0, falses = 0, nulls = 0;
  void count(const Value& condition) { ++(condition.is_null() ? nulls : is_truthy(condition) ? trues : falses); }
  Value result(ast::QuantifierKind kind) const {
    switch (kind) {
      case ast::QuantifierKind::All:
        if (falses > 0) return Value::boolean(false);
        return nulls > 0 ? Value() : Value::boolean(true);
      case ast::QuantifierKind::Any:
        if (trues > 0) return Value::boolean(true);
        return nulls > 0 ? Value() : Value::boolean(false);
      case ast::QuantifierKind::None:
        if (trues > 0) return Value::boolean(false);
        return nulls > 0 ? Value() : Value::boolean(true);
      case ast::QuantifierKind::Single:
        if (trues > 1) return Value::boolean(false);
        if (trues == 1 && nulls == 0) return Value::boolean(true);
        return nulls > 0 ? Value() : Value::boolean(false);
    }
    return Value();
  }
};

// The list a list comprehension builds: its projected values count toward
// fn::kMaxListResult.
struct ComprehensionList {
  ValueList items;
  std::size_t units = 0;
  QueryResultOr<void> add_projected(Value v) {
    units += fn::size_units(v);
    if (units > fn::kMaxListResult) return std::unexpected(fn::result_too_large("list comprehension"));
    items.push_back(std::move(v));
    return {};
  }
};

// A map literal's value from the values of its entries, in their order (a
// repeated key keeps its last value).
Value map_value(const ast::ExpressionMap& map, ValueList values);

// VariableNotFound of a parameter the statement was not given.
QueryError parameter_not_found(const std::string& name);

// The value of a pattern comprehension, an EXISTS subquery or a pattern
// predicate `e` (anti: of NOT e) on the row `scope` holds, from its runner.
template <MatchableGraph G>
QueryResultOr<Value> subquery_value(const EvalEnv<G>& env, const ast::Expression& e, const Scope& scope,
                                    bool anti = false) {
  if (const auto* c = e.get_if<ast::PatternComprehension>()) return evaluate_pattern_comprehension(env, *c, scope);
  auto answer = e.get_if<ast::ExistsSubquery>() != nullptr
                    ? evaluate_exists_subquery(env, *e.as<ast::ExistsSubquery>().query, scope, anti)
                    : evaluate_pattern_predicate(env, e.as<ast::PatternPredicate>().pattern, scope, anti);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Value::boolean(*answer);
}

// A value that is either borrowed (from the scope, or from inside another
// value this Ref keeps alive) or owned.
class Ref {
 public:
  Ref() = default;
  static Ref own(Value&& v) {
    Ref r;
    r.owned_ = std::move(v);
    return r;
  }
  static Ref borrow(const Value* p) {
    Ref r;
    r.ptr_ = p;
    return r;
  }
  // A Ref to `inner`, which lies inside the heap payload of this one's value;
  // keeps that payload alive. nullptr stands for Null.
  Ref derive(const Value* inner) && {
    if (inner == nullptr) return Ref();
    Ref r;
    r.owned_ = std::move(owned_);
    r.ptr_ = inner;
    return r;
  }
  const Value& get() const { return ptr_ ? *ptr_ : owned_; }
  const Value* operator->() const { return &get(); }
  Value take() && { return ptr_ ? *ptr_ : std::move(owned_); }

 private:
  Value owned_;
  const Value* ptr_ = nullptr;
};

template <MatchableGraph G>
class Evaluator {
 public:
  explicit Evaluator(const EvalEnv<G>& env) : env_(env), depth_(env.functions.evaluation_depth()) {}

  // The value of an expression, owned.
  QueryResultOr<Value> eval(const ast::Expression& expression, const Scope& scope) {
    DepthGuard guard(depth_);
    if (guard.too_deep()) return std::unexpected(too_deep_error());
    const ast::Expression* e = unwrap(expression);
    if (borrowable(*e)) {
      auto r = ref_of(*e, scope);
      if (!r) return std::unexpected(std::move(r.error()));
      return std::move(*r).take();
    }
    return value_of(*e, scope);
  }

  // The value of an expression, borrowed where it can be (variables,
  // parameters, properties, elements).
  QueryResultOr<Ref> eval_ref(const ast::Expression& expression, const Scope& scope) {
    DepthGuard guard(depth_);
    if (guard.too_deep()) return std::unexpected(too_deep_error());
    const ast::Expression* e = unwrap(expression);
    if (borrowable(*e)) return ref_of(*e, scope);
    auto v = value_of(*e, scope);
    if (!v) return std::unexpected(std::move(v.error()));
    return Ref::own(std::move(*v));
  }

 private:
  // Parentheses cost no nesting.
  static const ast::Expression* unwrap(const ast::Expression& expression) {
    const ast::Expression* e = &expression;
    while (const auto* p = e->get_if<ast::Parenthesized>()) e = p->inner.get();
    return e;
  }

  static bool borrowable(const ast::Expression& e) {
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Parameter:
      case K::Variable:
      case K::PropertyAccess:
      case K::IndexAccess:
      case K::Case:
        return true;
      default:
        return false;
    }
  }

  // REQUIRES: borrowable(e).
  QueryResultOr<Ref> ref_of(const ast::Expression& e, const Scope& scope) {
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Parameter: return parameter(e.as<ast::Parameter>(), scope);
      case K::Variable: return variable(e.as<ast::Variable>(), scope);
      case K::PropertyAccess: return property_access(e.as<ast::PropertyAccess>(), scope);
      case K::IndexAccess: return index_access(e.as<ast::IndexAccess>(), scope);
      case K::Case: return case_expression(e.as<ast::CaseExpression>(), scope);
      default: return std::unexpected(QueryError::internal("expression kind cannot be borrowed"));
    }
  }

  // REQUIRES: !borrowable(e), e not Parenthesized.
  QueryResultOr<Value> value_of(const ast::Expression& e, const Scope& scope) {
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Literal: return literal_value(e.as<ast::Literal>());
      case K::ListSlice: return list_slice(e.as<ast::ListSlice>(), scope);
      case K::LabelCheck: return label_check_expr(e.as<ast::LabelCheck>(), scope);
      case K::BinaryOp: return binary_op(e.as<ast::BinaryOp>(), scope);
      case K::UnaryOp: return unary_op(e.as<ast::UnaryOp>(), scope);
      case K::FunctionCall: return function_call(e.as<ast::FunctionCall>(), scope);
      case K::List: return list_literal(e.as<ast::List>(), scope);
      case K::Map: return map_literal(e.as<ast::Map>(), scope);
      case K::ListComprehension: return over_list(&e.as<ast::ListComprehension>(), nullptr, scope);
      case K::PatternComprehension:
      case K::ExistsSubquery:
      case K::PatternPredicate: return subquery_value(env_, e, scope);
      // Outside a projection's aggregation, as count(v) there.
      case K::CountAll: return std::unexpected(QueryError::unknown_function("count"));
      case K::StringPredicate: return string_predicate_expr(e.as<ast::StringPredicate>(), scope);
      case K::InPredicate: return in_predicate(e.as<ast::InPredicate>(), scope);
      case K::NullPredicate: return null_predicate(e.as<ast::NullPredicate>(), scope);
      case K::Reduce: return reduce(e.as<ast::ReduceExpression>(), scope);
      case K::Quantifier: return over_list(nullptr, &e.as<ast::QuantifierExpression>(), scope);
      default: return std::unexpected(QueryError::internal("unexpected expression kind"));
    }
  }

  // Each kind has a function of its own (not inlined into eval_ref), so a
  // level of nesting costs only the frame of the kind being evaluated.
#define VYN_EVAL_STEP [[gnu::noinline]]

  VYN_EVAL_STEP QueryResultOr<Ref> parameter(const ast::Parameter& p, const Scope& scope) {
    if (const Value* v = scope.parameter(p.name)) return Ref::borrow(v);
    return std::unexpected(parameter_not_found(p.name));
  }

  VYN_EVAL_STEP QueryResultOr<Ref> variable(const ast::Variable& v, const Scope& scope) {
    if (const Value* found = scope.lookup(v.name)) return Ref::borrow(found);
    return std::unexpected(QueryError::variable_not_found(v.name));
  }

  VYN_EVAL_STEP QueryResultOr<Value> label_check_expr(const ast::LabelCheck& c, const Scope& scope) {
    auto v = eval_ref(*c.expression, scope);
    if (!v) return std::unexpected(std::move(v.error()));
    return label_check(v->get(), c.labels);
  }

  VYN_EVAL_STEP QueryResultOr<Value> unary_op(const ast::UnaryOp& u, const Scope& scope) {
    if (u.op == ast::UnaryOperator::Not) {
      // NOT EXISTS and NOT (pattern) are anti-semi-joins.
      const ast::Expression& operand = *unwrap(*u.operand);
      if (operand.get_if<ast::ExistsSubquery>() != nullptr || operand.get_if<ast::PatternPredicate>() != nullptr) {
        return subquery_value(env_, operand, scope, true);
      }
    }
    auto v = eval(*u.operand, scope);
    if (!v) return v;
    return apply_unary_operator(u.op, std::move(*v));
  }

  VYN_EVAL_STEP QueryResultOr<Value> list_literal(const ast::List& list, const Scope& scope) {
    ValueList out;
    out.reserve(list.elements.size());
    for (const ast::Expression& item : list.elements) {
      auto v = eval(item, scope);
      if (!v) return v;
      out.push_back(std::move(*v));
    }
    return Value::list(std::move(out));
  }

  VYN_EVAL_STEP QueryResultOr<Value> map_literal(const ast::Map& map, const Scope& scope) {
    ValueList values;
    values.reserve(map.entries.entries.size());
    for (const auto& entry : map.entries.entries) {
      auto v = eval(entry.second, scope);
      if (!v) return v;
      values.push_back(std::move(*v));
    }
    return map_value(map.entries, std::move(values));
  }

  VYN_EVAL_STEP QueryResultOr<Value> string_predicate_expr(const ast::StringPredicate& p, const Scope& scope) {
    auto l = eval_ref(*p.left, scope);
    if (!l) return std::unexpected(std::move(l.error()));
    auto r = eval_ref(*p.right, scope);
    if (!r) return std::unexpected(std::move(r.error()));
    return string_predicate(p.op, l->get(), r->get());
  }

  VYN_EVAL_STEP QueryResultOr<Value> in_predicate(const ast::InPredicate& p, const Scope& scope) {
    auto candidate = eval_ref(*p.element, scope);
    if (!candidate) return std::unexpected(std::move(candidate.error()));
    // A constant list that evaluates without failing is filed once.
    if (ConstantFolds* folds = env_.functions.constant_folds();
        folds != nullptr && env_.functions.choices().constant_in_sets) {
      if (const MembershipSet* set = folds->set_of(*p.list, scope, env_.functions)) {
        if (auto found = set->find(candidate->get())) return std::move(*found);
      }
    }
    auto container = eval_ref(*p.list, scope);
    if (!container) return std::unexpected(std::move(container.error()));
    return membership(candidate->get(), container->get());
  }

  VYN_EVAL_STEP QueryResultOr<Value> null_predicate(const ast::NullPredicate& p, const Scope& scope) {
    auto v = eval_ref(*p.expression, scope);
    if (!v) return std::unexpected(std::move(v.error()));
    return Value::boolean(v->get().is_null() == p.is_null);
  }

  // ---- property access ---------------------------------------------------------

  VYN_EVAL_STEP QueryResultOr<Ref> property_access(const ast::PropertyAccess& p, const Scope& scope) {
    // A column projected under the dotted name ("n.name") answers first,
    // where the script can bind such a column; then the entity row.
    if (const auto* var = p.object->get_if<ast::Variable>()) {
      if (!p.column_free) {
        const std::size_t len = var->name.size() + 1 + p.key.size();
        std::array<char, 96> buf;
        std::string heap;
        std::string_view dotted;
        if (len <= buf.size()) {
          std::copy(var->name.begin(), var->name.end(), buf.begin());
          buf[var->name.size()] = '.';
          std::copy(p.key.begin(), p.key.end(), buf.begin() + static_cast<std::ptrdiff_t>(var->name.size() + 1));
          dotted = std::string_view(buf.data(), len);
        } else {
          heap = var->name + "." + p.key;
          dotted = heap;
        }
        if (const Value* v = scope.lookup(dotted)) return Ref::borrow(v);
      }
      if (const EntityRow* row = scope.entity_row()) {
        if (auto stored = row->find(p)) return Ref::own(*stored ? (*stored)->to_value() : Value());
      }
    }
    auto target = eval_ref(*p.object, scope);
    if (!target) return std::unexpected(std::move(target.error()));
    Value made;
    auto found = property_of(
        target->get(), p.key, [&](bool relationship, std::uint64_t id) { return in_store(env_.graph, relationship, id); },
        made);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == &made) return Ref::own(std::move(made));
    return std::move(*target).derive(*found);
  }

  // ---- indexing and slicing ------------------------------------------------------

  VYN_EVAL_STEP QueryResultOr<Ref> index_access(const ast::IndexAccess& a, const Scope& scope) {
    auto c = eval_ref(*a.object, scope);
    if (!c) return std::unexpected(std::move(c.error()));
    auto i = eval_ref(*a.index, scope);
    if (!i) return std::unexpected(std::move(i.error()));
    auto found = index_lookup(c->get(), i->get());
    if (!found) return std::unexpected(std::move(found.error()));
    return std::move(*c).derive(*found);
  }

  VYN_EVAL_STEP QueryResultOr<Value> list_slice(const ast::ListSlice& s, const Scope& scope) {
    auto c = eval_ref(*s.list, scope);
    if (!c) return std::unexpected(std::move(c.error()));
    return slice_of(c->get(), [&](int k, Value& scratch) -> QueryResultOr<const Value*> {
      const ast::Expression* e = (k == 0 ? s.from : s.to).get();
      if (e == nullptr) return nullptr;
      auto v = eval(*e, scope);
      if (!v) return std::unexpected(std::move(v.error()));
      scratch = std::move(*v);
      return &scratch;
    });
  }

  // ---- binary operators ----------------------------------------------------------

  // Folds the left spine of nested binary operators in a loop, so a chain
  // such as a OR b OR c OR ... costs no nesting.
  VYN_EVAL_STEP QueryResultOr<Value> binary_op(const ast::BinaryOp& top, const Scope& scope) {
    return fold_binary_chain(
        top, [&](const ast::Expression& operand) { return eval(operand, scope); },
        [&](const ast::BinaryOp& b, Value left) { return apply(b.op, std::move(left), *b.right, scope); });
  }

  // One operator with its left value in hand and its right operand still to
  // evaluate (AND and OR only when the left value does not decide).
  QueryResultOr<Value> apply(ast::BinaryOperator op, Value left, const ast::Expression& right_expr,
                             const Scope& scope) {
    if (auto decided = decided_by_left(op, left)) return Value::boolean(*decided);
    auto r = eval_ref(right_expr, scope);
    if (!r) return std::unexpected(std::move(r.error()));
    return apply_binary_operator(op, std::move(left), r->get(), &env_.functions.regex_cache());
  }

  // ---- function calls ------------------------------------------------------------

  VYN_EVAL_STEP QueryResultOr<Value> function_call(const ast::FunctionCall& call, const Scope& scope) {
    // size([pattern | v]) needs the number of matches, not the list.
    if (const ast::PatternComprehension* c = sized_comprehension(call, env_.functions)) {
      if (auto counted = count_pattern_comprehension(env_, *c, scope)) return std::move(*counted);
    }
    if (const EntityRow* row = scope.entity_row()) {
      if (const EntityCall* served = row->entity_call(call)) return entity_call(env_.graph, env_.functions, *served, *row);
    }
    if (call.binding != ast::kUnboundCall) {
      if (ConstantFolds* folds = env_.functions.constant_folds()) {
        if (const FoldedCall& folded = folds->call(call, scope, env_.functions); folded.constant) return folded.value;
      }
    }
    FunctionArgs args;
    args.reserve(call.arguments.size());
    for (const ast::Expression& a : call.arguments) {
      auto v = eval(a, scope);
      if (!v) return std::unexpected(std::move(v.error()));
      args.push_back(std::move(*v));
    }
    return call_function(env_.graph, call, resolved_function(call, env_.functions), std::move(args));
  }

  // ---- CASE and REDUCE -------------------------------------------------

  VYN_EVAL_STEP QueryResultOr<Ref> case_expression(const ast::CaseExpression& c, const Scope& scope) {
    QueryResultOr<Ref> operand = Ref();
    if (c.operand) {
      operand = eval_ref(*c.operand, scope);
      if (!operand) return operand;
    }
    for (const ast::CaseAlternative& alt : c.alternatives) {
      auto when = eval_ref(*alt.when, scope);
      if (!when) return when;
      if (case_chooses(c.operand ? &operand->get() : nullptr, when->get())) return eval_ref(*alt.then, scope);
    }
    if (c.default_) return eval_ref(*c.default_, scope);
    return Ref();
  }

  VYN_EVAL_STEP QueryResultOr<Value> reduce(const ast::ReduceExpression& r, const Scope& scope) {
    auto list = eval(*r.list, scope);
    if (!list) return list;
    auto iterated = iterated_list(*list);
    if (!iterated) return std::unexpected(std::move(iterated.error()));
    if (*iterated == nullptr) return Value();
    auto acc = eval(*r.init, scope);
    if (!acc) return acc;
    Scope inner = scope.child();
    ValueList items = std::move(*list).take_list();
    for (Value& item : items) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      inner.bind(r.accumulator, std::move(*acc));
      inner.bind(r.variable, std::move(item));
      acc = eval(*r.expression, inner);
      if (!acc) return acc;
    }
    return acc;
  }

  // ---- comprehensions and quantifiers ---------------------------------------------

  // A list comprehension (`c`) or a quantifier (`q`): each element of the
  // list bound in turn, kept by the filter and projected, or its condition
  // tallied.
  VYN_EVAL_STEP QueryResultOr<Value> over_list(const ast::ListComprehension* c, const ast::QuantifierExpression* q,
                                               const Scope& scope) {
    auto list = eval_ref(c != nullptr ? *c->list : *q->list, scope);
    if (!list) return std::unexpected(std::move(list.error()));
    auto items = iterated_list(list->get());
    if (!items) return std::unexpected(std::move(items.error()));
    if (*items == nullptr) return Value();
    Scope inner = scope.child();
    ComprehensionList out;
    QuantifierTally tally;
    for (const Value& item : **items) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      inner.bind(c != nullptr ? c->variable : q->variable, item);
      if (q != nullptr) {
        auto v = eval_ref(*q->condition, inner);
        if (!v) return std::unexpected(std::move(v.error()));
        tally.count(v->get());
        continue;
      }
      if (c->filter) {
        auto keep = eval_ref(*c->filter, inner);
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (!is_truthy(keep->get())) continue;
      }
      if (c->projection) {
        auto v = eval(*c->projection, inner);
        if (!v) return v;
        if (auto added = out.add_projected(std::move(*v)); !added) return std::unexpected(std::move(added.error()));
      } else {
        out.items.push_back(item);
      }
    }
    if (q != nullptr) return tally.result(q->quantifier);
    return Value::list(std::move(out.items));
  }

#undef VYN_EVAL_STEP

  const EvalEnv<G>& env_;
  int& depth_;
};

}  // namespace eval_detail

// For other evaluators of the engine (the aggregate-context evaluator):
// count a level of nesting in the query's shared counter,
//   EvaluationDepthGuard guard(env.functions.evaluation_depth());
//   if (guard.too_deep()) return std::unexpected(expression_too_deep_error());
using EvaluationDepthGuard = eval_detail::DepthGuard;
inline QueryError expression_too_deep_error() { return eval_detail::too_deep_error(); }

template <MatchableGraph G>
QueryResultOr<Value> evaluate_expression(const EvalEnv<G>& env, const ast::Expression& expression,
                                         const Scope& scope) {
  return eval_detail::Evaluator<G>(env).eval(expression, scope);
}

// Compiled once per store, with the graph services (graph/stores.h).
#define VYN_EVALUATOR_INSTANCES(KW, G)                                                                                 \
  KW template QueryResultOr<Value> evaluate_expression<G>(const EvalEnv<G>&, const ast::Expression&, const Scope&);
#define VYN_MATCHER_INSTANCES(KW, G)                                                                                   \
  KW template QueryResultOr<Records> match_pattern<G>(const EvalEnv<G>&, const ast::Pattern&, const Scope&);           \
  KW template QueryResultOr<bool> evaluate_exists_subquery<G>(const EvalEnv<G>&, const ast::Query&, const Scope&,     \
                                                              bool);                                                   \
  KW template QueryResultOr<bool> evaluate_pattern_predicate<G>(const EvalEnv<G>&, const ast::Pattern&, const Scope&,  \
                                                                bool);
VYN_FOR_EACH_STORE(VYN_EVALUATOR_INSTANCES, extern)
VYN_FOR_EACH_STORE(VYN_MATCHER_INSTANCES, extern)

}  // namespace vyn

// The graph services the evaluator calls into; they include this header
// themselves, so they come after everything above.
#include "vyn/executor/pattern_matcher/pattern_matcher.h"
#include "vyn/executor/exists/exists_subquery.h"
#include "vyn/executor/pattern_matcher/pattern_comprehension.h"
