// where_pins: the equalities and comparisons of a MATCH's WHERE that the
// start nodes of its pattern can be looked up by (StartNodePin, see
// start_nodes.h).
//
// A pin is a conjunct `v.key = value` (or `value = v.key`), `v.key < value`
// (<, <=, >, >=, either way round), or `v.key IN list`, of the WHERE's AND
// chain, where v is a node variable of
// the pattern that the scope does not bind and `value` (each element of a
// list written out) reads only literals, parameters and variables bound
// outside the pattern. Dropping a row that fails a pin must not hide an
// error the WHERE would have raised on it, so pins are given only when the
// whole WHERE is made of parts that cannot fail: comparisons, IS [NOT] NULL,
// NOT, AND, OR and XOR over literals, present parameters, bound variables,
// properties of the pattern's node variables, properties of maps held by
// variables or parameters and of nodes and relationships held by variables
// and still in the store (where the caller tells), and IN over a list written out of such operands
// or over a parameter that holds a List, a String or Null (or a call of
// pure functions over constants that gives one, rule ConstantCalls). The
// one exception is a pin whose value is computed from outside the match
// (see computed_pin): it fails for every node alike or for none. An OR at
// the top never pins anything: neither side must hold.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/evaluator/constant_folds.h"
#include "vyn/executor/evaluator/in_store.h"
#include "vyn/executor/pattern_matcher/start_nodes.h"

namespace vyn {

namespace match_detail {

class WherePinFinder {
 public:
  // Whether the node (relationship: the relationship) of an id is still in
  // the store, where the caller can tell: a property of a bound one cannot
  // fail then.
  using Present = std::function<bool(bool relationship, std::uint64_t id)>;

  // `known`: the names the rows bind before the MATCH, where the plan
  // knows them (PlanStep::bound_before); else the scope tells.
  WherePinFinder(const ast::Pattern& pattern, const Scope& scope, const EngineChoices& choices,
                 const std::vector<std::string>* known = nullptr, Present present = nullptr)
      : scope_(&scope), bound_(scope, known), choices_(&choices), present_(std::move(present)) {
    for (const ast::PatternPart& part : pattern.parts) {
      if (part.variable) other_variables_.push_back(*part.variable);
      const ast::PatternChain& chain = part.element.innermost_chain();
      add_node(chain.start);
      for (const ast::PatternStep& step : chain.chain) {
        if (step.relationship.variable) other_variables_.push_back(*step.relationship.variable);
        add_node(step.node);
      }
    }
  }

  std::vector<StartNodePin> find(const ast::Expression& where) const {
    std::vector<StartNodePin> pins;
    const std::vector<const ast::Expression*> conjuncts = ast::and_conjuncts(where);
    for (const ast::Expression* c : conjuncts) {
      if (!cannot_fail(*c) && !computed_pin(*c)) return {};
    }
    for (const ast::Expression* c : conjuncts) {
      if (const auto* in = c->get_if<ast::InPredicate>()) {
        add_pin(ast::unparenthesized(*in->element), *in->list, pins, /*any_of=*/true);
        continue;
      }
      const auto* b = c->get_if<ast::BinaryOp>();
      if (b == nullptr) continue;
      if (b->op == ast::BinaryOperator::Equal) {
        if (!add_pin(*b->left, *b->right, pins)) add_pin(*b->right, *b->left, pins);
      } else if (ast::is_comparison(b->op) && b->op != ast::BinaryOperator::NotEqual) {
        if (!add_pin(*b->left, *b->right, pins, false, b->op)) {
          add_pin(*b->right, *b->left, pins, false, ast::swapped_comparison(b->op));
        }
      }
    }
    return pins;
  }

 private:
  void add_node(const ast::NodePattern& node) {
    if (node.variable) node_variables_.push_back(*node.variable);
  }
  static bool listed(const std::vector<std::string_view>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
  }
  bool pattern_variable(std::string_view name) const {
    return listed(node_variables_, name) || listed(other_variables_, name);
  }
  // A node of this match, never bound to anything else.
  bool fresh_node_variable(std::string_view name) const {
    return listed(node_variables_, name) && !listed(other_variables_, name) && !bound_.has(name);
  }
  bool dotted_bound(std::string_view variable, std::string_view key) const {
    std::string dotted(variable);
    dotted.append(".").append(key);
    return bound_.has(dotted);
  }

  // An operand whose evaluation cannot fail on any row of the match.
  bool safe_operand(const ast::Expression& expr) const {
    const ast::Expression& e = ast::unparenthesized(expr);
    if (e.is<ast::Literal>()) return true;
    if (const auto* p = e.get_if<ast::Parameter>()) return scope_->parameter(p->name) != nullptr;
    if (const auto* v = e.get_if<ast::Variable>()) return pattern_variable(v->name) || bound_.has(v->name);
    if (const auto* p = e.get_if<ast::PropertyAccess>()) {
      const ast::Expression& object = ast::unparenthesized(*p->object);
      const Value* bound = nullptr;
      if (const auto* v = object.get_if<ast::Variable>()) {
        if (p->object->is<ast::Variable>() && dotted_bound(v->name, p->key)) return true;
        if (fresh_node_variable(v->name)) return true;
        if (pattern_variable(v->name)) return false;
        bound = scope_->lookup(v->name);
      } else if (const auto* q = object.get_if<ast::Parameter>()) {
        bound = scope_->parameter(q->name);
      }
      if (bound == nullptr) return false;
      if (bound->is_node()) return present_ && present_(false, bound->as_node().id);
      if (bound->is_relationship()) return present_ && present_(true, bound->as_relationship().id);
      return bound->is_map() || bound->is_null();
    }
    return false;
  }

  // The right side of an IN that cannot fail: a list written out of safe
  // operands, or a parameter holding a List, a String or Null.
  bool safe_container(const ast::Expression& expr) const {
    const ast::Expression& e = ast::unparenthesized(expr);
    if (const auto* list = e.get_if<ast::List>()) {
      return std::ranges::all_of(list->elements, [&](const ast::Expression& x) { return safe_operand(x); });
    }
    if (const auto* p = e.get_if<ast::Parameter>()) {
      const Value* v = scope_->parameter(p->name);
      return v != nullptr && (v->is_list() || v->is_string() || v->is_null());
    }
    // A call made once for the statement that gives such a value.
    if (auto v = folded_call_value(e, *scope_, *choices_)) return v->is_list() || v->is_string() || v->is_null();
    return false;
  }

public:
  // Whether `expr` (a WHERE or a conjunct of it) cannot fail on any row
  // of the match.
  bool cannot_fail(const ast::Expression& expr) const {
    return boolean_of_safe_parts(
        expr, [&](const ast::Expression& e) { return safe_operand(e); },
        [&](const ast::InPredicate& in) { return safe_operand(*in.element) && safe_container(*in.list); });
  }

private:
  // `target` = `value` as a pin, when target is a property of a fresh node
  // variable and value does not depend on the match.
  // With `any_of`: `target` IN `value`, where value is a list written out
  // of values that do not depend on the match, or a parameter.
  bool add_pin(const ast::Expression& target, const ast::Expression& value, std::vector<StartNodePin>& pins,
               bool any_of = false, ast::BinaryOperator compare = ast::BinaryOperator::Equal) const {
    const auto* p = target.get_if<ast::PropertyAccess>();
    if (p == nullptr) return false;
    const auto* v = p->object->get_if<ast::Variable>();
    if (v == nullptr || !fresh_node_variable(v->name) || dotted_bound(v->name, p->key)) return false;
    if (any_of) {
      const ast::Expression& e = ast::unparenthesized(value);
      const auto* list = e.get_if<ast::List>();
      const bool independent =
          list != nullptr ? std::ranges::all_of(list->elements, [&](const ast::Expression& x) {
            return independent_of_match(x);
          })
                          : e.is<ast::Parameter>() || folded_call_value(e, *scope_, *choices_).has_value();
      if (!independent) return false;
    } else if (!independent_of_match(value) && !computed_outside_match(value)) {
      return false;
    }
    pins.push_back(StartNodePin{v->name, p->key, &value, any_of, compare});
    return true;
  }

  // `v.key = value` (either way round) with v a fresh node variable and
  // value computed from outside the match (rule ComputedPins): such a value
  // is the same for every candidate node, so where it fails it fails for
  // every node alike, and the start nodes then come from the plain scan
  // (pinned_properties gives none), which raises the error the WHERE raises.
  bool computed_pin(const ast::Expression& conjunct) const {
    if (!choices_->computed_pins) return false;
    const auto* b = conjunct.get_if<ast::BinaryOp>();
    if (b == nullptr || b->op != ast::BinaryOperator::Equal) return false;
    auto pin_target = [&](const ast::Expression& e) {
      const auto* p = e.get_if<ast::PropertyAccess>();
      const auto* v = p != nullptr ? p->object->get_if<ast::Variable>() : nullptr;
      return v != nullptr && fresh_node_variable(v->name) && !dotted_bound(v->name, p->key);
    };
    return (pin_target(*b->left) && computed_outside_match(*b->right)) ||
           (pin_target(*b->right) && computed_outside_match(*b->left));
  }

  // Whether `expr` reads only literals, present parameters and variables
  // bound outside the match (and their properties), through operators,
  // CASE, indexes, slices and list and map literals: no function call (some
  // give a new value on every call), nothing that binds names or matches.
  bool computed_outside_match(const ast::Expression& expr) const {
    using K = ast::Expression::Kind;
    using W = ast::Walk;
    if (!choices_->computed_pins) return false;
    return ast::walk_subexpressions(expr, [&](const ast::Expression& e) {
      switch (e.kind()) {
        case K::Variable: {
          const auto& name = e.as<ast::Variable>().name;
          return pattern_variable(name) || !bound_.has(name) ? W::Stop : W::Past;
        }
        case K::Parameter: return scope_->parameter(e.as<ast::Parameter>().name) == nullptr ? W::Stop : W::Past;
        case K::Literal:
        case K::PropertyAccess: return W::Into;
        default: return ast::computes_from_children(e.kind()) ? W::Into : W::Stop;
      }
    });
  }

  bool independent_of_match(const ast::Expression& expr) const {
    const ast::Expression& root = property_read_root(expr);
    if (const auto* v = root.get_if<ast::Variable>()) {
      return !pattern_variable(v->name) && bound_.has(v->name);
    }
    return root.is<ast::Literal>() || root.is<ast::Parameter>();
  }

  const Scope* scope_;
  BoundNames bound_;
  const EngineChoices* choices_;
  Present present_;  // none: a bound node's or relationship's property may fail
  std::vector<std::string_view> node_variables_;
  std::vector<std::string_view> other_variables_;  // path and relationship variables
};

}  // namespace match_detail

// The leading conjuncts of a MATCH's WHERE (in evaluation order, up to the
// first that could fail) that read variables of one pattern part only, by
// part (rule PartFilters). Each is evaluated on the part's own matches:
// one it is false for makes the WHERE false for every pair it joins
// (nothing before it can fail), so that match is dropped before the join.
struct PartFilters {
  std::vector<std::vector<const ast::Expression*>> by_part;
};

inline std::optional<PartFilters> plan_part_filters(const ast::Expression& where, const ast::Pattern& pattern,
                                                    const Scope& scope, const EngineChoices& choices,
                                                    const std::vector<std::string>* known = nullptr) {
  if (pattern.parts.size() < 2 || !choices.part_filters) return std::nullopt;
  // A part its filters leave without matches ends the match before the
  // parts after it are matched: matching those must not be able to fail.
  for (const ast::PatternPart& part : pattern.parts) {
    if (part.element.kind() != ast::PatternElement::Kind::Chain ||
        !given_property_maps(std::get<ast::PatternChain>(part.element.node), scope)) {
      return std::nullopt;
    }
  }
  // The names each part binds; a name of several parts belongs to none.
  std::vector<std::vector<std::string_view>> names(pattern.parts.size());
  for (std::size_t i = 0; i < pattern.parts.size(); ++i) {
    ast::for_each_part_variable(pattern.parts[i], [&](const std::string& name) { names[i].emplace_back(name); });
  }
  auto owner = [&](std::string_view name) {
    int found = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (std::ranges::find(names[i], name) == names[i].end()) continue;
      if (found >= 0) return -2;  // shared between parts
      found = static_cast<int>(i);
    }
    return found;
  };
  const std::vector<const ast::Expression*> conjuncts = ast::and_spine(where);
  const match_detail::WherePinFinder finder(pattern, scope, choices, known);
  const BoundNames bound(scope, known);
  PartFilters out;
  out.by_part.resize(pattern.parts.size());
  bool any = false;
  for (const ast::Expression* c : conjuncts) {
    if (!finder.cannot_fail(*c)) break;
    // The part whose variables it reads: none of another part, none bound
    // by the row, at least one.
    int part = -1;
    const bool one_part = ast::walk_subexpressions(*c, [&](const ast::Expression& e) {
      const auto* v = e.get_if<ast::Variable>();
      if (v == nullptr) return ast::Walk::Into;
      const int o = bound.has(v->name) ? -1 : owner(v->name);
      if (o < 0 || (part >= 0 && part != o)) return ast::Walk::Stop;
      part = o;
      return ast::Walk::Past;
    });
    if (!one_part || part < 0) continue;
    out.by_part[static_cast<std::size_t>(part)].push_back(c);
    any = true;
  }
  if (!any) return std::nullopt;
  return out;
}

// The pins of `where` for the start nodes of `pattern` matched in `scope`
// on `g` (empty when none, when `g` has no property index to serve them, or
// when the WHERE could fail on a row a pin removes); `known` as for
// WherePinFinder.
template <GraphReads G>
std::vector<StartNodePin> where_pins(const G& g, const ast::Expression& where, const ast::Pattern& pattern,
                                     const Scope& scope, const EngineChoices& choices,
                                     const std::vector<std::string>* known = nullptr) {
  if (!g.has_property_indexes()) return {};
  auto present = [&g](bool relationship, std::uint64_t id) { return eval_detail::in_store(g, relationship, id); };
  return match_detail::WherePinFinder(pattern, scope, choices, known, present).find(where);
}

}  // namespace vyn
