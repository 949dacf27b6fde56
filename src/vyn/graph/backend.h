// GraphBackend: the graph operations over which the query engine (executor,
// evaluator, pattern matcher, procedures, rollback) is written once and
// instantiated per store. PropertyGraph, DigraphStore and NetworKitBackend
// satisfy it. Also here: name-level helpers over a backend's interned
// records and the builders of NodeValue / RelationshipValue / PathValue.
//
// Shared conventions of every backend:
// - Records are NodeRecord / RelationshipRecord (graph/records.h) whose
//   labels, types and keys are symbols of backend.symbols(); pointers and
//   ranges into a backend are valid until its next change.
// - Failures are QueryError values (NodeNotFound, RelationshipNotFound,
//   ConstraintViolation, ...); a failing operation changes nothing.
// - outgoing/incoming lists: (other node id, relationship); all_nodes and
//   all_relationships: every live record once; nodes_by_label: no defined
//   order.
// - Schema operations and check_unique_constraints do nothing (and refuse
//   nothing) on backends without property indexes.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/graph/records.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

namespace backend_detail {
template <class R, class T>
concept RangeOf = std::ranges::input_range<R> && std::convertible_to<std::ranges::range_reference_t<R>, T>;
}  // namespace backend_detail

template <class G>
concept GraphBackend = requires(G& g, const G& cg, NodeId n, RelationshipId r, std::string_view s,
                                std::span<const std::string> labels, PropertyMap props, const PropertyMap& cprops,
                                PropertyValue v) {
  // Creation: the stored record, or an error (missing endpoint: NodeNotFound
  // naming the start first; exhausted store: Internal).
  { g.create_node(labels, std::move(props)) } -> std::same_as<QueryResultOr<const NodeRecord*>>;
  { g.create_relationship(n, n, s, std::move(props)) } -> std::same_as<QueryResultOr<const RelationshipRecord*>>;

  // Deletion hands back the removed record.
  { g.delete_node(n) } -> std::same_as<QueryResultOr<NodeRecord>>;
  { g.detach_delete_node(n) } -> std::same_as<QueryResultOr<NodeRecord>>;
  { g.delete_relationship(r) } -> std::same_as<QueryResultOr<RelationshipRecord>>;

  // Properties and labels.
  { g.set_node_property(n, s, std::move(v)) } -> std::same_as<QueryResultOr<void>>;
  { g.set_relationship_property(r, s, std::move(v)) } -> std::same_as<QueryResultOr<void>>;
  { g.remove_node_property(n, s) } -> std::same_as<QueryResultOr<std::optional<PropertyValue>>>;
  { g.remove_relationship_property(r, s) } -> std::same_as<QueryResultOr<std::optional<PropertyValue>>>;
  { g.replace_node_properties(n, std::move(props)) } -> std::same_as<QueryResultOr<void>>;
  { g.replace_relationship_properties(r, std::move(props)) } -> std::same_as<QueryResultOr<void>>;
  { g.add_label(n, s) } -> std::same_as<QueryResultOr<void>>;
  { g.remove_label(n, s) } -> std::same_as<QueryResultOr<bool>>;

  // Lookups (nullptr / none / empty for absent ids).
  { cg.get_node(n) } -> std::convertible_to<const NodeRecord*>;
  { cg.get_relationship(r) } -> std::convertible_to<const RelationshipRecord*>;
  { static_cast<bool>(g.get_node_mut(n)) };
  { g.get_node_mut(n)->properties } -> std::convertible_to<RecordProperties&>;
  { static_cast<bool>(g.get_relationship_mut(r)) };
  { g.get_relationship_mut(r)->properties } -> std::convertible_to<RecordProperties&>;
  { cg.relationship_endpoints(r) } -> std::same_as<std::optional<std::pair<NodeId, NodeId>>>;
  { cg.nodes_by_label(s) } -> backend_detail::RangeOf<const NodeRecord*>;
  { cg.has_nodes_with_label(s) } -> std::same_as<bool>;
  { cg.all_nodes() } -> backend_detail::RangeOf<const NodeRecord&>;
  { cg.all_relationships() } -> backend_detail::RangeOf<const RelationshipRecord&>;
  { cg.outgoing_relationships(n) } -> backend_detail::RangeOf<AdjacentRelationship>;
  { cg.incoming_relationships(n) } -> backend_detail::RangeOf<AdjacentRelationship>;
  { cg.node_relationships(n) } -> backend_detail::RangeOf<AttachedRelationship>;
  { cg.degree(n) } -> std::convertible_to<std::uint64_t>;
  { cg.node_count() } -> std::convertible_to<std::uint64_t>;
  { cg.edge_count() } -> std::convertible_to<std::uint64_t>;

  // Shortest paths along outgoing relationships.
  { cg.shortest_path(n, n) } -> std::same_as<std::optional<RecordPath>>;
  // Fails (Path) only when the paths are too many to hand out.
  { cg.all_shortest_paths(n, n) } -> std::same_as<QueryResultOr<std::vector<RecordPath>>>;

  // Schema (effective on PropertyGraph only).
  g.create_index(s, s);
  g.drop_index(s, s);
  g.create_unique_constraint(s, s);
  g.drop_unique_constraint(s, s);
  { cg.check_unique_constraints(labels, cprops) } -> std::same_as<QueryResultOr<void>>;

  // Names.
  { cg.symbols() } -> std::same_as<const Symbols&>;
  { g.intern(s) } -> std::same_as<SymbolId>;
};

// ---- name-level reads ----------------------------------------------------------

// The value under `key`, or nullptr when the record lacks it.
inline const PropertyValue* find_property(const Symbols& names, const RecordProperties& props, std::string_view key) {
  auto k = names.find(key);
  return k ? props.find(*k) : nullptr;
}

inline bool has_label(const Symbols& names, const NodeRecord& node, std::string_view label) {
  auto l = names.find(label);
  return l && node.labels.contains(*l);
}

inline std::string_view rel_type_name(const Symbols& names, const RelationshipRecord& rel) {
  return names.name(rel.rel_type);
}

// The label names of a node, in its label set's order.
std::vector<std::string> label_names(const Symbols& names, const NodeRecord& node);

// The properties with their names, order kept (values shared, not copied).
PropertyMap to_property_map(const Symbols& names, const RecordProperties& props);

// The properties as runtime values, order kept.
ValueMap to_value_map(const Symbols& names, const RecordProperties& props);

// ---- values copied out of a store -------------------------------------------------

NodeValue make_node_value(const Symbols& names, const NodeRecord& node);

// REQUIRES: `start` and `end` are the relationship's endpoints.
RelationshipValue make_relationship_value(const Symbols& names, const RelationshipRecord& rel, NodeId start,
                                          NodeId end);

template <GraphBackend G>
NodeValue make_node_value(const G& g, const NodeRecord& node) {
  return make_node_value(g.symbols(), node);
}

// The relationship with the endpoints that the backend holds for it (0, 0
// when it holds none, as for a relationship removed since it was read).
template <GraphBackend G>
RelationshipValue make_relationship_value(const G& g, const RelationshipRecord& rel) {
  auto ends = g.relationship_endpoints(rel.id).value_or(std::pair<NodeId, NodeId>{0, 0});
  return make_relationship_value(g.symbols(), rel, ends.first, ends.second);
}

// A path of a shortest-path search; endpoints come from the backend.
template <GraphBackend G>
PathValue make_path_value(const G& g, const RecordPath& path) {
  PathValue out;
  out.nodes.reserve(path.nodes.size());
  out.relationships.reserve(path.relationships.size());
  for (const NodeRecord& n : path.nodes) out.nodes.push_back(make_node_value(g.symbols(), n));
  for (const RelationshipRecord& r : path.relationships) out.relationships.push_back(make_relationship_value(g, r));
  return out;
}

}  // namespace vyn
