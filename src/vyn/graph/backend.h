// The seam between the query engine (executor, evaluator, pattern matcher,
// procedures, rollback) and the stores it is written once for and
// instantiated per store (graph/stores.h lists them). Everything the engine
// reads or changes in a store is declared here and required of every store;
// the engine tests no store for optional members.
//   GraphReads     what the engine reads: lookups by id and label, the
//                  scans, adjacency, the counts, the symbol table and the
//                  unique-constraint test of CREATE / MERGE, plus the
//                  reads that make matching fast:
//                    slot walks   adjacency by node and relationship slot,
//                                 labels as bits;
//                    type index   the nodes at the ends of the relationships
//                                 of given types;
//                    property index  nodes by (label, key, value), on a
//                                 store that keeps property indexes (the
//                                 others answer that they keep none);
//   GraphWrites    what the updating clauses and the rollback change;
//   GraphPathSearch  the shortest-path searches of shortestPath patterns;
//   GraphSchema    the schema commands (CREATE / DROP INDEX and
//                  CONSTRAINT): a store that keeps property indexes and
//                  unique constraints carries them out; the others take
//                  index commands as no-ops and refuse constraint commands
//                  with constraints_not_enforced();
//   MatchableGraph GraphReads and GraphPathSearch: all that the evaluator,
//                  the pattern matcher and the projection need;
//   GraphBackend   all four: what a store must offer to run queries.
// Also here: name-level helpers over a store's interned records and the
// builders of NodeValue / RelationshipValue / PathValue.
//
// Shared conventions of every store:
// - Records are NodeRecord / RelationshipRecord (graph/records.h) whose
//   labels, types and keys are symbols of symbols(); pointers, ranges and
//   slots into a store are valid until its next change.
// - Failures are QueryError values (NodeNotFound, RelationshipNotFound,
//   ConstraintViolation, ...); a failing operation changes nothing.
// - outgoing/incoming lists: (other node id, relationship); all_nodes and
//   all_relationships: every live record once, all_nodes in ascending slot
//   order; nodes_by_label: no defined order.
// - The slot reads describe the same graph as the id reads: a node's
//   adjacency array read from the back is its outgoing / incoming list, and
//   node_at / relationship_at are the records get_node / get_relationship
//   return (tests/cpp/matcher/gathered_slots_test.cc holds every store to
//   this against a store whose slots are its ids).
// - check_unique_constraints refuses nothing on a store without unique
//   constraints.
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
#include "vyn/graph/storage/stable_graph.h"
#include "vyn/graph/storage/symbols.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"

namespace vyn {

namespace backend_detail {
template <class R, class T>
concept RangeOf = std::ranges::input_range<R> && std::convertible_to<std::ranges::range_reference_t<R>, T>;
}  // namespace backend_detail

// A node's adjacency entries by index, the last listed first (the record
// stores' oldest-first arrays, whose lists run newest first; the NetworKit
// store's lists seen from the end): read from the back, they follow the
// store's outgoing / incoming list order. An entry names the relationship's
// slot, the other end's node slot and, as its tag, the relationship's type.
template <class A>
concept AdjacentSlotArray = requires(const A& a, std::size_t i) {
  { a.size() } -> std::convertible_to<std::size_t>;
  { a[i] } -> std::convertible_to<AdjacentSlot>;
};

// The values of a range seek on a property index: numbers (Integers and
// Floats alike, compared as the < operator compares them) or Strings (by
// their bytes), between optional bounds of that kind. A bound is never NaN.
struct IndexRange {
  enum class Kind : std::uint8_t { Number, String };
  struct Bound {
    PropertyValue value;
    bool inclusive = false;
  };
  Kind kind = Kind::Number;
  std::optional<Bound> lower;
  std::optional<Bound> upper;
};

template <class G>
concept GraphReads = requires(const G& g, NodeId n, RelationshipId r, std::string_view s, SlotIndex slot,
                              SymbolId symbol, std::span<const std::string> labels, const PropertyMap& props,
                              std::vector<const NodeRecord*>& found, std::vector<SlotIndex>& slots, bool b,
                              const IndexRange& range, std::span<const PropertyValue> values) {
  // Lookups (nullptr / none / empty for absent ids).
  { g.get_node(n) } -> std::convertible_to<const NodeRecord*>;
  { g.get_relationship(r) } -> std::convertible_to<const RelationshipRecord*>;
  { g.relationship_endpoints(r) } -> std::same_as<std::optional<std::pair<NodeId, NodeId>>>;
  { g.nodes_by_label(s) } -> backend_detail::RangeOf<const NodeRecord*>;
  { g.has_nodes_with_label(s) } -> std::same_as<bool>;
  { g.all_nodes() } -> backend_detail::RangeOf<const NodeRecord&>;
  { g.all_relationships() } -> backend_detail::RangeOf<const RelationshipRecord&>;
  { g.outgoing_relationships(n) } -> backend_detail::RangeOf<AdjacentRelationship>;
  { g.incoming_relationships(n) } -> backend_detail::RangeOf<AdjacentRelationship>;
  { g.node_relationships(n) } -> backend_detail::RangeOf<AttachedRelationship>;
  { g.node_count() } -> std::convertible_to<std::uint64_t>;
  { g.edge_count() } -> std::convertible_to<std::uint64_t>;

  // Whether a node with these labels and properties would break a unique
  // constraint (the first violation is the error).
  { g.check_unique_constraints(labels, props) } -> std::same_as<QueryResultOr<void>>;

  // Names.
  { g.symbols() } -> std::same_as<const Symbols&>;

  // Slot walks: a walk resolves its start id once and then follows the
  // adjacency arrays by slot, reading a record only when a test needs it.
  // node_slot: the slot of a live node, else NO_SLOT. The others REQUIRE
  // live slots.
  { g.node_slot(n) } -> std::same_as<SlotIndex>;
  { g.out_adjacency(slot) } -> AdjacentSlotArray;
  { g.in_adjacency(slot) } -> AdjacentSlotArray;
  { g.node_at(slot) } -> std::same_as<const NodeRecord&>;
  { g.relationship_at(slot) } -> std::same_as<const RelationshipRecord&>;
  // Labels as bits: label_bit is a label's bit, or 0 when it has none (then
  // the record is read); label_bits are the bits of a live node slot.
  { g.label_bit(symbol) } -> std::same_as<std::uint64_t>;
  { g.label_bits(slot) } -> std::same_as<std::uint64_t>;
  // label_size: how many live nodes have the label.
  { g.label_size(symbol) } -> std::same_as<std::size_t>;
  // in_label_order: the live nodes among the slots that carry the label,
  // appended to `found` in the order nodes_by_label gives them (the slots
  // keep only those); false, with nothing appended, when interrupted.
  { g.in_label_order(symbol, slots, found) } -> std::same_as<bool>;

  // Type index: the live relationships of any of the types, and the nodes
  // at their starts (first flag) and ends (second flag), each once, in
  // all_nodes order.
  { g.relationship_count_of_types(labels) } -> std::convertible_to<std::uint64_t>;
  { g.nodes_with_relationship_types(labels, b, b) } -> std::same_as<std::vector<const NodeRecord*>>;

  // Property index: whether the store keeps any, and whether (label, key)
  // as symbols has one.
  { g.has_property_indexes() } -> std::same_as<bool>;
  { g.has_index(symbol, symbol) } -> std::same_as<bool>;
  // Equality seek: the live nodes of (label, key)'s index holding any of
  // `values`, each once, appended to `found` in the order nodes_by_label
  // gives them for the label of the fourth argument (which they all
  // carry); false, with nothing appended, when the store cannot answer now
  // and the caller scans.
  { g.append_indexed_values(symbol, symbol, values, symbol, found) } -> std::same_as<bool>;
  // Range seek: the live nodes of (label, key)'s index whose value lies in
  // the range, appended to `found` in the order nodes_by_label gives them
  // for the label of the fourth argument (which they all carry); false,
  // with nothing appended, when the store cannot answer now and the caller
  // scans.
  { g.append_indexed_range(symbol, symbol, range, symbol, found) } -> std::same_as<bool>;
};

template <class G>
concept GraphWrites = requires(G& g, NodeId n, RelationshipId r, std::string_view s,
                               std::span<const std::string> labels, PropertyMap props, PropertyValue v) {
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
  // The same with the key as a symbol of symbols(), entered by intern().
  { g.intern(s) } -> std::same_as<SymbolId>;
  { g.set_node_property(n, SymbolId{}, std::move(v)) } -> std::same_as<QueryResultOr<void>>;
  { g.set_relationship_property(r, SymbolId{}, std::move(v)) } -> std::same_as<QueryResultOr<void>>;
  { g.remove_node_property(n, s) } -> std::same_as<QueryResultOr<std::optional<PropertyValue>>>;
  { g.remove_relationship_property(r, s) } -> std::same_as<QueryResultOr<std::optional<PropertyValue>>>;
  { g.replace_node_properties(n, std::move(props)) } -> std::same_as<QueryResultOr<void>>;
  { g.replace_relationship_properties(r, std::move(props)) } -> std::same_as<QueryResultOr<void>>;
  { g.add_label(n, s) } -> std::same_as<QueryResultOr<void>>;
  { g.remove_label(n, s) } -> std::same_as<QueryResultOr<bool>>;
};

// Shortest paths along outgoing relationships, as copies of the records.
template <class G>
concept GraphPathSearch = requires(const G& g, NodeId n) {
  { g.shortest_path(n, n) } -> std::same_as<std::optional<RecordPath>>;
  // Fails (Path) only when the paths are too many to hand out.
  { g.all_shortest_paths(n, n) } -> std::same_as<QueryResultOr<std::vector<RecordPath>>>;
};

// What the reading half of the engine needs (evaluator, pattern matcher,
// projection): every read, path searches included.
template <class G>
concept MatchableGraph = GraphReads<G> && GraphPathSearch<G>;

// The InvalidArgument error of a constraint command on a store that
// enforces no constraints.
QueryError constraints_not_enforced();

// The schema commands on (label, property key). Index commands never fail
// (creating an existing index or dropping a missing one changes nothing);
// constraint commands fail only on a store that enforces no constraints,
// with constraints_not_enforced(), changing nothing.
template <class G>
concept GraphSchema = requires(G& g, std::string_view s) {
  { g.create_index(s, s) } -> std::same_as<void>;
  { g.drop_index(s, s) } -> std::same_as<void>;
  { g.create_unique_constraint(s, s) } -> std::same_as<QueryResultOr<void>>;
  { g.drop_unique_constraint(s, s) } -> std::same_as<QueryResultOr<void>>;
};

template <class G>
concept GraphBackend = GraphReads<G> && GraphWrites<G> && GraphPathSearch<G> && GraphSchema<G>;

// The schema commands of a store that keeps no property indexes and
// enforces no constraints, for it to derive from: index commands change
// nothing, constraint commands are refused.
struct WithoutSchema {
  void create_index(std::string_view, std::string_view) {}
  void drop_index(std::string_view, std::string_view) {}
  QueryResultOr<void> create_unique_constraint(std::string_view, std::string_view) {
    return std::unexpected(constraints_not_enforced());
  }
  QueryResultOr<void> drop_unique_constraint(std::string_view, std::string_view) {
    return std::unexpected(constraints_not_enforced());
  }
};

// ---- name-level reads ----------------------------------------------------------

// For the type-index reads of a store: calls `fn` with the symbol of each
// name of `types` that the store knows, in order.
template <class Fn>
void for_each_known_symbol(const Symbols& names, std::span<const std::string> types, Fn&& fn) {
  for (const std::string& type : types)
    if (auto t = names.find(type)) fn(*t);
}

// The live relationships of the types `types` names in a store's type index
// (`index.live(symbol)`), each name counted as often as it is given.
template <class TypeIndexT>
std::uint64_t count_of_known_types(const Symbols& names, const TypeIndexT& index, std::span<const std::string> types) {
  std::uint64_t count = 0;
  for_each_known_symbol(names, types, [&](SymbolId t) { count += index.live(t); });
  return count;
}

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

// The Internal error of a store that has handed out every id of `kind`
// ("node", "relationship"): ids never wrap.
QueryError id_space_exhausted(const char* kind);

// The properties as runtime values, order kept.
ValueMap to_value_map(const Symbols& names, const RecordProperties& props);

// ---- values copied out of a store -------------------------------------------------

NodeValue make_node_value(const Symbols& names, const NodeRecord& node);

// REQUIRES: `start` and `end` are the relationship's endpoints.
RelationshipValue make_relationship_value(const Symbols& names, const RelationshipRecord& rel, NodeId start,
                                          NodeId end);

template <GraphReads G>
NodeValue make_node_value(const G& g, const NodeRecord& node) {
  return make_node_value(g.symbols(), node);
}

// The relationship with the endpoints that the backend holds for it (0, 0
// when it holds none, as for a relationship removed since it was read).
template <GraphReads G>
RelationshipValue make_relationship_value(const G& g, const RelationshipRecord& rel) {
  auto ends = g.relationship_endpoints(rel.id).value_or(std::pair<NodeId, NodeId>{0, 0});
  return make_relationship_value(g.symbols(), rel, ends.first, ends.second);
}

// A path of a shortest-path search; endpoints come from the backend.
template <GraphReads G>
PathValue make_path_value(const G& g, const RecordPath& path) {
  PathValue out;
  out.nodes.reserve(path.nodes.size());
  out.relationships.reserve(path.relationships.size());
  for (const NodeRecord& n : path.nodes) out.nodes.push_back(make_node_value(g.symbols(), n));
  for (const RelationshipRecord& r : path.relationships) out.relationships.push_back(make_relationship_value(g, r));
  return out;
}

}  // namespace vyn
