// refresh_rows: brings the nodes and relationships bound in rows up to date
// with the store after SET or REMOVE changed it.
//
// Who: the SET and REMOVE executors, over their output rows. Only top-level
// bindings are read again: nodes and relationships inside lists, maps and
// paths keep the values they had, and so does an entity the store no
// longer holds (a row may go on holding a deleted node). Ctrl-C is asked
// for each row.
#pragma once

#include "vyn/executor/record.h"
#include "vyn/graph/backend.h"
#include "vyn/result/error.h"
#include "vyn/result/value.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphReads G>
QueryResultOr<void> refresh_rows(const G& graph, Records& rows) {
  for (Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    for (std::size_t i = 0; i < row.size(); ++i) {
      Value& v = row.value_at(i);
      if (v.is_node()) {
        if (const NodeRecord* n = graph.get_node(v.as_node().id)) v = Value(make_node_value(graph, *n));
      } else if (v.is_relationship()) {
        if (const RelationshipRecord* r = graph.get_relationship(v.as_relationship().id)) {
          v = Value(make_relationship_value(graph, *r));
        }
      }
    }
  }
  return {};
}

}  // namespace vyn
