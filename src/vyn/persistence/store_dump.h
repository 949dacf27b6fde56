// A store to a dump file and back, written once for every graph backend.
//
// save_store_dump streams the store's live nodes and relationships, in the
// store's iteration order, straight into the dump (no copy of the graph is
// made). build_store_from_dump fills an empty store from a dump with fresh
// ids, and the graph directory restores its snapshot with the stored ids,
// both through restore_graph_dump: files are strict (a node or relationship
// id given twice, or a relationship end that names no node of the file, is
// refused with an error naming the id).
//
// Who: the save and load methods of the Python classes; the durable graph.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <format>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/graph/backend.h"
#include "vyn/graph/storage/record_store.h"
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
    if constexpr (std::derived_from<G, RecordStore>) {
      // The slots in order (the order of all_relationships), the ends read
      // from the slots instead of looked up by id.
      // The node ids by slot in one small array: the ends are read there.
      const RecordStore::Graph& slots = g.graph();
      std::vector<NodeId> ids(slots.node_bound(), 0);
      for (SlotIndex n = 0; n < slots.node_bound(); ++n) {
        if (slots.contains_node(n)) ids[n] = slots.node_at(n).id;
      }
      for (SlotIndex e = 0; e < slots.edge_bound(); ++e) {
        if (!slots.contains_edge(e)) continue;
        if (!w.ok()) return;
        w.edge(names, slots.edge_at(e), ids[slots.source(e)], ids[slots.target(e)]);
      }
    } else {
      for (const RelationshipRecord& r : g.all_relationships()) {
        if (!w.ok()) return;
        const auto ends = g.relationship_endpoints(r.id).value_or(std::pair<NodeId, NodeId>{0, 0});
        w.edge(names, r, ends.first, ends.second);
      }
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

// A fault of a dump found while restoring it: in the file itself (a node or
// relationship id given twice: nothing was built yet), or at a relationship
// (an end that names no node of the file, or the store's refusal).
struct DumpRestoreError {
  enum class Stage : std::uint8_t { File, Relationship };
  Stage stage;
  QueryError error;
};

// Whether the ids are distinct; the first repeated one (the smallest, when
// several are) otherwise.
inline std::optional<std::uint64_t> repeated_id(std::vector<std::uint64_t> ids) {
  if (ids.empty()) return std::nullopt;
  const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
  const std::uint64_t base = *low, span = *high - *low;
  if (span <= 2 * static_cast<std::uint64_t>(ids.size()) + 1024) {
    // Dense ids (the usual 1..n): one bit each.
    std::vector<bool> seen(static_cast<std::size_t>(span) + 1);
    std::optional<std::uint64_t> first;
    for (std::uint64_t id : ids) {
      if (seen[id - base] && (!first || id < *first)) first = id;
      seen[id - base] = true;
    }
    return first;
  }
  std::sort(ids.begin(), ids.end());
  if (auto twice = std::adjacent_find(ids.begin(), ids.end()); twice != ids.end()) return *twice;
  return std::nullopt;
}

// The ends of one relationship as the ids the store gave their nodes.
struct RestoredEnds {
  std::uint64_t start;
  std::uint64_t end;
};

// The ends of `e` through `ids`; NodeNotFound of the stored id of an end
// that names no node, the start looked up first.
inline std::expected<RestoredEnds, QueryError> dump_ends(const DumpIdMap& ids, const SerializedEdge& e) {
  auto start = ids.get(e.start_id);
  if (!start) return std::unexpected(QueryError::node_not_found(e.start_id));
  auto end = ids.get(e.end_id);
  if (!end) return std::unexpected(QueryError::node_not_found(e.end_id));
  return RestoredEnds{*start, *end};
}

// The one loader of dumps and snapshots. Checks that node ids and
// relationship ids are unique, then hands the nodes to `add_node` in
// ascending order of their stored ids (GraphNode&& -> the id the store
// gave it, or its refusal) and the relationships to `add_relationships`
// in one call (span<SerializedEdge> in file order and the DumpIdMap from
// stored node ids to the store's -> nothing, or a refusal), which adds
// them in order up to the first whose ends dump_ends refuses and then
// returns that refusal.
template <class AddNode, class AddRelationships>
std::expected<void, DumpRestoreError> restore_graph_dump(GraphDump&& dump, AddNode&& add_node,
                                                         AddRelationships&& add_relationships) {
  using Stage = DumpRestoreError::Stage;
  auto file_fault = [](std::string text) {
    return std::unexpected(DumpRestoreError{Stage::File, QueryError::internal("Failed to deserialize graph dump: " + text)});
  };
  std::vector<GraphNode>& nodes = dump.nodes;
  auto by_id = [](const GraphNode& a, const GraphNode& b) { return a.id < b.id; };
  if (!std::is_sorted(nodes.begin(), nodes.end(), by_id)) std::stable_sort(nodes.begin(), nodes.end(), by_id);
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].id == nodes[i - 1].id) return file_fault(std::format("duplicate node id {}", nodes[i].id));
  }
  {
    std::vector<std::uint64_t> rel_ids;
    rel_ids.reserve(dump.edges.size());
    for (const SerializedEdge& e : dump.edges) rel_ids.push_back(e.edge.id);
    if (auto twice = repeated_id(std::move(rel_ids))) {
      return file_fault(std::format("duplicate relationship id {}", *twice));
    }
  }
  const std::uint64_t max_id = nodes.empty() ? 0 : nodes.back().id;
  DumpIdMap ids(max_id, nodes.size());
  for (GraphNode& n : nodes) {
    const std::uint64_t stored = n.id;
    auto added = add_node(std::move(n));
    if (!added) return std::unexpected(DumpRestoreError{Stage::File, std::move(added).error()});
    ids.set(stored, *added);
  }
  // The nodes are no longer needed: free them before the edges are built.
  std::vector<GraphNode>().swap(nodes);
  if (auto added = add_relationships(std::span(dump.edges), std::as_const(ids)); !added) {
    return std::unexpected(DumpRestoreError{Stage::Relationship, std::move(added).error()});
  }
  return {};
}

// The relationships of a dump into a record store (RecordStore and the
// stores built on it), as add_relationships of restore_graph_dump: stored
// by `bulk` (the store's create_relationships or restore_relationships,
// given the items made by `item`) as far as it goes and by `one` (an item
// and its properties) for the rest.
template <class Store, class Item, class MakeItem, class Bulk, class One>
std::expected<void, QueryError> add_dump_relationships(Store& store, std::span<SerializedEdge> edges,
                                                       const DumpIdMap& ids, MakeItem&& item, Bulk&& bulk,
                                                       One&& one) {
  std::vector<Item> items;
  std::vector<RecordProperties> properties;
  items.reserve(edges.size());
  properties.reserve(edges.size());
  std::optional<QueryError> missing;
  // Most relationships share a few types: the last one's symbol is kept.
  std::string_view last_type;
  SymbolId last_symbol = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    SerializedEdge& e = edges[i];
    auto ends = dump_ends(ids, e);
    if (!ends) {
      missing = std::move(ends).error();
      break;
    }
    if (i == 0 || e.edge.rel_type != last_type) {
      last_symbol = store.intern(e.edge.rel_type);
      last_type = e.edge.rel_type;
    }
    items.push_back(item(e, *ends, last_symbol));
    properties.push_back(store.make_properties(std::move(e.edge.properties)));
  }
  const std::size_t done = bulk(std::span<const Item>(items), std::span(properties));
  for (std::size_t i = done; i < items.size(); ++i) {
    if (auto added = one(items[i], std::move(properties[i])); !added) return std::unexpected(std::move(added).error());
  }
  if (missing) return std::unexpected(std::move(*missing));
  return {};
}

// A dump into an empty store with fresh ids (load): nodes become 1, 2, 3 ...
// in a new store, relationships get the store's next ids in file order.
template <GraphBackend G>
std::expected<void, DumpRestoreError> build_store_from_dump(GraphDump&& dump, G& store) {
  return restore_graph_dump(
      std::move(dump),
      [&](GraphNode&& n) -> std::expected<std::uint64_t, QueryError> {
        auto created = store.create_node(n.labels, std::move(n.properties));
        if (!created) return std::unexpected(std::move(created).error());
        return (*created)->id;
      },
      [&](std::span<SerializedEdge> edges, const DumpIdMap& ids) -> std::expected<void, QueryError> {
        if constexpr (requires { store.create_relationships({}, {}); }) {
          using Item = typename G::NewRelationship;
          return add_dump_relationships<G, Item>(
              store, edges, ids,
              [](const SerializedEdge&, RestoredEnds at, SymbolId type) { return Item{at.start, at.end, type}; },
              [&](std::span<const Item> items, std::span<RecordProperties> props) {
                return store.create_relationships(items, props);
              },
              [&](const Item& it, RecordProperties&& props) -> std::expected<void, QueryError> {
                auto created = store.create_relationship(it.start, it.end, it.type, std::move(props));
                if (!created) return std::unexpected(std::move(created).error());
                return {};
              });
        } else {
          for (SerializedEdge& e : edges) {
            auto ends = dump_ends(ids, e);
            if (!ends) return std::unexpected(std::move(ends).error());
            auto created = store.create_relationship(ends->start, ends->end, e.edge.rel_type, std::move(e.edge.properties));
            if (!created) return std::unexpected(std::move(created).error());
          }
          return {};
        }
      });
}

}  // namespace vyn
