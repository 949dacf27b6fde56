// CompiledExpression: an expression made ready once for the rows of one
// layout, so that a row costs only the expression's operators: variables
// the row binds are read by slot, every other name, parameter and literal
// is fixed when the expression is compiled, and no scope is filled per row.
//
// What compiles: literals, parameters, variables, parentheses, property
// access (a column of the dotted name first), indexing and slicing, label
// tests, the unary and binary operators, IS [NOT] NULL, STARTS WITH /
// ENDS WITH / CONTAINS, IN, CASE, lists and maps, function calls (those
// that consult the store, labels, startNode and endNode, through the
// evaluator's call_function), list comprehensions, the quantifiers and
// REDUCE, whose variables live in per-evaluation locals that shadow the
// row. Calls of pure functions over constants are folded into constants
// (or into the failure they raise where a row reaches them), and IN over a
// constant list keeps a set of it (constant_folds.h). A pattern
// comprehension, an EXISTS subquery, a pattern predicate (NOT EXISTS and
// NOT of a predicate: anti) and size() of a comprehension are Apply nodes:
// the row's bindings and the locals are bound over the scope around the
// rows, with the row's thin variables, and handed to the runner the
// evaluator calls (evaluate_pattern_comprehension, evaluate_exists_subquery,
// evaluate_pattern_predicate, count_pattern_comprehension). A name bound
// nowhere the row sees, and a parameter not given, compile to the failure
// the evaluator reports ("Variable not found"), raised where a row reaches
// the read.
//
// Nesting costs what it costs the evaluator: parentheses nothing, a long
// left-deep chain of binary operators (1 + 1 + ... + 1, a OR b OR ...) one
// level, evaluated in a loop; every kGuardEvery levels a guard counts them
// on the query's evaluation depth, so an expression nested deeper than
// kMaxEvaluationDepth levels, or one that would run the stack low, fails
// with the evaluator's error where a row reaches that depth.
//
// Over rows with thin variables (entity_row.h), a direct read `v.key` of
// the row's plan, and id(v), type(v) and labels(v) it answers, are served
// from the store record as the evaluator serves them; where the row holds
// no record for it (the variable bound as Null after an OPTIONAL MATCH),
// the variable is read from the row, as the evaluator reads it.
//
// The result is the evaluator's, error for error: the same functions
// (operators.h, collections.h, property_access.h and the helpers of
// evaluator.h: property reads, slices, CASE choices, the lists of
// comprehensions and the tallies of quantifiers), applied in the same
// order, with the same short circuits of AND, OR and CASE. A row's variable shadows a
// name of the scope around it, as the scope of a row would.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/arithmetic.h"
#include "vyn/executor/evaluator/constant_folds.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"

namespace vyn {

class CompiledExpr {
 public:
  // A filter (compile_filter) declines an expression nested deeper.
  static constexpr int kMaxDepth = 48;
  // The levels between two depth guards, and the length from which a
  // left-deep chain of binary operators is one node.
  static constexpr int kGuardEvery = 8;
  static constexpr std::size_t kChainAt = 16;

  // `expression` over rows of `layout`, with `outer` the scope the row is
  // bound over (fixed for as long as the compiled expression is used).
  // `also_bound`: the layout of a second record bound under each row (a
  // row's name shadows its name); its values come as `under` at run time.
  // `thin`: the plan of the rows' thin variables (nullptr: none).
  template <MatchableGraph G>
  static std::optional<CompiledExpr> compile(const EvalEnv<G>& env, const ast::Expression& expression,
                                             const RowLayout& layout, const Scope& outer,
                                             const RowLayout* also_bound = nullptr,
                                             const EntityReadPlan* thin = nullptr) {
    if (outer.entity_row() != nullptr) return std::nullopt;
    CompiledExpr out(&env.functions);
    out.graph_ = &env.graph;
    out.present_ = [](const void* graph, bool relationship, std::uint64_t id) {
      return eval_detail::in_store(*static_cast<const G*>(graph), relationship, id);
    };
    out.call_ = [](const void* graph, const ast::FunctionCall& call, const FunctionEntry* f, FunctionArgs args) {
      return eval_detail::call_function(*static_cast<const G*>(graph), call, f, std::move(args));
    };
    out.entity_call_ = [](const void* graph, const FunctionRegistry& functions, const EntityCall& served,
                          const EntityRow& row) {
      return eval_detail::entity_call(*static_cast<const G*>(graph), functions, served, row);
    };
    out.apply_ = &applied<G>;
    out.outer_ = &outer;
    Compiler c{out, layout, outer, also_bound, thin};
    if (!c.add(expression, 0)) return std::nullopt;
    return out;
  }

  // A value the compiled filter takes in place of an operand expression:
  // a constant worked out when it is planned, or the value in `row` of the
  // operands each row gives (filter()).
  struct Operand {
    const ast::Expression* expression = nullptr;
    std::optional<Value> constant;
    std::uint32_t row = 0;
  };
  // A filter over the records of an entity row (entity_row.h): `conjunct`
  // with each `v.key` of a variable of `plan` read from v's record by
  // interned key, the `operands` in place of their expressions, and the
  // names around it from `outer`. It holds no call and no property of a
  // value: none where it would.
  static std::optional<CompiledExpr> compile_filter(const ast::Expression& conjunct, const EntityReadPlan& plan,
                                                    const Scope& outer, const Symbols& names,
                                                    const EngineChoices& choices, std::span<const Operand> operands) {
    CompiledExpr out(nullptr);
    out.in_sets_ = choices.constant_in_sets;
    Compiler c{out, *RowLayout::empty(), outer, nullptr, &plan, &names, operands};
    if (!c.add(conjunct, 0)) return std::nullopt;
    out.direct_ = out.direct_test();
    return out;
  }

  // The filter's answer (compile_filter) for the records `row` holds and
  // the operands of the row `operands`: 1 true, 0 false, 2 neither (Null
  // or another value), -1 where it cannot tell (a record it reads is not
  // there, or an operator fails: the WHERE reports that). A stored value
  // compared with a constant, an operand of the row or a second stored
  // value is tested in place where both are Integers, Strings or Floats,
  // with one dispatch, and IS [NOT] NULL always; every other value takes
  // the general way.
  [[gnu::always_inline]] int filter(const EntityRow& row, std::span<const Value> operands) const {
    const DirectTest& d = direct_;
    if (d.code != Direct::None) {
      const RecordProperties* props = row.slots[d.slot];
      if (props == nullptr) return -1;
      const PropertyValue* stored = props->find(d.key);
      using PK = PropertyValue::Kind;
      if (d.code == Direct::IsNull || d.code == Direct::IsNotNull) {
        return (stored == nullptr || stored->is(PK::Null)) == (d.code == Direct::IsNull);
      }
      int holds = kUnserved;
      if (d.other == Other::Stored) {
        // Both records are read first, as the general way reads both
        // operands before it compares.
        const RecordProperties* other_props = row.slots[d.operand];
        if (other_props == nullptr) return -1;
        const PropertyValue* other = other_props->find(d.other_key);
        if (stored != nullptr && other != nullptr) holds = direct_answer(d, *stored, *other);
      } else if (stored != nullptr) {
        holds = direct_answer(d, *stored, d.other == Other::Row ? operands[d.operand] : d.constant);
      }
      if (holds != kUnserved) return holds;
    }
    return filter_general(row, operands);
  }
  // filter() the general way, out of line: the loop over the filters keeps
  // only the direct tests.
  [[gnu::noinline]] int filter_general(const EntityRow& row, std::span<const Value> operands) const {
    const RowRefs rows{operands.data(), nullptr, &row};
    if (const Node& top = nodes_.back(); top.ints) {
      if (auto holds = int_verdict(top, rows)) return static_cast<int>(*holds);
    }
    Run run{rows, std::nullopt};
    Value tmp;
    const Value* v = node(root(), run, tmp);
    if (v == nullptr) return -1;
    return v->is_bool() ? static_cast<int>(v->as_bool()) : 2;
  }

  // The value for the row whose slots are `slots` (of the layout compiled
  // for) and whose thin variables `entities` holds (of the plan compiled
  // for).
  QueryResultOr<Value> evaluate(std::span<const Value> slots, const EntityRow* entities = nullptr,
                                std::span<const Value> under = {}) const {
    std::vector<Value> locals(locals_);
    Run run{{slots.data(), under.data(), entities}, std::nullopt, locals.data()};
    Value tmp;
    const Value* v = node(root(), run, tmp);
    if (v == nullptr) return std::unexpected(std::move(*run.failed));
    return v == &tmp ? std::move(tmp) : *v;
  }

  // Whether the value is true as a WHERE takes it (is_truthy).
  QueryResultOr<bool> test(std::span<const Value> slots, const EntityRow* entities = nullptr,
                           std::span<const Value> under = {}) const {
    if (const Node& top = nodes_.back(); top.ints) {
      // A comparison of Integers decides without a Value or a failure slot.
      if (auto holds = int_verdict(top, RowRefs{slots.data(), under.data(), entities})) {
        return *holds;
      }
    }
    std::vector<Value> locals(locals_);
    Run run{{slots.data(), under.data(), entities}, std::nullopt, locals.data()};
    Value tmp;
    const Value* v = node(root(), run, tmp);
    if (v == nullptr) return std::unexpected(std::move(*run.failed));
    return is_truthy(*v);
  }

  // test()'s answer where the expression is a comparison of Integer
  // arithmetic and the row's operands are all Integers: 1 true, 0 false;
  // -1 where test() must decide. Cheap enough to ask for every row.
  int decide(std::span<const Value> slots, const EntityRow* entities = nullptr,
             std::span<const Value> under = {}) const {
    const Node& top = nodes_.back();
    std::int64_t holds;
    if (!top.ints || top.arith || top.count == 0 ||
        !run_flat(top, RowRefs{slots.data(), under.data(), entities}, holds)) {
      return -1;
    }
    return static_cast<int>(holds != 0);
  }

 private:
  enum class Kind : std::uint8_t {
    Constant, Slot, Under, Thin, Property, Binary, AndOr, Unary, IsNull, String, In, Case, Call, Failed,
    Local, Index, Slice, Label, List, Map, Each, Quantifier, Reduce, Apply, EntityCall, Chain, Guard,
  };
  // The row an Apply node binds over the scope around the rows: a name for
  // each binding it sees (a local, else the row's, else the record's under
  // it), refilled for each evaluation, in a scope kept for the next.
  struct ApplyRow {
    enum class Source : std::uint8_t { Slot, Under, Local };
    std::vector<std::pair<Source, std::uint32_t>> from;  // by slot of `row`
    Record row;
    std::optional<RowScope> scope;
    bool busy = false;  // `scope` is held by a runner
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;  // an operand a node has not

  // One evaluation: the row, and the error when a node gave nullptr (in a
  // filter also: a record the row does not hold, run.failed empty).
  struct RowRefs {
    const Value* slots;
    const Value* under;  // the record under the row (also_bound)
    const EntityRow* entities;
  };
  struct Run : RowRefs {
    std::optional<QueryError> failed;
    Value* locals = nullptr;  // the variables of comprehensions, quantifiers and REDUCE (locals_)
  };

  // One operation. Children are node indexes; `first`..`first + count` in
  // `children_` for CASE, calls, lists, maps and chains (the leftmost
  // operand, then each operator with its right operand). A slice has its list in
  // `a`, its bounds in `b` and `first` (kNone: absent); a comprehension its
  // list in `a`, its filter in `b` and its projection in `first` (kNone:
  // none), a quantifier its list and condition, and REDUCE its list, its
  // initial value and its expression in `a`, `b` and `first`, with the
  // variable bound in locals `local` (REDUCE's accumulator: `local2`).
  // A thin read and an EntityCall have in `b` the node that answers where
  // the row holds no record but binds the variable (kNone where it does
  // not: the variable, named by `key`, is not found; in a filter it cannot
  // tell); a Guard has its operand in `a`.
  struct Node {
    Kind kind = Kind::Constant;
    std::uint8_t op = 0;     // the operator (binary, unary, string), AND: 1
    bool flag = false;       // IS NULL: true; CASE: has an operand; property: dotted name unchecked
    std::uint32_t a = 0;     // slot, or first operand
    std::uint32_t b = 0;     // second operand
    std::uint32_t first = 0, count = 0;
    Value constant;          // Constant
    const std::string* key = nullptr;          // Property; Thin, EntityCall: the variable
    std::optional<SymbolId> symbol;            // Thin (none: no record holds the key)
    const FunctionEntry* function = nullptr;   // Call
    bool counts = false;                       // Call: size() of its comprehension, counted where it can be
    std::shared_ptr<ApplyRow> apply;           // Apply
    bool has_default = false;                  // CASE
    std::shared_ptr<const MembershipSet> set;  // In: the constant list filed (ConstantInSets)
    std::shared_ptr<const QueryError> error;   // Failed: a folded call's failure
    // Label: the labels; Map: the ast::ExpressionMap of the keys; Call
    // through call_ and EntityCall: the ast::FunctionCall; Apply (`flag`
    // anti): the subquery's ast::Expression.
    const void* ref = nullptr;
    std::uint32_t local = 0, local2 = 0;
    // Binary: the operator is + - * / % and both operands may be integer
    // arithmetic (may_be_int); `ints`: both operands may be. An arithmetic node
    // or a comparison of such operands has its flat program at
    // `first`..`first + count` in flat_ (none: count 0).
    bool arith = false, ints = false;
  };
  // One step of a flat integer program: the operand (an Integer constant, a
  // slot, a stored value, or the value below on the stack) combined
  // into the accumulator by `op`. A program computes a whole arithmetic
  // tree, or a comparison of two, in one loop: no call per node, the
  // accumulator stays in a register, and only a right operand that is
  // itself a computation goes through the stack.
  enum class From : std::uint8_t { Constant, Slot, Under, Thin, Stack };
  static constexpr std::uint8_t kLoad = 0xff;  // `op` of a step that starts a value
  // What a step does, operand and operator in one, so a step takes one
  // dispatch: the common steps over a slot, a stored value or a constant
  // have their own code; every other step is General (`from` and `op` say
  // what it does).
  enum class Code : std::uint8_t {
    General, LoadSlot, LoadConstant, AddSlot, AddConstant, SubtractSlot, SubtractConstant, MultiplySlot,
    MultiplyConstant, DivideFixed, ModuloFixed, CompareSlot, CompareConstant, LoadThin, AddThin, SubtractThin,
    CompareThin,
  };
  struct FlatStep {
    From from;
    std::uint8_t op;     // an ast::BinaryOperator, or kLoad
    bool spill = false;  // kLoad: the accumulator goes onto the stack first
    std::uint32_t index = 0;  // the slot (Slot, Under), or the record's slot (Thin)
    std::int64_t value = 0;   // Constant; Thin: the key, -1 where no record holds it
    std::optional<FixedDivisor> divisor;  // / and % by a Constant it serves
    Code code = Code::General;
  };
  static constexpr std::size_t kMaxSteps = 32;

  // The root of a filter that tests a stored value (a Thin operand)
  // against a constant, a row's operand (a Slot) or a second stored value,
  // with the stored value on the left (filter()).
  enum class Direct : std::uint8_t { None, IsNull, IsNotNull, Compare, StartsWith, EndsWith, Contains };
  // What the stored value is tested against.
  enum class Other : std::uint8_t { Constant, Row, Stored };
  struct DirectTest {
    Direct code = Direct::None;
    ast::BinaryOperator op{};   // Compare: the comparison, the stored value on its left
    Other other = Other::Constant;
    std::uint32_t slot = 0;     // the record
    SymbolId key = 0;
    std::uint32_t operand = 0;  // Row: operands[operand]; Stored: the second record's slot
    SymbolId other_key = 0;     // Stored: its key
    Value constant;             // Constant
  };
  // filter()'s answer where the direct test cannot give one.
  static constexpr int kUnserved = -2;
  // Whether `v` is of kind `k` (Integer, Float or String).
  static bool of_kind(const PropertyValue& v, PropertyValue::Kind k) { return v.is(k); }
  static bool of_kind(const Value& v, PropertyValue::Kind k) {
    using PK = PropertyValue::Kind;
    return k == PK::Integer ? v.is_int() : k == PK::Float ? v.is_float() : k == PK::String && v.is_string();
  }
  // The direct test `code` of a stored value and a value of the same kind
  // (1 true, 0 false) where both are Integers, Strings or Floats and the
  // test is one for their kind (a String's order is its bytes', as the
  // evaluator's; two Floats compare as IEEE numbers, a NaN unequal and
  // unordered, as the evaluator has them); kUnserved otherwise.
  template <class T>
  [[gnu::always_inline]] static int direct_answer(const DirectTest& d, const PropertyValue& x, const T& y) {
    using PK = PropertyValue::Kind;
    const bool compare = d.code == Direct::Compare;
    if (x.is(PK::Integer)) {
      return compare && of_kind(y, PK::Integer) ? static_cast<int>(compare_numbers(d.op, x.as_int(), y.as_int()))
                                                : kUnserved;
    }
    if (x.is(PK::String)) {
      if (!of_kind(y, PK::String)) return kUnserved;
      const std::string_view a = x.as_string(), b = y.as_string();
      switch (d.code) {
        case Direct::StartsWith: return a.starts_with(b);
        case Direct::EndsWith: return a.ends_with(b);
        case Direct::Contains: return a.find(b) != std::string_view::npos;
        default: break;
      }
      if (d.op == ast::BinaryOperator::Equal) return a == b;
      if (d.op == ast::BinaryOperator::NotEqual) return a != b;
      return static_cast<int>(compare_numbers(d.op, a.compare(b), 0));
    }
    if (x.is(PK::Float)) {
      return compare && of_kind(y, PK::Float) ? static_cast<int>(compare_numbers(d.op, x.as_float(), y.as_float()))
                                              : kUnserved;
    }
    return kUnserved;
  }
  // The direct test of the root; Direct::None where it has none.
  DirectTest direct_test() const {
    DirectTest out;
    const Node& n = nodes_.back();
    const bool is_test = n.kind == Kind::IsNull || (n.kind == Kind::String && nodes_[n.a].kind == Kind::Thin) ||
                         (n.kind == Kind::Binary && is_comparison(static_cast<ast::BinaryOperator>(n.op)));
    if (!is_test) return out;
    const Node* read = &nodes_[n.a];
    const Node* other = n.kind == Kind::IsNull ? read : &nodes_[n.b];
    const bool read_left = read->kind == Kind::Thin;
    if (!read_left) std::swap(read, other);
    if (read->kind != Kind::Thin || !read->symbol) return out;
    out.slot = read->a;
    out.key = *read->symbol;
    if (n.kind == Kind::IsNull) {
      out.code = n.flag ? Direct::IsNull : Direct::IsNotNull;
      return out;
    }
    if (other->kind == Kind::Slot) {
      out.other = Other::Row;
      out.operand = other->a;
    } else if (other->kind == Kind::Thin && other->symbol) {
      out.other = Other::Stored;
      out.operand = other->a;
      out.other_key = *other->symbol;
    } else if (other->kind == Kind::Constant) {
      out.constant = other->constant;
    } else {
      return out;
    }
    if (n.kind == Kind::String) {
      switch (static_cast<ast::StringOperator>(n.op)) {
        case ast::StringOperator::StartsWith: out.code = Direct::StartsWith; break;
        case ast::StringOperator::EndsWith: out.code = Direct::EndsWith; break;
        case ast::StringOperator::Contains: out.code = Direct::Contains; break;
      }
      return out;
    }
    // `c < v.key` is `v.key > c`.
    using Op = ast::BinaryOperator;
    out.code = Direct::Compare;
    out.op = static_cast<Op>(n.op);
    if (read_left) return out;
    switch (out.op) {
      case Op::LessThan: out.op = Op::GreaterThan; break;
      case Op::LessThanOrEqual: out.op = Op::GreaterThanOrEqual; break;
      case Op::GreaterThan: out.op = Op::LessThan; break;
      case Op::GreaterThanOrEqual: out.op = Op::LessThanOrEqual; break;
      default: break;
    }
    return out;
  }

  explicit CompiledExpr(const FunctionRegistry* functions)
      : functions_(functions), in_sets_(functions != nullptr && functions->choices().constant_in_sets) {}

  std::uint32_t root() const { return static_cast<std::uint32_t>(nodes_.size() - 1); }

  struct Compiler {
    CompiledExpr& out;
    const RowLayout& layout;
    const Scope& outer;
    const RowLayout* also_bound;
    const EntityReadPlan* thin;
    // A filter (compile_filter): every `v.key` of a thin variable is read
    // by the interned key, and `operands` stand in for their expressions.
    const Symbols* names = nullptr;
    std::span<const Operand> operands = {};

    std::uint32_t push(Node n) {
      out.nodes_.push_back(std::move(n));
      return static_cast<std::uint32_t>(out.nodes_.size() - 1);
    }
    std::uint32_t constant(Value v) {
      Node n;
      n.constant = std::move(v);
      return push(std::move(n));
    }
    // The variables of the comprehensions, quantifiers and REDUCEs being
    // compiled, innermost last, with their slots in the locals.
    std::vector<std::pair<std::string_view, std::uint32_t>> locals = {};

    // A name: the innermost local of the name, the row's slot, else the
    // value around the row.
    std::optional<std::uint32_t> name(std::string_view variable) {
      for (auto it = locals.rbegin(); it != locals.rend(); ++it) {
        if (it->first != variable) continue;
        Node n;
        n.kind = Kind::Local;
        n.a = it->second;
        return push(std::move(n));
      }
      if (const std::size_t slot = layout.find(variable); slot != RowLayout::npos) {
        Node n;
        n.kind = Kind::Slot;
        n.a = static_cast<std::uint32_t>(slot);
        return push(std::move(n));
      }
      if (also_bound != nullptr) {
        if (const std::size_t slot = also_bound->find(variable); slot != RowLayout::npos) {
          Node n;
          n.kind = Kind::Under;
          n.a = static_cast<std::uint32_t>(slot);
          return push(std::move(n));
        }
      }
      // A thin variable is the row's record. The scope around the rows may
      // bind the name too (the loop scope holds the first row whole, where
      // an OPTIONAL MATCH bound it to Null): that binding is not the row's.
      const bool thin_name = thin != nullptr && thin->slot_of(variable) >= 0;
      if (const Value* v = thin_name ? nullptr : outer.lookup(variable)) return constant(*v);
      // Bound nowhere the row sees (a filter declines it).
      if (out.functions_ == nullptr) return std::nullopt;
      return failed(QueryError::variable_not_found(std::string(variable)));
    }
    // A node that raises `error` where a row reaches it.
    std::uint32_t failed(QueryError error) {
      Node n;
      n.kind = Kind::Failed;
      n.error = std::make_shared<const QueryError>(std::move(error));
      return push(std::move(n));
    }
    bool name_free(std::string_view dotted) {
      for (const auto& local : locals) {
        if (local.first == dotted) return false;
      }
      return layout.find(dotted) == RowLayout::npos &&
             (also_bound == nullptr || also_bound->find(dotted) == RowLayout::npos) && outer.lookup(dotted) == nullptr;
    }

    // Adds `e` and its operands; the node of `e` is the last added. False
    // for an expression that does not compile. Parentheses cost no level.
    bool add(const ast::Expression& expression, int depth) {
      const ast::Expression* e = &expression;
      for (;; e = e->as<ast::Parenthesized>().inner.get()) {
        if (operand_of(*e)) return true;
        if (e->kind() != ast::Expression::Kind::Parenthesized) break;
      }
      if (out.functions_ == nullptr) {
        if (depth > kMaxDepth) return false;
        return add_unwrapped(*e, depth);
      }
      if (depth == 0 || depth % kGuardEvery != 0) return add_unwrapped(*e, depth);
      // Too deep for the evaluator, or for the stack this compiles on: the
      // evaluator's failure where a row reaches it.
      if (depth > kMaxEvaluationDepth || runtime::stack_low()) {
        failed(expression_too_deep_error());
        return true;
      }
      if (!add_unwrapped(*e, depth)) return false;
      switch (out.nodes_.back().kind) {
        case Kind::Constant: case Kind::Slot: case Kind::Under: case Kind::Local: case Kind::Failed:
        case Kind::Apply: return true;  // nothing nested, or guarded itself
        default: break;
      }
      Node n;
      n.kind = Kind::Guard;
      n.a = last();
      push(std::move(n));
      return true;
    }
    // A filter's operand standing for `e`, added; false where `e` is none.
    bool operand_of(const ast::Expression& e) {
      for (const Operand& o : operands) {
        if (o.expression != &e) continue;
        if (o.constant) {
          constant(*o.constant);
        } else {
          Node n;
          n.kind = Kind::Slot;
          n.a = o.row;
          push(std::move(n));
        }
        return true;
      }
      return false;
    }
    // add() of `e`, no parenthesis.
    bool add_unwrapped(const ast::Expression& e, int depth) {
      using K = ast::Expression::Kind;
      switch (e.kind()) {
        case K::Literal: constant(eval_detail::literal_value(e.as<ast::Literal>())); return true;
        case K::Parameter: {
          const auto& p = e.as<ast::Parameter>();
          if (const Value* v = outer.parameter(p.name)) {
            constant(*v);
          } else if (out.functions_ != nullptr) {
            failed(eval_detail::parameter_not_found(p.name));
          } else {
            return false;
          }
          return true;
        }
        case K::Variable: return name(e.as<ast::Variable>().name).has_value();
        case K::PropertyAccess: {
          const auto& p = e.as<ast::PropertyAccess>();
          if (const auto* var = p.object->get_if<ast::Variable>()) {
            // A column projected under the dotted name answers first.
            if (const std::string dotted = var->name + "." + p.key; !p.column_free && !name_free(dotted)) {
              return names == nullptr && name(dotted).has_value();
            }
            if (names != nullptr) {
              const int slot = thin->slot_of(var->name);
              if (slot < 0) return false;
              Node n;
              n.kind = Kind::Thin;
              n.a = static_cast<std::uint32_t>(slot);
              n.b = kNone;
              n.symbol = names->find(p.key);
              push(std::move(n));
              return true;
            }
            if (thin != nullptr) {
              for (const EntityRead& r : thin->reads) {
                if (r.access != &p) continue;
                Node n;
                n.kind = Kind::Thin;
                n.a = r.slot;
                n.symbol = r.key;
                n.key = &var->name;
                n.b = kNone;
                if (row_binds(var->name)) {
                  if (!property(p, depth)) return false;
                  n.b = last();
                }
                push(std::move(n));
                return true;
              }
            }
          }
          return names == nullptr && property(p, depth);
        }
        case K::BinaryOp: {
          const auto& b = e.as<ast::BinaryOp>();
          if (out.functions_ != nullptr && spine_longer(b)) return chain(b, depth);
          if (!add(*b.left, depth + 1)) return false;
          const std::uint32_t l = last();
          if (!add(*b.right, depth + 1)) return false;
          Node n;
          using Op = ast::BinaryOperator;
          const bool logic = b.op == Op::And || b.op == Op::Or;
          n.kind = logic ? Kind::AndOr : Kind::Binary;
          n.op = static_cast<std::uint8_t>(b.op);
          n.a = l;
          n.b = last();
          n.ints = !logic && may_be_int(out.nodes_[n.a]) && may_be_int(out.nodes_[n.b]);
          n.arith = n.ints && (b.op == Op::Add || b.op == Op::Subtract || b.op == Op::Multiply ||
                               b.op == Op::Divide || b.op == Op::Modulo);
          if (n.arith || (n.ints && is_comparison(b.op))) program(n);
          push(std::move(n));
          return true;
        }
        case K::UnaryOp: {
          const auto& u = e.as<ast::UnaryOp>();
          // NOT EXISTS and NOT (pattern) are anti-semi-joins.
          if (const ast::Expression& o = ast::unparenthesized(*u.operand);
              out.functions_ != nullptr && u.op == ast::UnaryOperator::Not &&
              (o.get_if<ast::ExistsSubquery>() != nullptr || o.get_if<ast::PatternPredicate>() != nullptr)) {
            return apply(o, true);
          }
          if (!add(*u.operand, depth + 1)) return false;
          Node n;
          n.kind = Kind::Unary;
          n.op = static_cast<std::uint8_t>(u.op);
          n.a = last();
          push(std::move(n));
          return true;
        }
        case K::NullPredicate: {
          const auto& p = e.as<ast::NullPredicate>();
          if (!add(*p.expression, depth + 1)) return false;
          Node n;
          n.kind = Kind::IsNull;
          n.flag = p.is_null;
          n.a = last();
          push(std::move(n));
          return true;
        }
        case K::StringPredicate: {
          const auto& p = e.as<ast::StringPredicate>();
          return pair(Kind::String, static_cast<std::uint8_t>(p.op), *p.left, *p.right, depth);
        }
        case K::InPredicate: {
          const auto& p = e.as<ast::InPredicate>();
          if (!pair(Kind::In, 0, *p.element, *p.list, depth)) return false;
          // A constant List is filed once.
          Node& in = out.nodes_.back();
          if (const Node& list = out.nodes_[in.b]; list.kind == Kind::Constant && list.constant.is_list() &&
                                                   out.in_sets_) {
            in.set = std::make_shared<const MembershipSet>(list.constant);
          }
          return true;
        }
        case K::Case: return case_(e.as<ast::CaseExpression>(), depth);
        case K::FunctionCall: return call(e.as<ast::FunctionCall>(), depth);
        case K::List:
        case K::Map: {
          // A filter reads only records and operands.
          if (out.functions_ == nullptr) return false;
          // A list or map of constants is one constant (ConstantCalls).
          if (out.functions_->constant_folds() != nullptr) {
            if (auto v = fold_constant(e, outer, *out.functions_); v && *v) {
              constant(std::move(**v));
              return true;
            }
          }
          std::vector<std::uint32_t> kids;
          Node n;
          if (const auto* list = e.get_if<ast::List>()) {
            n.kind = Kind::List;
            for (const ast::Expression& item : list->elements) {
              if (!operand(item, depth, kids)) return false;
            }
          } else {
            const ast::ExpressionMap& entries = e.as<ast::Map>().entries;
            n.kind = Kind::Map;
            n.ref = &entries;
            for (const auto& entry : entries.entries) {
              if (!operand(entry.second, depth, kids)) return false;
            }
          }
          return with_children(std::move(n), kids);
        }
        default: break;
      }
      // The kinds below read no store record and bind no name of a filter.
      if (out.functions_ == nullptr) return false;
      switch (e.kind()) {
        case K::IndexAccess: {
          const auto& a = e.as<ast::IndexAccess>();
          return pair(Kind::Index, 0, *a.object, *a.index, depth);
        }
        case K::ListSlice: {
          const auto& sl = e.as<ast::ListSlice>();
          Node n;
          n.kind = Kind::Slice;
          if (!operand(*sl.list, depth, n.a) || !operand(sl.from.get(), depth, n.b) ||
              !operand(sl.to.get(), depth, n.first)) {
            return false;
          }
          push(std::move(n));
          return true;
        }
        case K::LabelCheck: {
          const auto& l = e.as<ast::LabelCheck>();
          Node n;
          n.kind = Kind::Label;
          n.ref = &l.labels;
          if (!operand(*l.expression, depth, n.a)) return false;
          push(std::move(n));
          return true;
        }
        case K::ListComprehension: {
          const auto& c = e.as<ast::ListComprehension>();
          Node n;
          n.kind = Kind::Each;
          if (!operand(*c.list, depth, n.a)) return false;
          n.local = bind(c.variable);
          if (!operand(c.filter.get(), depth, n.b) || !operand(c.projection.get(), depth, n.first)) return false;
          locals.pop_back();
          push(std::move(n));
          return true;
        }
        case K::Quantifier: {
          const auto& q = e.as<ast::QuantifierExpression>();
          Node n;
          n.kind = Kind::Quantifier;
          n.op = static_cast<std::uint8_t>(q.quantifier);
          if (!operand(*q.list, depth, n.a)) return false;
          n.local = bind(q.variable);
          if (!operand(*q.condition, depth, n.b)) return false;
          locals.pop_back();
          push(std::move(n));
          return true;
        }
        case K::Reduce: {
          const auto& r = e.as<ast::ReduceExpression>();
          Node n;
          n.kind = Kind::Reduce;
          if (!operand(*r.list, depth, n.a) || !operand(*r.init, depth, n.b)) return false;
          n.local2 = bind(r.accumulator);
          n.local = bind(r.variable);
          if (!operand(*r.expression, depth, n.first)) return false;
          locals.resize(locals.size() - 2);
          push(std::move(n));
          return true;
        }
        case K::PatternComprehension:
        case K::ExistsSubquery:
        case K::PatternPredicate: return apply(e, false);
        default: return false;
      }
    }

    // Whether the row binds `variable`: a local, a slot of the row or of
    // the record under it.
    bool row_binds(std::string_view variable) const {
      return std::ranges::any_of(locals, [&](const auto& local) { return local.first == variable; }) ||
             layout.find(variable) != RowLayout::npos ||
             (also_bound != nullptr && also_bound->find(variable) != RowLayout::npos);
    }
    // `p` read from the value of its object.
    bool property(const ast::PropertyAccess& p, int depth) {
      if (!add(*p.object, depth + 1)) return false;
      Node n;
      n.kind = Kind::Property;
      n.a = last();
      n.key = &p.key;
      push(std::move(n));
      return true;
    }
    // Whether the left-deep chain of binary operators under `top`
    // (parentheses included, as the evaluator folds it) is longer than
    // kChainAt.
    static bool spine_longer(const ast::BinaryOp& top) {
      const ast::BinaryOp* b = &top;
      for (std::size_t n = 0; b != nullptr; ++n) {
        if (n == kChainAt) return true;
        b = ast::unparenthesized(*b->left).get_if<ast::BinaryOp>();
      }
      return false;
    }
    // The chain under `top` as one Chain node: its operands one level
    // down, each operator applied in a loop as fold_binary_chain does.
    bool chain(const ast::BinaryOp& top, int depth) {
      std::vector<const ast::BinaryOp*> spine;
      const ast::Expression* leftmost = nullptr;
      for (const ast::BinaryOp* b = &top; b != nullptr; b = leftmost->get_if<ast::BinaryOp>()) {
        spine.push_back(b);
        leftmost = &ast::unparenthesized(*b->left);
      }
      std::vector<std::uint32_t> kids;
      if (!operand(*leftmost, depth, kids)) return false;
      for (auto b = spine.rbegin(); b != spine.rend(); ++b) {
        kids.push_back(static_cast<std::uint32_t>((*b)->op));
        if (!operand(*(*b)->right, depth, kids)) return false;
      }
      Node n;
      n.kind = Kind::Chain;
      return with_children(std::move(n), kids);
    }

    // The Apply node of a pattern comprehension, an EXISTS subquery or a
    // pattern predicate `e` (anti: NOT e).
    bool apply(const ast::Expression& e, bool anti) {
      Node n;
      n.kind = Kind::Apply;
      n.flag = anti;
      n.ref = &e;
      // Every name the evaluator's scope of the row binds: the innermost
      // local of a name, else the row's binding, else the one under it.
      auto row = std::make_shared<ApplyRow>();
      RowLayoutPtr names = RowLayout::empty();
      auto see = [&](std::string_view name, ApplyRow::Source source, std::size_t at) {
        if (names->find(name) != RowLayout::npos) return;
        names = names->appended(name);
        row->from.emplace_back(source, static_cast<std::uint32_t>(at));
      };
      for (auto it = locals.rbegin(); it != locals.rend(); ++it) see(it->first, ApplyRow::Source::Local, it->second);
      for (std::size_t i = 0; i < layout.size(); ++i) see(layout.names()[i], ApplyRow::Source::Slot, i);
      if (also_bound != nullptr) {
        for (std::size_t i = 0; i < also_bound->size(); ++i) see(also_bound->names()[i], ApplyRow::Source::Under, i);
      }
      row->row = Record(std::move(names), std::vector<Value>(row->from.size()));
      n.apply = std::move(row);
      push(std::move(n));
      return true;
    }

    // Adds operand `e` of a node at `depth`, its node into `at` (kNone for
    // an absent operand) or onto `kids`.
    bool operand(const ast::Expression* e, int depth, std::uint32_t& at) {
      at = kNone;
      if (e == nullptr) return true;
      if (!add(*e, depth + 1)) return false;
      at = last();
      return true;
    }
    bool operand(const ast::Expression& e, int depth, std::uint32_t& at) { return operand(&e, depth, at); }
    bool operand(const ast::Expression& e, int depth, std::vector<std::uint32_t>& kids) {
      if (!add(e, depth + 1)) return false;
      kids.push_back(last());
      return true;
    }
    // `n` with its children `kids`, added.
    bool with_children(Node n, const std::vector<std::uint32_t>& kids) {
      n.first = static_cast<std::uint32_t>(out.children_.size());
      n.count = static_cast<std::uint32_t>(kids.size());
      out.children_.insert(out.children_.end(), kids.begin(), kids.end());
      push(std::move(n));
      return true;
    }
    // A new local slot for `variable`, which names it from here on.
    std::uint32_t bind(std::string_view variable) {
      locals.emplace_back(variable, out.locals_);
      return out.locals_++;
    }

    std::uint32_t last() const { return static_cast<std::uint32_t>(out.nodes_.size() - 1); }
    // The flat program of arithmetic or comparison node `n` (its left
    // operand's steps, then its right operand folded in) in out.flat_, when
    // short enough (run_flat runs it).
    void program(Node& n) {
      std::vector<FlatStep> steps;
      // A leaf operand as a step applying `op`; a computed one as its own
      // steps, its value then applied from the stack.
      auto operand = [&](std::uint32_t i, std::uint8_t op) {
        const Node& o = out.nodes_[i];
        switch (o.kind) {
          case Kind::Constant: {
            const std::int64_t v = o.constant.as_int();
            const bool divides = op == static_cast<std::uint8_t>(ast::BinaryOperator::Divide) ||
                                 op == static_cast<std::uint8_t>(ast::BinaryOperator::Modulo);
            steps.push_back(FlatStep{From::Constant, op, false, 0, v, divides ? FixedDivisor::of(v) : std::nullopt});
            return true;
          }
          case Kind::Slot: steps.push_back(FlatStep{From::Slot, op, false, o.a, 0, std::nullopt}); return true;
          case Kind::Under: steps.push_back(FlatStep{From::Under, op, false, o.a, 0, std::nullopt}); return true;
          case Kind::Thin: {
            const std::int64_t key = o.symbol ? static_cast<std::int64_t>(*o.symbol) : -1;
            steps.push_back(FlatStep{From::Thin, op, false, o.a, key, std::nullopt});
            return true;
          }
          case Kind::Binary: {
            if (o.count == 0) return false;
            const std::size_t at = steps.size();
            steps.insert(steps.end(), out.flat_.begin() + o.first, out.flat_.begin() + o.first + o.count);
            if (op != kLoad) {
              steps[at].spill = true;
              steps.push_back(FlatStep{From::Stack, op, false, 0, 0, std::nullopt});
            }
            return true;
          }
          default: return false;
        }
      };
      if (!operand(n.a, kLoad) || !operand(n.b, n.op)) return;
      if (steps.size() > kMaxSteps) return;
      for (FlatStep& step : steps) step.code = code_of(step);
      n.first = static_cast<std::uint32_t>(out.flat_.size());
      n.count = static_cast<std::uint32_t>(steps.size());
      out.flat_.insert(out.flat_.end(), steps.begin(), steps.end());
    }
    // The code of `step` (see Code).
    static Code code_of(const FlatStep& step) {
      using Op = ast::BinaryOperator;
      const bool slot = step.from == From::Slot, constant = step.from == From::Constant;
      if (step.from == From::Thin) {
        if (step.op == kLoad) return step.spill ? Code::General : Code::LoadThin;
        const auto op = static_cast<Op>(step.op);
        if (is_comparison(op)) return Code::CompareThin;
        return op == Op::Add ? Code::AddThin : op == Op::Subtract ? Code::SubtractThin : Code::General;
      }
      if (!slot && !constant) return Code::General;
      if (step.op == kLoad) {
        if (step.spill) return Code::General;
        return slot ? Code::LoadSlot : Code::LoadConstant;
      }
      const auto op = static_cast<Op>(step.op);
      if (is_comparison(op)) return slot ? Code::CompareSlot : Code::CompareConstant;
      switch (op) {
        case Op::Add: return slot ? Code::AddSlot : Code::AddConstant;
        case Op::Subtract: return slot ? Code::SubtractSlot : Code::SubtractConstant;
        case Op::Multiply: return slot ? Code::MultiplySlot : Code::MultiplyConstant;
        case Op::Divide: return step.divisor ? Code::DivideFixed : Code::General;
        case Op::Modulo: return step.divisor ? Code::ModuloFixed : Code::General;
        default: return Code::General;
      }
    }
    static bool may_be_int(const Node& n) {
      return n.kind == Kind::Slot || n.kind == Kind::Under || n.kind == Kind::Thin ||
             (n.kind == Kind::Constant && n.constant.is_int()) || n.arith;
    }

    bool pair(Kind kind, std::uint8_t op, const ast::Expression& l, const ast::Expression& r, int depth) {
      Node n;
      n.kind = kind;
      n.op = op;
      if (!operand(l, depth, n.a) || !operand(r, depth, n.b)) return false;
      push(std::move(n));
      return true;
    }

    // The children of CASE: [operand] (when, then)* [default].
    bool case_(const ast::CaseExpression& c, int depth) {
      std::vector<std::uint32_t> kids;
      if (c.operand && !operand(*c.operand, depth, kids)) return false;
      for (const ast::CaseAlternative& alt : c.alternatives) {
        if (!operand(*alt.when, depth, kids) || !operand(*alt.then, depth, kids)) return false;
      }
      if (c.default_ && !operand(*c.default_, depth, kids)) return false;
      Node n;
      n.kind = Kind::Case;
      n.flag = static_cast<bool>(c.operand);
      n.has_default = static_cast<bool>(c.default_);
      return with_children(std::move(n), kids);
    }

    // A call: of a function that only reads its arguments, or of one that
    // consults the store (startNode, endNode, labels) or of none (an unknown
    // name), which call_ makes.
    bool call(const ast::FunctionCall& c, int depth) {
      if (c.distinct || out.functions_ == nullptr) return false;
      // size() of a comprehension: counted where the runner can count it.
      const bool counts = eval_detail::sized_comprehension(c, *out.functions_) != nullptr;
      // A call the rows' records answer (entity_row.h), from the record;
      // made where the row holds none.
      if (thin != nullptr && !counts &&
          std::ranges::any_of(thin->entity_calls, [&](const EntityCall& served) { return served.call == &c; })) {
        Node n;
        n.kind = Kind::EntityCall;
        n.ref = &c;
        n.b = kNone;
        const auto* v = c.arguments.empty() ? nullptr : ast::unparenthesized(c.arguments.front()).get_if<ast::Variable>();
        n.key = v != nullptr ? &v->name : nullptr;
        if (v == nullptr || row_binds(v->name)) {
          if (!made_call(c, depth, false)) return false;
          n.b = last();
        }
        push(std::move(n));
        return true;
      }
      return made_call(c, depth, counts);
    }
    // The call made: folded, or its arguments then the function.
    bool made_call(const ast::FunctionCall& c, int depth, bool counts) {
      // A pure call over constants is made once, as the evaluator makes it;
      // its failure is raised where a row reaches it.
      if (ConstantFolds* folds = out.functions_->constant_folds(); folds != nullptr && c.binding != ast::kUnboundCall) {
        if (const FoldedCall& folded = folds->call(c, outer, *out.functions_); folded.constant) {
          if (folded.value) {
            constant(*folded.value);
          } else {
            failed(folded.value.error());
          }
          return true;
        }
      }
      const FunctionEntry* f = eval_detail::resolved_function(c, *out.functions_);
      const bool store = f == nullptr || f == &eval_detail::kStartNodeEntry || f == &eval_detail::kEndNodeEntry ||
                         f->name == "labels";
      if (!store && f->fn == nullptr) return false;
      std::vector<std::uint32_t> kids;
      for (const ast::Expression& a : c.arguments) {
        if (!operand(a, depth, kids)) return false;
      }
      Node n;
      n.kind = Kind::Call;
      n.function = f;
      n.flag = store;
      // A comprehension too deep to run is no Apply node: the list fails.
      n.counts = counts && out.nodes_[kids.front()].kind == Kind::Apply;
      n.ref = &c;
      return with_children(std::move(n), kids);
    }
  };

  static const Value& null_value() {
    static const Value kNull;
    return kNull;
  }

  // The value of node `i`: a pointer to a slot, a constant, `tmp`, or a
  // value inside one of those; nullptr on an error (`run.failed` set) or
  // an unserved thin read.
  const Value* node(std::uint32_t i, Run& run, Value& tmp) const {
    const Node& n = nodes_[i];
    switch (n.kind) {
      case Kind::Constant: return &n.constant;
      case Kind::Slot: return &run.slots[n.a];
      case Kind::Under: return &run.under[n.a];
      case Kind::Thin: {
        const RecordProperties* props = run.entities != nullptr ? run.entities->slots[n.a] : nullptr;
        if (props == nullptr) return n.b != kNone ? node(n.b, run, tmp) : unbound(n.key, run);
        const PropertyValue* stored = n.symbol ? props->find(*n.symbol) : nullptr;
        if (stored == nullptr) return &null_value();
        tmp = stored->to_value();
        return &tmp;
      }
      case Kind::Property: {
        const Value* t = node(n.a, run, tmp);
        if (t == nullptr) return nullptr;
        // A computed answer goes into `tmp`, which `t` may be: made apart first.
        Value made;
        auto at = property_of(
            *t, *n.key, [this](bool relationship, std::uint64_t id) { return present_(graph_, relationship, id); },
            made);
        if (!at) return fail(run, std::move(at.error()));
        if (*at != &made) return found(*at);
        tmp = std::move(made);
        return &tmp;
      }
      case Kind::Binary: {
        if (n.count != 0) {
          std::int64_t v;
          if (run_flat(n, run, v)) {
            if (!n.arith) return boolean(v != 0, tmp);
            tmp = Value::integer(v);
            return &tmp;
          }
        }
        [[fallthrough]];
      }
      case Kind::AndOr: {
        Value lt;
        const Value* l = node(n.a, run, lt);
        if (l == nullptr) return nullptr;
        return combined(n.op, *l, n.b, run, tmp);
      }
      case Kind::Chain: {
        const std::uint32_t* kid = children_.data() + n.first;
        Value lt;
        const Value* l = node(kid[0], run, lt);
        if (l == nullptr) return nullptr;
        Value acc = l == &lt ? std::move(lt) : *l;
        for (std::uint32_t k = 1; k < n.count; k += 2) {
          Value vt;
          const Value* v = combined(static_cast<std::uint8_t>(kid[k]), acc, kid[k + 1], run, vt);
          if (v == nullptr) return nullptr;
          acc = v == &vt ? std::move(vt) : *v;
        }
        tmp = std::move(acc);
        return &tmp;
      }
      case Kind::Guard: return guarded(n.a, run, tmp);
      case Kind::Unary: {
        Value ot;
        const Value* o = node(n.a, run, ot);
        if (o == nullptr) return nullptr;
        return owned(apply_unary_operator(static_cast<ast::UnaryOperator>(n.op), *o), tmp, run);
      }
      case Kind::IsNull: {
        Value ot;
        const Value* o = node(n.a, run, ot);
        if (o == nullptr) return nullptr;
        return boolean(o->is_null() == n.flag, tmp);
      }
      case Kind::String:
      case Kind::In: {
        Value lt, rt;
        const Value* l = node(n.a, run, lt);
        if (l == nullptr) return nullptr;
        const Value* r = node(n.b, run, rt);
        if (r == nullptr) return nullptr;
        if (n.kind == Kind::String) {
          tmp = string_predicate(static_cast<ast::StringOperator>(n.op), *l, *r);
          return &tmp;
        }
        if (n.set) {
          if (auto found = n.set->find(*l)) {
            tmp = std::move(*found);
            return &tmp;
          }
        }
        return owned(membership(*l, *r), tmp, run);
      }
      case Kind::Case: return case_(n, run, tmp);
      case Kind::Failed: return fail(run, *n.error);
      case Kind::Call: {
        if (n.counts) {
          if (auto counted = apply(nodes_[children_[n.first]], run, true)) {
            return owned(std::move(*counted), tmp, run);
          }
          if (run.failed) return nullptr;
        }
        FunctionArgs args;
        args.reserve(n.count);
        for (std::uint32_t k = 0; k < n.count; ++k) {
          Value at;
          const Value* a = node(children_[n.first + k], run, at);
          if (a == nullptr) return nullptr;
          args.push_back(a == &at ? std::move(at) : *a);
        }
        if (n.flag) {
          return owned(call_(graph_, *static_cast<const ast::FunctionCall*>(n.ref), n.function, std::move(args)), tmp,
                       run);
        }
        return owned(n.function->fn(std::move(args)), tmp, run);
      }
      case Kind::Local: return &run.locals[n.a];
      case Kind::Index: {
        // The element lies inside the collection, held in `tmp`.
        const Value* c = node(n.a, run, tmp);
        if (c == nullptr) return nullptr;
        Value it;
        const Value* i = node(n.b, run, it);
        if (i == nullptr) return nullptr;
        auto at = index_lookup(*c, *i);
        if (!at) return fail(run, std::move(at.error()));
        return found(*at);
      }
      case Kind::Slice: return slice(n, run, tmp);
      case Kind::Label: {
        Value ot;
        const Value* o = node(n.a, run, ot);
        if (o == nullptr) return nullptr;
        tmp = label_check(*o, *static_cast<const std::vector<std::string>*>(n.ref));
        return &tmp;
      }
      case Kind::List:
      case Kind::Map: {
        ValueList items;
        items.reserve(n.count);
        for (std::uint32_t k = 0; k < n.count; ++k) {
          Value at;
          const Value* a = node(children_[n.first + k], run, at);
          if (a == nullptr) return nullptr;
          items.push_back(a == &at ? std::move(at) : *a);
        }
        tmp = n.kind == Kind::List ? Value::list(std::move(items))
                                   : eval_detail::map_value(*static_cast<const ast::ExpressionMap*>(n.ref), std::move(items));
        return &tmp;
      }
      case Kind::Each:
      case Kind::Quantifier:
      case Kind::Reduce: return over_list(n, run, tmp);
      case Kind::Apply: {
        auto v = apply(n, run, false);
        return v ? owned(std::move(*v), tmp, run) : nullptr;
      }
      case Kind::EntityCall: {
        const auto& call = *static_cast<const ast::FunctionCall*>(n.ref);
        const EntityCall* served = run.entities != nullptr ? run.entities->entity_call(call) : nullptr;
        if (served == nullptr) return n.b != kNone ? node(n.b, run, tmp) : unbound(n.key, run);
        return owned(entity_call_(graph_, *functions_, *served, *run.entities), tmp, run);
      }
    }
    return &null_value();
  }

  // Binary operator `op` applied to `l` and the value of node `right`, as
  // the evaluator applies it: AND and OR evaluate `right` only where `l`
  // does not decide.
  const Value* combined(std::uint8_t code, const Value& l, std::uint32_t right, Run& run, Value& tmp) const {
    const auto op = static_cast<ast::BinaryOperator>(code);
    if (auto decided = decided_by_left(op, l)) return boolean(*decided, tmp);
    Value rt;
    const Value* r = node(right, run, rt);
    if (r == nullptr) return nullptr;
    // Two Integers are not copied into the operands.
    if (l.is_int() && r->is_int() && integer_operator(op, l.as_int(), r->as_int(), tmp)) return &tmp;
    return owned(apply_binary_operator(op, l, *r, functions_ != nullptr ? &functions_->regex_cache() : nullptr), tmp,
                 run);
  }

  // Node `i` kGuardEvery levels deeper on the query's evaluation depth:
  // the evaluator's failure where that is too deep or the stack runs low.
  [[gnu::noinline]] const Value* guarded(std::uint32_t i, Run& run, Value& tmp) const {
    int& depth = functions_->evaluation_depth();
    depth += kGuardEvery;
    const Value* v = depth > kMaxEvaluationDepth || runtime::stack_low() ? fail(run, expression_too_deep_error())
                                                                          : node(i, run, tmp);
    depth -= kGuardEvery;
    return v;
  }

  // The value of Apply node `n` (`count`: of size() of its comprehension),
  // its runner called over the row of `run` bound as the evaluator binds
  // it; none where a count must make the list, or on a failure before the
  // runner (`run.failed` set).
  std::optional<QueryResultOr<Value>> apply(const Node& n, Run& run, bool count) const {
    EvaluationDepthGuard guard(functions_->evaluation_depth());
    if (guard.too_deep()) {
      fail(run, expression_too_deep_error());
      return std::nullopt;
    }
    ApplyRow& a = *n.apply;
    for (std::size_t k = 0; k < a.from.size(); ++k) {
      const auto [source, at] = a.from[k];
      a.row.value_at(k) = source == ApplyRow::Source::Slot    ? run.slots[at]
                          : source == ApplyRow::Source::Under ? run.under[at]
                                                              : run.locals[at];
    }
    // The kept scope, or one of this evaluation's own while a runner holds it.
    std::optional<RowScope> own;
    std::optional<RowScope>& held = a.busy ? own : a.scope;
    if (!held) held.emplace(*outer_);
    const Scope& scope = held->bind(a.row, run.entities);
    const bool was_busy = std::exchange(a.busy, true);
    auto v = apply_(graph_, *functions_, *static_cast<const ast::Expression*>(n.ref), n.flag, count, scope);
    a.busy = was_busy;
    return v;
  }
  // The runner of an Apply node, for the store G.
  template <MatchableGraph G>
  static std::optional<QueryResultOr<Value>> applied(const void* graph, const FunctionRegistry& functions,
                                                     const ast::Expression& e, bool anti, bool count,
                                                     const Scope& scope) {
    const EvalEnv<G> env{*static_cast<const G*>(graph), functions};
    if (count) return count_pattern_comprehension(env, e.as<ast::PatternComprehension>(), scope);
    return eval_detail::subquery_value(env, e, scope, anti);
  }

  // list[from..to], its operands in the evaluator's order (slice_of).
  const Value* slice(const Node& n, Run& run, Value& tmp) const {
    Value ct;
    const Value* c = node(n.a, run, ct);
    if (c == nullptr) return nullptr;
    auto v = slice_of(*c, [&](int k, Value& scratch) -> QueryResultOr<const Value*> {
      const std::uint32_t at = k == 0 ? n.b : n.first;
      if (at == kNone) return nullptr;
      const Value* b = node(at, run, scratch);
      if (b == nullptr) return std::unexpected(std::move(*run.failed));
      return b;
    });
    return owned(std::move(v), tmp, run);
  }

  // A comprehension, a quantifier or REDUCE: its list, then (REDUCE) the
  // initial value, then its operand for each element in turn, each
  // evaluated whole as the evaluator does (a quantifier does not stop at
  // its answer).
  const Value* over_list(const Node& n, Run& run, Value& tmp) const {
    Value lt;
    const Value* l = node(n.a, run, lt);
    if (l == nullptr) return nullptr;
    auto items = eval_detail::iterated_list(*l);
    if (!items) return fail(run, std::move(items.error()));
    if (*items == nullptr) return &null_value();
    Value acc;
    if (n.kind == Kind::Reduce) {
      Value it;
      const Value* init = node(n.b, run, it);
      if (init == nullptr) return nullptr;
      acc = init == &it ? std::move(it) : *init;
    }
    eval_detail::ComprehensionList out;
    eval_detail::QuantifierTally tally;
    for (const Value& item : **items) {
      if (!runtime::keep_going()) return fail(run, runtime::interrupted());
      if (n.kind == Kind::Reduce) run.locals[n.local2] = std::move(acc);
      run.locals[n.local] = item;
      Value vt;
      if (n.kind == Kind::Each) {
        if (n.b != kNone) {
          const Value* keep = node(n.b, run, vt);
          if (keep == nullptr) return nullptr;
          if (!is_truthy(*keep)) continue;
        }
        if (n.first == kNone) {
          out.items.push_back(item);
          continue;
        }
      }
      const Value* v = node(n.kind == Kind::Quantifier ? n.b : n.first, run, vt);
      if (v == nullptr) return nullptr;
      if (n.kind == Kind::Quantifier) {
        tally.count(*v);
      } else if (n.kind == Kind::Reduce) {
        acc = v == &vt ? std::move(vt) : *v;
      } else if (auto added = out.add_projected(v == &vt ? std::move(vt) : *v); !added) {
        return fail(run, std::move(added.error()));
      }
    }
    switch (n.kind) {
      case Kind::Quantifier: tmp = tally.result(static_cast<ast::QuantifierKind>(n.op)); break;
      case Kind::Reduce: tmp = std::move(acc); break;
      default: tmp = Value::list(std::move(out.items)); break;
    }
    return &tmp;
  }

  const Value* case_(const Node& n, Run& run, Value& tmp) const {
    const std::uint32_t* kid = children_.data() + n.first;
    const std::uint32_t* end = kid + n.count - (n.has_default ? 1 : 0);
    Value ot;
    const Value* operand = nullptr;
    if (n.flag) {
      operand = node(*kid++, run, ot);
      if (operand == nullptr) return nullptr;
    }
    for (; kid != end; kid += 2) {
      if (operand == nullptr) {
        // A comparison of Integers decides without a value, as test() does.
        if (const Node& w = nodes_[kid[0]]; w.ints) {
          if (auto holds = int_verdict(w, run)) {
            if (*holds) return node(kid[1], run, tmp);
            continue;
          }
        }
      }
      Value wt;
      const Value* when = node(kid[0], run, wt);
      if (when == nullptr) return nullptr;
      if (case_chooses(operand, *when)) return node(kid[1], run, tmp);
    }
    if (n.has_default) return node(*end, run, tmp);
    return &null_value();
  }

  // The answer of comparison node `n` where it has a flat program, its
  // operands are Integers and no divisor in them is zero; none otherwise,
  // also for a node that is no comparison (the general way decides).
  std::optional<bool> int_verdict(const Node& n, const RowRefs& rows) const {
    std::int64_t holds;
    if (n.arith || n.count == 0 || !run_flat(n, rows, holds)) return std::nullopt;
    return holds != 0;
  }

  // The value of node `n`'s flat program: an Integer for arithmetic, 1 or
  // 0 for a comparison; false where an operand is not an Integer or a
  // divisor is zero (the node's value is then found the general way).
  bool run_flat(const Node& n, const RowRefs& run, std::int64_t& out) const {
    std::array<std::int64_t, kMaxSteps> stack;
    std::size_t top = 0;
    std::int64_t acc = 0;
    const FlatStep* step = flat_.data() + n.first;
    // A slot's Integer into `v`; false for any other value.
    auto slot = [&run](const FlatStep* s, std::int64_t& v) {
      const Value& x = run.slots[s->index];
      if (!x.is_int()) return false;
      v = x.as_int();
      return true;
    };
    // A stored Integer into `v`; false for any other value, a missing one
    // and a record the row does not hold.
    auto stored = [&run](const FlatStep* s, std::int64_t& v) {
      const RecordProperties* props = run.entities != nullptr ? run.entities->slots[s->index] : nullptr;
      const PropertyValue* p = props != nullptr && s->value >= 0 ? props->find(static_cast<SymbolId>(s->value)) : nullptr;
      if (p == nullptr || !p->is(PropertyValue::Kind::Integer)) return false;
      v = p->as_int();
      return true;
    };
    for (const FlatStep* end = step + n.count; step != end; ++step) {
      std::int64_t v = 0;
      switch (step->code) {
        case Code::General: break;
        case Code::LoadSlot:
          if (!slot(step, acc)) return false;
          continue;
        case Code::LoadConstant: acc = step->value; continue;
        case Code::AddSlot:
          if (!slot(step, v)) return false;
          acc = wrapping_add(acc, v);
          continue;
        case Code::AddConstant: acc = wrapping_add(acc, step->value); continue;
        case Code::SubtractSlot:
          if (!slot(step, v)) return false;
          acc = wrapping_sub(acc, v);
          continue;
        case Code::SubtractConstant: acc = wrapping_sub(acc, step->value); continue;
        case Code::MultiplySlot:
          if (!slot(step, v)) return false;
          acc = wrapping_mul(acc, v);
          continue;
        case Code::MultiplyConstant: acc = wrapping_mul(acc, step->value); continue;
        // A constant divisor: multiplications where the dividend is small.
        // Its magnitude is 2 or more, so the divide cannot overflow.
        case Code::DivideFixed:
          acc = step->divisor->div(acc, v) ? v : acc / step->value;
          continue;
        case Code::ModuloFixed:
          acc = step->divisor->rem(acc, v) ? v : acc % step->value;
          continue;
        case Code::CompareSlot:
          if (!slot(step, v)) return false;
          acc = compare_numbers(static_cast<ast::BinaryOperator>(step->op), acc, v);
          continue;
        case Code::CompareConstant:
          acc = compare_numbers(static_cast<ast::BinaryOperator>(step->op), acc, step->value);
          continue;
        case Code::LoadThin:
          if (!stored(step, acc)) return false;
          continue;
        case Code::AddThin:
          if (!stored(step, v)) return false;
          acc = wrapping_add(acc, v);
          continue;
        case Code::SubtractThin:
          if (!stored(step, v)) return false;
          acc = wrapping_sub(acc, v);
          continue;
        case Code::CompareThin:
          if (!stored(step, v)) return false;
          acc = compare_numbers(static_cast<ast::BinaryOperator>(step->op), acc, v);
          continue;
      }
      switch (step->from) {
        case From::Constant: v = step->value; break;
        case From::Slot:
        case From::Under: {
          const Value& x = (step->from == From::Slot ? run.slots : run.under)[step->index];
          if (!x.is_int()) return false;
          v = x.as_int();
          break;
        }
        case From::Thin:
          if (!stored(step, v)) return false;
          break;
        case From::Stack:
          v = acc;
          acc = stack[--top];
          break;
      }
      if (step->op == kLoad) {
        if (step->spill) stack[top++] = acc;
        acc = v;
        continue;
      }
      std::int64_t result = acc;  // acc itself stays out of memory
      if (const auto op = static_cast<ast::BinaryOperator>(step->op); is_comparison(op)) {
        result = compare_numbers(op, acc, v);
      } else if (!integer_arithmetic(op, acc, v, result)) {
        return false;
      }
      acc = result;
    }
    out = acc;
    return true;
  }
  // A thin variable `variable` the row neither holds a record of nor binds:
  // the evaluator's failure (nullptr in a filter, which cannot tell).
  static const Value* unbound(const std::string* variable, Run& run) {
    return variable != nullptr ? fail(run, QueryError::variable_not_found(*variable)) : nullptr;
  }
  static const Value* found(const Value* v) { return v != nullptr ? v : &null_value(); }
  static const Value* boolean(bool b, Value& tmp) {
    tmp = Value::boolean(b);
    return &tmp;
  }
  static const Value* fail(Run& run, QueryError e) {
    run.failed.emplace(std::move(e));
    return nullptr;
  }
  static const Value* owned(QueryResultOr<Value>&& v, Value& tmp, Run& run) {
    if (!v) return fail(run, std::move(v.error()));
    tmp = std::move(*v);
    return &tmp;
  }

  // The graph the rows are of, and whether a node (relationship: true) of
  // the id is in it; none for a filter, which reads no value's property.
  const void* graph_ = nullptr;
  bool (*present_)(const void*, bool, std::uint64_t) = nullptr;
  // A call that consults the store (eval_detail::call_function).
  QueryResultOr<Value> (*call_)(const void*, const ast::FunctionCall&, const FunctionEntry*, FunctionArgs) = nullptr;
  // id(), type() and labels() from a thin row's record (eval_detail::entity_call).
  QueryResultOr<Value> (*entity_call_)(const void*, const FunctionRegistry&, const EntityCall&,
                                       const EntityRow&) = nullptr;
  // The runner of an Apply node (applied), and the scope around the rows.
  std::optional<QueryResultOr<Value>> (*apply_)(const void*, const FunctionRegistry&, const ast::Expression&, bool,
                                                bool, const Scope&) = nullptr;
  const Scope* outer_ = nullptr;
  std::uint32_t locals_ = 0;  // the slots of Run::locals
  const FunctionRegistry* functions_;  // nullptr for a filter
  bool in_sets_ = false;               // a constant List of IN is filed (ConstantInSets)
  DirectTest direct_;                  // a filter's root tested in place (filter())
  std::vector<Node> nodes_;  // operands before the operations on them; the root last
  std::vector<std::uint32_t> children_;
  std::vector<FlatStep> flat_;  // the flat programs of arithmetic nodes and comparisons
};

template <MatchableGraph G>
using CompiledExpression = CompiledExpr;

// One expression compiled for the rows of the layout seen last (rule
// CompiledExpressions): a clause whose rows keep one layout compiles it
// once. The scope around the rows must stay the same for its lifetime.
template <MatchableGraph G>
class LayoutCompiled {
 public:
  // `expression` may be nullptr (nothing compiles).
  explicit LayoutCompiled(const ast::Expression* expression)
      : expression_(expression) {}

  // The expression compiled for rows of `layout` (over which `also_bound`
  // binds a second record, see CompiledExpression::compile) with the thin
  // variables of `thin` (nullptr: none), or nullptr where it does not
  // compile: the caller evaluates it then.
  const CompiledExpression<G>* get(const EvalEnv<G>& env, const RowLayoutPtr& layout, const Scope& outer,
                                   const RowLayoutPtr* also_bound = nullptr, const EntityReadPlan* thin = nullptr) {
    if (expression_ == nullptr || !env.functions.choices().compiled_expressions) return nullptr;
    // A row that never held a binding (only thin variables, or none) has
    // the empty layout.
    const RowLayoutPtr& of_row = layout ? layout : RowLayout::empty();
    const RowLayout* also = also_bound != nullptr ? also_bound->get() : nullptr;
    if (of_row.get() != layout_.get() || also != also_.get() || thin != thin_ || !tried_) {
      layout_ = of_row;
      also_ = also_bound != nullptr ? *also_bound : RowLayoutPtr();
      thin_ = thin;
      tried_ = true;
      compiled_ = CompiledExpression<G>::compile(env, *expression_, *of_row, outer, also, thin);
    }
    return compiled_ ? &*compiled_ : nullptr;
  }

 private:
  const ast::Expression* expression_;
  bool tried_ = false;
  RowLayoutPtr layout_, also_;  // held, so the pointers stay their own
  const EntityReadPlan* thin_ = nullptr;
  std::optional<CompiledExpression<G>> compiled_;
};

}  // namespace vyn
