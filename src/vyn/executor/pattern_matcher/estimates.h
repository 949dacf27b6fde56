// Estimates of how many rows a pattern part makes, from what the store
// counts exactly and cheaply: live nodes, nodes per label, relationships
// per type. A start is its label's size (the smallest of its labels), a
// pinned or mapped start a few nodes, and each of the part's own
// conjuncts on it keeps a fraction; a step multiplies by the average
// degree of its types in its direction (both lists for an undirected
// step) and by the share of nodes its far node's label holds. The figures
// only rank ways of matching that give the same rows; nothing depends on
// them being right.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/pattern_matcher/match_env.h"

namespace vyn::estimates {

// The share of rows a conjunct of the WHERE keeps, and of nodes a map or
// pin keeps (a few out of a label).
inline constexpr double kConjunctShare = 0.3;
inline constexpr double kPinnedRows = 4.0;

// The nodes a node pattern holds, before its map.
template <GraphReads G>
double label_rows(const G& g, const ast::NodePattern& node) {
  const auto nodes = static_cast<double>(g.node_count());
  double rows = nodes;
  for (const std::string& label : node.labels) {
    const auto id = g.symbols().find(label);
    if (!id) return 0.0;  // a label no node ever carried
    rows = std::min(rows, static_cast<double>(g.label_size(*id)));
  }
  return rows;
}

// The rows a node pattern starts with: its label's nodes, a few when its
// map or a pin of the WHERE names it, a share of them per conjunct of
// its own (`own_conjuncts`).
template <GraphReads G>
double start_rows(const G& g, const ast::NodePattern& node, bool pinned, std::size_t own_conjuncts) {
  double rows = label_rows(g, node);
  if (pinned || node.properties) rows = std::min(rows, kPinnedRows);
  for (std::size_t i = 0; i < own_conjuncts; ++i) rows *= kConjunctShare;
  return rows;
}

// The matches one step makes from one node: the average number of
// relationships of its types at a node in its direction, times the share
// of nodes its far node pattern holds. A step of several hops counts as
// its least.
template <GraphReads G>
double step_fanout(const G& g, const ast::PatternStep& step) {
  const auto nodes = static_cast<double>(g.node_count());
  if (nodes == 0) return 0.0;
  const ast::RelationshipPattern& r = step.relationship;
  const auto relationships = static_cast<double>(
      r.types.empty() ? g.edge_count() : g.relationship_count_of_types(std::span<const std::string>(r.types)));
  double fanout = relationships / nodes;
  if (r.direction == ast::RelationshipDirection::Both) fanout *= 2;
  if (r.length) {
    const std::uint32_t least = std::min<std::uint32_t>(r.length->min.value_or(1), 8);
    double n = 1.0;
    for (std::uint32_t i = 0; i < least; ++i) n *= fanout;
    fanout = n;
  }
  fanout *= label_rows(g, step.node) / nodes;
  if (step.node.properties) fanout *= kConjunctShare;
  return fanout;
}

// The matches a chain makes from one start.
template <GraphReads G>
double chain_fanout(const G& g, const ast::PatternChain& chain) {
  double rows = 1.0;
  for (const ast::PatternStep& step : chain.chain) rows *= step_fanout(g, step);
  return rows;
}

}  // namespace vyn::estimates
