// plan_equality_join: the pattern part of a MATCH whose records can be
// paired with those of the parts before it through the keys of join_records
// (see join.h): the equalities of the MATCH's WHERE on that part.
//
// The plain plan matches every part and filters the product by the WHERE.
// When a conjunct of the WHERE (in evaluation order: the left spine of its
// ANDs) is `x.k = y.j`, every conjunct before it cannot fail, x and y are
// entity variables of different parts and the later of those parts shares
// no variable with the parts before it or the row, then a pair whose two
// keys the = operator finds unequal has that conjunct false, so the
// AND is false with nothing after it evaluated and nothing before it
// failing: dropping the pair changes neither the rows, their order nor the
// errors. Every other pair still meets the WHERE.
//
// Only where the reads are certain to be the evaluator's: x and y are node
// variables or single-hop relationship variables, bound by one part each
// and not by the scope, and no binding named "x.k" or "y.j" can answer the
// read first.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/pattern_matcher/join.h"
#include "vyn/executor/scope.h"

namespace vyn {

struct EqualityJoinPlan {
  std::size_t part = 0;                // the part joined to the ones before it on the equalities
  std::vector<EntityKeyRead> earlier;  // read on the records of the parts before it
  std::vector<EntityKeyRead> later;    // read on the part's own records, key by key
};

namespace match_detail {

// The names a part binds, with whether each is an entity (a node, or a
// relationship of one hop).
inline void part_names(const ast::PatternPart& part, std::vector<std::pair<std::string_view, bool>>& out) {
  if (part.variable) out.emplace_back(*part.variable, false);
  const ast::PatternChain& chain = part.element.innermost_chain();
  if (chain.start.variable) out.emplace_back(*chain.start.variable, true);
  for (const ast::PatternStep& step : chain.chain) {
    if (step.relationship.variable) out.emplace_back(*step.relationship.variable, !step.relationship.length);
    if (step.node.variable) out.emplace_back(*step.node.variable, true);
  }
}

}  // namespace match_detail

// The plan for the conjunct `first`, when it is such an equality.
inline std::optional<EqualityJoinPlan> plan_equality_conjunct(const ast::Expression* first,
                                                              const ast::Pattern& pattern, const BoundNames& bound) {
  const auto* equality = first->get_if<ast::BinaryOp>();
  if (equality == nullptr || equality->op != ast::BinaryOperator::Equal) return std::nullopt;
  const auto* left = equality->left->get_if<ast::PropertyAccess>();
  const auto* right = equality->right->get_if<ast::PropertyAccess>();
  if (left == nullptr || right == nullptr) return std::nullopt;
  const auto* x = left->object->get_if<ast::Variable>();
  const auto* y = right->object->get_if<ast::Variable>();
  if (x == nullptr || y == nullptr) return std::nullopt;

  std::vector<std::vector<std::pair<std::string_view, bool>>> names(pattern.parts.size());
  for (std::size_t i = 0; i < pattern.parts.size(); ++i) {
    if (pattern.parts[i].element.kind() != ast::PatternElement::Kind::Chain) return std::nullopt;
    match_detail::part_names(pattern.parts[i], names[i]);
  }
  // The one part binding `name`, when it binds it as an entity and no other
  // part nor the scope binds it.
  auto owner = [&](const std::string& name) -> std::optional<std::size_t> {
    if (name.starts_with("__") || bound.has(name)) return std::nullopt;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (const auto& [n, entity] : names[i]) {
        if (n != name) continue;
        if (!entity || (found && *found != i)) return std::nullopt;
        found = i;
      }
    }
    return found;
  };
  const auto px = owner(x->name);
  const auto py = owner(y->name);
  if (!px || !py || *px == *py) return std::nullopt;
  const std::size_t later = std::max(*px, *py);
  // The later part shares nothing with the parts before it or the row.
  for (const auto& [n, entity] : names[later]) {
    if (bound.has(n)) return std::nullopt;
    for (std::size_t i = 0; i < later; ++i) {
      for (const auto& [m, e] : names[i]) {
        if (m == n) return std::nullopt;
      }
    }
  }
  auto dotted_free = [&](const ast::Variable& v, const ast::PropertyAccess& p) {
    const std::string dotted = v.name + "." + p.key;
    if (bound.has(dotted)) return false;
    for (const auto& part : names) {
      for (const auto& [n, entity] : part) {
        if (n == dotted) return false;
      }
    }
    return true;
  };
  if (!dotted_free(*x, *left) || !dotted_free(*y, *right)) return std::nullopt;
  const EntityKeyRead read_x{x->name, left->key};
  const EntityKeyRead read_y{y->name, right->key};
  return EqualityJoinPlan{later, {*px == later ? read_y : read_x}, {*px == later ? read_x : read_y}};
}

// With the names the plan knows bound (`bound` known) and none of the
// pattern's a hidden binding, the plan depends on the clause alone.
inline std::optional<EqualityJoinPlan> plan_equality_join(const ast::Expression& where, const ast::Pattern& pattern,
                                                          const BoundNames& bound, const EngineChoices& choices) {
  if (!choices.equality_join || pattern.parts.size() < 2) return std::nullopt;
  // The conjuncts before the equality may read the entities the pattern
  // binds itself (a name of the row or the scope stops the search).
  Names entities;
  add_entity_variables(pattern, entities);
  std::erase_if(entities, [&](const std::string& n) { return bound.has(n); });
  // Every such equality on the same part up to the first conjunct that
  // could fail is a key: a pair that one key tells apart has that
  // conjunct false, with nothing before it failing.
  std::optional<EqualityJoinPlan> found;
  for (const ast::Expression* conjunct : ast::and_spine(where)) {
    if (auto plan = plan_equality_conjunct(conjunct, pattern, bound)) {
      if (!found) {
        found = std::move(plan);
      } else if (plan->part == found->part) {
        found->earlier.push_back(plan->earlier.front());
        found->later.push_back(plan->later.front());
      }
    }
    if (!cannot_fail(*conjunct, entities, entities)) break;
  }
  return found;
}

}  // namespace vyn
