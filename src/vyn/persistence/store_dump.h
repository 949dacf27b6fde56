// A store to a dump file and back, written once for every graph backend.
//
// save_store_dump streams the store's live nodes and relationships, in the
// store's iteration order, straight into the dump (no copy of the graph is
// made). build_store_from_dump fills an empty store from a dump with fresh
// ids: nodes in ascending order of their stored ids (stable for equal ids),
// so they become 1, 2, 3 ... in a new store; relationships in file order,
// attached to the new nodes that carried their stored end ids. An edge
// naming a stored id that no node of the dump carries fails with
// NodeNotFound of that id (the start looked up first).
//
// Who: the save and load methods of the Python classes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/backend.h"
#include "vyn/persistence/graph_dump.h"
#include "vyn/result/error.h"

namespace vyn {

template <GraphReads G>
std::expected<void, QueryError> save_store_dump(std::string_view path, std::string_view backend, const G& g) {
  return save_graph_dump(path, backend, [&](GraphDumpWriter& w) {
    const Symbols& names = g.symbols();
    for (const NodeRecord& n : g.all_nodes()) {
      w.node(names, n);
      if (!w.ok()) return;
    }
    for (const RelationshipRecord& r : g.all_relationships()) {
      if (!w.ok()) return;
      const auto ends = g.relationship_endpoints(r.id).value_or(std::pair<NodeId, NodeId>{0, 0});
      w.edge(names, r, ends.first, ends.second);
    }
  });
}

// Stored node id -> new node id: a flat table when the stored ids are
// dense (the usual 1..n), a hash map otherwise.
class DumpIdMap {
 public:
  DumpIdMap(std::uint64_t max_id, std::size_t count) : flat_(max_id <= 2 * static_cast<std::uint64_t>(count) + 1024) {
    if (flat_) ids_.assign(max_id + 1, kAbsent);
  }
  void set(std::uint64_t stored, std::uint64_t fresh) {
    if (flat_) {
      ids_[stored] = fresh;
    } else {
      map_[stored] = fresh;
    }
  }
  std::optional<std::uint64_t> get(std::uint64_t stored) const {
    if (flat_) {
      if (stored >= ids_.size() || ids_[stored] == kAbsent) return std::nullopt;
      return ids_[stored];
    }
    auto it = map_.find(stored);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static constexpr std::uint64_t kAbsent = ~std::uint64_t{0};
  bool flat_;
  std::vector<std::uint64_t> ids_;
  std::unordered_map<std::uint64_t, std::uint64_t> map_;
};

template <GraphBackend G>
std::expected<void, QueryError> build_store_from_dump(GraphDump&& dump, G& store) {
  std::vector<GraphNode>& nodes = dump.nodes;
  auto by_id = [](const GraphNode& a, const GraphNode& b) { return a.id < b.id; };
  if (!std::is_sorted(nodes.begin(), nodes.end(), by_id)) std::stable_sort(nodes.begin(), nodes.end(), by_id);
  const std::uint64_t max_id = nodes.empty() ? 0 : nodes.back().id;
  DumpIdMap ids(max_id, nodes.size());
  for (GraphNode& n : nodes) {
    auto created = store.create_node(n.labels, std::move(n.properties));
    if (!created) return std::unexpected(std::move(created).error());
    ids.set(n.id, (*created)->id);
  }
  // The nodes are no longer needed: free them before the edges are built.
  std::vector<GraphNode>().swap(nodes);
  for (SerializedEdge& e : dump.edges) {
    auto start = ids.get(e.start_id);
    if (!start) return std::unexpected(QueryError::node_not_found(e.start_id));
    auto end = ids.get(e.end_id);
    if (!end) return std::unexpected(QueryError::node_not_found(e.end_id));
    auto created = store.create_relationship(*start, *end, e.edge.rel_type, std::move(e.edge.properties));
    if (!created) return std::unexpected(std::move(created).error());
  }
  return {};
}

}  // namespace vyn
