/*
 * Keeps a directed property graph in memory as several structures that must agree: the adjacency
 * graph holds the topology, slot vectors hold the records, and id maps, label members and a type
 * index lead to the slots. A node's graph index is also its place in node_slots_, index_to_id_ and
 * label_bits_, so a call turns an id into an index once and works by index from there. Creation
 * fills these structures step by step and undoes the finished steps when an exception comes.
 * Deletion goes the other way round: the ready_to_ methods make room first, then the vacate_
 * methods take the entries out, relationships before their node. The path searches walk node
 * indices and copy records out at the end.
 */
#include "vyn/graph/networkit_backend.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <ranges>
#include <span>
#include <string>
#include <utility>

#include "vyn/graph/backend.h"
#include "vyn/graph/storage/adjacency_graph_paths.h"
#include "vyn/graph/storage/label_members.h"
#include "vyn/graph/storage/path_collect.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace {

QueryError still_has_relationships(NodeId id) {
  return QueryError::delete_error("Cannot delete node " + std::to_string(id) +
                                  " because it still has relationships. Use DETACH DELETE.");
}

}  // namespace

// Relationship ids start at 0, so their map is told that 0 is a real id. Edges carry no index of
// their own; the tag given to add_edge identifies them.
NetworKitBackend::NetworKitBackend()
    : graph_(/*directed=*/true, /*edges_indexed=*/false), relationship_slot_(/*first_id=*/0) {}

// ---- helpers -------------------------------------------------------------------

NetworKitBackend::StoredNode* NetworKitBackend::find_node(NodeId id) {
  // The const overload does the lookup. Casting the const away is sound because this overload runs
  // on a non-const object.
  return const_cast<StoredNode*>(std::as_const(*this).find_node(id));
}

const NetworKitBackend::StoredNode* NetworKitBackend::find_node(NodeId id) const {
  const SlotIndex index = node_index_.find(id);
  // The pointer leads into node_slots_, so it dangles once create_node makes that vector grow.
  // Code that needs the node for longer keeps its index.
  return index == NO_SLOT ? nullptr : &node_slots_[index];
}

NetworKitBackend::StoredRelationship* NetworKitBackend::find_relationship(RelationshipId id) {
  return const_cast<StoredRelationship*>(std::as_const(*this).find_relationship(id));
}

const NetworKitBackend::StoredRelationship* NetworKitBackend::find_relationship(RelationshipId id) const {
  const SlotIndex slot = relationship_slot_.find(id);
  return slot == NO_SLOT ? nullptr : &relationship_slots_[slot];
}

RecordProperties NetworKitBackend::intern_properties(PropertyMap properties) {
  RecordProperties out;
  out.reserve(properties.size());
  // The map was taken by value, so its values can be moved out. The keys become symbols, which is
  // why lookups by name have to go through symbols_ first.
  for (auto& entry : properties) out.set(symbols_.intern(entry.key), std::move(entry.value));
  return out;
}

void NetworKitBackend::index_label(const StoredNode& node, SymbolId label) {
  if (label >= label_index_.size()) label_index_.resize(static_cast<std::size_t>(label) + 1);
  if (label >= label_bit_of_.size()) label_bit_of_.resize(static_cast<std::size_t>(label) + 1, 0);
  // The tables grow before the node is entered as a member. If memory runs out here, the longer
  // tables hold just empty or zero entries and the node is not yet listed under the label.
  cover(label_bits_, index_of(node) + 1, std::uint64_t{0});
  label_index_[label].add(static_cast<SlotIndex>(index_of(node)), graph_.index_bound());
  // Bits are dealt out in order of first use: the first label gets 1, the second 2, the third 4.
  // Once kLabelBits are used a new label stays at 0, and the OR below then changes nothing. The
  // limit also keeps the shift under 64, beyond which it would be undefined.
  if (label_bit_of_[label] == 0 && label_bits_used_ < kLabelBits) label_bit_of_[label] = 1ull << label_bits_used_++;
  label_bits_[index_of(node)] |= label_bit_of_[label];
}

void NetworKitBackend::unindex_label(const StoredNode& node, SymbolId label) {
  label_index_[label].remove(static_cast<SlotIndex>(index_of(node)));
  // Clears the bit on this node while the label keeps its bit in label_bit_of_ for other nodes.
  // For a label without a bit the mask is all ones and nothing changes.
  label_bits_[index_of(node)] &= ~label_bit(label);
}

std::optional<NetworKitBackend::NodeIndex> NetworKitBackend::id_to_index(NodeId id) const {
  const StoredNode* n = find_node(id);
  return n ? std::optional<NodeIndex>(index_of(*n)) : std::nullopt;
}

std::optional<NodeId> NetworKitBackend::index_to_id(NodeIndex index) const {
  // Index 0 is an ordinary index, but id 0 marks a free one, because node ids start at 1.
  if (index >= index_to_id_.size() || index_to_id_[index] == 0) return std::nullopt;
  return index_to_id_[index];
}

void NetworKitBackend::set_next_ids_for_testing(NodeId node, RelationshipId relationship) {
  // The counters are set unchecked. A node value of 0 makes the next create_node report exhausted
  // ids, and a relationship value above kLastRelationshipId does the same for create_relationship.
  next_node_id_ = node;
  next_relationship_id_ = relationship;
}

// ---- creation --------------------------------------------------------------------

QueryResultOr<const NodeRecord*> NetworKitBackend::create_node(std::span<const std::string> labels,
                                                               PropertyMap properties) {
  if (next_node_id_ == 0) return std::unexpected(id_space_exhausted("node"));
  const NodeId id = next_node_id_;  // wraps to 0 = exhausted after the last id
  NodeRecord rec;
  rec.id = id;
  for (const auto& l : labels) rec.labels.insert(symbols_.intern(l));
  rec.properties = intern_properties(std::move(properties));
  // Read before add_node, which may raise it; both ways of undoing the add hand this earlier bound
  // to take_back_node.
  const NodeIndex bound = graph_.index_bound();
  const NodeIndex index = graph_.add_node();
  // NO_SLOT stands for "absent" in the id map, so a node at that index could not be found again,
  // and a larger index would not survive the cast to SlotIndex.
  if (index >= NO_SLOT) {  // beyond what the id map can hold
    graph_.take_back_node(index, bound);
    return std::unexpected(QueryError::internal("graph store is full: no node index left"));
  }
  // Placed, then entered in the id map and the label index; should memory
  // run out on the way, what was done is taken back: a creation that fails
  // leaves the store as it was.
  const std::size_t slots = node_slots_.size(), ids = index_to_id_.size(), bits_used = label_bits_used_;
  // mapped and indexed record how far the creation got, so the handler takes back just the steps
  // that were done.
  bool mapped = false;
  std::size_t indexed = 0;
  try {
    // A reused index is already covered by the tables; growth is needed only when the graph hands
    // out an index past their end.
    if (index >= node_slots_.size()) {
      node_slots_.resize(index + 1);
      cover(index_to_id_, index + 1, NodeId{0});
    }
    node_index_.set(id, static_cast<SlotIndex>(index));
    mapped = true;
    index_to_id_[index] = id;
    // The record has to be in its slot before the labels are indexed, since index_label works out
    // the node's index from its address.
    node_slots_[index] = StoredNode{std::move(rec)};
    // Runs over the record's label set rather than the argument, so a label passed twice is
    // indexed once.
    for (SymbolId l : node_slots_[index].record.labels) {
      index_label(node_slots_[index], l);
      ++indexed;
    }
  } catch (...) {
    // With no label indexed the slot may not even exist, because the resize itself may have
    // thrown, so the record is not read in that case.
    if (indexed != 0) {
      // The set is walked in the same order as above, so its first `indexed` labels are those that
      // were entered. The label whose index_label threw is left out, as it added no membership.
      const std::span<const SymbolId> taken(node_slots_[index].record.labels.begin(), indexed);
      for (SymbolId l : taken) {
        label_index_[l].take_back(static_cast<SlotIndex>(index));  // its last add
        label_bits_[index] &= ~label_bit(l);
      }
      // Comes after the loop, which still reads the bits of these labels through label_bit. Bits
      // first dealt out during this call become available again.
      take_back_label_bits(label_bit_of_, label_bits_used_, bits_used, taken);
    }
    if (index < node_slots_.size()) node_slots_[index] = StoredNode{};
    if (index < index_to_id_.size()) index_to_id_[index] = 0;
    node_slots_.resize(std::min(node_slots_.size(), slots));  // shrinks back, or stays
    index_to_id_.resize(std::min(index_to_id_.size(), ids));
    if (mapped) node_index_.erase(id);
    graph_.take_back_node(index, bound);
    throw;
  }
  // Counted up past the last step that can throw, so a failed creation leaves its id to the next
  // call.
  ++next_node_id_;
  return &node_slots_[index].record;
}

QueryResultOr<const RelationshipRecord*> NetworKitBackend::create_relationship(NodeId start, NodeId end,
                                                                               std::string_view type,
                                                                               PropertyMap properties) {
  const StoredNode* s = find_node(start);
  if (s == nullptr) return std::unexpected(QueryError::node_not_found(start));
  const StoredNode* e = find_node(end);
  if (e == nullptr) return std::unexpected(QueryError::node_not_found(end));
  const RelationshipId id = next_relationship_id_;
  if (free_relationship_slots_.empty() && relationship_slots_.size() >= NO_SLOT)
    return std::unexpected(QueryError::internal("graph store is full: no relationship slot left"));
  // A free slot is only looked at here and stays on the free list until the creation has
  // succeeded, so a failure has nothing to put back there.
  const bool fresh_slot = free_relationship_slots_.empty();
  const SlotIndex slot =
      fresh_slot ? static_cast<SlotIndex>(relationship_slots_.size()) : free_relationship_slots_.back();
  RelationshipRecord rec;
  rec.id = id;
  rec.rel_type = symbols_.intern(type);
  // The largest value of the id type is never handed out. After the last id, max - 1, the counter
  // rests at max and is refused here; it never wraps to 0, which is a valid relationship id.
  if (id > kLastRelationshipId) return std::unexpected(id_space_exhausted("relationship"));
  rec.properties = intern_properties(std::move(properties));
  // Kept apart from rec, which is moved into its slot below, because the handler needs the type
  // again to rebuild the edge's tag.
  const SymbolId type_symbol = rec.rel_type;
  const auto start_index = static_cast<SlotIndex>(index_of(*s));
  const auto end_index = static_cast<SlotIndex>(index_of(*e));
  // Placed, then entered in the id map and the type index; should memory
  // run out on the way, what was done is taken back: a creation that fails
  // leaves the store as it was.
  if (fresh_slot) relationship_slots_.emplace_back();
  // From here the slot exists, fresh or reused, so the handler can reset it whatever step failed.
  bool placed = false, mapped = false;
  try {
    // The tag packs the slot into the low 32 bits and the type above them: slot 5 with type 2
    // gives 2 * 4294967296 + 5 = 8589934597. Casting the tag to SlotIndex gives back 5.
    placed = graph_.add_edge(start_index, end_index, std::nullopt, edge_tag(slot, type_symbol));  // both ends are live
    relationship_slot_.set(id, slot);
    mapped = true;
    relationship_slots_[slot] = StoredRelationship{std::move(rec), start_index, end_index};
    // The callback answers which type a slot holds at present, or none for a free slot. It reads
    // the slots themselves, so the new record must already be in place.
    rel_type_index_.add(slot, type_symbol, static_cast<SlotIndex>(relationship_slots_.size()),
                        [&](SlotIndex x) -> std::optional<SymbolId> {
                          const StoredRelationship& r = relationship_slots_[x];
                          if (r.start == NO_SLOT) return std::nullopt;
                          return r.record.rel_type;
                        });
  } catch (...) {
    relationship_slots_[slot] = StoredRelationship{};
    if (mapped) relationship_slot_.erase(id);
    // Parallel relationships share both ends, so the edge is picked out by its tag, which holds
    // the slot and is therefore unique among live edges.
    if (placed) graph_.remove_edge_with_tag(start_index, end_index, edge_tag(slot, type_symbol));
    if (fresh_slot) relationship_slots_.pop_back();
    throw;
  }
  // The reused slot leaves the free list now that nothing can throw any more. It is still the last
  // entry, as nothing was pushed meanwhile.
  if (!fresh_slot) free_relationship_slots_.pop_back();
  ++next_relationship_id_;
  return &relationship_slots_[slot].record;
}

// ---- deletion --------------------------------------------------------------------

void NetworKitBackend::ready_to_remove_node(const StoredNode& node) {
  const auto index = static_cast<SlotIndex>(index_of(node));
  // Prepares the same three structures that vacate_node changes. A structure added to one of the
  // two methods needs its counterpart in the other.
  for (SymbolId l : node.record.labels) label_index_[l].ready_to_remove(index);
  node_index_.ready_to_erase(std::views::single(node.record.id));
  graph_.reserve_node_removal();
}

NodeRecord NetworKitBackend::vacate_node(StoredNode& node) {
  const NodeIndex index = index_of(node);
  // Done while the record is still in its slot: the labels are read from it, and the move below
  // takes them away.
  for (SymbolId l : node.record.labels) unindex_label(node, l);
  NodeRecord rec = std::move(node.record);
  // The default record has id 0, which is how all_nodes and in_label_order recognise a free index.
  // The id needed below therefore comes from rec.
  node_slots_[index] = StoredNode{};
  node_index_.erase(rec.id);
  graph_.remove_node(index);
  index_to_id_[index] = 0;
  return rec;
}

void NetworKitBackend::ready_to_remove_relationships(std::span<const SlotIndex> slots) {
  // vacate_relationship pushes one entry on the free list per slot, so with this room its
  // push_back does not allocate.
  room_for(free_relationship_slots_, slots.size());
  // The ids are read from the slots, so this must run while the relationships are still in place.
  relationship_slot_.ready_to_erase(
      slots | std::views::transform([&](SlotIndex slot) { return relationship_slots_[slot].record.id; }));
}

RelationshipRecord NetworKitBackend::vacate_relationship(SlotIndex slot) {
  StoredRelationship& stored = relationship_slots_[slot];
  // Copied because the record is moved out and its slot reset before the method ends.
  const SymbolId type = stored.record.rel_type;
  graph_.remove_edge_with_tag(stored.start, stored.end, edge_tag(slot, type));
  // The index is given the type but not the slot, so it may go on listing a slot that no longer
  // holds this type. Readers therefore check its candidates with holds_type.
  rel_type_index_.remove(type, [&](SlotIndex s) { return holds_type(s, type); });
  RelationshipRecord rec = std::move(stored.record);
  relationship_slots_[slot] = StoredRelationship{};
  free_relationship_slots_.push_back(slot);
  relationship_slot_.erase(rec.id);
  return rec;
}

QueryResultOr<NodeRecord> NetworKitBackend::delete_node(NodeId id) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  const NodeIndex index = index_of(*n);
  // Both lists are tested because a node may have relationships in one direction alone; a
  // self-loop shows in both.
  if (!graph_.out_edges(index).empty() || !graph_.in_edges(index).empty())
    return std::unexpected(still_has_relationships(id));
  ready_to_remove_node(*n);
  return vacate_node(*n);
}

QueryResultOr<NodeRecord> NetworKitBackend::detach_delete_node(NodeId id) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  const NodeIndex index = index_of(*n);
  // The relationships go in the order of the out-list, then of the
  // in-list; a self-loop, in both, goes with the out-list.
  std::vector<SlotIndex> slots;
  // An upper bound, since self-loops are counted twice. An out-list of 3 and an in-list of 2 that
  // share one self-loop reserve 5 places and fill 4.
  slots.reserve(graph_.out_edges(index).size() + graph_.in_edges(index).size());
  // The slots are collected before anything is removed, because removing an edge changes the very
  // lists being read here.
  for (const AdjacencyEntry& e : graph_.out_edges(index)) slots.push_back(static_cast<SlotIndex>(e.tag()));
  for (const AdjacencyEntry& e : graph_.in_edges(index))
    if (e.neighbour != index) slots.push_back(static_cast<SlotIndex>(e.tag()));
  // Room for the whole removal first: nothing below can fail.
  ready_to_remove_relationships(slots);
  ready_to_remove_node(*n);
  // Vacating relationships does not touch node_slots_, so n stays valid for the last step.
  for (SlotIndex slot : slots) vacate_relationship(slot);
  return vacate_node(*n);
}

QueryResultOr<RelationshipRecord> NetworKitBackend::delete_relationship(RelationshipId id) {
  const SlotIndex slot = relationship_slot_.find(id);
  if (slot == NO_SLOT) return std::unexpected(QueryError::relationship_not_found(id));
  ready_to_remove_relationships(std::span(&slot, 1));
  return vacate_relationship(slot);
}

// ---- properties and labels -----------------------------------------------------------

QueryResultOr<void> NetworKitBackend::set_node_property(NodeId id, std::string_view key, PropertyValue value) {
  return set_node_property(id, symbols_.intern(key), std::move(value));
}

QueryResultOr<void> NetworKitBackend::set_relationship_property(RelationshipId id, std::string_view key,
                                                                PropertyValue value) {
  return set_relationship_property(id, symbols_.intern(key), std::move(value));
}

QueryResultOr<void> NetworKitBackend::set_node_property(NodeId id, SymbolId key, PropertyValue value) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  n->record.properties.set(key, std::move(value));
  return {};
}

QueryResultOr<void> NetworKitBackend::set_relationship_property(RelationshipId id, SymbolId key, PropertyValue value) {
  StoredRelationship* r = find_relationship(id);
  if (r == nullptr) return std::unexpected(QueryError::relationship_not_found(id));
  r->record.properties.set(key, std::move(value));
  return {};
}

QueryResultOr<std::optional<PropertyValue>> NetworKitBackend::remove_node_property(NodeId id,
                                                                                   std::string_view key) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  // find rather than intern: a key without a symbol cannot be on a record, so the answer is an
  // empty optional and the symbol table does not grow.
  auto k = symbols_.find(key);
  if (!k) return std::optional<PropertyValue>();
  return n->record.properties.remove(*k);
}

QueryResultOr<std::optional<PropertyValue>> NetworKitBackend::remove_relationship_property(RelationshipId id,
                                                                                           std::string_view key) {
  StoredRelationship* r = find_relationship(id);
  if (r == nullptr) return std::unexpected(QueryError::relationship_not_found(id));
  auto k = symbols_.find(key);
  if (!k) return std::optional<PropertyValue>();
  return r->record.properties.remove(*k);
}

QueryResultOr<void> NetworKitBackend::replace_node_properties(NodeId id, PropertyMap properties) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  // The new set is complete before it replaces the old one, so running out of memory while
  // building it leaves the old properties in place.
  n->record.properties = intern_properties(std::move(properties));
  return {};
}

QueryResultOr<void> NetworKitBackend::replace_relationship_properties(RelationshipId id, PropertyMap properties) {
  StoredRelationship* r = find_relationship(id);
  if (r == nullptr) return std::unexpected(QueryError::relationship_not_found(id));
  r->record.properties = intern_properties(std::move(properties));
  return {};
}

QueryResultOr<void> NetworKitBackend::add_label(NodeId id, std::string_view label) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  const SymbolId l = symbols_.intern(label);
  // A label the node already has counts as success and must stop here, or the node would enter the
  // label index twice.
  if (!n->record.labels.insert(l)) return {};
  try {
    index_label(*n, l);  // all or, when memory runs out, nothing to take back
  } catch (...) {
    // Record and index have to agree: a label left on the record alone would be missing from
    // nodes_by_label.
    n->record.labels.erase(l);
    throw;
  }
  return {};
}

QueryResultOr<bool> NetworKitBackend::remove_label(NodeId id, std::string_view label) {
  StoredNode* n = find_node(id);
  if (n == nullptr) return std::unexpected(QueryError::node_not_found(id));
  auto l = symbols_.find(label);
  // An unknown label and one the node lacks both give false, not an error; an error is kept for an
  // absent node.
  if (!l || !n->record.labels.contains(*l)) return false;
  // The one step that can fail, taken first.
  label_index_[*l].ready_to_remove(static_cast<SlotIndex>(index_of(*n)));
  n->record.labels.erase(*l);
  unindex_label(*n, *l);
  return true;
}

// ---- lookups -----------------------------------------------------------------------

const NodeRecord* NetworKitBackend::get_node(NodeId id) const {
  const StoredNode* n = find_node(id);
  return n ? &n->record : nullptr;
}

const RelationshipRecord* NetworKitBackend::get_relationship(RelationshipId id) const {
  const StoredRelationship* r = find_relationship(id);
  return r ? &r->record : nullptr;
}

std::optional<std::pair<NodeId, NodeId>> NetworKitBackend::relationship_endpoints(RelationshipId id) const {
  const StoredRelationship* r = find_relationship(id);
  if (r == nullptr) return std::nullopt;
  // The stored ends are indices, and both are still live, because a node is vacated after its
  // relationships.
  return std::pair{index_to_id_[r->start], index_to_id_[r->end]};
}

std::vector<const NodeRecord*> NetworKitBackend::nodes_by_label(std::string_view label) const {
  std::vector<const NodeRecord*> out;
  auto l = symbols_.find(label);
  if (!l) return out;
  // Labels, types and property keys share one symbol table, so a name can be known without ever
  // having been a label, and its symbol may then lie past the end of the index.
  if (*l >= label_index_.size()) return out;
  const std::span<const SlotIndex> members = label_index_[*l].slots();
  out.reserve(members.size());
  for (SlotIndex index : members) out.push_back(&node_slots_[index].record);
  return out;
}

bool NetworKitBackend::in_label_order(SymbolId label, std::vector<SlotIndex>& slots,
                                      std::vector<const NodeRecord*>& out) const {
  if (label >= label_index_.size()) return true;
  // Drops slots that are out of range, free or without the label, so the ordering step below sees
  // members of this label alone.
  std::erase_if(slots, [&](SlotIndex s) {
    if (s >= node_slots_.size()) return true;
    const NodeRecord& rec = node_slots_[s].record;
    return rec.id == 0 || !rec.labels.contains(label);
  });
  // The ordering may be interrupted, so it finishes before anything is appended to out.
  if (!label_index_[label].order(slots, [] { return runtime::keep_going(); })) return false;
  out.reserve(out.size() + slots.size());
  for (SlotIndex s : slots) out.push_back(&node_slots_[s].record);
  return true;
}

bool NetworKitBackend::has_nodes_with_label(std::string_view label) const {
  auto l = symbols_.find(label);
  if (!l) return false;
  // A label stays a known symbol after its last node has lost it, so the member list has to be
  // asked as well.
  return *l < label_index_.size() && !label_index_[*l].empty();
}

std::uint64_t NetworKitBackend::relationship_count_of_types(std::span<const std::string> types) const {
  return count_of_known_types(symbols_, rel_type_index_, types);
}

std::vector<const NodeRecord*> NetworKitBackend::nodes_with_relationship_types(std::span<const std::string> types,
                                                                              bool starts, bool ends) const {
  std::vector<SlotIndex> indices;
  const auto bound = static_cast<SlotIndex>(relationship_slots_.size());
  for_each_known_symbol(symbols_, types, [&](SymbolId t) {
    rel_type_index_.for_each_candidate(t, bound, [&](SlotIndex slot) {
      // A candidate may be out of date: a slot freed by one type and reused by another can still
      // be listed under the first.
      if (!holds_type(slot, t)) return;  // stale
      const StoredRelationship& r = relationship_slots_[slot];
      if (starts) indices.push_back(r.start);
      if (ends) indices.push_back(r.end);
    });
  });
  // A node usually ends several relationships. Sorting brings equal indices together for unique,
  // so 4, 2, 4 becomes 2, 4, which is also the index order promised to callers.
  std::ranges::sort(indices);
  indices.erase(std::ranges::unique(indices).begin(), indices.end());
  std::vector<const NodeRecord*> out;
  out.reserve(indices.size());
  for (SlotIndex index : indices) out.push_back(&node_slots_[index].record);
  return out;
}

std::vector<AdjacentRelationship> NetworKitBackend::adjacent(NodeId id, bool out) const {
  std::vector<AdjacentRelationship> items;
  const StoredNode* n = find_node(id);
  if (n == nullptr) return items;
  // An entry's neighbour is the target in the out-list and the source in the in-list, so one loop
  // serves both directions.
  auto list = out ? graph_.out_edges(index_of(*n)) : graph_.in_edges(index_of(*n));
  items.reserve(list.size());
  for (const AdjacencyEntry& e : list)
    items.push_back(AdjacentRelationship{index_to_id_[e.neighbour], &relationship_of(e).record});
  return items;
}

std::vector<AdjacentRelationship> NetworKitBackend::outgoing_relationships(NodeId id) const {
  return adjacent(id, true);
}

std::vector<AdjacentRelationship> NetworKitBackend::incoming_relationships(NodeId id) const {
  return adjacent(id, false);
}

std::vector<AttachedRelationship> NetworKitBackend::node_relationships(NodeId id) const {
  std::vector<AttachedRelationship> out;
  // A self-loop comes out twice, once from each list, which matches how degree counts it.
  for (const AdjacentRelationship& a : outgoing_relationships(id))
    out.push_back(AttachedRelationship{id, a.other, a.relationship});
  for (const AdjacentRelationship& a : incoming_relationships(id))
    out.push_back(AttachedRelationship{a.other, id, a.relationship});
  return out;
}

std::uint64_t NetworKitBackend::degree(NodeId id) const {
  const StoredNode* n = find_node(id);
  if (n == nullptr) return 0;
  return graph_.out_edges(index_of(*n)).size() + graph_.in_edges(index_of(*n)).size();
}

// ---- shortest paths ------------------------------------------------------------------

RecordPath NetworKitBackend::build_path(std::span<const NodeIndex> nodes,
                                        std::span<const RelationshipId> relationships) const {
  RecordPath path;
  path.nodes.reserve(nodes.size());
  path.relationships.reserve(relationships.size());
  // Records are copied, so a path outlives later changes to the graph. The lookups are
  // dereferenced untested: callers must pass indices and ids that are live.
  for (NodeIndex i : nodes) path.nodes.push_back(*get_node(index_to_id_[i]));
  for (RelationshipId r : relationships) path.relationships.push_back(*get_relationship(r));
  return path;
}

std::optional<RecordPath> NetworKitBackend::shortest_path(NodeId start, NodeId end) const {
  const StoredNode* s = find_node(start);
  const StoredNode* t = find_node(end);
  if (s == nullptr || t == nullptr) return std::nullopt;
  auto indices = first_found_hop_path(graph_, index_of(*s), index_of(*t));
  if (!indices) return std::nullopt;
  // Between consecutive nodes, the first relationship of the out-list.
  std::vector<RelationshipId> rels;
  rels.reserve(indices->size());
  // Walks pairs of neighbouring nodes: a path of 3 nodes gives k = 0 and 1, hence 2 relationships.
  // A path of one node skips the loop.
  for (std::size_t k = 0; k + 1 < indices->size(); ++k) {
    for (const AdjacencyEntry& e : graph_.out_edges((*indices)[k])) {
      if (e.neighbour != (*indices)[k + 1]) continue;
      rels.push_back(relationship_id_of(e));
      break;
    }
  }
  // A path needs one relationship fewer than it has nodes; a hop without a matching edge would
  // break that and gives no path.
  if (rels.size() + 1 != indices->size()) return std::nullopt;
  return build_path(*indices, rels);
}

QueryResultOr<std::vector<RecordPath>> NetworKitBackend::all_shortest_paths(NodeId start, NodeId end) const {
  std::vector<RecordPath> out;
  const StoredNode* sn = find_node(start);
  const StoredNode* tn = find_node(end);
  if (sn == nullptr || tn == nullptr) return out;
  const NodeIndex s = index_of(*sn);
  const NodeIndex t = index_of(*tn);
  // Answered apart because the search never records predecessors for the start: its distance is 0,
  // and an entry needs a distance of at least 1.
  if (s == t) {
    out.push_back(build_path(std::span<const NodeIndex>(&s, 1), {}));
    return out;
  }
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  using Pred = std::pair<NodeIndex, RelationshipId>;
  // Sized by the index bound rather than the node count, because free indices leave gaps and live
  // indices may exceed the count.
  std::vector<std::uint64_t> distance(graph_.index_bound(), kUnreached);
  std::unordered_map<NodeIndex, std::vector<Pred>, FxHash> preds;  // in discovery order
  distance[s] = 0;
  std::deque<NodeIndex> queue{s};
  while (!queue.empty()) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const NodeIndex p = queue.front();
    queue.pop_front();
    const std::uint64_t d = distance[p];
    // Nodes leave the queue by rising distance. Once one lies beyond the end, all nodes a step
    // before the end have been expanded, so the end's predecessor list is complete.
    if (distance[t] != kUnreached && d > distance[t]) break;
    for (const AdjacencyEntry& e : graph_.out_edges(p)) {
      const RelationshipId rid = relationship_id_of(e);
      const NodeIndex x = e.neighbour;
      if (distance[x] == kUnreached) {
        distance[x] = d + 1;
        preds[x].emplace_back(p, rid);
        queue.push_back(x);
      } else if (distance[x] == d + 1) {
        // Another equally short way to x. With s to a, s to b, a to t and b to t, t has distance 2
        // and the predecessors a and b, hence two paths. Parallel relationships arrive here too,
        // so they count as separate paths.
        preds[x].emplace_back(p, rid);
      }
    }
  }
  // An unreachable end is an empty result, as an absent id is, and not an error.
  if (distance[t] == kUnreached) return out;

  // Combines the predecessor lists into whole paths. Nodes on a shortest path other than the start
  // were given a list when first reached, so at(n) finds one for them.
  return collect_shortest_paths<NodeIndex, RelationshipId>(
      s, t, [&](NodeIndex n) -> const auto& { return preds.at(n); },
      [&](std::span<const NodeIndex> nodes, std::span<const RelationshipId> rels) { return build_path(nodes, rels); },
      kMaxShortestPathNodes);
}

}  // namespace vyn
