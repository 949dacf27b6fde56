// The undo list of a failing script and its rollback.
//
// The query pipeline notes, after each successful statement, one `UndoOp`
// per node and per relationship that the statement created. When a later
// statement fails, `rollback_mutations` deletes them again, newest entry
// first, through the store's own operations, and ignores every failure on
// the way (an entity deleted meanwhile by a later statement simply is not
// found). Nothing else is restored: deletions, property and label changes
// stay. Generic over the store; runs on the query's thread.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

namespace vyn {

// A node, deleted with every relationship still attached to it.
struct UndoDeleteNode {
  std::uint64_t id = 0;
  friend bool operator==(const UndoDeleteNode&, const UndoDeleteNode&) = default;
};

struct UndoDeleteRelationship {
  std::uint64_t id = 0;
  friend bool operator==(const UndoDeleteRelationship&, const UndoDeleteRelationship&) = default;
};

using UndoOp = std::variant<UndoDeleteNode, UndoDeleteRelationship>;

// What the rollback needs of a store: two deletions of GraphWrites
// (whatever they return; failures are ignored).
template <class G>
concept UndoTarget = requires(G& g, std::uint64_t id) {
  g.detach_delete_node(id);
  g.delete_relationship(id);
};

// Walks `undo` from its last entry to its first; cannot fail.
template <UndoTarget G>
void rollback_mutations(std::span<const UndoOp> undo, G& graph) {
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
    if (const auto* n = std::get_if<UndoDeleteNode>(&*it)) {
      (void)graph.detach_delete_node(n->id);
    } else {
      (void)graph.delete_relationship(std::get<UndoDeleteRelationship>(*it).id);
    }
  }
}

}  // namespace vyn
