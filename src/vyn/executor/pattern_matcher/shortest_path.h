// shortestPath(...) and allShortestPaths(...) parts of a pattern.
//
// The chain's first and last node patterns give the candidates of both ends
// (as start nodes are found); every pair is searched by the store's
// breadth-first search along outgoing relationships of any type. The
// relationship patterns in between (types, lengths, directions, variables)
// and the middle node patterns restrict nothing and bind nothing. When the
// same variable names both ends and is unbound, only pairs of one node with
// itself are kept. Each path found becomes a row: the start candidate's
// bindings, then the end candidate's, then the path variable.
//
// relationship_values: the relationship records of a found path as values,
// endpoints read back from the store.
#pragma once

#include <vector>

#include "vyn/executor/pattern_matcher/start_nodes.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphReads G>
std::vector<RelationshipValue> relationship_values(const G& g, const std::vector<RelationshipRecord>& path) {
  std::vector<RelationshipValue> out;
  out.reserve(path.size());
  for (const RelationshipRecord& r : path) out.push_back(make_relationship_value(g, r));
  return out;
}

template <MatchEnv E>
QueryResultOr<Records> match_shortest_path(const E& env, const ast::PatternElement& element, const Scope& scope,
                                           const ast::PatternPart& part, bool all) {
  const auto* chain = std::get_if<ast::PatternChain>(&element.node);
  if (chain == nullptr) return std::unexpected(QueryError::internal("Invalid shortest path element"));
  if (chain->chain.empty()) return std::unexpected(QueryError::path("shortestPath requires at least one relationship"));
  const ast::NodePattern& start_pattern = chain->start;
  const ast::NodePattern& end_pattern = chain->chain.back().node;
  auto starts = match_start_node(env, start_pattern, scope);
  if (!starts) return starts;
  auto ends = match_start_node(env, end_pattern, scope);
  if (!ends) return ends;
  const bool same_variable = start_pattern.variable && end_pattern.variable &&
                             *start_pattern.variable == *end_pattern.variable;
  const auto& g = env.graph();
  Records out;
  for (const Record& s : *starts) {
    const Value* from = path_end_node(s);
    if (from == nullptr) continue;
    for (const Record& e : *ends) {
      // Each step is a whole search of the graph: the clock is read at each.
      if (!runtime::keep_going_long()) return std::unexpected(runtime::interrupted());
      const Value* to = path_end_node(e);
      if (to == nullptr) continue;
      const NodeId a = from->as_node().id;
      const NodeId b = to->as_node().id;
      if (same_variable && a != b) continue;
      std::vector<RecordPath> paths;
      if (all) {
        auto found = g.all_shortest_paths(a, b);
        if (!found) return std::unexpected(std::move(found.error()));
        paths = std::move(*found);
      } else if (auto one = g.shortest_path(a, b)) {
        paths.push_back(std::move(*one));
      } else if (runtime::stop_requested()) {
        return std::unexpected(runtime::interrupted());
      }
      for (const RecordPath& path : paths) {
        Record row = s;
        row.merge(e);
        if (part.variable) {
          PathValue p;
          p.nodes.reserve(path.nodes.size());
          for (const NodeRecord& n : path.nodes) p.nodes.push_back(make_node_value(g, n));
          p.relationships = relationship_values(g, path.relationships);
          row.insert(*part.variable, Value(std::move(p)));
        }
        out.push_back(std::move(row));
      }
    }
  }
  return out;
}

}  // namespace vyn
