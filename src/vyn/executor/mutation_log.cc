#include "vyn/executor/mutation_log.h"

#include <utility>

namespace vyn {

namespace {
template <class Set>
void unite(Set& into, const Set& from) {
  if (&into == &from) return;
  for (const auto& v : from) into.insert(v);
}

// Moves the entries over: the whole set when this one is empty, else the
// nodes one by one (no entry is copied or allocated again).
template <class Set>
void unite(Set& into, Set&& from) {
  if (&into == &from) return;
  if (into.empty()) {
    into = std::move(from);
  } else {
    into.merge(from);
  }
}

template <class Log>
void unite_logs(MutationLog& into, Log&& other) {
  into.nodes_created += other.nodes_created;
  into.nodes_deleted += other.nodes_deleted;
  into.relationships_created += other.relationships_created;
  into.relationships_deleted += other.relationships_deleted;
  unite(into.added_label_names, std::forward<Log>(other).added_label_names);
  unite(into.removed_label_names, std::forward<Log>(other).removed_label_names);
  unite(into.created_nodes, std::forward<Log>(other).created_nodes);
  unite(into.created_relationships, std::forward<Log>(other).created_relationships);
  unite(into.deleted_nodes, std::forward<Log>(other).deleted_nodes);
  unite(into.deleted_relationships, std::forward<Log>(other).deleted_relationships);
  unite(into.changed_node_properties, std::forward<Log>(other).changed_node_properties);
  unite(into.changed_relationship_properties, std::forward<Log>(other).changed_relationship_properties);
  unite(into.added_labels, std::forward<Log>(other).added_labels);
  unite(into.removed_labels, std::forward<Log>(other).removed_labels);
}

template <class Log>
void unite_statement(MutationLog& into, Log&& other) {
  std::uint64_t p = other.properties_set, a = other.labels_added, r = other.labels_removed;
  unite_logs(into, std::forward<Log>(other));
  into.properties_set += p;
  into.labels_added += a;
  into.labels_removed += r;
}
}  // namespace

void MutationLog::merge(const MutationLog& other) { unite_logs(*this, other); }
void MutationLog::merge(MutationLog&& other) { unite_logs(*this, std::move(other)); }
void MutationLog::merge_statement(const MutationLog& other) { unite_statement(*this, other); }
void MutationLog::merge_statement(MutationLog&& other) { unite_statement(*this, std::move(other)); }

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
