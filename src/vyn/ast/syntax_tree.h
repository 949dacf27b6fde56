// The syntax tree: what the builder (vyn/ast/builder/builder.h) makes of a
// parsed query and what the statement runner, the clause executors, the
// pattern matcher and the evaluator read.
//
// Plain owned values: every node owns its children outright (no sharing, no
// parent links, no reference into the query text). A tree is never changed
// after it has been prepared: built, then bound (each function call
// numbered, FunctionCall::binding). Every type can be copied deeply and
// moved; two trees are compared only through their debug texts
// (vyn/ast/debug_text.h).
//
// Enumeration orders are contracts: `Expression::Kind`, `Clause::Kind`,
// `BinaryOperator` and the other enumerations list their values in a fixed
// order that code elsewhere may rely on (for example "every clause kind from
// Unwind onwards").
//
// Deep trees: an expression may be thousands of levels deep (a chain of
// 10 000 ORs is a left-deep tree). Copying and destroying an `Expression` are
// iterative, so they never exhaust the stack whatever the depth; readers that
// recurse over expressions should bound their own depth.
//
// Names: variables, labels, relationship types, property keys, aliases and
// the other names taken from the query are stored unescaped: a name written
// between backticks is stored without them, a doubled backtick inside it as
// one backtick. So `n` and n name the same variable everywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vyn/result/shared.h"

namespace vyn::ast {

// ---------------------------------------------------------------------------
// Box: an owned, separately allocated value with deep-copy semantics. Empty
// only where a field is documented as optional ("absent").

template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  Box& operator=(const Box& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  Box(Box&&) noexcept = default;
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  // REQUIRES: has_value().
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  // The held value or nullptr when absent.
  T* get() const { return p_.get(); }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

struct Expression;
struct Query;

// ---------------------------------------------------------------------------
// ExpressionMap: an insertion-ordered map from key to expression, each key
// once (map literals and the property maps of patterns). Storing under a
// present key replaces the value and keeps the key's first position.

struct ExpressionMap {
  using Entry = std::pair<std::string, Expression>;
  std::vector<Entry> entries;

  inline bool empty() const;
  inline std::size_t size() const;
  // The value stored under `key`, or nullptr.
  inline const Expression* find(std::string_view key) const;
  // Linear in the size; the builder uses its own index for long maps.
  inline void insert_or_assign(std::string key, Expression value);
};

// ---------------------------------------------------------------------------
// Patterns.

// The property constraint of a node or relationship pattern: a map literal
// ({name: 'x'}) or a parameter whose value is a map ($props).
struct PatternProperties {
  enum class Kind : std::uint8_t { Map, Parameter };
  // Map: the entries; Parameter: the parameter's name without "$".
  std::variant<ExpressionMap, std::string> value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  bool is_map() const { return value.index() == 0; }
  // REQUIRES: is_map().
  const ExpressionMap& map() const { return std::get<0>(value); }
  // REQUIRES: !is_map().
  const std::string& parameter() const { return std::get<1>(value); }
};

struct NodePattern {
  std::optional<std::string> variable;
  std::vector<std::string> labels;  // written order, repeats kept; empty = any node
  std::optional<PatternProperties> properties;
};

enum class RelationshipDirection : std::uint8_t {
  Outgoing,  // (a)-->(b)
  Incoming,  // (a)<--(b)
  Both,      // (a)--(b) or (a)<-->(b); CREATE makes it from left to right
};

// The variable-length range written after "*".
//   *      min absent, max absent, min_explicit false
//   *N     min N,      max N,      min_explicit true
//   *N..   min N,      max absent, min_explicit true
//   *..M   min absent, max M,      min_explicit false
//   *N..M  min N,      max M,      min_explicit true
// The matcher's lower bound is min, else 0 when min_explicit, else 1; its upper
// bound is max, else 4294967295. Nothing checks min <= max.
struct RelationshipLength {
  std::optional<std::uint32_t> min;
  std::optional<std::uint32_t> max;
  bool min_explicit = false;
};

struct RelationshipPattern {
  std::optional<std::string> variable;
  std::vector<std::string> types;  // alternatives written with "|"; empty = any type
  std::optional<RelationshipLength> length;  // absent = exactly one relationship
  std::optional<PatternProperties> properties;
  RelationshipDirection direction = RelationshipDirection::Both;
};

// One step of a chain: the relationship and the node it leads to.
struct PatternStep {
  RelationshipPattern relationship;
  NodePattern node;
};

struct PatternChain {
  NodePattern start;
  std::vector<PatternStep> chain;  // empty for a lone node pattern
};

struct PatternElement;
struct ShortestPath {
  Box<PatternElement> element;  // never empty once built
};
struct AllShortestPaths {
  Box<PatternElement> element;  // never empty once built
};

struct PatternElement {
  enum class Kind : std::uint8_t { Chain, ShortestPath, AllShortestPaths };
  std::variant<PatternChain, ShortestPath, AllShortestPaths> node;

  Kind kind() const { return static_cast<Kind>(node.index()); }
  // The chain inside any number of shortest-path wrappers.
  const PatternChain& innermost_chain() const {
    const PatternElement* e = this;
    while (e->node.index() != 0) {
      e = e->node.index() == 1 ? std::get<1>(e->node).element.get() : std::get<2>(e->node).element.get();
    }
    return std::get<0>(e->node);
  }
};

// One comma-separated path of a pattern, with its path variable (p = ...).
struct PatternPart {
  std::optional<std::string> variable;
  PatternElement element;
};

struct Pattern {
  std::vector<PatternPart> parts;  // written order
};

// ---------------------------------------------------------------------------
// Literals and operators.

// A string literal's text is built once, as the shared payload every value
// evaluated from it copies (one counter bump, no allocation per row).
struct Literal {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Float, String };
  std::variant<std::monostate, bool, std::int64_t, double, SharedString> value;

  static Literal null() { return Literal{}; }
  static Literal boolean(bool b) { return Literal{b}; }
  static Literal integer(std::int64_t i) { return Literal{i}; }
  static Literal floating(double d) { return Literal{d}; }
  static Literal string(std::string s) { return Literal{SharedString(std::move(s))}; }
  // REQUIRES: kind() == Kind::String.
  const std::string& text() const { return std::get<SharedString>(value).str(); }
  Kind kind() const { return static_cast<Kind>(value.index()); }
};

enum class BinaryOperator : std::uint8_t {
  Add, Subtract, Multiply, Divide, Modulo, Power,
  Equal, NotEqual, LessThan, LessThanOrEqual, GreaterThan, GreaterThanOrEqual,
  And, Or, Xor, RegexMatch,
};
enum class UnaryOperator : std::uint8_t { Not, Negate, Positive };
enum class StringOperator : std::uint8_t { StartsWith, EndsWith, Contains };
enum class QuantifierKind : std::uint8_t { All, Any, None, Single };

// Variant names as the debug text writes them ("Add", "Not", "StartsWith", "All").
std::string_view name_of(BinaryOperator op);
std::string_view name_of(UnaryOperator op);
std::string_view name_of(StringOperator op);
std::string_view name_of(QuantifierKind kind);
// Operators as written in a query ("+", "<>", "AND", "=~", "NOT", "-",
// "STARTS WITH"), for messages.
std::string_view symbol_of(BinaryOperator op);
std::string_view symbol_of(UnaryOperator op);
std::string_view symbol_of(StringOperator op);

// ---------------------------------------------------------------------------
// Expression payloads, one per variant. Children are boxed; a Box documented
// as optional is empty when absent, every other Box is never empty.

struct Parameter {
  std::string name;  // without the leading "$"; $1 has the name "1"
};
struct Variable {
  std::string name;
};
struct PropertyAccess {  // object.key
  Box<Expression> object;
  std::string key;
  // Set by the binder when the script is prepared (vyn/planner/binder.h):
  // no binding named "object.key" (object a variable) can be visible where
  // the read is evaluated, so the evaluator need not look for one first.
  bool column_free = false;
};
struct IndexAccess {  // object[index]
  Box<Expression> object;
  Box<Expression> index;
};
struct ListSlice {  // list[from..to]
  Box<Expression> list;
  Box<Expression> from;  // optional
  Box<Expression> to;    // optional
};
struct LabelCheck {  // expression:Label1:Label2
  Box<Expression> expression;
  std::vector<std::string> labels;
};
struct BinaryOp {
  Box<Expression> left;
  BinaryOperator op = BinaryOperator::Add;
  Box<Expression> right;
};
struct UnaryOp {
  UnaryOperator op = UnaryOperator::Not;
  Box<Expression> operand;
};

// FunctionCall::binding of a call that no binder has numbered.
inline constexpr std::uint32_t kUnboundCall = 0xFFFFFFFF;

// A function call. The function is found by the namespace parts and the name
// joined with "." (date.truncate: namespace ["date"], name "truncate"); the
// registry compares names in lower case.
struct FunctionCall {
  std::vector<std::string> namespace_;
  std::string name;  // as written, letter case kept
  std::vector<Expression> arguments;
  bool distinct = false;  // count(DISTINCT x)
  // The call's index in the function bindings of its script, numbered by the
  // binder when the script is prepared (vyn/planner/binder.h);
  // kUnboundCall in a tree no binder has seen, whose name is then looked up
  // where the call is evaluated.
  std::uint32_t binding = kUnboundCall;
  std::string qualified_name() const;
};
struct List {
  std::vector<Expression> elements;
};
struct Map {
  ExpressionMap entries;
};
// One WHEN ... THEN ... of a CASE.
struct CaseAlternative {
  Box<Expression> when;
  Box<Expression> then;
};
struct CaseExpression {
  Box<Expression> operand;  // optional: CASE operand WHEN ...; absent for CASE WHEN ...
  std::vector<CaseAlternative> alternatives;
  Box<Expression> default_;  // optional: the ELSE branch
};
// [variable IN list WHERE filter | projection]
struct ListComprehension {
  std::string variable;
  Box<Expression> list;
  Box<Expression> filter;      // optional
  Box<Expression> projection;  // optional: absent means each element unchanged
};
// [variable = (a)-->(b) WHERE filter | projection]
// A number that tells one node from every other, copies of it included:
// fresh for each node made, copied or moved into (a moved-from node takes a
// fresh one too). What the executor keeps for a node by its address it
// checks against this, since a copy of a node may later sit at that address.
class NodeStamp {
 public:
  NodeStamp() noexcept : id_(next()) {}
  NodeStamp(const NodeStamp&) noexcept : id_(next()) {}
  NodeStamp(NodeStamp&& o) noexcept : id_(std::exchange(o.id_, next())) {}
  NodeStamp& operator=(const NodeStamp&) noexcept {
    id_ = next();
    return *this;
  }
  NodeStamp& operator=(NodeStamp&& o) noexcept {
    id_ = std::exchange(o.id_, next());
    return *this;
  }
  std::uint64_t id() const noexcept { return id_; }

 private:
  static std::uint64_t next() noexcept;
  std::uint64_t id_;
};

struct PatternComprehension {
  std::optional<std::string> variable;
  Pattern pattern;  // one part, without a path variable of its own
  Box<Expression> filter;  // optional
  Box<Expression> projection;
  NodeStamp stamp = {};
};
// EXISTS { ... }: always a whole query. EXISTS { P WHERE C } is built as
// MATCH P WHERE C RETURN *.
struct ExistsSubquery {
  Box<Query> query;
};
struct CountAll {};  // count(*)
struct StringPredicate {
  Box<Expression> left;
  StringOperator op = StringOperator::StartsWith;
  Box<Expression> right;
};
struct InPredicate {  // element IN list
  Box<Expression> element;
  Box<Expression> list;
};
struct NullPredicate {
  Box<Expression> expression;
  bool is_null = true;  // true: IS NULL; false: IS NOT NULL
};
// reduce(accumulator = init, variable IN list | expression)
struct ReduceExpression {
  std::string accumulator;
  Box<Expression> init;
  std::string variable;
  Box<Expression> list;
  Box<Expression> expression;
};
// all/any/none/single(variable IN list WHERE condition)
struct QuantifierExpression {
  QuantifierKind quantifier = QuantifierKind::All;
  std::string variable;
  Box<Expression> list;
  Box<Expression> condition;
};
// A pattern used as a condition: (a)-[:KNOWS]->(b).
struct PatternPredicate {
  Pattern pattern;  // one part
};
// Parentheses written in the query; evaluates to its inner value but has a
// debug text of its own, so (n.name) and n.name are different keys.
struct Parenthesized {
  Box<Expression> inner;
};

// ---------------------------------------------------------------------------
// Expression: 24 variants in this order.

struct Expression {
  enum class Kind : std::uint8_t {
    Literal, Parameter, Variable, PropertyAccess, IndexAccess, ListSlice,
    LabelCheck, BinaryOp, UnaryOp, FunctionCall, List, Map, Case,
    ListComprehension, PatternComprehension, ExistsSubquery, CountAll,
    StringPredicate, InPredicate, NullPredicate, Reduce, Quantifier,
    PatternPredicate, Parenthesized,
  };
  using Node = std::variant<Literal, Parameter, Variable, PropertyAccess, IndexAccess, ListSlice,
                            LabelCheck, BinaryOp, UnaryOp, FunctionCall, List, Map, CaseExpression,
                            ListComprehension, PatternComprehension, ExistsSubquery, CountAll,
                            StringPredicate, InPredicate, NullPredicate, ReduceExpression,
                            QuantifierExpression, PatternPredicate, Parenthesized>;

  Node node;

  // A Null literal.
  Expression();
  template <class T>
    requires std::is_constructible_v<Node, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Expression>)
  Expression(T&& payload) : node(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  // Deep copy and destruction are iterative (no recursion over the tree's
  // depth); assignment releases the old tree the same way.
  Expression(const Expression& other);
  Expression& operator=(const Expression& other);
  Expression(Expression&& other) noexcept;
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();

  Kind kind() const { return static_cast<Kind>(node.index()); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(node); }
  // REQUIRES: is<T>().
  template <class T>
  const T& as() const { return std::get<T>(node); }
  template <class T>
  T& as() { return std::get<T>(node); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&node); }
};

// Shorthands that box their children.
Expression make_binary(Expression left, BinaryOperator op, Expression right);
Expression make_unary(UnaryOperator op, Expression operand);

// The number of nested expression levels of the tree (1 for a leaf),
// counting only Expression children (not those inside patterns or EXISTS
// subqueries). Iterative.
std::size_t expression_depth(const Expression& e);

inline bool ExpressionMap::empty() const { return entries.empty(); }
inline std::size_t ExpressionMap::size() const { return entries.size(); }

inline const Expression* ExpressionMap::find(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

inline void ExpressionMap::insert_or_assign(std::string key, Expression value) {
  for (auto& [k, v] : entries) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

// ---------------------------------------------------------------------------
// Clauses.

// A USING hint of a MATCH; kept in the tree, read by no executor.
struct UseIndex {  // USING INDEX variable:label(property)
  std::string variable, label, property;
};
struct UseScan {  // USING SCAN variable:label
  std::string variable, label;
};
struct UseJoin {  // USING JOIN ON a, b
  std::vector<std::string> variables;
};
struct MatchHint {
  enum class Kind : std::uint8_t { UseIndex, UseScan, UseJoin };
  std::variant<UseIndex, UseScan, UseJoin> node;
  Kind kind() const { return static_cast<Kind>(node.index()); }
};

// The payload of Match and OptionalMatch.
struct MatchClause {
  Pattern pattern;
  std::optional<Expression> where_clause;
  std::vector<MatchHint> hints;  // written order
};

struct CreateClause {
  Pattern pattern;
};

// SET items.
struct SetProperty {  // target.key = value
  Expression target;
  std::string key;
  Expression value;
};
struct SetAllProperties {  // variable = value (replaces all properties)
  std::string variable;
  Expression value;
};
struct SetMergeProperties {  // variable += value (adds and overwrites)
  std::string variable;
  Expression value;
};
struct SetLabels {  // variable:Label1:Label2
  std::string variable;
  std::vector<std::string> labels;
};
struct SetItem {
  enum class Kind : std::uint8_t { Property, AllProperties, MergeProperties, Labels };
  std::variant<SetProperty, SetAllProperties, SetMergeProperties, SetLabels> node;
  Kind kind() const { return static_cast<Kind>(node.index()); }
};

struct SetClause {
  std::vector<SetItem> items;  // written order
};

struct MergeClause {
  PatternPart pattern;
  // The items of every ON CREATE SET, and of every ON MATCH SET, in written
  // order; absent when no such action is written.
  std::optional<SetClause> on_create;
  std::optional<SetClause> on_match;
};

struct DeleteClause {
  std::vector<Expression> expressions;
  bool detach = false;
};

// REMOVE items.
struct RemoveLabels {
  std::string variable;
  std::vector<std::string> labels;
};
struct RemoveProperty {  // REMOVE target.key
  Expression target;
  std::string key;
};
struct RemoveItem {
  enum class Kind : std::uint8_t { Labels, Property };
  std::variant<RemoveLabels, RemoveProperty> node;
  Kind kind() const { return static_cast<Kind>(node.index()); }
};

struct RemoveClause {
  std::vector<RemoveItem> items;
};

struct ProjectionItem {
  Expression expression;
  std::optional<std::string> alias;  // unescaped
  // The item's expression as written, white space trimmed at both ends
  // (comments kept). Set for every item the builder makes.
  std::optional<std::string> original_text;
  // The result column: alias, else original_text, else the debug text.
  std::string column_name() const;
};

// The items of WITH or RETURN. Three forms:
//   "*"           star, no items        (is_all(); debug text "All")
//   "a, b"        items, no star        (debug text "Explicit([...])")
//   "*, a, b"     star and items        (debug text "AllAnd([...])"): every
//                 variable in scope, then the items
struct ProjectionItems {
  bool star = true;
  std::vector<ProjectionItem> items;
  bool is_all() const { return star && items.empty(); }
};

enum class SortDirection : std::uint8_t { Ascending, Descending };

struct OrderItem {
  Expression expression;
  SortDirection direction = SortDirection::Ascending;
};

struct Projection {
  bool distinct = false;
  ProjectionItems items;
  std::optional<std::vector<OrderItem>> order_by;  // never an empty list
  std::optional<Expression> skip;
  std::optional<Expression> limit;
};

struct WithClause {
  Projection projection;
  std::optional<Expression> where_clause;
};

struct ReturnClause {
  Projection projection;
};

struct UnwindClause {
  Expression expression;
  std::string variable;
};

struct ForeachClause;
struct UpdateClause;
struct ForeachClause {
  std::string variable;
  Expression expression;
  std::vector<UpdateClause> clauses;  // written order
};
// A clause allowed inside FOREACH.
struct UpdateClause {
  enum class Kind : std::uint8_t { Create, Merge, Set, Delete, Remove, Foreach };
  std::variant<CreateClause, MergeClause, SetClause, DeleteClause, RemoveClause, ForeachClause> node;
  Kind kind() const { return static_cast<Kind>(node.index()); }
};

// CALL a.b.proc(args). The procedure is looked up by qualified_name().
struct ProcedureCall {
  std::vector<std::string> namespace_;
  std::string name;
  std::vector<Expression> arguments;
  std::string qualified_name() const;
};

struct YieldItem {
  std::string name;                  // the procedure's output column
  std::optional<std::string> alias;  // the name it is bound to
};

// YIELD * (all) or YIELD a, b AS c.
struct YieldItems {
  bool all = true;
  std::vector<YieldItem> items;  // empty when all
};

struct YieldClause {
  YieldItems items;
  std::optional<Expression> where_clause;
};

struct CallClause {
  ProcedureCall procedure;
  std::optional<YieldClause> yield_items;  // absent without YIELD
};

// One clause of a single query: 12 variants in this order. Match and
// OptionalMatch carry the same record.
struct Clause {
  enum class Kind : std::uint8_t {
    Match, OptionalMatch, Create, Merge, Delete, Set, Remove, With, Return, Unwind, Foreach, Call,
  };
  using Node = std::variant<MatchClause, MatchClause, CreateClause, MergeClause, DeleteClause,
                            SetClause, RemoveClause, WithClause, ReturnClause, UnwindClause,
                            ForeachClause, CallClause>;
  Node node;

  static Clause match(MatchClause c) { return Clause{Node{std::in_place_index<0>, std::move(c)}}; }
  static Clause optional_match(MatchClause c) { return Clause{Node{std::in_place_index<1>, std::move(c)}}; }
  static Clause create(CreateClause c) { return Clause{Node{std::in_place_index<2>, std::move(c)}}; }
  static Clause merge(MergeClause c) { return Clause{Node{std::in_place_index<3>, std::move(c)}}; }
  static Clause delete_(DeleteClause c) { return Clause{Node{std::in_place_index<4>, std::move(c)}}; }
  static Clause set(SetClause c) { return Clause{Node{std::in_place_index<5>, std::move(c)}}; }
  static Clause remove(RemoveClause c) { return Clause{Node{std::in_place_index<6>, std::move(c)}}; }
  static Clause with(WithClause c) { return Clause{Node{std::in_place_index<7>, std::move(c)}}; }
  static Clause return_(ReturnClause c) { return Clause{Node{std::in_place_index<8>, std::move(c)}}; }
  static Clause unwind(UnwindClause c) { return Clause{Node{std::in_place_index<9>, std::move(c)}}; }
  static Clause foreach(ForeachClause c) { return Clause{Node{std::in_place_index<10>, std::move(c)}}; }
  static Clause call(CallClause c) { return Clause{Node{std::in_place_index<11>, std::move(c)}}; }

  Kind kind() const { return static_cast<Kind>(node.index()); }
  // REQUIRES: the matching kind (match(): Match or OptionalMatch).
  const MatchClause& match() const { return node.index() == 0 ? std::get<0>(node) : std::get<1>(node); }
  const CreateClause& create() const { return std::get<2>(node); }
  const MergeClause& merge() const { return std::get<3>(node); }
  const DeleteClause& delete_() const { return std::get<4>(node); }
  const SetClause& set() const { return std::get<5>(node); }
  const RemoveClause& remove() const { return std::get<6>(node); }
  const WithClause& with() const { return std::get<7>(node); }
  const ReturnClause& return_() const { return std::get<8>(node); }
  const UnwindClause& unwind() const { return std::get<9>(node); }
  const ForeachClause& foreach() const { return std::get<10>(node); }
  const CallClause& call() const { return std::get<11>(node); }
};

struct SingleQuery {
  std::vector<Clause> clauses;  // written order, at least one
};

// A query with its UNION parts.
struct Query {
  std::vector<SingleQuery> parts;  // at least one
  // True when any UNION between the parts is written UNION ALL.
  bool union_all = false;
};

// ---------------------------------------------------------------------------
// Statements.

enum class ConstraintKind : std::uint8_t { Unique, NotNull };

struct CreateIndex {  // CREATE INDEX ON :label(property)
  std::string label, property;
};
struct DropIndex {  // DROP INDEX ON :label(property)
  std::string label, property;
};
// CREATE/DROP CONSTRAINT ON (variable:label) ASSERT variable.property IS ...
// or ON ()-[variable:TYPE]->() ...: then `relationship` is set and `label`
// holds the relationship type.
struct ConstraintSpec {
  std::string variable, label, property;
  ConstraintKind kind = ConstraintKind::Unique;
  bool relationship = false;
  // True for the one form the stores enforce: a unique property of nodes
  // carrying a label.
  bool is_node_unique() const { return kind == ConstraintKind::Unique && !relationship; }
};
struct CreateConstraint : ConstraintSpec {};
struct DropConstraint : ConstraintSpec {};

// The expression inside any number of parentheses around `e`.
inline const Expression& unparenthesized(const Expression& e) {
  const Expression* at = &e;
  while (const auto* p = at->get_if<Parenthesized>()) at = p->inner.get();
  return *at;
}

// The operands of the AND chain `e` is (itself when it is no AND), left to
// right, each without its parentheses. No recursion: a WHERE may chain
// thousands of conditions.
inline std::vector<const Expression*> and_conjuncts(const Expression& e) {
  std::vector<const Expression*> out;
  std::vector<const Expression*> pending{&e};
  while (!pending.empty()) {
    const Expression& at = unparenthesized(*pending.back());
    pending.pop_back();
    if (const auto* b = at.get_if<BinaryOp>(); b != nullptr && b->op == BinaryOperator::And) {
      pending.push_back(b->right.get());
      pending.push_back(b->left.get());
    } else {
      out.push_back(&at);
    }
  }
  return out;
}

// The operands of the AND chain along the left spine of `e`, in the order
// the evaluator takes them (`a AND (b AND c)` has two: `a` and `b AND c`),
// each without its parentheses.
inline std::vector<const Expression*> and_spine(const Expression& e) {
  std::vector<const Expression*> out;
  const Expression* at = &unparenthesized(e);
  while (const auto* b = at->get_if<BinaryOp>()) {
    if (b->op != BinaryOperator::And) break;
    out.push_back(b->right.get());
    at = &unparenthesized(*b->left);
  }
  out.push_back(at);
  std::reverse(out.begin(), out.end());
  return out;
}

// `v.key = c1 OR v.key = c2 OR ...` (any grouping and parentheses, the
// read on either side of each =, every c a literal): the read and the
// literals, in order; none otherwise. It answers as `v.key IN [c1, c2,
// ...]` does: = never fails, the read is the same each time, and a
// literal fails nowhere.
struct EqualitiesOfOneRead {
  const Expression* read = nullptr;  // the PropertyAccess
  std::vector<const Literal*> literals;
};
inline std::optional<EqualitiesOfOneRead> equalities_of_one_read(const Expression& e) {
  const auto* top = unparenthesized(e).get_if<BinaryOp>();
  if (top == nullptr || top->op != BinaryOperator::Or) return std::nullopt;
  EqualitiesOfOneRead out;
  // The variable and key of the read.
  auto names = [](const Expression& read) -> std::optional<std::pair<std::string_view, std::string_view>> {
    const auto* p = read.get_if<PropertyAccess>();
    const auto* v = p != nullptr ? unparenthesized(*p->object).get_if<Variable>() : nullptr;
    if (v == nullptr) return std::nullopt;
    return std::pair<std::string_view, std::string_view>(v->name, p->key);
  };
  std::vector<const Expression*> pending{&e};
  while (!pending.empty()) {
    const Expression& at = unparenthesized(*pending.back());
    pending.pop_back();
    const auto* b = at.get_if<BinaryOp>();
    if (b == nullptr) return std::nullopt;
    if (b->op == BinaryOperator::Or) {
      pending.push_back(b->right.get());
      pending.push_back(b->left.get());
      continue;
    }
    if (b->op != BinaryOperator::Equal) return std::nullopt;
    const Expression* read = &unparenthesized(*b->left);
    const auto* literal = unparenthesized(*b->right).get_if<Literal>();
    if (!names(*read) || literal == nullptr) {
      read = &unparenthesized(*b->right);
      literal = unparenthesized(*b->left).get_if<Literal>();
    }
    const auto name = names(*read);
    if (!name || literal == nullptr) return std::nullopt;
    if (out.read == nullptr) {
      out.read = read;
    } else if (name != names(*out.read)) {
      return std::nullopt;
    }
    out.literals.push_back(literal);
  }
  return out;
}

// Whether a pattern's property map is absent or a map of literals only
// (matching it against an entity can then never fail).
inline bool literal_property_map(const std::optional<PatternProperties>& properties) {
  if (!properties) return true;
  if (!properties->is_map()) return false;
  for (const auto& [key, value] : properties->map().entries) {
    if (value.kind() != Expression::Kind::Literal) return false;
  }
  return true;
}

// Whether every property map of the chain is a literal one (matching the
// chain can then never fail on a map).
inline bool literal_property_maps(const PatternChain& chain) {
  if (!literal_property_map(chain.start.properties)) return false;
  for (const PatternStep& step : chain.chain) {
    if (!literal_property_map(step.relationship.properties) || !literal_property_map(step.node.properties)) {
      return false;
    }
  }
  return true;
}

// Calls `fn(name)` for each variable a pattern part names, in pattern
// order: its path variable, then the nodes and relationships of its chain
// (inside any shortest-path wrapper). A name used twice comes twice.
template <class Fn>
void for_each_part_variable(const PatternPart& part, Fn&& fn) {
  if (part.variable) fn(*part.variable);
  const PatternChain& chain = part.element.innermost_chain();
  if (chain.start.variable) fn(*chain.start.variable);
  for (const PatternStep& step : chain.chain) {
    if (step.relationship.variable) fn(*step.relationship.variable);
    if (step.node.variable) fn(*step.node.variable);
  }
}

// The same for each part of a pattern, in order.
template <class Fn>
void for_each_pattern_variable(const Pattern& pattern, Fn&& fn) {
  for (const PatternPart& part : pattern.parts) for_each_part_variable(part, fn);
}

// =, <>, <, <=, > and >=.
inline bool is_comparison(BinaryOperator op) {
  return op >= BinaryOperator::Equal && op <= BinaryOperator::GreaterThanOrEqual;
}

// The operator that compares the same with its operands swapped (`a < b`
// is `b > a`): < and >, <= and >= trade places, any other stays.
inline BinaryOperator swapped_comparison(BinaryOperator op) {
  using Op = BinaryOperator;
  switch (op) {
    case Op::LessThan: return Op::GreaterThan;
    case Op::LessThanOrEqual: return Op::GreaterThanOrEqual;
    case Op::GreaterThan: return Op::LessThan;
    case Op::GreaterThanOrEqual: return Op::LessThanOrEqual;
    default: return op;
  }
}

struct Statement {
  enum class Kind : std::uint8_t { CreateIndex, DropIndex, CreateConstraint, DropConstraint, Query };
  std::variant<CreateIndex, DropIndex, CreateConstraint, DropConstraint, Query> node;
  Kind kind() const { return static_cast<Kind>(node.index()); }
};

}  // namespace vyn::ast
