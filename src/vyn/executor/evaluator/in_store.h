// in_store: whether an entity a value holds is still in the store, for the
// evaluators and for the planning that must know a read of it cannot fail.
#pragma once

#include <cstdint>

#include "vyn/graph/backend.h"

namespace vyn::eval_detail {

// Whether the node (relationship: the relationship) of id `id` is in the store.
template <GraphReads G>
bool in_store(const G& graph, bool relationship, std::uint64_t id) {
  return relationship ? graph.get_relationship(id) != nullptr : graph.get_node(id) != nullptr;
}

}  // namespace vyn::eval_detail
