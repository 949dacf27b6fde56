/*
 * Turns a store's interned records into values that carry names as strings, and builds two errors
 * for stores to return. Each conversion resolves symbols through the table it is given, so that
 * table must belong to the store that holds the record. The node and relationship builders both
 * get their properties from to_value_map.
 */
#include "vyn/graph/backend.h"

#include "vyn/graph/property_graph.h"
#include "vyn/graph/storage/record_store.h"

namespace vyn {

// Checks RecordStore against all four store concepts, so a missing or mistyped member stops the
// build here.
static_assert(GraphBackend<RecordStore>);

QueryError constraints_not_enforced() {
  return QueryError::invalid_argument("Constraint not supported: this graph store does not enforce constraints");
}

// `kind` must not be null; "node" gives "graph store is full: no node id left".
QueryError id_space_exhausted(const char* kind) {
  return QueryError::internal(std::string("graph store is full: no ") + kind + " id left");
}

std::vector<std::string> label_names(const Symbols& names, const NodeRecord& node) {
  std::vector<std::string> out;
  out.reserve(node.labels.size());
  for (SymbolId l : node.labels) out.emplace_back(names.name(l));
  return out;
}

PropertyMap to_property_map(const Symbols& names, const RecordProperties& props) {
  PropertyMap out;
  out.reserve(props.size());
  for (const auto& [k, v] : props) out.push_back_unique(std::string(names.name(k)), v);
  return out;
}

ValueMap to_value_map(const Symbols& names, const RecordProperties& props) {
  ValueMap out;
  out.reserve(props.size());
  for (const auto& [k, v] : props) out.push_back_unique(std::string(names.name(k)), v.to_value());
  return out;
}

NodeValue make_node_value(const Symbols& names, const NodeRecord& node) {
  NodeValue out;
  out.id = node.id;
  out.labels = label_names(names, node);
  out.properties = to_value_map(names, node.properties);
  return out;
}

// Sees only the symbol table, so the caller supplies the endpoints; they are copied unchecked, and
// their order sets the direction.
RelationshipValue make_relationship_value(const Symbols& names, const RelationshipRecord& rel, NodeId start,
                                          NodeId end) {
  RelationshipValue out;
  out.id = rel.id;
  out.rel_type = std::string(names.name(rel.rel_type));
  out.start_node_id = start;
  out.end_node_id = end;
  out.properties = to_value_map(names, rel.properties);
  return out;
}

}  // namespace vyn
