// Helpers of the matcher tests: a small store builder, a small expression
// evaluator (literals, parameters, variables, lists, maps, property access,
// integer division), patterns and queries from query text, and a compact
// text of result records ("a=n1 r=r2 b=n2"; hidden names left out).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/builder/builder.h"
#include "vyn/executor/optimizer/optimizer.h"
#include "vyn/executor/pattern_matcher/match_env.h"
#include "vyn/graph/property_graph.h"

namespace vyn::matcher_test {

// A store built from a compact description:
//   node("A", {{"x", PropertyValue::integer(1)}})  -> ids 1, 2, ... in order
//   rel(1, 2, "T")                                 -> ids 1, 2, ... in order
struct TestGraph {
  PropertyGraph g;
  // A refused creation is recorded as a test failure and gives id 0, so the test runs on without
  // dereferencing the error.
  NodeId node(std::vector<std::string> labels = {}, PropertyMap props = {}) {
    auto r = g.create_node(labels, std::move(props));
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? (*r)->id : 0;
  }
  // The first id is the start and the second the end: rel(2, 1) stores n2->n1.
  RelationshipId rel(NodeId a, NodeId b, std::string_view type = "T", PropertyMap props = {}) {
    auto r = g.create_relationship(a, b, type, std::move(props));
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? (*r)->id : 0;
  }
};

// The evaluator of the tests.
struct TestEnv {
  // Borrowed, not owned: the graph must outlive the env.
  const PropertyGraph* store;
  // Filled in when an env is built from the store alone, as in TestEnv{&tg.g}; choices() returns a
  // reference to this member, valid while the env lives.
  EngineChoices decided = statement_choices();
  const PropertyGraph& graph() const { return *store; }
  QueryResultOr<Value> evaluate(const ast::Expression& e, const Scope& scope) const;
  const EngineChoices& choices() const { return decided; }
};
// Makes a missing or mistyped member fail here instead of deep inside the matcher's templates.
static_assert(MatchEnv<TestEnv>);

// Recurses over the expression tree and passes the first operand error up unchanged. Unsupported
// expressions give an error, never null, so a test cannot mistake one for a null result.
inline QueryResultOr<Value> TestEnv::evaluate(const ast::Expression& e, const Scope& scope) const {
  using K = ast::Expression::Kind;
  switch (e.kind()) {
    case K::Literal: {
      const auto& l = e.as<ast::Literal>();
      switch (l.kind()) {
        case ast::Literal::Kind::Null: return Value();
        case ast::Literal::Kind::Boolean: return Value::boolean(std::get<bool>(l.value));
        case ast::Literal::Kind::Integer: return Value::integer(std::get<std::int64_t>(l.value));
        case ast::Literal::Kind::Float: return Value::floating(std::get<double>(l.value));
        case ast::Literal::Kind::String: return Value::string(std::get<SharedString>(l.value));
      }
      return Value();
    }
    case K::Parameter: {
      const auto& name = e.as<ast::Parameter>().name;
      // Only an absent name is an error; a parameter holding null is returned as null.
      if (const Value* v = scope.parameter(name)) return *v;
      return std::unexpected(QueryError::variable_not_found("parameter $" + name));
    }
    case K::Variable: {
      const auto& name = e.as<ast::Variable>().name;
      if (const Value* v = scope.lookup(name)) return *v;
      return std::unexpected(QueryError::variable_not_found(name));
    }
    case K::Parenthesized: return evaluate(*e.as<ast::Parenthesized>().inner, scope);
    case K::List: {
      ValueList out;
      for (const auto& item : e.as<ast::List>().elements) {
        auto v = evaluate(item, scope);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return Value::list(std::move(out));
    }
    case K::Map: {
      ValueMap out;
      for (const auto& [k, item] : e.as<ast::Map>().entries.entries) {
        auto v = evaluate(item, scope);
        if (!v) return v;
        // A later entry replaces an earlier one with the same key.
        out.insert_or_assign(k, std::move(*v));
      }
      return Value::map(std::move(out));
    }
    case K::PropertyAccess: {
      const auto& p = e.as<ast::PropertyAccess>();
      auto target = evaluate(*p.object, scope);
      if (!target) return target;
      // Points into target, so target has to stay alive until the property has been copied out.
      const ValueMap* props = target->is_node()           ? &target->as_node().properties
                              : target->is_relationship() ? &target->as_relationship().properties
                              : target->is_map()          ? &target->as_map()
                                                          : nullptr;
      // Values without properties, null and numbers among them, give null rather than an error.
      if (props == nullptr) return Value();
      const Value* v = props->find(p.key);
      return v ? *v : Value();
    }
    case K::BinaryOp: {
      const auto& b = e.as<ast::BinaryOp>();
      // Both operands are evaluated before the operator is looked at, so nothing short-circuits
      // and an operand's error comes before an unsupported operator's.
      auto l = evaluate(*b.left, scope);
      if (!l) return l;
      auto r = evaluate(*b.right, scope);
      if (!r) return r;
      if (b.op == ast::BinaryOperator::Equal) return Value::boolean(*l == *r);
      // An integer and a float can be compared here; operands that are not both numbers fall
      // through to the error at the end.
      if (b.op == ast::BinaryOperator::GreaterThan && l->is_number() && r->is_number()) {
        return Value::boolean(l->as_number() > r->as_number());
      }
      if (b.op == ast::BinaryOperator::Divide && l->is_int() && r->is_int()) {
        // Tested before dividing, since integer division by zero is undefined in C++. Tests also
        // use 1/0 to see whether the matcher reached an expression at all.
        if (r->as_int() == 0) return std::unexpected(QueryError::division_by_zero());
        // Truncates toward zero: 7/2 gives 3 and -7/2 gives -3.
        return Value::integer(l->as_int() / r->as_int());
      }
      if (b.op == ast::BinaryOperator::Add && l->is_int() && r->is_int()) {
        return Value::integer(l->as_int() + r->as_int());
      }
      // Also reached by a known operator whose operands failed its type test, such as 1.0/2.
      return std::unexpected(QueryError::internal("test evaluator: operator not supported"));
    }
    default: return std::unexpected(QueryError::internal("test evaluator: expression not supported"));
  }
}

// The statement's first query.
inline ast::Query parse_query(std::string_view text) {
  auto statements = ast::parse_statements(text);
  EXPECT_TRUE(statements.has_value()) << text << ": " << (statements ? "" : statements.error().to_string());
  if (!statements || statements->empty() || statements->front().kind() != ast::Statement::Kind::Query) return {};
  return std::get<ast::Query>(std::move(statements->front().node));
}

// The pattern of "MATCH <text> RETURN 1".
inline ast::Pattern parse_pattern(std::string_view text) {
  ast::Query q = parse_query("MATCH " + std::string(text) + " RETURN 1");
  // Without this, indexing the empty Query left by a failed parse would be out of bounds.
  if (q.parts.empty() || q.parts[0].clauses.empty()) return {};
  return q.parts[0].clauses[0].match().pattern;
}

// Nodes and relationships are shown by id alone, and strings are quoted so that "1" and 1 stay
// distinct in expected rows.
inline std::string value_text(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return "null";
    case ValueKind::Integer: return std::to_string(v.as_int());
    case ValueKind::String: return "\"" + v.as_string() + "\"";
    case ValueKind::Node: return "n" + std::to_string(v.as_node().id);
    case ValueKind::Relationship: return "r" + std::to_string(v.as_relationship().id);
    case ValueKind::List: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.as_list().size(); ++i) out += (i ? " " : "") + value_text(v.as_list()[i]);
      return out + "]";
    }
    case ValueKind::Path: {
      const PathValue& p = v.as_path();
      // at() throws on a path without nodes, where plain indexing would be undefined.
      std::string out = "<n" + std::to_string(p.nodes.at(0).id);
      for (std::size_t i = 0; i < p.relationships.size(); ++i) {
        // Relationship i leads to node i + 1, so a complete path has one node more than
        // relationships. With nodes 1, 2 and relationships 1, 2 the text is <n1 r1 n2 r2 n?>.
        out += " r" + std::to_string(p.relationships[i].id) + " n" +
               (i + 1 < p.nodes.size() ? std::to_string(p.nodes[i + 1].id) : "?");
      }
      return out + ">";
    }
    default: return v.debug_string();
  }
}

// "a=n1 r=r2 b=n2": the record's columns without the hidden names.
inline std::string record_text(const Record& r, bool hidden = false) {
  std::string out;
  for (const std::string& c : r.columns()) {
    if (!hidden && c.starts_with("__")) continue;
    // Tests the text rather than an index, because skipped hidden columns would otherwise leave a
    // leading space.
    if (!out.empty()) out += ' ';
    const Value* v = r.get(c);
    // "?" marks a column with no stored value, as opposed to one holding null.
    out += c + "=" + (v ? value_text(*v) : "?");
  }
  return out;
}

// Keeps the order of the records, so a comparison with expected rows also checks the order of
// matches.
inline std::vector<std::string> records_text(const Records& rs, bool hidden = false) {
  std::vector<std::string> out;
  for (const Record& r : rs) out.push_back(record_text(r, hidden));
  return out;
}

// Any success gives "ok", even with no records.
inline std::string error_text(const QueryResultOr<Records>& r) {
  return r.has_value() ? std::string("ok") : r.error().to_string();
}

}  // namespace vyn::matcher_test
