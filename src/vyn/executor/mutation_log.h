// MutationLog: the change record of a clause, a query part, a statement or a
// whole script: which nodes and relationships were created and deleted,
// which properties were written, which labels added and removed, and how
// many of each.
//
// Updating clauses fill a record of their own (DELETE writes into the record
// it is handed); the clause loop merges the clause records into its own, the
// statement runner merges the parts of a UNION, and the query pipeline
// combines statements with `merge_statement`. Readers: the pipeline's undo
// list (created ids), the statistics, the write-ahead log of a persistent
// graph (which takes the sets in the order created_nodes,
// created_relationships, deleted_nodes, deleted_relationships,
// changed_node_properties, changed_relationship_properties, added_labels,
// removed_labels).
//
// The sets are unordered; their iteration order is free but stable for an
// unchanged set. Owned by one query on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vyn {

// A node or relationship id together with a property key or label name.
struct IdText {
  std::uint64_t id = 0;
  std::string text;
  friend bool operator==(const IdText&, const IdText&) = default;
};

struct IdTextHash {
  std::size_t operator()(const IdText& v) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(v.text);
    return h ^ (std::hash<std::uint64_t>{}(v.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

using IdSet = std::unordered_set<std::uint64_t>;
using NameSet = std::unordered_set<std::string>;
using IdTextSet = std::unordered_set<IdText, IdTextHash>;

struct MutationLog {
  NameSet added_label_names;    // labels set by SET, and the labels of created nodes
  NameSet removed_label_names;  // labels removed by REMOVE, and of deleted nodes not created here
  IdSet created_nodes;
  IdSet created_relationships;
  IdSet deleted_nodes;
  IdSet deleted_relationships;
  IdTextSet changed_node_properties;          // (node id, property key)
  IdTextSet changed_relationship_properties;  // (relationship id, property key)
  IdTextSet added_labels;                     // (node id, label) set by SET
  IdTextSet removed_labels;                   // (node id, label) removed by REMOVE

  std::uint64_t nodes_created = 0;
  std::uint64_t nodes_deleted = 0;
  std::uint64_t relationships_created = 0;
  std::uint64_t relationships_deleted = 0;
  // Derived from the set sizes by `derive_counters`; current only right
  // after it ran (the end of a CREATE, SET or MERGE clause and of a clause
  // loop).
  std::uint64_t properties_set = 0;
  std::uint64_t labels_added = 0;
  std::uint64_t labels_removed = 0;

  // Unites every set of `other` into this record and adds its four entity
  // counters; properties_set, labels_added and labels_removed stay.
  void merge(const MutationLog& other);
  // The same, taking the entries of `other` instead of copying them (a set
  // still empty here takes other's whole); `other` is left unspecified.
  void merge(MutationLog&& other);

  // The pipeline's rule across statements: unites the sets and adds all
  // seven counters.
  void merge_statement(const MutationLog& other);
  void merge_statement(MutationLog&& other);

  // properties_set = both property sets' sizes; labels_added and
  // labels_removed = the sizes of the label-name sets.
  void derive_counters();

  // True when no set holds anything and every counter is 0.
  bool empty() const;
};

}  // namespace vyn
