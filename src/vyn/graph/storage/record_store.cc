#include "vyn/graph/storage/record_store.h"

#include <algorithm>
#include <deque>
#include <format>
#include <limits>
#include <new>
#include <ranges>
#include <stdexcept>
#include <string>

#include "vyn/graph/backend.h"
#include "vyn/graph/storage/label_members.h"
#include "vyn/graph/storage/path_collect.h"
#include "vyn/graph/storage/scratch_array.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace {

bool is_container(const PropertyValue& v) { return v.is(PropertyKind::List) || v.is(PropertyKind::Map); }

// Whether the lists and maps of `value` nest deeper than `limit` levels.
bool nested_deeper_than(const PropertyValue& value, std::size_t limit) {
  if (!is_container(value)) return false;
  std::vector<std::pair<const PropertyValue*, std::size_t>> stack{{&value, 1}};
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (depth > limit) return true;
    auto visit = [&](const PropertyValue& inner) {
      if (is_container(inner)) stack.emplace_back(&inner, depth + 1);
    };
    if (v->is(PropertyKind::List)) {
      for (const PropertyValue& inner : v->as_list()) visit(inner);
    } else {
      for (const auto& entry : v->as_map()) visit(entry.value);
    }
  }
  return false;
}

QueryError id_out_of_range(const char* kind, std::uint64_t id) {
  return QueryError::invalid_argument(std::format("{} id {} is out of range: ids run from 1 to {}", kind, id,
                                                  RecordStore::kLastId));
}

QueryError still_has_relationships(NodeId id) {
  return QueryError::constraint_violation("Cannot delete node " + std::to_string(id) +
                                          " because it still has relationships. Use DETACH DELETE to remove "
                                          "relationships.");
}

}  // namespace

// ---- helpers ---------------------------------------------------------------

QueryResultOr<void> RecordStore::check_nesting(const PropertyValue& value) const {
  if (max_nesting_ == 0 || !nested_deeper_than(value, max_nesting_)) return {};
  return std::unexpected(QueryError::invalid_argument(std::format(
      "property value nested deeper than {} levels of lists and maps: a graph kept in a directory could not "
      "write it to its files",
      max_nesting_)));
}

QueryResultOr<void> RecordStore::check_nesting(const PropertyMap& properties) const {
  if (max_nesting_ == 0) return {};
  for (const auto& entry : properties) {
    if (auto ok = check_nesting(entry.value); !ok) return ok;
  }
  return {};
}

QueryResultOr<void> RecordStore::check_nesting(const RecordProperties& properties) const {
  if (max_nesting_ == 0) return {};
  for (const auto& entry : properties) {
    if (auto ok = check_nesting(entry.value); !ok) return ok;
  }
  return {};
}

SlotIndex RecordStore::slot_of_node(NodeId id) const {
  SlotIndex slot = node_ids_.find(id);
  return slot != NO_SLOT && graph_.contains_node(slot) ? slot : NO_SLOT;
}

SlotIndex RecordStore::slot_of_relationship(RelationshipId id) const {
  SlotIndex e = relationship_ids_.find(id);
  return e != NO_SLOT && graph_.contains_edge(e) ? e : NO_SLOT;
}

RecordProperties RecordStore::intern_properties(PropertyMap properties) {
  RecordProperties out;
  out.reserve(properties.size());
  for (auto& entry : properties) {
    share_text(entry.value);
    out.set(symbols_.intern(entry.key), std::move(entry.value));
  }
  return out;
}

void RecordStore::share_text(PropertyValue& value) {
  if (!value.is(PropertyKind::String)) return;
  const SharedString& text = value.string_handle();
  if (text.size() > kSharedTextMax) return;
  if (shared_texts_.empty()) shared_texts_.resize(kSharedTexts);
  SharedString& recent = shared_texts_[std::hash<std::string_view>{}(text.view()) % kSharedTexts];
  if (recent == text) {
    value = PropertyValue::string(recent);
  } else {
    recent = text;
  }
}

void RecordStore::index_label(SlotIndex slot, SymbolId label) {
  if (label >= label_index_.size()) label_index_.resize(static_cast<std::size_t>(label) + 1);
  if (label >= label_bit_of_.size()) label_bit_of_.resize(static_cast<std::size_t>(label) + 1, 0);
  cover(label_bits_, std::size_t{slot} + 1, std::uint64_t{0});
  label_index_[label].add(slot, graph_.node_bound());
  if (label_bit_of_[label] == 0 && label_bits_used_ < kLabelBits) label_bit_of_[label] = 1ull << label_bits_used_++;
  const std::uint64_t bit = label_bit_of_[label];
  if ((label_bits_[slot] & bit) != bit) count_end_labels(slot, bit, true);
  label_bits_[slot] |= bit;
}

void RecordStore::unindex_label(SlotIndex slot, SymbolId label) {
  label_index_[label].remove(slot);
  const std::uint64_t bit = label_bit(label);
  if (bit != 0 && (label_bits_[slot] & bit) == bit) count_end_labels(slot, bit, false);
  label_bits_[slot] &= ~bit;
}

void RecordStore::count_end_labels(SlotIndex slot, std::uint64_t bit, bool gained) {
  auto count = [&](const AdjacentSlots& list, TypeEndLabels::Side side) {
    // A list whose entries share one type counts at once.
    if (const auto tag = list.shared_tag()) {
      if (!list.empty()) end_labels_.relabel(*tag, side, bit, gained, list.size());
      return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) end_labels_.relabel(list[i].tag, side, bit, gained);
  };
  count(graph_.out_adjacency(slot), TypeEndLabels::kStart);
  count(graph_.in_adjacency(slot), TypeEndLabels::kEnd);
}

void RecordStore::take_back_labels(SlotIndex slot, std::span<const SymbolId> labels,
                                   std::size_t bits_used) noexcept {
  for (std::size_t i = labels.size(); i-- > 0;) {
    const SymbolId label = labels[i];
    label_index_[label].take_back(slot);
    // The node did not carry the label before: the bit comes off it.
    if (const std::uint64_t bit = label_bit(label); bit != 0) {
      count_end_labels(slot, bit, false);
      label_bits_[slot] &= ~bit;
    }
  }
  take_back_label_bits(label_bit_of_, label_bits_used_, bits_used, labels);
}

void RecordStore::index_labels(SlotIndex slot, const LabelSet& labels) {
  for (SymbolId l : labels) index_label(slot, l);
}

void RecordStore::unindex_labels(SlotIndex slot, const LabelSet& labels) {
  for (SymbolId l : labels) unindex_label(slot, l);
}

void RecordStore::index_type(SlotIndex e, SymbolId type, SlotIndex bound, SlotIndex source, SlotIndex target) {
  end_labels_.add(type, label_bits(source), label_bits(target));
  try {
    rel_type_index_.add(e, type, bound, [&](SlotIndex x) -> std::optional<SymbolId> {
      if (!graph_.contains_edge(x)) return std::nullopt;
      return graph_.edge_at(x).rel_type;
    });
  } catch (...) {
    end_labels_.remove(type, label_bits(source), label_bits(target));
    throw;
  }
}

void RecordStore::take_back_type(SymbolId type, SlotIndex source, SlotIndex target) noexcept {
  rel_type_index_.take_back(type);
  end_labels_.remove(type, label_bits(source), label_bits(target));
}

void RecordStore::enter_new_edge(SlotIndex e, RelationshipId id, SlotIndex bound) {
  const SymbolId type = graph_.edge_at(e).rel_type;
  bool mapped = false;
  try {
    relationship_ids_.set(id, e);
    mapped = true;
    index_type(e, type);
  } catch (...) {
    // The id was not mapped before (see the callers): erasing it again
    // takes back the set.
    if (mapped) relationship_ids_.erase(id);
    graph_.take_back_edge(e, bound);
    throw;
  }
}

void RecordStore::unindex_type(SymbolId type, SlotIndex source, SlotIndex target) {
  rel_type_index_.remove(type, [&](SlotIndex x) { return holds_type(x, type); });
  end_labels_.remove(type, label_bits(source), label_bits(target));
}

void RecordStore::replace_edge(SlotIndex e, SlotIndex source, SlotIndex target, SymbolId type,
                               RecordProperties properties) {
  // What can fail comes first: the new relationship's entries in the type
  // index and the end counts (while the slot still holds the old one: a
  // type index that starts keeping types apart here files the slot under
  // the old type too), then room in its ends' arrays; should memory run
  // out on the way, those entries are taken back. The record then changes
  // and the old relationship's entries go, which cannot fail. The id map
  // keeps its entry.
  const SymbolId old_type = graph_.edge_at(e).rel_type;
  const SlotIndex old_source = graph_.source(e);
  const SlotIndex old_target = graph_.target(e);
  index_type(e, type, graph_.edge_bound(), source, target);
  try {
    graph_.relink_edge(e, source, target, type);
  } catch (...) {
    take_back_type(type, source, target);
    throw;
  }
  RelationshipRecord& rec = *graph_.edge(e);
  rec.rel_type = type;
  rec.properties = std::move(properties);
  unindex_type(old_type, old_source, old_target);
}

RelationshipRecord RecordStore::release_edge(SlotIndex e) {
  const RelationshipRecord& rec = *graph_.edge(e);
  relationship_ids_.erase(rec.id);  // the one step that can fail, taken first
  unindex_type(e, rec.rel_type);
  return *graph_.remove_edge(e);
}

void RecordStore::ready_to_remove_node(SlotIndex slot, NodeId id) {
  for (SymbolId l : graph_.node_at(slot).labels) label_index_[l].ready_to_remove(slot);
  node_ids_.ready_to_erase(std::views::single(id));
  graph_.reserve_node_removal();
}

NodeRecord RecordStore::vacate_node(SlotIndex slot, NodeId id) {
  unindex_labels(slot, graph_.node(slot)->labels);
  node_ids_.erase(id);
  return *graph_.remove_node(slot);
}

// ---- creation ----------------------------------------------------------------

QueryResultOr<SlotIndex> RecordStore::add_new_node(NodeRecord rec, IndexNode index) {
  const NodeId id = rec.id;
  const SlotIndex bound = graph_.node_bound();
  const std::size_t bits_used = label_bits_used_;
  auto slot = graph_.add_node(std::move(rec));
  if (!slot) return std::unexpected(std::move(slot).error());
  const LabelSet& labels = graph_.node_at(*slot).labels;
  // Placed, then entered in the id map, the label index and the owner's
  // indexes; should memory run out on the way, what was done is taken back
  // (the id was not mapped before: see the callers).
  bool mapped = false;
  std::size_t indexed = 0;
  try {
    node_ids_.set(id, *slot);
    mapped = true;
    for (SymbolId l : labels) {
      index_label(*slot, l);
      ++indexed;
    }
    if (index != nullptr) index(*this, *slot);
  } catch (...) {
    take_back_labels(*slot, std::span(labels.begin(), indexed), bits_used);
    if (mapped) node_ids_.erase(id);
    graph_.take_back_node(*slot, bound);
    throw;
  }
  return *slot;
}

QueryResultOr<const NodeRecord*> RecordStore::create_node(std::span<const std::string> labels,
                                                          PropertyMap properties, IndexNode index) {
  if (next_node_id_ > kLastId) return std::unexpected(id_space_exhausted("node"));
  if (auto ok = check_nesting(properties); !ok) return std::unexpected(std::move(ok).error());
  NodeRecord rec;
  rec.id = next_node_id_;
  for (const auto& l : labels) rec.labels.insert(symbols_.intern(l));
  rec.properties = intern_properties(std::move(properties));
  auto slot = add_new_node(std::move(rec), index);
  if (!slot) return std::unexpected(std::move(slot).error());
  ++next_node_id_;
  return graph_.node(*slot);
}

QueryResultOr<const NodeRecord*> RecordStore::restore_node(NodeId id, std::span<const std::string> labels,
                                                           PropertyMap properties, IndexNode index,
                                                           ReindexNode reindex) {
  if (id > kLastId) return std::unexpected(id_out_of_range("node", id));
  LabelSet label_set;
  for (const auto& l : labels) label_set.insert(symbols_.intern(l));
  RecordProperties props = intern_properties(std::move(properties));
  SlotIndex slot = slot_of_node(id);
  if (slot != NO_SLOT) {
    replace_node(slot, std::move(label_set), std::move(props), reindex);
  } else {
    auto placed = add_new_node(NodeRecord{id, std::move(label_set), std::move(props)}, index);
    if (!placed) return std::unexpected(std::move(placed).error());
    slot = *placed;
  }
  if (id >= next_node_id_) next_node_id_ = id + 1;
  return graph_.node(slot);
}

void RecordStore::replace_node(SlotIndex slot, LabelSet labels, RecordProperties properties, ReindexNode reindex) {
  // What can fail comes first: room to take the node out of the members of
  // the labels it loses, the labels it gains, then the owner's indexes;
  // should memory run out on the way, the labels gained are taken back.
  // The node keeps its slot and its relationships.
  NodeRecord& rec = *graph_.node(slot);
  for (SymbolId l : rec.labels)
    if (!labels.contains(l)) label_index_[l].ready_to_remove(slot);
  std::vector<SymbolId> gained;
  for (SymbolId l : labels)
    if (!rec.labels.contains(l)) gained.push_back(l);
  const std::size_t bits_used = label_bits_used_;
  std::size_t indexed = 0;
  try {
    for (; indexed < gained.size(); ++indexed) index_label(slot, gained[indexed]);
    if (reindex != nullptr) reindex(*this, slot, labels, properties);
  } catch (...) {
    take_back_labels(slot, std::span(gained.data(), indexed), bits_used);
    throw;
  }
  for (SymbolId l : rec.labels)
    if (!labels.contains(l)) unindex_label(slot, l);
  rec.labels = std::move(labels);
  rec.properties = std::move(properties);
}

void RecordStore::reserve_relationship_ends(std::span<const std::pair<NodeId, NodeId>> ends) {
  // The count takes a counter per node slot: worth it when the load is
  // large against the graph; a small load into a large graph grows as usual.
  const std::size_t nodes = graph_.node_bound();
  if (ends.size() < nodes / 4 || ends.size() > std::numeric_limits<std::uint32_t>::max()) return;
  try {
    // New entries by node slot; the id map alone gives the slot (it holds
    // live nodes only), so this pass reads no node slot.
    std::vector<std::uint32_t> out_more(nodes, 0);
    std::vector<std::uint32_t> in_more(nodes, 0);
    for (const auto& [start, end] : ends) {
      const SlotIndex s = node_ids_.find(start);
      const SlotIndex t = node_ids_.find(end);
      if (s >= out_more.size() || t >= in_more.size()) continue;  // the create will fail
      ++out_more[s];
      ++in_more[t];
    }
    for (SlotIndex n = 0; n < out_more.size(); ++n)
      if ((out_more[n] != 0 || in_more[n] != 0) && graph_.contains_node(n))
        graph_.reserve_adjacency(n, out_more[n], in_more[n]);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

QueryResultOr<const RelationshipRecord*> RecordStore::create_relationship(NodeId start, NodeId end,
                                                                          std::string_view type,
                                                                          PropertyMap properties) {
  if (slot_of_node(start) == NO_SLOT) return std::unexpected(QueryError::node_not_found(start));
  if (slot_of_node(end) == NO_SLOT) return std::unexpected(QueryError::node_not_found(end));
  if (next_relationship_id_ > kLastId) return std::unexpected(id_space_exhausted("relationship"));
  return create_relationship(start, end, symbols_.intern(type), intern_properties(std::move(properties)));
}

template <class Item, class IdOf, class MapIds>
std::size_t RecordStore::append_relationships(std::span<const Item> items, std::span<RecordProperties> properties,
                                              IdOf&& id_of, MapIds&& map_ids) {
  // The pass takes a few counters per node slot: worth it when the load is
  // large against the graph. Reused slots would come in another order.
  if (items.empty() || items.size() < graph_.node_bound() / 4 || graph_.has_vacant_edge_slots()) return 0;
  if (max_nesting_ != 0) {
    for (const RecordProperties& p : properties.first(items.size())) {
      if (!check_nesting(p)) return 0;  // made one by one, where the refusal is reported
    }
  }
  const SlotIndex first_slot = graph_.edge_bound();
  std::size_t count = 0;
  try {
    ScratchArray<Graph::NewEdge> edges(items.size());
    for (const Item& item : items) {
      const SlotIndex s = slot_of_node(item.start);
      const SlotIndex t = slot_of_node(item.end);
      if (s == NO_SLOT || t == NO_SLOT) break;
      edges[count++] = Graph::NewEdge{s, t, item.type};
    }
    // Throws, or fails, before placing any edge.
    auto placed = graph_.append_edges(std::span(&edges[0], count), [&](std::size_t i) {
      return RelationshipRecord{id_of(i), edges[i].tag, std::move(properties[i])};
    });
    if (!placed) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  // The ids and the indexes; should memory run out on the way, every
  // relationship of the pass is taken back out of them and of the graph,
  // newest first, and the pass creates none.
  std::size_t indexed = 0;
  try {
    map_ids(first_slot, count);
    for (; indexed < count; ++indexed) {
      const auto e = static_cast<SlotIndex>(first_slot + indexed);
      index_type(e, items[indexed].type, e + 1);
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (indexed == count) return count;
  // The ids were not mapped before (see the callers): erased newest first,
  // each is the last one mapped, or one map_ids did not come to. The
  // properties go back to the caller, who creates the items one by one.
  for (std::size_t i = count; i-- > 0;) {
    const auto e = static_cast<SlotIndex>(first_slot + i);
    if (i < indexed) take_back_type(e, items[i].type);
    relationship_ids_.erase(id_of(i));
    properties[i] = graph_.take_back_edge(e, e).properties;
  }
  return 0;
}

std::size_t RecordStore::create_relationships(std::span<const NewRelationship> items,
                                              std::span<RecordProperties> properties) {
  const RelationshipId first = next_relationship_id_;
  if (first > kLastId || items.size() > kLastId - first + 1) return 0;
  const std::size_t count = append_relationships(
      items, properties, [&](std::size_t i) { return first + i; },
      [&](SlotIndex first_slot, std::size_t n) { relationship_ids_.set_run(first, first_slot, n); });
  next_relationship_id_ += count;  // stays within kLastId + 1 (tested above)
  return count;
}

std::size_t RecordStore::restore_relationships(std::span<const RestoredRelationship> items,
                                               std::span<RecordProperties> properties) {
  if (relationship_ids_.size() != 0) return 0;
  // An item with an id beyond kLastId goes one by one, refused there.
  std::size_t n = 0;
  while (n < items.size() && items[n].id <= kLastId) ++n;
  const std::size_t count = append_relationships(
      items.first(n), properties.first(n), [&](std::size_t i) { return items[i].id; },
      [&](SlotIndex first_slot, std::size_t k) {
        for (std::size_t i = 0; i < k; ++i) relationship_ids_.set(items[i].id, static_cast<SlotIndex>(first_slot + i));
      });
  for (std::size_t i = 0; i < count; ++i) {
    const RelationshipId id = items[i].id;
    if (next_relationship_id_ != 0 && id >= next_relationship_id_) next_relationship_id_ = id + 1;
  }
  return count;
}

QueryResultOr<const RelationshipRecord*> RecordStore::create_relationship(NodeId start, NodeId end,
                                                                          SymbolId type,
                                                                          RecordProperties properties) {
  SlotIndex s = slot_of_node(start);
  if (s == NO_SLOT) return std::unexpected(QueryError::node_not_found(start));
  SlotIndex t = slot_of_node(end);
  if (t == NO_SLOT) return std::unexpected(QueryError::node_not_found(end));
  if (next_relationship_id_ > kLastId) return std::unexpected(id_space_exhausted("relationship"));
  if (auto ok = check_nesting(properties); !ok) return std::unexpected(std::move(ok).error());
  const RelationshipId id = next_relationship_id_;
  const SlotIndex bound = graph_.edge_bound();
  auto e = graph_.add_edge(s, t, RelationshipRecord{id, type, std::move(properties)}, type);
  if (!e) return std::unexpected(std::move(e).error());
  enter_new_edge(*e, id, bound);
  ++next_relationship_id_;
  return graph_.edge(*e);
}

QueryResultOr<RelationshipId> RecordStore::restore_relationship(RelationshipId id, NodeId start, NodeId end,
                                                                std::string_view type, PropertyMap properties) {
  if (id > kLastId) return std::unexpected(id_out_of_range("relationship", id));
  SlotIndex s = slot_of_node(start);
  if (s == NO_SLOT) return std::unexpected(QueryError::node_not_found(start));
  SlotIndex t = slot_of_node(end);
  if (t == NO_SLOT) return std::unexpected(QueryError::node_not_found(end));
  return restore_relationship(id, start, end, symbols_.intern(type), intern_properties(std::move(properties)));
}

QueryResultOr<RelationshipId> RecordStore::restore_relationship(RelationshipId id, NodeId start, NodeId end,
                                                                SymbolId type, RecordProperties properties) {
  if (id > kLastId) return std::unexpected(id_out_of_range("relationship", id));
  SlotIndex s = slot_of_node(start);
  if (s == NO_SLOT) return std::unexpected(QueryError::node_not_found(start));
  SlotIndex t = slot_of_node(end);
  if (t == NO_SLOT) return std::unexpected(QueryError::node_not_found(end));
  const SlotIndex old = slot_of_relationship(id);
  const SlotIndex bound = graph_.edge_bound();
  // Placed without its properties, which stay here should no slot be free.
  auto e = graph_.add_edge(s, t, RelationshipRecord{id, type, {}}, type);
  if (e) graph_.edge(*e)->properties = std::move(properties);
  if (!e && old != NO_SLOT) {
    // No slot is free but the old one's: the new one takes it in place.
    replace_edge(old, s, t, type, std::move(properties));
  } else if (!e) {
    return std::unexpected(std::move(e).error());
  } else if (old == NO_SLOT) {
    enter_new_edge(*e, id, bound);
  } else {
    // The new relationship is entered in the type index and then its id is
    // moved over to it (the id map changes an entry it holds); should
    // memory run out on the way, both are taken back. The old relationship
    // then goes, which cannot fail.
    bool indexed = false;
    try {
      index_type(*e, type);
      indexed = true;
      relationship_ids_.set(id, *e);
    } catch (...) {
      if (indexed) take_back_type(*e, type);
      graph_.take_back_edge(*e, bound);
      throw;
    }
    unindex_type(old, graph_.edge_at(old).rel_type);
    graph_.remove_edge(old);
  }
  if (id >= next_relationship_id_) next_relationship_id_ = id + 1;
  return id;
}

// ---- deletion ----------------------------------------------------------------

QueryResultOr<NodeRecord> RecordStore::delete_node(NodeId id, UnindexNode unindex) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  if (!graph_.out_edges(slot).empty() || !graph_.in_edges(slot).empty())
    return std::unexpected(still_has_relationships(id));
  ready_to_remove_node(slot, id);
  if (unindex != nullptr) unindex(*this, slot);
  return vacate_node(slot, id);
}

QueryResultOr<NodeRecord> RecordStore::detach_delete_node(NodeId id, UnindexNode unindex) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  // The relationships go out-list first, then in-list, newest first in
  // each; a self-loop, in both, goes with the out-list.
  std::vector<SlotIndex> edges;
  edges.reserve(graph_.out_edges(slot).size() + graph_.in_edges(slot).size());
  for (SlotIndex e : graph_.out_edges(slot)) edges.push_back(e);
  for (SlotIndex e : graph_.in_edges(slot))
    if (graph_.source(e) != slot) edges.push_back(e);
  // Room for the whole removal first: past the owner's indexes nothing
  // below can fail.
  relationship_ids_.ready_to_erase(edges | std::views::transform([&](SlotIndex e) { return graph_.edge_at(e).id; }));
  ready_to_remove_node(slot, id);
  if (unindex != nullptr) unindex(*this, slot);
  for (SlotIndex e : edges) release_edge(e);
  return vacate_node(slot, id);
}

QueryResultOr<RelationshipRecord> RecordStore::delete_relationship(RelationshipId id) {
  SlotIndex e = slot_of_relationship(id);
  if (e == NO_SLOT) return std::unexpected(QueryError::relationship_not_found(id));
  return release_edge(e);
}

// ---- properties and labels ---------------------------------------------------

QueryResultOr<void> RecordStore::set_node_property(NodeId id, std::string_view key, PropertyValue value) {
  return set_node_property(id, symbols_.intern(key), std::move(value));
}

QueryResultOr<void> RecordStore::set_relationship_property(RelationshipId id, std::string_view key,
                                                           PropertyValue value) {
  return set_relationship_property(id, symbols_.intern(key), std::move(value));
}

QueryResultOr<void> RecordStore::set_node_property(NodeId id, SymbolId key, PropertyValue value) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  if (auto ok = check_nesting(value); !ok) return ok;
  graph_.node(slot)->properties.set(key, std::move(value));
  return {};
}

QueryResultOr<void> RecordStore::set_relationship_property(RelationshipId id, SymbolId key, PropertyValue value) {
  SlotIndex e = slot_of_relationship(id);
  if (e == NO_SLOT) return std::unexpected(QueryError::relationship_not_found(id));
  if (auto ok = check_nesting(value); !ok) return ok;
  graph_.edge(e)->properties.set(key, std::move(value));
  return {};
}

QueryResultOr<std::optional<PropertyValue>> RecordStore::remove_node_property(NodeId id, std::string_view key) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  auto k = symbols_.find(key);
  if (!k) return std::optional<PropertyValue>();
  return graph_.node(slot)->properties.remove(*k);
}

QueryResultOr<std::optional<PropertyValue>> RecordStore::remove_relationship_property(RelationshipId id,
                                                                                      std::string_view key) {
  SlotIndex e = slot_of_relationship(id);
  if (e == NO_SLOT) return std::unexpected(QueryError::relationship_not_found(id));
  auto k = symbols_.find(key);
  if (!k) return std::optional<PropertyValue>();
  return graph_.edge(e)->properties.remove(*k);
}

QueryResultOr<void> RecordStore::replace_node_properties(NodeId id, PropertyMap properties) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  if (auto ok = check_nesting(properties); !ok) return ok;
  graph_.node(slot)->properties = intern_properties(std::move(properties));
  return {};
}

QueryResultOr<void> RecordStore::replace_relationship_properties(RelationshipId id, PropertyMap properties) {
  SlotIndex e = slot_of_relationship(id);
  if (e == NO_SLOT) return std::unexpected(QueryError::relationship_not_found(id));
  if (auto ok = check_nesting(properties); !ok) return ok;
  graph_.edge(e)->properties = intern_properties(std::move(properties));
  return {};
}

QueryResultOr<void> RecordStore::add_label(NodeId id, std::string_view label, IndexLabel index) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  const SymbolId l = symbols_.intern(label);
  LabelSet& labels = graph_.node(slot)->labels;
  if (!labels.insert(l)) return {};
  // On the node, then in the label index and the owner's indexes; should
  // memory run out on the way, what was done is taken back.
  const std::size_t bits_used = label_bits_used_;
  bool indexed = false;
  try {
    index_label(slot, l);
    indexed = true;
    if (index != nullptr) index(*this, slot, l);
  } catch (...) {
    if (indexed) take_back_labels(slot, std::span(&l, 1), bits_used);
    labels.erase(l);
    throw;
  }
  return {};
}

QueryResultOr<bool> RecordStore::remove_label(NodeId id, std::string_view label, UnindexLabel unindex) {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::node_not_found(id));
  auto l = symbols_.find(label);
  if (!l || !graph_.node_at(slot).labels.contains(*l)) return false;
  label_index_[*l].ready_to_remove(slot);  // the one step that can fail, taken first
  if (unindex != nullptr) unindex(*this, slot, *l);
  graph_.node(slot)->labels.erase(*l);
  unindex_label(slot, *l);
  return true;
}

// ---- lookups -----------------------------------------------------------------

const NodeRecord* RecordStore::get_node(NodeId id) const {
  SlotIndex slot = slot_of_node(id);
  return slot == NO_SLOT ? nullptr : graph_.node(slot);
}

const RelationshipRecord* RecordStore::get_relationship(RelationshipId id) const {
  SlotIndex e = slot_of_relationship(id);
  return e == NO_SLOT ? nullptr : graph_.edge(e);
}

std::optional<std::pair<NodeId, NodeId>> RecordStore::relationship_endpoints(RelationshipId id) const {
  SlotIndex e = slot_of_relationship(id);
  if (e == NO_SLOT) return std::nullopt;
  return std::pair{graph_.node(graph_.source(e))->id, graph_.node(graph_.target(e))->id};
}

RecordStore::LabelRange RecordStore::nodes_by_label(std::string_view label) const {
  auto l = symbols_.find(label);
  return l ? nodes_by_label(*l) : LabelRange();
}

bool RecordStore::has_nodes_with_label(std::string_view label) const { return !nodes_by_label(label).empty(); }

std::uint64_t RecordStore::relationship_count_of_types(std::span<const std::string> types) const {
  return count_of_known_types(symbols_, rel_type_index_, types);
}

std::vector<const NodeRecord*> RecordStore::nodes_with_relationship_types(std::span<const std::string> types,
                                                                          bool starts, bool ends) const {
  std::vector<SlotIndex> slots;
  for_each_known_symbol(symbols_, types, [&](SymbolId t) {
    rel_type_index_.for_each_candidate(t, graph_.edge_bound(), [&](SlotIndex e) {
      if (!holds_type(e, t)) return;  // stale
      if (starts) slots.push_back(graph_.source(e));
      if (ends) slots.push_back(graph_.target(e));
    });
  });
  std::ranges::sort(slots);
  slots.erase(std::ranges::unique(slots).begin(), slots.end());
  std::vector<const NodeRecord*> out;
  out.reserve(slots.size());
  for (SlotIndex slot : slots)
    if (const NodeRecord* rec = graph_.node(slot)) out.push_back(rec);
  return out;
}

bool RecordStore::in_label_order(SymbolId label, std::vector<SlotIndex>& slots,
                                 std::vector<const NodeRecord*>& out) const {
  if (label >= label_index_.size()) return true;
  // A label with a bit is told by the bits, without reading the record.
  const std::uint64_t bit = label_bit(label);
  std::erase_if(slots, [&](SlotIndex s) {
    if (bit != 0) return !graph_.contains_node(s) || (label_bits(s) & bit) == 0;
    const NodeRecord* rec = graph_.node(s);
    return rec == nullptr || !rec->labels.contains(label);
  });
  if (!label_index_[label].order(slots, [] { return runtime::keep_going(); })) return false;
  out.reserve(out.size() + slots.size());
  for (SlotIndex s : slots) out.push_back(graph_.node(s));
  return true;
}

std::vector<AttachedRelationship> RecordStore::node_relationships(NodeId id) const {
  std::vector<AttachedRelationship> out;
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return out;
  NodeId self = graph_.node(slot)->id;
  for (SlotIndex e : graph_.out_edges(slot))
    out.push_back(AttachedRelationship{self, graph_.node(graph_.target(e))->id, graph_.edge(e)});
  for (SlotIndex e : graph_.in_edges(slot))
    out.push_back(AttachedRelationship{graph_.node(graph_.source(e))->id, self, graph_.edge(e)});
  return out;
}

std::uint64_t RecordStore::degree(NodeId id) const {
  SlotIndex slot = slot_of_node(id);
  if (slot == NO_SLOT) return 0;
  std::uint64_t n = 0;
  for ([[maybe_unused]] SlotIndex e : graph_.out_edges(slot)) ++n;
  for ([[maybe_unused]] SlotIndex e : graph_.in_edges(slot)) ++n;
  return n;
}

// ---- shortest paths ----------------------------------------------------------

RecordPath RecordStore::build_path(std::span<const SlotIndex> nodes, std::span<const SlotIndex> edges) const {
  RecordPath path;
  path.nodes.reserve(nodes.size());
  path.relationships.reserve(edges.size());
  for (SlotIndex n : nodes) path.nodes.push_back(*graph_.node(n));
  for (SlotIndex e : edges) path.relationships.push_back(*graph_.edge(e));
  return path;
}

std::optional<RecordPath> RecordStore::shortest_path(NodeId start, NodeId end) const {
  SlotIndex s = slot_of_node(start);
  SlotIndex t = slot_of_node(end);
  if (s == NO_SLOT || t == NO_SLOT) return std::nullopt;
  if (s == t) return build_path(std::span<const SlotIndex>(&s, 1), {});
  // Predecessor of every reached node by slot: the node it was first reached
  // from, plus one (0: not reached), and the edge. A flat array, zero-filled
  // (a large one a fresh mapping, whose untouched pages cost nothing): a
  // search that reaches much of the graph makes no allocation per node.
  struct Pred {
    SlotIndex from_plus_one;
    SlotIndex edge;
  };
  ScratchArray<Pred> pred(graph_.node_bound());
  pred[s] = Pred{s + 1, NO_SLOT};
  std::vector<SlotIndex> queue{s};
  bool found = false;
  // The nodes in the order they were reached; each is expanded once. The
  // first node reached from is the one a search stopping on dequeuing `t`
  // would keep, so the path is the same.
  for (std::size_t head = 0; head < queue.size() && !found; ++head) {
    if (!runtime::keep_going()) return std::nullopt;  // cut short: the caller asks stop_requested()
    const SlotIndex n = queue[head];
    // Newest first; the entries name the targets (no edge slot read).
    const auto out = graph_.out_adjacency(n);
    for (std::size_t i = out.size(); i-- > 0;) {
      const SlotIndex x = out[i].other;
      if (pred[x].from_plus_one != 0) continue;
      pred[x] = Pred{n + 1, out[i].edge};
      if (x == t) {
        found = true;
        break;
      }
      queue.push_back(x);
    }
  }
  if (!found) return std::nullopt;
  std::vector<SlotIndex> nodes{t}, edges;
  for (SlotIndex n = t; n != s;) {
    const Pred p = pred[n];
    edges.push_back(p.edge);
    nodes.push_back(p.from_plus_one - 1);
    n = p.from_plus_one - 1;
  }
  std::reverse(nodes.begin(), nodes.end());
  std::reverse(edges.begin(), edges.end());
  return build_path(nodes, edges);
}

QueryResultOr<std::vector<RecordPath>> RecordStore::all_shortest_paths(NodeId start, NodeId end) const {
  std::vector<RecordPath> out;
  SlotIndex s = slot_of_node(start);
  SlotIndex t = slot_of_node(end);
  if (s == NO_SLOT || t == NO_SLOT) return out;
  if (s == t) {
    out.push_back(build_path(std::span<const SlotIndex>(&s, 1), {}));
    return out;
  }
  struct Reached {
    std::uint64_t distance;
    std::vector<std::pair<SlotIndex, SlotIndex>> preds;  // (node, edge), in discovery order
  };
  std::unordered_map<SlotIndex, Reached> reached;
  reached.emplace(s, Reached{0, {}});
  std::deque<SlotIndex> queue{s};
  while (!queue.empty()) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    SlotIndex n = queue.front();
    queue.pop_front();
    std::uint64_t d = reached.at(n).distance;
    if (auto it = reached.find(t); it != reached.end() && it->second.distance < d) break;
    const auto out = graph_.out_adjacency(n);
    for (std::size_t i = out.size(); i-- > 0;) {
      const SlotIndex e = out[i].edge;
      const SlotIndex x = out[i].other;
      auto [it, fresh] = reached.try_emplace(x, Reached{d + 1, {}});
      if (fresh) {
        it->second.preds.emplace_back(n, e);
        queue.push_back(x);
      } else if (it->second.distance == d + 1) {
        it->second.preds.emplace_back(n, e);
      }
    }
  }
  if (!reached.contains(t)) return out;
  return collect_shortest_paths<SlotIndex, SlotIndex>(
      s, t, [&](SlotIndex n) -> const auto& { return reached.at(n).preds; },
      [&](std::span<const SlotIndex> nodes, std::span<const SlotIndex> edges) { return build_path(nodes, edges); },
      kMaxShortestPathNodes);
}

}  // namespace vyn
