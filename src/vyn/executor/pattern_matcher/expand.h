// Relationship expansion: one step of a pattern chain, a RelationshipPattern
// and the NodePattern it leads to, applied to every partial match.
//
// Candidates of a node follow the store's adjacency order (newest first on
// the slot stores): Outgoing the out-list, Incoming the in-list, Both the
// out-list followed by the in-list entries not already listed (a self-loop
// once, as outgoing).
//
// One-hop step: every candidate not already on the chain
// ("__path_relationships__"), of an allowed type, equal to a relationship the
// variable is already bound to (record first, then scope), leading to a node
// that passes the end pattern and equals a node the end variable is already
// bound to, and meeting the property map. The relationship is appended to
// "__path_relationships__"; the variables and "__last_node__" are bound.
//
// Variable-length step (*, *N, *N..M ...): a relationship variable already
// bound to a list of relationships is walked from the current node instead
// of searching. Otherwise a depth-first search over relationships not yet on
// the chain (nor bound by later steps of the chain) finds every path between
// the bounds whose end passes the end pattern; a path comes before its
// extensions and a node's candidates are explored last first. The path of
// length 0 comes first when the lower bound is 0. The search keeps one path
// stack (push on descent, pop on return), and hands each path on as it is
// found (next()): it holds no found path, and stops when its consumer stops
// pulling. A relationship is on a path at most once (used()). Undirected steps drop a path whose
// reverse (same ends, same relationships in reverse order) was found
// earlier (undirected_path_key); from one start the reversed sequence is a
// path too only where reading the path's relationships backwards from the
// start leads to the same end, so only such paths' keys are kept (a rare
// shape: back and forth between few nodes). One partial match
// may find at most kMaxVariableLengthPaths paths (counted, duplicates
// included, before the far node is compared). The variable is bound to the
// list of the path's relationships, which are appended to
// "__path_relationships__".
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "vyn/executor/pattern_matcher/start_nodes.h"
#include "vyn/graph/storage/stable_graph.h"
#include "vyn/runtime/interrupt.h"

// The walker's innermost reads are flattened (VYN_WALK_FLATTEN): a
// store's translation unit grows past the compiler's inlining budget, and
// where that left the adjacency accessors as calls a counted cycle took a
// fifth longer. Not under AddressSanitizer: there flattening makes a file
// that instantiates the walker for a graph of its own (a test's) compile
// for a quarter of an hour in gigabytes of memory, for no gain.
#ifdef __SANITIZE_ADDRESS__
#define VYN_WALK_FLATTEN
#else
#define VYN_WALK_FLATTEN gnu::flatten
#endif

namespace vyn {

// Relationship ids no path of a variable-length step may use.
using RelationshipIdSet = std::unordered_set<RelationshipId>;

// Most paths one variable-length step may find from one partial match.
inline constexpr std::size_t kMaxVariableLengthPaths = 2'000'000;

template <MatchEnv E>
class RelationshipTest {
 public:
  RelationshipTest(const E& env, const ast::RelationshipPattern& pattern) : env_(&env), pattern_(&pattern) {
    const auto& names = env.graph().symbols();
    for (const std::string& type : pattern.types) {
      if (auto id = names.find(type)) types_.push_back(*id);
    }
    impossible_ = !pattern.types.empty() && types_.empty();
  }

  bool type_ok(SymbolId type) const {
    if (pattern_->types.empty()) return true;
    for (SymbolId t : types_) {
      if (type == t) return true;
    }
    return false;
  }
  // The types a relationship may have; empty where any type passes.
  std::span<const SymbolId> types() const { return types_; }
  bool any_type() const { return pattern_->types.empty(); }

  // `once`: the map's values for the relationships tested in `scope`
  // (properties_match).
  QueryResultOr<bool> properties_ok(const RelationshipRecord& rel, const Scope& scope,
                                    MapValuesOnce* once = nullptr) const {
    const auto& g = env_->graph();
    return properties_match(
        *env_, pattern_->properties, scope, [&](std::string_view key) { return stored_property(g, rel.properties, key); },
        once);
  }

 private:
  const E* env_;
  const ast::RelationshipPattern* pattern_;
  std::vector<SymbolId> types_;
  bool impossible_ = false;
};

// Whether every node a step reaches from its first node in `direction`
// over a relationship of one of `types` (`any_type`: of any type) carries
// `label`, so the step need not test it: every node carries it, or, in a
// store that counts the labels at the ends of each type's relationships,
// every relationship of those types has it at the end the step reaches
// (the end of one it follows out, the start of one it follows in, both
// for an undirected step).
template <GraphReads G>
bool reached_nodes_have(const G& g, SymbolId label, std::span<const SymbolId> types, bool any_type,
                        ast::RelationshipDirection direction) {
  if (g.label_size(label) == g.node_count()) return true;
  if constexpr (requires { g.every_end_labelled(SymbolId{}, true, std::uint64_t{}); }) {
    using D = ast::RelationshipDirection;
    const std::uint64_t bit = g.label_bit(label);
    if (any_type || types.empty() || bit == 0) return false;
    return std::ranges::all_of(types, [&](SymbolId type) {
      return (direction == D::Incoming || g.every_end_labelled(type, false, bit)) &&
             (direction == D::Outgoing || g.every_end_labelled(type, true, bit));
    });
  } else {
    return false;
  }
}

namespace match_detail {

// The adjacency entries of the node at `node` by direction, each handed to
// `take(entry, outgoing)` in list order: Outgoing the out-list, Incoming
// the in-list, Both the out-list and then the in-list without the
// self-loops (a relationship on both arrays of a node is a self-loop, its
// other end the node itself), which the out-list already gave. Each list
// is read once, in place: an undirected step costs the two directed ones.
template <GraphReads G, class Take>
void for_each_slot_candidate(const G& g, SlotIndex node, ast::RelationshipDirection direction, Take&& take) {
  using D = ast::RelationshipDirection;
  if (direction != D::Incoming) {
    const auto entries = g.out_adjacency(node);
    for (std::size_t i = entries.size(); i-- > 0;) take(entries[i], true);
  }
  if (direction == D::Outgoing) return;
  const auto entries = g.in_adjacency(node);
  for (std::size_t i = entries.size(); i-- > 0;) {
    const AdjacentSlot entry = entries[i];
    if (direction == D::Incoming || entry.other != node) take(entry, false);
  }
}

// Far lists no longer than this are probed without a look at the near
// node's (see collect_slot_candidates_into).
inline constexpr std::size_t kShortFarLists = 32;

// for_each_slot_candidate's entries of the node at `node` that lead to the
// node at `far` and pass `type_ok(tag)`, in the same order, into `out`
// (cleared first); returns the number of leading outgoing entries. Found
// on the shorter side: the lists of `node` the direction walks, or the
// opposite lists of `far` (its in-list holds the relationships `node` ->
// `far`, its out-list those `far` -> `node`). The far node is one the walk
// stood on before, so its lists are likely in the cache, while the near
// node was only just reached: where the far lists are short
// (kShortFarLists) they are probed without reading the near node's at
// all. Probing `far` gives no order among several entries found on one
// list, so then `node`'s lists are walked after all. Flattened, as
// ChainWalker::open is: its reads stay inline however large the unit.
template <GraphReads G, class TypeOk>
[[VYN_WALK_FLATTEN]] std::size_t collect_slot_candidates_into(const G& g, SlotIndex node, SlotIndex far,
                                         ast::RelationshipDirection direction, const TypeOk& type_ok,
                                         std::vector<AdjacentSlot>& out) {
  using D = ast::RelationshipDirection;
  const std::size_t far_cost = (direction != D::Incoming ? g.in_adjacency(far).size() : 0) +
                               (direction != D::Outgoing ? g.out_adjacency(far).size() : 0);
  auto near_cost = [&] {
    return (direction != D::Incoming ? g.out_adjacency(node).size() : 0) +
           (direction != D::Outgoing ? g.in_adjacency(node).size() : 0);
  };
  if (node != far && (far_cost <= kShortFarLists || far_cost < near_cost())) {
    out.clear();
    // The entries of `list` (of `far`) whose other end is `node`, as
    // entries of `node`; false when more than one passes.
    auto probe = [&](const auto& list) {
      std::size_t found = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const AdjacentSlot a = list[i];
        if (a.other != node || !type_ok(a.tag)) continue;
        if (++found > 1) return false;
        out.push_back(AdjacentSlot{a.edge, far, a.tag});
      }
      return true;
    };
    bool ordered = direction == D::Incoming || probe(g.in_adjacency(far));
    const std::size_t outgoing = out.size();
    if (ordered && direction != D::Outgoing) ordered = probe(g.out_adjacency(far));
    if (ordered) return outgoing;
  }
  out.clear();
  std::size_t outgoing = 0;
  for_each_slot_candidate(g, node, direction, [&](const AdjacentSlot& a, bool leaves) {
    if (a.other != far || !type_ok(a.tag)) return;
    out.push_back(a);
    outgoing += leaves ? 1 : 0;
  });
  return outgoing;
}

// The relationship values of a "__path_relationships__" binding (nullptr
// when it is absent or not a list).
inline const ValueList* prior_relationships(const Record& record) {
  const Value* v = record.get(kPathRelationships);
  return v != nullptr && v->is_list() ? &v->as_list() : nullptr;
}

// The record extended by one step's bindings, in their fixed order.
inline Record extend_record(const Record& input, const ValueList* prior, const ValueList& step_relationships,
                            const std::optional<std::string>& rel_variable, Value rel_binding,
                            const std::optional<std::string>& end_variable, const Value& end_node) {
  Record out = input;
  ValueList chain;
  chain.reserve((prior ? prior->size() : 0) + step_relationships.size());
  if (prior) chain.insert(chain.end(), prior->begin(), prior->end());
  chain.insert(chain.end(), step_relationships.begin(), step_relationships.end());
  out.insert_str(kPathRelationships, Value::list(std::move(chain)));
  if (rel_variable) out.insert(*rel_variable, std::move(rel_binding));
  if (end_variable) out.insert(*end_variable, end_node);
  out.insert_str(kLastNode, end_node);
  return out;
}

struct LengthBounds {
  std::uint64_t min = 1;
  std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
};

inline LengthBounds length_bounds(const ast::RelationshipLength& length) {
  LengthBounds b;
  b.min = length.min ? *length.min : (length.min_explicit ? 0 : 1);
  b.max = length.max ? *length.max : std::numeric_limits<std::uint32_t>::max();
  return b;
}

struct RelationshipIdsHash {
  std::size_t operator()(const std::vector<std::uint64_t>& ids) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t id : ids) {
      h ^= id + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h);
  }
};

// The key under which an undirected path and its reverse are one: both ends
// (smaller first) and the smaller of the relationship id sequence and its
// reverse.
inline std::vector<std::uint64_t> undirected_path_key(NodeId start, NodeId end,
                                                      const std::vector<RelationshipId>& ids) {
  std::vector<std::uint64_t> reversed(ids.rbegin(), ids.rend());
  std::vector<std::uint64_t> key;
  key.reserve(ids.size() + 2);
  key.push_back(std::min(start, end));
  key.push_back(std::max(start, end));
  if (reversed < ids) {
    key.insert(key.end(), reversed.begin(), reversed.end());
  } else {
    key.insert(key.end(), ids.begin(), ids.end());
  }
  return key;
}

// Whether a hop of `rel` to a bound far node `end` looks for it on the
// shorter of the two adjacency lists (rule ExpandInto): skipping the
// candidates that miss it skips their tests, which must not be able to fail.
inline bool expands_into(const ast::RelationshipPattern& rel, const ast::NodePattern& end,
                         const EngineChoices& choices) {
  return !rel.length && choices.expand_into && ast::literal_property_map(rel.properties) &&
         ast::literal_property_map(end.properties);
}

// A step follows the adjacency arrays by slot: the start of each partial
// match is looked up once, the type test reads the entry's tag and a label
// test the node's label bits, and the other end's record is read by slot.
// A relationship's endpoints come from the walk itself (the node it was
// reached from and the entry's direction), not from a second lookup.
template <MatchEnv E>
class Expander {
  using G = std::remove_cvref_t<decltype(std::declval<const E&>().graph())>;
  // Where a walk stands: a node slot.
  using Position = SlotIndex;

 public:
  Expander(const E& env, const ast::RelationshipPattern& rel, const ast::NodePattern& end, const Scope& scope,
           const RelationshipIdSet& excluded)
      : env_(env), g_(env.graph()), rel_(rel), end_(end), scope_(scope), excluded_(excluded),
        rel_test_(env, rel), node_test_(env, end) {
    if (rel.length) bounds_ = length_bounds(*rel.length);
    into_ = expands_into(rel, end, env.choices());
    // Labels with a bit each are first tested as one mask.
    for (SymbolId label : node_test_.labels()) {
      const std::uint64_t bit = g_.label_bit(label);
      if (bit == 0) {
        label_mask_ = 0;
        break;
      }
      label_mask_ |= bit;
    }
  }

  // Starts handing out the extensions of `record` (next()), built as
  // records when `building`. The record stays where it is, unchanged,
  // until next() has given nullptr or failed.
  void open(const Record& record, bool building) {
    record_ = &record;
    building_ = building;
    phase_ = Phase::Open;
  }

  // The next extension of the opened record, in the step's order, or
  // nullptr when there is none left. The record is the expander's until
  // the next call: the caller may read it, open another expander on it, or
  // move it away. Not building (open), a non-null pointer only says that
  // one more extension was found.
  QueryResultOr<Record*> next() {
    auto ready = advance();
    if (!ready) {
      phase_ = Phase::Done;
      return std::unexpected(std::move(ready.error()));
    }
    if (!*ready) {
      phase_ = Phase::Done;
      return nullptr;
    }
    if (phase_ == Phase::Buffered) {
      ++buffered_;
      return building_ ? &buffer_[buffered_ - 1] : &made_;
    }
    if (building_) {
      Value end_value(make_node_value(g_, *found_node_));
      made_ = extend_record(*record_, prior_, path_, rel_.variable, Value::list(path_), end_.variable, end_value);
    }
    return &made_;
  }

 private:
  // Where the extensions go: appended as records, or only counted.
  struct Sink {
    Records* records = nullptr;  // nullptr: counted only
    std::uint64_t count = 0;
    bool building() const { return records != nullptr; }
  };

  // Where next() stands for the opened record: not started; handing out
  // the extensions in buffer_ (a single hop, a bound relationship list);
  // the variable-length path of length 0; the search (not yet set up, or
  // under way); done.
  enum class Phase { Open, Buffered, Zero, SearchStart, Search, Done };

  // Moves to the next extension: true when there is one (buffer_'s next,
  // or the path on the search stack).
  QueryResultOr<bool> advance() {
    if (phase_ == Phase::Open) {
      if (auto r = start_record(); !r) return std::unexpected(std::move(r.error()));
    }
    switch (phase_) {
      case Phase::Done:
      case Phase::Open:
        return false;
      case Phase::Buffered:
        return buffered_ < (building_ ? buffer_.size() : sink_.count);
      default:
        return next_path();
    }
  }

  QueryResultOr<void> start_record() {
    phase_ = Phase::Done;
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const Value* start = path_end_node(*record_);
    if (start == nullptr) return {};
    const NodeId id = start->as_node().id;
    buffer_.clear();
    buffered_ = 0;
    sink_ = Sink{building_ ? &buffer_ : nullptr};
    if (!rel_.length) {
      if (auto r = one_hop(*record_, id, sink_); !r) return r;
      phase_ = Phase::Buffered;
      return {};
    }
    prior_ = prior_relationships(*record_);
    if (rel_.variable) {
      const Value* bound = record_->get(*rel_.variable);
      if (bound == nullptr) bound = scope_.lookup(*rel_.variable);
      if (bound != nullptr && bound->is_list()) {
        for (const Value& v : bound->as_list()) {
          if (!v.is_relationship()) continue;
          if (auto r = walk_bound_list(*record_, prior_, id, bound->as_list(), sink_); !r) return r;
          phase_ = Phase::Buffered;
          return {};
        }
      }
    }
    start_id_ = id;
    bound_node_ = bound_end_node(*record_);
    paths_found_ = 0;
    reversible_.clear();
    path_.clear();
    path_ids_.clear();
    path_nodes_.assign(1, id);
    pending_ = false;
    phase_ = Phase::Zero;
    return {};
  }
  // A relationship of the type leaving the node a walk stands on: the
  // other end, the record, and whether it leads out of that node.
  struct Candidate {
    Position other;
    const RelationshipRecord* relationship;
    bool outgoing;
  };
  const Value* bound_end_node(const Record& record) const {
    return end_.variable ? bound_elsewhere(record, scope_, *end_.variable, ValueKind::Node) : nullptr;
  }

  // The position of a live node (an absent node has no relationships).
  std::optional<Position> locate(NodeId id) const {
    const SlotIndex slot = g_.node_slot(id);
    if (slot == NO_SLOT) return std::nullopt;
    return slot;
  }
  NodeId node_id(Position at) const { return g_.node_at(at).id; }
  // The record of the node at `at`, or nullptr when its label bits already
  // fail the end pattern.
  const NodeRecord* end_candidate(Position at) const {
    if (label_mask_ != 0 && (g_.label_bits(at) & label_mask_) != label_mask_) return nullptr;
    return &g_.node_at(at);
  }

  // Hands the candidates of the node at `at` of an allowed type to
  // `take(candidate)`, read in place in adjacency order (only those that
  // lead to the node at `far`, where given); after a failure the rest are
  // passed over.
  template <class Take>
  QueryResultOr<void> each_candidate(Position at, std::optional<Position> far, Take&& take) {
    QueryResultOr<void> done;
    auto visit = [&](const AdjacentSlot& a, bool outgoing) {
      if (done) done = take(Candidate{a.other, &g_.relationship_at(a.edge), outgoing});
    };
    auto type_ok = [&](std::uint32_t tag) { return rel_test_.type_ok(SymbolId{tag}); };
    if (far) {
      const std::size_t outgoing = collect_slot_candidates_into(g_, at, *far, rel_.direction, type_ok, slot_adjacency_);
      for (std::size_t i = 0; i < slot_adjacency_.size(); ++i) visit(slot_adjacency_[i], i < outgoing);
    } else {
      for_each_slot_candidate(g_, at, rel_.direction, [&](const AdjacentSlot& a, bool outgoing) {
        if (type_ok(a.tag)) visit(a, outgoing);
      });
    }
    return done;
  }

  // The value of a candidate reached from node `from`, whose other end is
  // node `to`.
  Value relationship_value(const Candidate& c, NodeId from, NodeId to) const {
    return Value(make_relationship_value(g_.symbols(), *c.relationship, c.outgoing ? from : to,
                                         c.outgoing ? to : from));
  }

  QueryResultOr<void> one_hop(const Record& record, NodeId start, Sink& out) {
    const auto at = locate(start);
    if (!at) return {};
    const ValueList* prior = prior_relationships(record);
    const Value* bound_rel =
        rel_.variable ? bound_elsewhere(record, scope_, *rel_.variable, ValueKind::Relationship) : nullptr;
    const Value* bound_node = bound_end_node(record);
    auto on_chain = [&](RelationshipId id) {
      if (prior == nullptr) return false;
      for (const Value& v : *prior) {
        if (v.is_relationship() && v.as_relationship().id == id) return true;
      }
      return false;
    };
    auto hop = [&](const Candidate& c) -> QueryResultOr<void> {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      const RelationshipId id = c.relationship->id;
      if (on_chain(id)) return {};
      if (bound_rel != nullptr && bound_rel->as_relationship().id != id) return {};
      const NodeRecord* node = end_candidate(c.other);
      if (node == nullptr) return {};
      auto node_ok = node_test_.matches(*node, scope_, NodeTest<E>::kNoLabel, &node_values_);
      if (!node_ok) return std::unexpected(std::move(node_ok.error()));
      if (!*node_ok) return {};
      if (bound_node != nullptr && bound_node->as_node().id != node->id) return {};
      auto rel_ok = rel_test_.properties_ok(*c.relationship, scope_, &rel_values_);
      if (!rel_ok) return std::unexpected(std::move(rel_ok.error()));
      if (!*rel_ok) return {};
      if (!out.building()) {
        ++out.count;
        return {};
      }
      Value rel_value = relationship_value(c, start, node->id);
      Value end_value(make_node_value(g_, *node));
      ValueList step{rel_value};
      out.records->push_back(
          extend_record(record, prior, step, rel_.variable, std::move(rel_value), end_.variable, end_value));
      return {};
    };
    if (bound_node == nullptr || bound_rel != nullptr || !into_) return each_candidate(*at, std::nullopt, hop);
    // ExpandInto: only the candidates that reach the bound node.
    const auto far = locate(bound_node->as_node().id);
    if (!far) return {};
    return each_candidate(*at, far, hop);
  }

  QueryResultOr<void> walk_bound_list(const Record& record, const ValueList* prior, NodeId start,
                                      const ValueList& bound, Sink& out) {
    using D = ast::RelationshipDirection;
    ValueList path;
    NodeId at = start;
    for (const Value& v : bound) {
      if (!v.is_relationship()) continue;
      const RelationshipValue& r = v.as_relationship();
      if (rel_.direction == D::Outgoing || (rel_.direction == D::Both && r.start_node_id == at)) {
        if (r.start_node_id != at) return {};
        at = r.end_node_id;
      } else {
        if (r.end_node_id != at) return {};
        at = r.start_node_id;
      }
      path.push_back(v);
    }
    const NodeRecord* node = g_.get_node(at);
    if (node == nullptr) return {};
    auto ok = node_test_.matches(*node, scope_, NodeTest<E>::kNoLabel, &node_values_);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return {};
    const Value* bound_node = bound_end_node(record);
    if (bound_node != nullptr && bound_node->as_node().id != at) return {};
    if (!out.building()) {
      ++out.count;
      return {};
    }
    Value end_value(make_node_value(g_, *node));
    Value list = Value::list(path);
    out.records->push_back(
        extend_record(record, prior, path, rel_.variable, std::move(list), end_.variable, end_value));
    return {};
  }

  // The passing candidates of the node at `at` for extending the current
  // path, into level `depth` of the search.
  QueryResultOr<void> fill_level(std::size_t depth, Position at) {
    if (levels_.size() <= depth) {
      levels_.emplace_back();
      remaining_.push_back(0);
    }
    std::vector<Candidate>& level = levels_[depth];
    level.clear();
    auto filled = each_candidate(at, std::nullopt, [&](const Candidate& c) -> QueryResultOr<void> {
      if (used(c.relationship->id)) return {};
      auto ok = rel_test_.properties_ok(*c.relationship, scope_, &rel_values_);
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (*ok) level.push_back(c);
      return {};
    });
    remaining_[depth] = level.size();
    return filled;
  }

  // A path found: counted against the cap.
  QueryResultOr<void> count_path() {
    if (paths_found_ >= kMaxVariableLengthPaths) {
      return std::unexpected(QueryError::path("Variable-length pattern matches more than " +
                                              std::to_string(kMaxVariableLengthPaths) + " paths"));
    }
    ++paths_found_;
    return {};
  }

  // The next path of the opened record's variable-length step that is
  // handed on: on the search stack (path_ids_, path_ when building; path_
  // and path_ids_ empty for the path of length 0), its end in found_node_.
  QueryResultOr<bool> next_path() {
    for (;;) {
      if (phase_ == Phase::Zero) {
        phase_ = Phase::SearchStart;
        if (bounds_.min == 0) {
          if (const NodeRecord* node = g_.get_node(start_id_)) {
            auto ok = node_test_.matches(*node, scope_, NodeTest<E>::kNoLabel, &node_values_);
            if (!ok) return std::unexpected(std::move(ok.error()));
            if (*ok) {
              if (auto r = count_path(); !r) return std::unexpected(std::move(r.error()));
              found_node_ = node;
              if (bound_node_ == nullptr || bound_node_->as_node().id == start_id_) return true;
            }
          }
        }
      }
      if (phase_ == Phase::SearchStart) {
        phase_ = Phase::Search;
        if (auto r = start_search(); !r) return std::unexpected(std::move(r.error()));
        if (phase_ != Phase::Search) return false;
      }
      auto found = search();
      if (!found) return std::unexpected(std::move(found.error()));
      if (!*found) return false;
      const NodeId end = path_nodes_.back();
      if (rel_.direction == ast::RelationshipDirection::Both && reversible() &&
          !reversible_.insert(undirected_path_key(start_id_, end, path_ids_)).second) {
        continue;
      }
      if (bound_node_ != nullptr && bound_node_->as_node().id != end) continue;
      return true;
    }
  }

  // Whether the relationships of the path on the search stack, read in
  // reverse order from the start, are a path to the same end: the only
  // other path from the start with the path's undirected_path_key. One
  // relationship reads the same both ways (the path itself).
  bool reversible() const {
    const std::size_t k = path_ids_.size();
    if (k < 2) return false;
    NodeId at = path_nodes_.front();
    for (std::size_t i = k; i-- > 0;) {
      // Relationship i joins path_nodes_[i] and path_nodes_[i + 1].
      if (at == path_nodes_[i]) {
        at = path_nodes_[i + 1];
      } else if (at == path_nodes_[i + 1]) {
        at = path_nodes_[i];
      } else {
        return false;
      }
    }
    return at == path_nodes_.back();
  }

  // Sets the search up from the start (the phase is Done when there is
  // nothing to search).
  QueryResultOr<void> start_search() {
    const auto from = locate(start_id_);
    if (bounds_.max == 0 || !from) {
      phase_ = Phase::Done;
      return {};
    }
    barred_.assign(excluded_.begin(), excluded_.end());
    if (prior_ != nullptr) {
      for (const Value& v : *prior_) {
        if (v.is_relationship()) barred_.push_back(v.as_relationship().id);
      }
    }
    std::ranges::sort(barred_);
    deep_.clear();
    depth_ = 0;
    return fill_level(0, *from);
  }

  // Whether relationship `id` may not lead on from the path on the search
  // stack: it is on the path, or barred for the whole search.
  bool used(RelationshipId id) const {
    const auto scanned = path_ids_.begin() + static_cast<std::ptrdiff_t>(std::min(path_ids_.size(), kScannedPath));
    if (std::find(path_ids_.begin(), scanned, id) != scanned) return true;
    if (path_ids_.size() > kScannedPath && deep_.contains(id)) return true;
    return std::ranges::binary_search(barred_, id);
  }

  void pop() {
    if (path_ids_.size() > kScannedPath) deep_.erase(path_ids_.back());
    path_ids_.pop_back();
    path_nodes_.pop_back();
    if (building_) path_.pop_back();
  }

  // Goes on with the search to the next path whose end passes the end
  // pattern; false when the search is over. Relationship i of the path
  // (path_ids_[i], and path_[i] when building) leads from path_nodes_[i] to
  // path_nodes_[i + 1]. `pending_`: the path last found is still to be
  // extended (or popped at the upper bound), from the node at pending_at_.
  QueryResultOr<bool> search() {
    for (;;) {
      if (pending_) {
        pending_ = false;
        if (depth_ + 1 < bounds_.max) {
          if (auto r = fill_level(depth_ + 1, pending_at_); !r) return std::unexpected(std::move(r.error()));
          ++depth_;
        } else {
          pop();
        }
      }
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      if (remaining_[depth_] == 0) {
        if (depth_ == 0) return false;
        pop();
        --depth_;
        continue;
      }
      const Candidate c = levels_[depth_][--remaining_[depth_]];
      const NodeId to = node_id(c.other);
      if (building_) path_.push_back(relationship_value(c, path_nodes_.back(), to));
      if (path_ids_.size() >= kScannedPath) deep_.insert(c.relationship->id);
      path_ids_.push_back(c.relationship->id);
      path_nodes_.push_back(to);
      pending_ = true;
      pending_at_ = c.other;
      if (depth_ + 1 < bounds_.min) continue;
      const NodeRecord* node = end_candidate(c.other);
      if (node == nullptr) continue;
      auto ok = node_test_.matches(*node, scope_, NodeTest<E>::kNoLabel, &node_values_);
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (!*ok) continue;
      if (auto r = count_path(); !r) return std::unexpected(std::move(r.error()));
      found_node_ = node;
      return true;
    }
  }

  const E& env_;
  const G& g_;
  const ast::RelationshipPattern& rel_;
  const ast::NodePattern& end_;
  const Scope& scope_;
  const RelationshipIdSet& excluded_;
  RelationshipTest<E> rel_test_;
  NodeTest<E> node_test_;
  // The property maps' values, evaluated once in scope_ (which stays as it
  // is for as long as the expander lives).
  MapValuesOnce rel_values_, node_values_;
  LengthBounds bounds_;
  std::uint64_t label_mask_ = 0;  // the end labels' bits (0: none, or one has no bit)
  bool into_ = false;             // a bound far node is looked for (collect_into)
  // The opened record (open(), next()).
  const Record* record_ = nullptr;
  bool building_ = true;
  Phase phase_ = Phase::Done;
  Sink sink_;                 // the Buffered phase's extensions
  Records buffer_;            // sink_'s records when building
  std::size_t buffered_ = 0;  // the extensions of buffer_ (or of sink_.count) handed out
  Record made_;               // the extension next() handed out last
  // The variable-length step's search from the opened record.
  NodeId start_id_ = 0;
  const ValueList* prior_ = nullptr;
  const Value* bound_node_ = nullptr;
  std::uint64_t paths_found_ = 0;
  std::unordered_set<std::vector<std::uint64_t>, RelationshipIdsHash> reversible_;  // keys of the reversible() paths found
  const NodeRecord* found_node_ = nullptr;  // the end of the path handed out last
  bool pending_ = false;
  Position pending_at_ = 0;
  std::size_t depth_ = 0;  // the search level walked: the relationships on the path below its candidates
  // Search state, reused across records.
  ValueList path_;
  std::vector<std::vector<Candidate>> levels_;
  std::vector<std::size_t> remaining_;
  std::vector<RelationshipId> path_ids_;
  std::vector<NodeId> path_nodes_;
  // The relationships no path may use (used()): those of the chain before
  // the step and those later steps bind, sorted; and of a long path those
  // past the first kScannedPath (which are scanned).
  std::vector<RelationshipId> barred_;
  std::unordered_set<RelationshipId> deep_;
  static constexpr std::size_t kScannedPath = 16;
  std::vector<AdjacentSlot> slot_adjacency_;
};

}  // namespace match_detail

}  // namespace vyn
