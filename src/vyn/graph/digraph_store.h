// DigraphStore: the store behind the Python classes CommunityGraph and
// ToolkitGraph (each object owns one). It is the record store without
// property indexes or unique constraints: nodes and relationships in a
// StableGraph found by id through two id maps and by label or type through
// two indexes, with the breadth-first path searches over outgoing
// relationships. All behaviour (orders, ids from 1, errors, the iterative
// path searches) is RecordStore's; see graph/storage/record_store.h.
//
// Both Python classes share this one type, so the query engine is
// instantiated once for the two of them.
#pragma once

#include "vyn/graph/storage/record_store.h"

namespace vyn {

class DigraphStore final : public RecordStore {
 public:
  DigraphStore() = default;
};

}  // namespace vyn
