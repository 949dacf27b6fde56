#include "vyn/executor/mutation_log.h"

namespace vyn {

namespace {
template <class Set>
void unite(Set& into, const Set& from) {
  if (&into == &from) return;
  for (const auto& v : from) into.insert(v);
}
}  // namespace

void MutationLog::merge(const MutationLog& other) {
  nodes_created += other.nodes_created;
  nodes_deleted += other.nodes_deleted;
  relationships_created += other.relationships_created;
  relationships_deleted += other.relationships_deleted;
  unite(added_label_names, other.added_label_names);
  unite(removed_label_names, other.removed_label_names);
  unite(created_nodes, other.created_nodes);
  unite(created_relationships, other.created_relationships);
  unite(deleted_nodes, other.deleted_nodes);
  unite(deleted_relationships, other.deleted_relationships);
  unite(changed_node_properties, other.changed_node_properties);
  unite(changed_relationship_properties, other.changed_relationship_properties);
  unite(added_labels, other.added_labels);
  unite(removed_labels, other.removed_labels);
}

void MutationLog::merge_statement(const MutationLog& other) {
  std::uint64_t p = other.properties_set, a = other.labels_added, r = other.labels_removed;
  merge(other);
  properties_set += p;
  labels_added += a;
  labels_removed += r;
}

void MutationLog::derive_counters() {
  properties_set = changed_node_properties.size() + changed_relationship_properties.size();
  labels_added = added_label_names.size();
  labels_removed = removed_label_names.size();
}

bool MutationLog::empty() const {
  return added_label_names.empty() && removed_label_names.empty() && created_nodes.empty() &&
         created_relationships.empty() && deleted_nodes.empty() && deleted_relationships.empty() &&
         changed_node_properties.empty() && changed_relationship_properties.empty() && added_labels.empty() &&
         removed_labels.empty() && nodes_created == 0 && nodes_deleted == 0 && relationships_created == 0 &&
         relationships_deleted == 0 && properties_set == 0 && labels_added == 0 && labels_removed == 0;
}

}  // namespace vyn
