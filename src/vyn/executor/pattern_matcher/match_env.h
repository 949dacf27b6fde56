// What the pattern matcher needs of its caller, and the small pieces every
// matching step shares.
//
// MatchEnv: the store (read only), a way to evaluate an expression in a
// Scope, and the techniques the statement may match with (EngineChoices). The query engine passes the expression evaluator (see
// pattern_matcher.h); tests may pass any evaluator of their own.
//
// Hidden bindings: every partial match (a Record) carries, beside the
// pattern's variables,
//   "__last_node__"           Node: where the partial match ends
//   "__path_start_node__"     Node: the chain's first node
//   "__path_relationships__"  List of Relationship: the chain's
//                             relationships so far, in path order
// They stay in the records that leave the matcher (MATCH merges them into
// its rows; projections drop names beginning with "__").
//
// Property conditions of node and relationship patterns compare with
// Value::eq (a missing property counts as Null). A parameter used as the
// whole property map must exist and hold a map: a missing one fails with the
// evaluator's missing-parameter error, any other kind with a Type error, so
// a misspelt parameter never turns `MATCH (n $p)` into "every node".
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/engine_choices.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

// A start asked to come in the order of one of its node's properties
// (rule IndexOrder): where a property index holds `key` for a label of
// `start` and the caller's WHERE bounds it to a range, the scan of `start`
// takes its nodes in the order of their values (greatest first when
// `descending`), nodes of equal values in scan order, and calls `ordered`
// before the first; otherwise it scans as it would.
struct StartOrder {
  const ast::NodePattern* start = nullptr;
  std::string key;
  bool descending = false;
  std::function<void()> ordered;
};

template <class E>
concept MatchEnv = requires(const E& env, const ast::Expression& e, const Scope& s) {
  requires MatchableGraph<std::remove_cvref_t<decltype(env.graph())>>;
  { env.evaluate(e, s) } -> std::same_as<QueryResultOr<Value>>;
  { env.choices() } -> std::same_as<const EngineChoices&>;
};

// A MatchEnv that evaluates through the engine's own evaluator: it hands
// out the EvalEnv expressions compile against (CompiledExpression), so a
// matcher may test a WHERE in compiled form instead of asking evaluate().
template <class E>
concept EngineMatchEnv = MatchEnv<E> && requires(const E& env) { env.eval_env(); };

inline constexpr std::string_view kLastNode = "__last_node__";
inline constexpr std::string_view kPathStartNode = "__path_start_node__";
inline constexpr std::string_view kPathRelationships = "__path_relationships__";

// Whether the complete matches a chain walker builds for `part` carry the
// working bindings: a path variable is built from them, and a statement
// that may name them may read them; otherwise nothing can see them. A part
// that names no variable keeps them too: its matches would be empty
// records, which MATCH takes for "no match".
template <class E>
bool keeps_working_bindings(const E& env, const ast::PatternPart& part) {
  if (part.variable || !env.choices().working_bindings) return true;
  const ast::PatternChain& chain = part.element.innermost_chain();
  bool named = chain.start.variable.has_value();
  for (const ast::PatternStep& step : chain.chain) {
    named = named || step.relationship.variable.has_value() || step.node.variable.has_value();
  }
  if (!named) return true;
  if constexpr (requires { env.may_name_hidden(); }) {
    return env.may_name_hidden();
  } else {
    return true;
  }
}

// The Node value at which a partial match ends: "__last_node__" when it
// holds a Node, else the first Node-valued binding in column order; nullptr
// when the record holds no Node.
inline const Value* path_end_node(const Record& record) {
  if (const Value* v = record.get(kLastNode); v != nullptr && v->is_node()) return v;
  for (const std::string& column : record.columns()) {
    const Value* v = record.get(column);
    if (v != nullptr && v->is_node()) return v;
  }
  return nullptr;
}

// The value a name is bound to for a step's test: the record's binding when
// it is of the wanted kind, else the scope's when that is of the kind.
inline const Value* bound_elsewhere(const Record& record, const Scope& scope, const std::string& name,
                                    ValueKind kind) {
  if (const Value* v = record.get(name); v != nullptr && v->kind() == kind) return v;
  if (const Value* v = scope.lookup(name); v != nullptr && v->kind() == kind) return v;
  return nullptr;
}

// Whether `f` returns true for one of the node and relationship variables
// `pattern` names, asked in pattern order until one does.
template <class F>
bool any_pattern_variable(const ast::Pattern& pattern, F&& f) {
  auto named = [&](const std::optional<std::string>& variable) { return variable && f(*variable); };
  return std::ranges::any_of(pattern.parts, [&](const ast::PatternPart& part) {
    const ast::PatternChain& chain = part.element.innermost_chain();
    return named(chain.start.variable) || std::ranges::any_of(chain.chain, [&](const ast::PatternStep& step) {
             return named(step.relationship.variable) || named(step.node.variable);
           });
  });
}

// Whether a node or relationship variable of `pattern` (a relationship
// list of a variable-length step too) is bound to Null, by `bound(name)`
// (the binding, or nullptr where the name is unbound): a Null stands for
// no entity, so the pattern matches nothing, wherever the variable stands.
// MATCH, OPTIONAL MATCH, EXISTS, pattern predicates and comprehensions ask
// this once per row before matching; MERGE does not. A MATCH the pipeline
// streams asks only for the variables its plan step lists as bound by the
// clauses before it (PlanStep::null_checked, row_binds_null).
template <class Bound>
bool binds_null(const ast::Pattern& pattern, Bound&& bound) {
  return any_pattern_variable(pattern, [&](const std::string& name) {
    const Value* v = bound(name);
    return v != nullptr && v->is_null();
  });
}

// binds_null with the bindings `scope` holds.
inline bool binds_null(const ast::Pattern& pattern, const Scope& scope) {
  return binds_null(pattern, [&](std::string_view name) { return scope.lookup(name); });
}

// binds_null for a pattern asked row after row (a subquery's plan keeps
// it): its variables read by their places in the scope (ScopeName), found
// once for each shape of the rows rather than by name for each row.
class NullBoundNames {
 public:
  NullBoundNames() = default;
  explicit NullBoundNames(const ast::Pattern& pattern) {
    any_pattern_variable(pattern, [&](const std::string& name) {
      names_.emplace_back(name);
      return false;
    });
  }
  bool any(const Scope& scope) {
    return std::ranges::any_of(names_, [&](ScopeName& name) {
      const Value* v = scope.lookup(name);
      return v != nullptr && v->is_null();
    });
  }

 private:
  std::vector<ScopeName> names_;
};

namespace match_detail {

// Value::eq of a literal with a value, without building the literal's Value
// for strings.
inline bool literal_equals(const ast::Literal& literal, const Value& actual) {
  switch (literal.kind()) {
    case ast::Literal::Kind::Null: return actual.is_null();
    case ast::Literal::Kind::Boolean: return actual.is_bool() && actual.as_bool() == std::get<bool>(literal.value);
    case ast::Literal::Kind::Integer: return Value::integer(std::get<std::int64_t>(literal.value)) == actual;
    case ast::Literal::Kind::Float: return Value::floating(std::get<double>(literal.value)) == actual;
    case ast::Literal::Kind::String:
      return actual.is_string() && actual.as_string() == literal.text();
  }
  return false;
}

// The map a parameter property form names, or the error for a missing or
// non-map parameter.
inline QueryResultOr<const ValueMap*> parameter_map(const Scope& scope, const std::string& name) {
  const Value* v = scope.parameter(name);
  if (v == nullptr) return std::unexpected(QueryError::variable_not_found("parameter $" + name));
  if (!v->is_map()) {
    return std::unexpected(QueryError::type("Property map parameter $" + name + " must be a map, got " +
                                            std::string(v->type_name())));
  }
  return &v->as_map();
}

}  // namespace match_detail

// The values of a pattern's property map for the candidates tested in one
// scope: an entry that is no literal or parameter is evaluated when the
// first candidate reaches it and kept for the others, since a map reads the
// scope and never the entity tested. Whoever holds one forgets it
// (forget()) before the scope's bindings change.
struct MapValuesOnce {
  std::vector<std::optional<Value>> values;  // by entry; empty: none evaluated yet
  void forget() { values.clear(); }
};

// Whether an entity meets a pattern's property map. `actual(key)` gives the
// entity's value under `key` (Null when absent). Map entries are evaluated
// in `scope`, in written order, stopping at the first inequality; with
// `once`, each at most once for as long as `once` is kept.
template <MatchEnv E, class Actual>
QueryResultOr<bool> properties_match(const E& env, const std::optional<ast::PatternProperties>& properties,
                                     const Scope& scope, Actual&& actual, MapValuesOnce* once = nullptr) {
  if (!properties) return true;
  if (properties->is_map()) {
    const auto& entries = properties->map().entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& [key, expression] = entries[i];
      const ast::Expression* e = &expression;
      while (const auto* p = e->get_if<ast::Parenthesized>()) e = p->inner.get();
      if (const auto* literal = e->get_if<ast::Literal>()) {
        if (!match_detail::literal_equals(*literal, actual(key))) return false;
        continue;
      }
      if (const auto* parameter = e->get_if<ast::Parameter>()) {
        const Value* expected = scope.parameter(parameter->name);
        if (expected == nullptr) return std::unexpected(QueryError::variable_not_found("parameter $" + parameter->name));
        if (!(*expected == actual(key))) return false;
        continue;
      }
      std::optional<Value> own;
      if (once != nullptr && once->values.size() != entries.size()) once->values.assign(entries.size(), std::nullopt);
      std::optional<Value>& expected = once != nullptr ? once->values[i] : own;
      if (!expected) {
        auto v = env.evaluate(*e, scope);
        if (!v) return std::unexpected(std::move(v.error()));
        expected = std::move(*v);
      }
      if (!(*expected == actual(key))) return false;
    }
    return true;
  }
  auto map = match_detail::parameter_map(scope, properties->parameter());
  if (!map) return std::unexpected(std::move(map.error()));
  for (const auto& entry : **map) {
    if (!(entry.value == actual(entry.key))) return false;
  }
  return true;
}

// The stored property of a record under `key` as a Value (Null when absent).
template <GraphReads G>
Value stored_property(const G& g, const RecordProperties& properties, std::string_view key) {
  const PropertyValue* p = find_property(g.symbols(), properties, key);
  return p == nullptr ? Value() : p->to_value();
}

}  // namespace vyn
