// match_pattern_with: every way a Pattern (comma-separated parts) matches the
// store, as records binding the pattern's variables and the hidden bindings.
//
// Each part is matched on its own in the caller's scope (a later part does
// not see an earlier part's bindings) and joined with the records so far
// (join_records, left-major). A chain starts from match_start_node and is
// extended step by step; a path variable is built from the hidden bindings.
// A part without matches ends the match with no records, unless `optional`,
// where the part is left out; an optional match that ends with no record
// gives one empty record. The first error ends the match.
//
// pattern_variables: the names a pattern binds (path, node and relationship
// variables in pattern order, repeats kept), for the Null filling of
// OPTIONAL MATCH.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "vyn/executor/pattern_matcher/expand.h"
#include "vyn/executor/pattern_matcher/join.h"
#include "vyn/executor/pattern_matcher/shortest_path.h"
#include "vyn/executor/pattern_matcher/start_nodes.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

inline std::vector<std::string> pattern_variables(const ast::Pattern& pattern) {
  std::vector<std::string> names;
  for (const ast::PatternPart& part : pattern.parts) {
    if (part.variable) names.push_back(*part.variable);
    const ast::PatternChain& chain = part.element.innermost_chain();
    if (chain.start.variable) names.push_back(*chain.start.variable);
    for (const ast::PatternStep& step : chain.chain) {
      if (step.relationship.variable) names.push_back(*step.relationship.variable);
      if (step.node.variable) names.push_back(*step.node.variable);
    }
  }
  return names;
}

namespace match_detail {

// The path of a chain match, from its hidden bindings.
template <GraphBackend G>
std::optional<PathValue> chain_path(const G& g, const ast::PatternChain& chain, const Record& record) {
  PathValue path;
  if (chain.chain.empty()) {
    const Value* node = record.get(kLastNode);
    if (node == nullptr || !node->is_node()) node = chain.start.variable ? record.get(*chain.start.variable) : nullptr;
    if (node == nullptr || !node->is_node()) return std::nullopt;
    path.nodes.push_back(node->as_node());
    return path;
  }
  const Value* first = chain.start.variable ? record.get(*chain.start.variable) : record.get(kPathStartNode);
  if (first == nullptr || !first->is_node()) return std::nullopt;
  path.nodes.push_back(first->as_node());
  NodeId at = first->as_node().id;
  if (const Value* rels = record.get(kPathRelationships); rels != nullptr && rels->is_list()) {
    for (const Value& v : rels->as_list()) {
      if (!v.is_relationship()) continue;
      const RelationshipValue& r = v.as_relationship();
      at = at == r.start_node_id ? r.end_node_id : r.start_node_id;
      if (const NodeRecord* n = g.get_node(at)) {
        path.nodes.push_back(make_node_value(g, *n));
      } else {
        NodeValue missing;
        missing.id = at;
        path.nodes.push_back(std::move(missing));
      }
      path.relationships.push_back(r);
    }
  }
  return path;
}

template <MatchEnv E>
QueryResultOr<Records> match_chain(const E& env, const ast::PatternPart& part, const ast::PatternChain& chain,
                                   const Scope& scope, std::span<const StartNodePin> pins) {
  auto records = match_start_node(env, chain.start, scope, pins,
                                  chain.chain.empty() ? nullptr : &chain.chain.front().relationship);
  if (!records) return records;
  RelationshipIdSet excluded;
  for (std::size_t i = 0; i < chain.chain.size(); ++i) {
    if (records->empty()) break;
    excluded.clear();
    for (std::size_t j = i + 1; j < chain.chain.size(); ++j) {
      const auto& variable = chain.chain[j].relationship.variable;
      if (!variable) continue;
      if (const Value* v = scope.lookup(*variable); v != nullptr && v->is_relationship()) {
        excluded.insert(v->as_relationship().id);
      }
    }
    const ast::PatternStep& step = chain.chain[i];
    records = expand_relationship(env, std::move(*records), step.relationship, step.node, scope, excluded);
    if (!records) return records;
  }
  if (part.variable) {
    for (Record& r : *records) {
      if (auto path = chain_path(env.graph(), chain, r)) r.insert(*part.variable, Value(std::move(*path)));
    }
  }
  return records;
}

}  // namespace match_detail

// `pins`: equalities of the caller's WHERE on start nodes (start_nodes.h).
template <MatchEnv E>
QueryResultOr<Records> match_pattern_with(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                          bool optional, std::span<const StartNodePin> pins = {}) {
  Records matched = single_empty_record();
  for (const ast::PatternPart& part : pattern.parts) {
    QueryResultOr<Records> part_records;
    switch (part.element.kind()) {
      case ast::PatternElement::Kind::Chain:
        part_records = match_detail::match_chain(env, part, std::get<ast::PatternChain>(part.element.node), scope, pins);
        break;
      case ast::PatternElement::Kind::ShortestPath:
        part_records =
            match_shortest_path(env, *std::get<ast::ShortestPath>(part.element.node).element, scope, part, false);
        break;
      case ast::PatternElement::Kind::AllShortestPaths:
        part_records =
            match_shortest_path(env, *std::get<ast::AllShortestPaths>(part.element.node).element, scope, part, true);
        break;
    }
    if (!part_records) return part_records;
    if (part_records->empty()) {
      if (!optional) return Records{};
      continue;
    }
    matched = join_records(std::move(matched), std::move(*part_records));
    // The join stops early when the query is interrupted.
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
  }
  if (optional && matched.empty()) return single_empty_record();
  return matched;
}

}  // namespace vyn
