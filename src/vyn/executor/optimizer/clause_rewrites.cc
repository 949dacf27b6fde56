/*
 * Holds the tree edits and tests that clause rewrites share: substituting expressions for
 * variables, and turning a pattern chain round to start at its bound end. bound_as_node supplies
 * evidence that a name is a node, turns_to_bound_end tests a part against such names, and
 * turn_to_bound_end then rewrites it unchecked.
 */
#include "vyn/executor/optimizer/clause_rewrites.h"

#include <algorithm>

#include "vyn/ast/children.h"

namespace vyn::passes {

ast::Expression parenthesized(ast::Expression e) {
  return ast::Parenthesized{ast::Box<ast::Expression>(std::move(e))};
}

void substitute(ast::Expression& e, const std::unordered_map<std::string, const ast::Expression*>& with) {
  if (const auto* v = e.get_if<ast::Variable>()) {
    // Returning without visiting children keeps the copy as it is: with a mapped to b and b to a,
    // `a + b` becomes `b + a`.
    if (auto it = with.find(v->name); it != with.end()) e = *it->second;
    return;
  }
  ast::for_each_child(e.node, [&](ast::Expression& child) { substitute(child, with); });
}

ast::ProjectionItem passed_variable(const std::string& name) {
  ast::ProjectionItem item;
  item.expression = ast::Variable{name};
  item.original_text = name;
  return item;
}

bool reversible(const ast::PatternChain& chain) {
  return !chain.chain.empty() && ast::literal_property_maps(chain) &&
         std::ranges::none_of(chain.chain, [](const ast::PatternStep& s) { return s.relationship.length.has_value(); });
}

ast::PatternChain reversed_chain(const ast::PatternChain& chain) {
  using D = ast::RelationshipDirection;
  ast::PatternChain out;
  out.start = chain.chain.back().node;
  for (std::size_t i = chain.chain.size(); i-- > 0;) {
    // Each relationship is paired with the node before it: (a)-[r]->(b)<-[s]-(c) becomes
    // (c)-[s]->(b)<-[r]-(a).
    ast::PatternStep step{chain.chain[i].relationship, i == 0 ? chain.start : chain.chain[i - 1].node};
    D& d = step.relationship.direction;
    d = d == D::Outgoing ? D::Incoming : d == D::Incoming ? D::Outgoing : D::Both;
    out.chain.push_back(std::move(step));
  }
  return out;
}

bool turns_to_bound_end(const ast::PatternPart& part, const Names& bound, const Names& nodes) {
  if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return false;
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  if (!reversible(chain)) return false;
  const std::optional<std::string>& end = chain.chain.back().node.variable;
  // A chain closing on its own start is refused here, since the loop below exempts the end's name
  // and would miss that the start is bound too.
  if (!end || !has_name(nodes, *end) || chain.start.variable == end) return false;
  bool fresh = true;
  ast::for_each_part_variable(part, [&](const std::string& name) {
    fresh = fresh && (name == *end || !has_name(bound, name));
  });
  return fresh;
}

void turn_to_bound_end(ast::PatternPart& part) {
  auto& chain = std::get<ast::PatternChain>(part.element.node);
  chain = reversed_chain(chain);
}

bool bound_as_node(std::span<const ast::Clause> before, const std::string& name, bool optional_binds) {
  using K = ast::Clause::Kind;
  bool node = false;
  for (const ast::Clause& c : before) {
    if (c.kind() != K::Match && c.kind() != K::OptionalMatch) continue;
    const bool binds = c.kind() == K::Match || optional_binds;
    for (const ast::PatternPart& part : c.match().pattern.parts) {
      // This holds even for an OPTIONAL MATCH that does not count as binding.
      if (part.variable == name) return false;
      const ast::PatternChain& chain = part.element.innermost_chain();
      // Finding a node does not end the search, as a later pattern may still name it a
      // relationship or path.
      node = node || (chain.start.variable == name && binds);
      for (const ast::PatternStep& step : chain.chain) {
        if (step.relationship.variable == name) return false;
        node = node || (step.node.variable == name && binds);
      }
    }
  }
  return node;
}

}  // namespace vyn::passes
