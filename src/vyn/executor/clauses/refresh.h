// refresh_bound_entities: brings the nodes and relationships bound in a row
// up to date with the store after SET or REMOVE changed it.
//
// Who: the SET and REMOVE executors, for every output row. Only top-level
// bindings are read again: nodes and relationships inside lists, maps and
// paths keep the values they had, and so does an entity the store no
// longer holds (a row may go on holding a deleted node).
#pragma once

#include <string>

#include "vyn/executor/record.h"
#include "vyn/graph/backend.h"
#include "vyn/result/value.h"

namespace vyn {

template <GraphReads G>
void refresh_bound_entities(const G& graph, Record& row) {
  for (const std::string& column : row.columns()) {
    const Value* v = row.get(column);
    if (v == nullptr) continue;
    if (v->is_node()) {
      if (const NodeRecord* n = graph.get_node(v->as_node().id)) row.insert(column, Value(make_node_value(graph, *n)));
    } else if (v->is_relationship()) {
      if (const RelationshipRecord* r = graph.get_relationship(v->as_relationship().id)) {
        row.insert(column, Value(make_relationship_value(graph, *r)));
      }
    }
  }
}

}  // namespace vyn
