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
#include "vyn/executor/evaluator/in_store.h"
#include "vyn/executor/evaluator/regex.h"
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
    if (!compiled(out, expression, layout, outer, also_bound, thin)) return std::nullopt;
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
    if (!compiled(out, conjunct, *RowLayout::empty(), outer, nullptr, &plan, &names, operands)) return std::nullopt;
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
      if (d.code == Direct::In) {
        if (stored != nullptr) holds = direct_in(d, *stored);
      } else if (d.other == Other::Stored) {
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
  // -1 where test() must decide. For rows of slots alone (no thin records,
  // nothing under them); asked for every row: runs inline, no call.
  [[gnu::always_inline, gnu::flatten]] int decide(std::span<const Value> slots) const {
    const Node& top = nodes_.back();
    std::int64_t holds;
    if (!top.ints || top.arith || top.count == 0 || !run_flat(top, RowRefs{slots.data(), nullptr, nullptr}, holds)) {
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
    Value constant{};        // Constant
    const std::string* key = nullptr;          // Property; Thin, EntityCall: the variable
    std::optional<SymbolId> symbol{};          // Thin (none: no record holds the key)
    const FunctionEntry* function = nullptr;   // Call
    bool counts = false;                       // Call: size() of its comprehension, counted where it can be
    std::shared_ptr<ApplyRow> apply{};         // Apply
    bool has_default = false;                  // CASE
    std::shared_ptr<const MembershipSet> set{};  // In: the constant list filed (ConstantInSets)
    std::shared_ptr<const QueryError> error{};   // Failed: a folded call's failure
    std::shared_ptr<const ConstantRegex> regex{};  // Binary =~ of a constant pattern: compiled once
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
    // Binary: a comparison of stored values, constants and slots, at least
    // one stored, tried in place first (in_place); String, and Binary =~:
    // a test of such operands, tried first on their texts where they are
    // (texts_in_place).
    bool in_place = false;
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
  enum class Direct : std::uint8_t { None, IsNull, IsNotNull, Compare, StartsWith, EndsWith, Contains, In };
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
    // In: the constant List's elements, sorted, where all are Integers or
    // all are Strings (the other empty).
    std::shared_ptr<const std::vector<std::int64_t>> ints;
    std::shared_ptr<const std::vector<std::string>> strings;
  };
  // The direct In test of a stored value (1 true, 0 false) where it is an
  // Integer or a String: the List holds no Null, and no Integer equals a
  // String; kUnserved for any other value (a Float may equal an Integer).
  [[gnu::always_inline]] static int direct_in(const DirectTest& d, const PropertyValue& x) {
    using PK = PropertyValue::Kind;
    if (x.is(PK::Integer)) return d.ints ? std::ranges::binary_search(*d.ints, x.as_int()) : 0;
    if (x.is(PK::String)) return d.strings ? std::ranges::binary_search(*d.strings, x.as_string()) : 0;
    return kUnserved;
  }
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
    if (d.code == Direct::Compare) return compared_in_place(d.op, x, y);
    using PK = PropertyValue::Kind;
    if (!x.is(PK::String) || !of_kind(y, PK::String)) return kUnserved;
    const std::string_view a = x.as_string(), b = y.as_string();
    switch (d.code) {
      case Direct::StartsWith: return a.starts_with(b);
      case Direct::EndsWith: return a.ends_with(b);
      case Direct::Contains: return a.find(b) != std::string_view::npos;
      default: return kUnserved;
    }
  }
  // Comparison `op` (=, <>, <, <=, > or >=) of `x` and `y` (1 true, 0
  // false) where both are Integers, both Strings or both Floats; kUnserved
  // otherwise.
  template <class X, class Y>
  [[gnu::always_inline]] static int compared_in_place(ast::BinaryOperator op, const X& x, const Y& y) {
    using PK = PropertyValue::Kind;
    if (of_kind(x, PK::Integer)) {
      return of_kind(y, PK::Integer) ? static_cast<int>(compare_numbers(op, x.as_int(), y.as_int())) : kUnserved;
    }
    if (of_kind(x, PK::String)) {
      if (!of_kind(y, PK::String)) return kUnserved;
      const std::string_view a = x.as_string(), b = y.as_string();
      if (op == ast::BinaryOperator::Equal) return a == b;
      if (op == ast::BinaryOperator::NotEqual) return a != b;
      return static_cast<int>(compare_numbers(op, a.compare(b), 0));
    }
    if (of_kind(x, PK::Float)) {
      return of_kind(y, PK::Float) ? static_cast<int>(compare_numbers(op, x.as_float(), y.as_float())) : kUnserved;
    }
    return kUnserved;
  }
  // The answer of comparison node `n` (in_place) where its operands are
  // Integers, Strings or Floats of one kind, read where they are (a stored
  // value in its record, a constant, a slot); kUnserved where the general
  // way must decide (other values, a missing one, a record the row does
  // not hold).
  int in_place(const Node& n, const RowRefs& rows) const {
    const Node& l = nodes_[n.a];
    const Node& r = nodes_[n.b];
    const auto op = static_cast<ast::BinaryOperator>(n.op);
    const PropertyValue* ls = l.kind == Kind::Thin ? stored_at(l, rows) : nullptr;
    if (l.kind == Kind::Thin && ls == nullptr) return kUnserved;
    const PropertyValue* rs = r.kind == Kind::Thin ? stored_at(r, rows) : nullptr;
    if (r.kind == Kind::Thin && rs == nullptr) return kUnserved;
    const Value& lv = l.kind == Kind::Slot ? rows.slots[l.a] : l.constant;
    const Value& rv = r.kind == Kind::Slot ? rows.slots[r.a] : r.constant;
    if (ls != nullptr) return rs != nullptr ? compared_in_place(op, *ls, *rs) : compared_in_place(op, *ls, rv);
    return rs != nullptr ? compared_in_place(op, lv, *rs) : compared_in_place(op, lv, rv);
  }
  // The text of operand node `x` (a stored value, a constant or a slot)
  // where it is a String; false otherwise.
  static bool text_in_place(const Node& x, const RowRefs& rows, std::string_view& out) {
    if (x.kind == Kind::Thin) {
      const PropertyValue* v = stored_at(x, rows);
      if (v == nullptr || !v->is(PropertyValue::Kind::String)) return false;
      out = v->as_string();
      return true;
    }
    const Value& v = x.kind == Kind::Slot ? rows.slots[x.a] : x.constant;
    if (!v.is_string()) return false;
    out = v.as_string();
    return true;
  }
  // The answer of STARTS WITH, ENDS WITH, CONTAINS or =~ node `n`
  // (in_place) where both operands are Strings, read where they are;
  // kUnserved where the general way must decide (other values, a missing
  // one, a record the row does not hold, a pattern that fails).
  int texts_in_place(const Node& n, const RowRefs& rows) const;
  // Thin node `t`'s stored value in the row's record; null where the row
  // holds no record for it or the record no value.
  static const PropertyValue* stored_at(const Node& t, const RowRefs& rows) {
    const RecordProperties* props = rows.entities != nullptr ? rows.entities->slots[t.a] : nullptr;
    return props != nullptr && t.symbol ? props->find(*t.symbol) : nullptr;
  }
  // The direct test of the root; Direct::None where it has none.
  DirectTest direct_test() const;
  DirectTest direct_in_test(const Node& in) const;


  explicit CompiledExpr(const FunctionRegistry* functions)
      : functions_(functions), in_sets_(functions != nullptr && functions->choices().constant_in_sets) {}

  std::uint32_t root() const { return static_cast<std::uint32_t>(nodes_.size() - 1); }

  // The compiler (compiled_expression_compiler.cc): false where `e` does not compile.
  struct Compiler;
  static bool compiled(CompiledExpr& out, const ast::Expression& e, const RowLayout& layout, const Scope& outer,
                       const RowLayout* also_bound, const EntityReadPlan* thin, const Symbols* names = nullptr,
                       std::span<const Operand> operands = {});

  static const Value& null_value() {
    static const Value kNull;
    return kNull;
  }

  // The runtime (compiled_expression.cc).
  const Value* node(std::uint32_t i, Run& run, Value& tmp) const;
  // Binary operator `code` of `l` (which the operator may take where
  // `owned_left` points to it) and node `right`.
  const Value* combined(std::uint8_t code, const Value& l, Value* owned_left, std::uint32_t right, Run& run,
                        Value& tmp) const;
  [[gnu::noinline]] const Value* guarded(std::uint32_t i, Run& run, Value& tmp) const;
  std::optional<QueryResultOr<Value>> apply(const Node& n, Run& run, bool count) const;
  const Value* slice(const Node& n, Run& run, Value& tmp) const;
  const Value* over_list(const Node& n, Run& run, Value& tmp) const;
  const Value* case_(const Node& n, Run& run, Value& tmp) const;

  // The runner of an Apply node, for the store G.
  template <MatchableGraph G>
  static std::optional<QueryResultOr<Value>> applied(const void* graph, const FunctionRegistry& functions,
                                                     const ast::Expression& e, bool anti, bool count,
                                                     const Scope& scope) {
    const EvalEnv<G> env{*static_cast<const G*>(graph), functions};
    if (count) return count_pattern_comprehension(env, e.as<ast::PatternComprehension>(), scope);
    return eval_detail::subquery_value(env, e, scope, anti);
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

// The scope of one row over a RowScope, bound when first asked for: an
// expression that compiles reads the row by slot and needs none.
class RowScopeOnce {
 public:
  RowScopeOnce(RowScope& scopes, const Record& row, const EntityRow* entities = nullptr)
      : scopes_(scopes), row_(row), entities_(entities) {}
  const Scope& operator()() {
    if (bound_ == nullptr) bound_ = entities_ != nullptr ? &scopes_.bind(row_, entities_) : &scopes_.bind(row_);
    return *bound_;
  }

 private:
  RowScope& scopes_;
  const Record& row_;
  const EntityRow* entities_;
  const Scope* bound_ = nullptr;
};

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

  // Whether the expression holds for `match` with `row` under it (the
  // match's names shadow the row's, as in the merged row) and the thin
  // records `thin` (nullptr: none); none where it does not compile: the
  // caller asks the merged row then.
  std::optional<QueryResultOr<bool>> test_over(const EvalEnv<G>& env, const Scope& outer, const Record& row,
                                               const Record& match, const EntityRow* thin) {
    const RowLayoutPtr* under = row.empty() ? nullptr : &row.layout();
    const CompiledExpression<G>* c = get(env, match.layout(), outer, under, thin != nullptr ? thin->plan : nullptr);
    if (c == nullptr) return std::nullopt;
    return c->test(match.slots(), thin, under != nullptr ? std::span<const Value>(row.slots()) : std::span<const Value>());
  }

  // The expression's value for `row` (with its thin variables `entities`,
  // or nullptr) over `outer`: compiled where it compiles, else evaluated in
  // the scope `bound()` gives (the row bound over `outer`). The first row is
  // evaluated: a clause run for one row (MERGE's ON CREATE, a nested
  // FOREACH clause) compiles nothing it would use once.
  template <class Bound>
  QueryResultOr<Value> evaluate(const EvalEnv<G>& env, const Record& row, const Scope& outer, Bound&& bound,
                                const EntityRow* entities = nullptr) {
    if (std::exchange(warm_, true)) {
      if (const CompiledExpression<G>* c = get(env, row.layout(), outer, nullptr,
                                               entities != nullptr ? entities->plan : nullptr)) {
        return c->evaluate(row.slots(), entities);
      }
    }
    return evaluate_expression(env, *expression_, bound());
  }

 private:
  const ast::Expression* expression_;
  bool warm_ = false;  // a row was evaluated
  bool tried_ = false;
  RowLayoutPtr layout_, also_;  // held, so the pointers stay their own
  const EntityReadPlan* thin_ = nullptr;
  std::optional<CompiledExpression<G>> compiled_;
};

}  // namespace vyn
