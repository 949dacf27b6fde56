// The chain walker (ChainWalker): a chain of single hops walked on store
// slots, and ChainCache, which keeps one walker from walk to walk.
#pragma once

#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <span>
#include <typeinfo>
#include <vector>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/pattern_matcher/estimates.h"
#include "vyn/executor/pattern_matcher/expand.h"
#include "vyn/executor/pattern_matcher/start_nodes.h"
#include "vyn/executor/subquery_plans.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::match_detail {

// Whether matching the chain's property maps cannot fail.
inline bool chain_maps_cannot_fail(const ast::PatternChain& chain) { return ast::literal_property_maps(chain); }

// Whether every step of the chain is a single hop.
inline bool single_hops(const ast::PatternChain& chain) {
  return std::ranges::none_of(chain.chain, [](const ast::PatternStep& step) { return step.relationship.length.has_value(); });
}

// A set of node slots, as bits.
class SlotSet {
 public:
  void insert(SlotIndex slot) {
    if (slot / 64 >= bits_.size()) bits_.resize(slot / 64 + 1, 0);
    bits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }
  bool contains(SlotIndex slot) const { return slot / 64 < bits_.size() && (bits_[slot / 64] >> (slot % 64) & 1) != 0; }
  bool empty() const { return std::ranges::all_of(bits_, [](std::uint64_t w) { return w == 0; }); }
  // Holds `slots` alone from now on, in time of their number and of those
  // it held (assign()'s only: insert() adds to the bits alone).
  void assign(std::span<const SlotIndex> slots) {
    for (const SlotIndex s : members_) bits_[s / 64] = 0;
    members_.assign(slots.begin(), slots.end());
    for (const SlotIndex s : slots) insert(s);
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const std::uint64_t w : bits_) n += static_cast<std::size_t>(std::popcount(w));
    return n;
  }
  // `fn(slot)` (QueryResultOr<void>) for each slot of the set, ascending,
  // until one fails.
  template <class Fn>
  QueryResultOr<void> for_each(Fn&& fn) const {
    for (std::size_t w = 0; w < bits_.size(); ++w) {
      for (std::uint64_t bits = bits_[w]; bits != 0; bits &= bits - 1) {
        const auto slot = static_cast<SlotIndex>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        if (auto r = fn(slot); !r) return r;
      }
    }
    return {};
  }

 private:
  std::vector<std::uint64_t> bits_;
  std::vector<SlotIndex> members_;  // what assign() put in
};

// Whether the node `id` is one of `starts` (any node where nullptr).
template <GraphReads G>
bool among_starts(const G& g, const SlotSet* starts, NodeId id) {
  if (starts == nullptr) return true;
  const SlotIndex at = g.node_slot(id);
  return at != NO_SLOT && starts->contains(at);
}

// The common chain, walked on store records: every step a single hop and
// every variable of the chain new (bound neither in the scope nor twice in
// the chain). Partial matches are the chosen (relationship, node) pairs of
// the current branch; values are built only for a complete match, and each
// step's values once per choice, shared by every match below it. The tests
// run in the order of Expander::one_hop, and record() binds the names in
// the order its records get them, so the records are the same.
//
// The walk follows the adjacency entries by slot: a step reads neither an
// id map nor the other end's record, and a label test reads the node's
// label bits; records are read only for property tests and for building
// values.
template <MatchEnv E>
class ChainWalker {
  using G = std::remove_cvref_t<decltype(std::declval<const E&>().graph())>;
  // A candidate step, and the place a walk stands on.
  using Candidate = AdjacentSlot;
  using Position = SlotIndex;

 public:
  // `closing`: a step may also lead back to a node the chain named before
  // (rule ExpandInto: a cycle), or to a node the scope binds, where that
  // step's property maps are literals; the walk then looks for that node
  // (closes_).
  // `bound_nodes`: a step's node may be one the scope binds; the walk
  // takes it as new, and the caller keeps it to the bound node (within()).
  static bool applies(const EngineChoices& choices, const ast::PatternChain& chain, const BoundNames& bound,
                      bool closing = false, bool bound_nodes = false) {
    if (!choices.chain_walk) return false;
    closing = closing && choices.expand_into;
    std::vector<const std::string*> names;
    std::vector<const std::string*> nodes;
    if (chain.start.variable) {
      names.push_back(&*chain.start.variable);
      nodes.push_back(&*chain.start.variable);
    }
    for (const ast::PatternStep& step : chain.chain) {
      if (step.relationship.length) return false;
      for (const std::optional<std::string>* named : {&step.relationship.variable, &step.node.variable}) {
        const std::optional<std::string>& variable = *named;
        if (!variable) continue;
        if (variable->starts_with("__")) return false;
        const bool node = named == &step.node.variable;
        if (bound.has(*variable) && !(bound_nodes && node)) {
          const Value* value = bound.scope().lookup(*variable);
          const bool closes_on_bound = closing && node && value != nullptr && value->is_node() &&
                                       ast::literal_property_map(step.node.properties) &&
                                       ast::literal_property_map(step.relationship.properties);
          if (!closes_on_bound) return false;
        }
        const bool seen = std::ranges::any_of(names, [&](const std::string* n) { return *n == *variable; });
        if (!seen) {
          names.push_back(&*variable);
          if (named == &step.node.variable) nodes.push_back(&*variable);
          continue;
        }
        const bool closes = closing && named == &step.node.variable &&
                            std::ranges::any_of(nodes, [&](const std::string* n) { return *n == *variable; }) &&
                            ast::literal_property_map(step.node.properties) &&
                            ast::literal_property_map(step.relationship.properties);
        if (!closes) return false;
      }
    }
    return !chain.chain.empty();
  }

  // A node that no test reads is not looked up until record() needs it.
  // `thin`: the entity row whose slots record() fills for the thin
  // variables (no hidden bindings then).
  //
  // `filter`: the WHERE's leading comparisons (without an entity row),
  // checked on each partial and complete match before it is extended or
  // built.
  ChainWalker(const E& env, const ast::PatternChain& chain, const Scope& scope, EntityRow* thin = nullptr,
              StartFilter* filter = nullptr)
      : env_(env), g_(env.graph()), chain_(chain), scope_(&scope), steps_(chain.chain.size()),
        map_values_(2 * chain.chain.size()), thin_(thin) {
    for (const ast::PatternStep& step : chain.chain) {
      rel_tests_.emplace_back(env, step.relationship);
      node_tests_.emplace_back(env, step.node);
      const bool tested = !step.node.labels.empty() || step.node.properties.has_value();
      StepPlan plan;
      plan.read_node = tested;
      plan.rel_properties = step.relationship.properties.has_value();
      // Labels alone, each with a bit: the test is one mask.
      const NodeTest<E>& test = node_tests_.back();
      plan.labels_by_bits = !test.impossible() && !step.node.properties.has_value();
      for (SymbolId label : test.labels()) {
        const std::uint64_t bit = g_.label_bit(label);
        if (bit == 0) plan.labels_by_bits = false;
        plan.label_mask |= bit;
      }
      any_label_bits_ = any_label_bits_ || (plan.labels_by_bits && plan.label_mask != 0);
      plans_.push_back(plan);
      auto slot = [&](const std::optional<std::string>& v) { return thin && v ? thin->plan->slot_of(*v) : -1; };
      slots_.push_back({slot(step.relationship.variable), slot(step.node.variable)});
    }
    // A step that makes a filtered variable known may show the WHERE false
    // for every match below it (see prunes()).
    if (env.choices().start_filters) {
      if (thin != nullptr) {
        check_ = thin;
        check_slots_ = slots_;
      } else if (filter != nullptr) {
        check_ = &filter->row();
        for (const ast::PatternStep& step : chain.chain) {
          check_slots_.push_back({filter->slot_of(step.relationship.variable), filter->slot_of(step.node.variable)});
        }
      }
    }
    if (check_ != nullptr) {
      for (std::size_t d = 0; d < steps_; ++d) {
        for (const EntityFilter& f : check_->plan->filters) {
          auto reads = [&](int slot) { return slot >= 0 && f.reads(static_cast<std::uint32_t>(slot)); };
          if (reads(check_slots_[d][0]) || reads(check_slots_[d][1])) {
            prune_at_ |= std::uint64_t{1} << std::min<std::size_t>(d, 63);
          }
        }
      }
      // An entity row checks its complete matches itself.
      if (thin != nullptr && steps_ <= 64) prune_at_ &= ~(std::uint64_t{1} << (steps_ - 1));
    }
    // Steps that close on a node named before (see applies()).
    closes_.assign(steps_, kNew);
    for (std::size_t d = 0; d < steps_; ++d) {
      const auto& variable = chain.chain[d].node.variable;
      if (!variable) continue;
      if (chain.start.variable == variable) {
        closes_[d] = kStart;
        continue;
      }
      for (std::size_t j = 0; j < d; ++j) {
        if (chain.chain[j].node.variable == variable) {
          closes_[d] = static_cast<int>(j);
          break;
        }
      }
    }
    close_on_bound_nodes();
    levels_.resize(steps_);
    chosen_.resize(steps_);
    row_.reset();
    plan_prefetch(/*builds_matches=*/true);
  }

  // The walk only counts its matches: no node value is built, so only the
  // tests and filters read properties.
  void only_counts() { plan_prefetch(/*builds_matches=*/false); }

  // Rule FilteredNodeSets: a step whose node the filters read alone (the
  // leading ones that read it and nothing else, up to the first before
  // which a filter reading other records could fail) finds the nodes that
  // pass them in one pass over the nodes its pattern could hold, once the
  // walk has reached that step more often than an eighth of those nodes;
  // from then on it reaches only those, and where none passes every walk
  // ends at once. A node left out fails the WHERE for every match through
  // it, so the matches and their order are the same. Only where matching
  // the chain cannot fail (a match left unmade hides no failure) and no
  // filter takes a value of the row (the set holds for every walk).
  // REQUIRES: the store does not change while this walker lives.
  void keep_node_sets() {
    if (check_ == nullptr || check_->plan->filters.empty() || !env_.choices().filtered_node_sets ||
        !chain_maps_cannot_fail(chain_)) {
      return;
    }
    row_.node_sets.clear();
    row_.node_sets.resize(steps_);
    for (std::size_t d = 0; d < steps_; ++d) {
      const int slot = check_slots_[d][1];
      if (slot < 0 || closes_[d] != kNew) continue;
      auto own = std::make_unique<EntityReadPlan>();
      own->variables = check_->plan->variables;
      for (const EntityFilter& f : check_->plan->filters) {
        if (f.reads_only(static_cast<std::uint32_t>(slot)) && !f.row_operand) {
          own->filters.push_back(f);
        } else if (f.may_fail || f.row_operand) {
          break;  // it may fail, or tell apart rows: the filters after it decide nothing alone
        }
      }
      if (own->filters.empty()) continue;
      NodeSet& set = row_.node_sets[d];
      set.filters = std::move(own);
      set.reaches_left = static_cast<std::size_t>(estimates::label_rows(g_, chain_.chain[d].node) / 8) + 1;
    }
    if (std::ranges::none_of(row_.node_sets, [](const NodeSet& n) { return n.filters != nullptr; })) row_.node_sets.clear();
  }

  // Finds every node set (keep_node_sets) now, as the walks would once
  // they had reached its step often enough: false when one is empty, so
  // that no walk makes a match.
  QueryResultOr<bool> find_node_sets() {
    for (std::size_t d = 0; d < row_.node_sets.size() && !row_.none_pass; ++d) {
      if (row_.node_sets[d].filters == nullptr || row_.node_sets[d].found) continue;
      if (auto found = find_node_set(d); !found) return std::unexpected(std::move(found.error()));
    }
    return !row_.none_pass;
  }
  bool has_node_sets() const { return !row_.node_sets.empty(); }

  // Rule FarEndStarts: where a step's node set (keep_node_sets) holds few
  // nodes beside the walk's starts (about `starts` of them), finds it now
  // and walks back from its nodes, against each step's direction and
  // types, to the starts that may reach one: a walk from any other start
  // makes no match (every match reaches a node of the set), so
  // may_start() passes over those starts without walking. The starts
  // found may be more than those with a match; the walks from them decide
  // as before, so the matches and their order are the same. Left undone
  // where the set is not small, or walking back would cost more than a
  // quarter of the walks it may spare.
  //
  // Walking back over step d reads every entry of that step that reaches
  // the set; they are kept by the node they lead from (row_.set_entries), so
  // that a walk reaching step d takes those entries instead of reading its
  // node's lists and testing each entry against the set: from the far end
  // the step costs what it costs from the near end.
  QueryResultOr<void> keep_reaching_starts(double starts) {
    if (row_.node_sets.empty() || !env_.choices().far_end_starts || starts < kFewStarts) return {};
    std::size_t d = 0;
    while (d < steps_ && row_.node_sets[d].filters == nullptr) ++d;
    if (d == steps_) return {};
    // The walks reach step d about this often, each reading one entry;
    // below an eighth of the nodes its pattern holds, the set would not
    // be found at all.
    double reaches = starts;
    for (std::size_t j = 0; j <= d; ++j) reaches *= estimates::step_fanout(g_, chain_.chain[j]);
    if (reaches * 8 < estimates::label_rows(g_, chain_.chain[d].node)) return {};
    NodeSet& set = row_.node_sets[d];
    if (!set.found) {
      if (auto found = find_node_set(d); !found) return found;
    }
    if (row_.none_pass || static_cast<double>(set.slots.size()) * 4 > starts) return {};
    // Back from step d's set to the starts, one step at a time.
    double budget = reaches / 4;
    SetEntries entries;
    std::vector<SlotIndex> frontier = set.slots, before;
    for (std::size_t j = d + 1; j-- > 0;) {
      SlotSet seen;
      before.clear();
      using D = ast::RelationshipDirection;
      const D direction = chain_.chain[j].relationship.direction;
      const RelationshipTest<E>& types = rel_tests_[j];
      // The node a step leads from passes its own labels (the start's are
      // left to the scan; a label step j - 1 skips for its own candidates
      // is not tested either, which only keeps more nodes).
      const std::uint64_t mask = j > 0 && plans_[j - 1].labels_by_bits ? plans_[j - 1].label_mask : 0;
      // `leaves`: the entries are of the in-list of `at`, so their
      // relationships leave the node they lead back to.
      auto take = [&](const auto& list, SlotIndex at, bool leaves) {
        budget -= static_cast<double>(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
          const AdjacentSlot entry = list[i];
          if (!types.type_ok(SymbolId{entry.tag})) continue;
          // An undirected self-loop is the other node's once, as outgoing.
          if (j == d && (leaves || direction != D::Both || entry.other != at)) {
            entries.add(entry.other, AdjacentSlot{entry.edge, at, entry.tag}, leaves);
          }
          if (seen.contains(entry.other)) continue;
          if (mask != 0 && (g_.label_bits(entry.other) & mask) != mask) continue;
          seen.insert(entry.other);
          before.push_back(entry.other);
        }
      };
      for (const SlotIndex at : frontier) {
        if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
        // A step a -> b leaves a on b's in-list; a <- b on its out-list.
        if (direction != D::Incoming) take(g_.in_adjacency(at), at, true);
        if (direction != D::Outgoing) take(g_.out_adjacency(at), at, false);
        if (budget < 0) return {};
      }
      if (j == 0) {
        row_.reaching = std::move(seen);
        row_.set_entries = std::move(entries);
        row_.set_entries.step = d;
        return {};
      }
      std::swap(frontier, before);
    }
    return {};
  }
  // The starts keep_reaching_starts found, or nullptr for any.
  const SlotSet* reaching_starts() const { return row_.reaching ? &*row_.reaching : nullptr; }

  // Calls leaf() for every complete match extending `start`, in order.
  template <class Leaf>
  QueryResultOr<void> walk(const Record& start, Leaf& leaf) {
    const Value* from = path_end_node(start);
    if (from == nullptr) return {};
    return walk(from->as_node().id, leaf);
  }

  // The same from the node a partial match ends at.
  template <class Leaf>
  QueryResultOr<void> walk(NodeId from, Leaf& leaf) {
    if (row_.none_pass) return {};  // a step's node set is empty (keep_node_sets)
    for (MapValuesOnce& values : map_values_) values.forget();
    start_ = from;
    row_.stopped = false;
    if (any_label_bits_ && env_.choices().universal_labels) skip_universal_labels();
    const Position at = g_.node_slot(from);
    if (at == NO_SLOT) return {};
    start_slot_ = at;
    std::size_t depth = 0;
    open(0, at);
    for (;;) {
      Level& level = levels_[depth];
      Candidate c{}, after{};
      bool outgoing = false, leaves = false;
      if (!level.next(c, outgoing)) {
        if (depth == 0) return {};
        --depth;
        continue;
      }
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      // The next candidate's properties load while this one is tested.
      if (reads_properties_[depth] && level.next(after, leaves, /*peek=*/true) && reads_record(depth, after)) {
        g_.node_at(after.other).properties.prefetch();
      }
      if (reads_relationships_[depth]) prefetch_relationships(depth, level, c);
      auto passed = test(depth, c, outgoing);
      if (!passed) return std::unexpected(std::move(passed.error()));
      if (!*passed) continue;
      row_.leaf_checked = false;
      if (depth < 64 && (prune_at_ >> depth & 1) != 0 && prunes(depth)) continue;
      if (depth + 1 == steps_) {
        if (auto r = leaf(); !r) return r;
        if (row_.stopped) return {};
        continue;
      }
      ++depth;
      open(depth, c.other);
    }
  }

  // The number of matches from `from` of a chain of one hop whose only
  // tests are the relationship's types and label bits of the far node,
  // read off the adjacency lists (rule HopCounts) in the walk's place: one
  // hop reuses no relationship, so each entry that passes is one match.
  // None where the walk must count them (more steps, property tests,
  // filters).
  std::optional<std::size_t> count_hops(NodeId from) {
    if (!counts_hops()) return std::nullopt;
    return hops_from(from);
  }
  // Whether count_hops counts, for the store as it is now (a label every
  // node the step reaches has is not tested).
  bool counts_hops() {
    if (steps_ != 1 || any_closes_ || !env_.choices().hop_counts) return false;
    if (any_label_bits_ && env_.choices().universal_labels) skip_universal_labels();
    const StepPlan& plan = plans_[0];
    if (plan.rel_properties || (plan.read_node && !plan.labels_by_bits)) return false;
    return check_ == nullptr || check_->plan->filters.empty();
  }
  // count_hops' number from `from`. REQUIRES: counts_hops(), and the store
  // unchanged since.
  std::size_t hops_from(NodeId from) const {
    const Position at = g_.node_slot(from);
    if (at == NO_SLOT) return 0;
    const StepPlan& plan = plans_[0];
    const RelationshipTest<E>& types = rel_tests_[0];
    const std::uint64_t mask = plan.read_node ? plan.label_mask : 0;
    auto passes = [&](const AdjacentSlot& entry) {
      return types.type_ok(SymbolId{entry.tag}) && (mask == 0 || (g_.label_bits(entry.other) & mask) == mask);
    };
    // A list whose entries share one tag passes whole or not at all.
    const ast::RelationshipDirection direction = chain_.chain.front().relationship.direction;
    if (mask == 0 && direction != ast::RelationshipDirection::Both) {
      const auto list = direction == ast::RelationshipDirection::Outgoing ? g_.out_adjacency(at)
                                                                          : g_.in_adjacency(at);
      if constexpr (requires { list.shared_tag(); }) {
        if (const auto tag = list.shared_tag()) return types.type_ok(SymbolId{*tag}) ? list.size() : 0;
      }
    }
    // Undirected: a self-loop is on both lists and matches once.
    std::size_t n = 0;
    for_each_slot_candidate(g_, at, direction,
                            [&](const AdjacentSlot& entry, bool) { n += passes(entry) ? 1 : 0; });
    return n;
  }

  // The number of matches from `from` (count_hops', or a walk's).
  QueryResultOr<std::uint64_t> count(NodeId from) {
    if (const auto hops = count_hops(from)) return *hops;
    std::uint64_t n = 0;
    auto leaf = [&n]() -> QueryResultOr<void> {
      ++n;
      return {};
    };
    if (auto r = walk(from, leaf); !r) return std::unexpected(std::move(r.error()));
    return n;
  }

  // Called from leaf(): the walk ends after it (until the next walk()).
  void stop() { row_.stopped = true; }

  // Only nodes of `sets[d]` (where not nullptr) for the node of step d: the
  // matches through other nodes are not made.
  void within(std::span<const SlotSet* const> sets) { row_.within.assign(sets.begin(), sets.end()); }
  // The same for step `d` alone, its nodes `nodes` (each once), for the
  // walks of this scope (until restart()).
  void within_reach(std::size_t d, std::span<const SlotIndex> nodes) {
    reach_.resize(steps_);
    reach_[d].assign(nodes);
    row_.within.resize(steps_, nullptr);
    row_.within[d] = &reach_[d];
  }

  // The store slots of the current complete match: its start node, and per
  // step the relationship, its node, and whether the relationship leaves
  // the step's first node.
  SlotIndex start_slot() const { return start_slot_; }
  SlotIndex relationship_slot(std::size_t d) const { return static_cast<SlotIndex>(chosen_[d].key); }
  SlotIndex node_slot(std::size_t d) const { return chosen_[d].node; }
  bool leaves(std::size_t d) const { return chosen_[d].outgoing; }

  // The filters' verdict (EntityRow::verdict) on the current complete
  // match; none without filters.
  std::optional<bool> verdict() {
    if (check_ == nullptr) return std::nullopt;
    if (row_.leaf_checked) return row_.leaf_verdict;  // the last step's pruning asked it
    return complete_verdict();
  }

  // Hands the current complete match (record(start)) to `hand(Record&&,
  // bool accepted)` unless the filters show the WHERE false (they read the
  // records before any row is made); `accepted`: they show it true.
  template <class Hand>
  QueryResultOr<void> hand_match(const Record& start, Hand& hand) {
    const std::optional<bool> v = verdict();
    if (v && !*v) return {};
    return hand(record(start), v.value_or(false));
  }

  // The record of the current complete match: `start` with the bindings of
  // every step.
  Record record(const Record& start) {
    Record out = start;
    if (thin_ != nullptr) {
      for (std::size_t d = 0; d < steps_; ++d) {
        const ast::PatternStep& step = chain_.chain[d];
        if (slots_[d][0] >= 0) {
          thin_->bind_relationship(static_cast<std::size_t>(slots_[d][0]), relationship_record(d));
        } else if (step.relationship.variable) {
          out.insert(*step.relationship.variable, relationship_value(d));
        }
        // A node the row binds (closes_ kBound) stays its binding.
        if (slots_[d][1] >= 0) {
          thin_->bind_node(static_cast<std::size_t>(slots_[d][1]), node_record(d));
        } else if (step.node.variable && closes_[d] != kBound) {
          out.insert(*step.node.variable, node_value(d));
        }
      }
      return out;
    }
    ValueList relationships;
    if (row_.working) {
      relationships.reserve(steps_);
      for (std::size_t d = 0; d < steps_; ++d) relationships.push_back(relationship_value(d));
    }
    for (std::size_t d = 0; d < steps_; ++d) {
      const ast::PatternStep& step = chain_.chain[d];
      if (d == 0 && row_.working) out.insert_str(kPathRelationships, Value::list(std::move(relationships)));
      if (step.relationship.variable) out.insert(*step.relationship.variable, relationship_value(d));
      if (step.node.variable) out.insert(*step.node.variable, node_value(d));
      if (d == 0 && row_.working) out.insert_str(kLastNode, node_value(steps_ - 1));
    }
    return out;
  }

  // Steps whose node's properties are read: a property map to test, a
  // filter on the node, or a node variable of a match that is built (a
  // value or an entity row).
  void plan_prefetch(bool builds_matches) {
    reads_properties_.assign(steps_, false);
    reads_relationships_.assign(steps_, false);
    for (std::size_t d = 0; d < steps_; ++d) {
      const ast::NodePattern& node = chain_.chain[d].node;
      // A counting walk reads an entity row's slot only for its filters.
      const bool filtered = check_ != nullptr && check_slots_[d][1] >= 0 &&
                            (builds_matches || !check_->plan->filters.empty());
      reads_properties_[d] = node.properties.has_value() || filtered || (builds_matches && node.variable.has_value());
      // A relationship's record: its map, a read or filter of its row slot, or its value built.
      const ast::RelationshipPattern& rel = chain_.chain[d].relationship;
      const int at = check_ != nullptr ? check_slots_[d][0] : -1;
      reads_relationships_[d] = rel.properties.has_value() ||
                                (at >= 0 && check_->plan->reads_slot(static_cast<std::uint32_t>(at))) ||
                                (builds_matches && rel.variable.has_value() && slots_[d][0] < 0);
    }
  }

  // Leaves the working bindings out of the records record() builds (see
  // keeps_working_bindings). The slots and their order of the other
  // bindings are the same either way.
  void drop_working_bindings() { row_.working = false; }

  // The walker as made, for the walks of another row whose tests read
  // `scope`: what it kept of the store (node sets, reaching starts) is let
  // go, as an updating row may have changed the store, and what the
  // constructor planned from the pattern alone is kept.
  void restart(const Scope& scope) {
    scope_ = &scope;
    close_on_bound_nodes();
    row_.reset();
    plan_prefetch(/*builds_matches=*/true);
  }

 private:
  struct StepPlan {
    bool read_node = false;       // a node test needs the end node
    bool rel_properties = false;  // the relationship has a property map to test
    bool labels_by_bits = false;  // the node test is label_mask against the label bits
    std::uint64_t label_mask = 0;
  };
  using Slots = decltype(std::declval<const G&>().out_adjacency(Position{}));
  // A step's candidates from one node, in for_each_slot_candidate's order:
  // read in place from the node's lists (each last entry first), or, where
  // only some of them lead on (a closing step, a node set's entries), those
  // kept in `own`.
  struct Level {
    std::optional<Slots> out, in;
    std::size_t out_left = 0, in_left = 0;  // the entries of out and in still to read
    Position loop = NO_SLOT;                // in-list entries passed over: an undirected step's self-loops
    std::vector<Candidate> own;
    std::size_t own_outgoing = 0;  // the leading entries of own leave the node
    std::size_t own_next = 0;
    std::size_t relationships_taken = 0;  // for prefetch_relationships

    // The next candidate and whether it leaves the node, taken unless
    // `peek`; false when none is left.
    [[gnu::always_inline, VYN_WALK_FLATTEN]] bool next(Candidate& c, bool& outgoing, bool peek = false) {
      const std::size_t taken = peek ? 0 : 1;
      if ((outgoing = out_left != 0)) {
        c = (*out)[out_left - 1];
        out_left -= taken;
        return true;
      }
      for (; in_left != 0; --in_left) {
        c = (*in)[in_left - 1];
        if (c.other == loop) continue;
        in_left -= taken;
        return true;
      }
      if (own_next == own.size()) return false;
      outgoing = own_next < own_outgoing;
      c = own[own_next];
      own_next += taken;
      return true;
    }
    // The candidate `i` places on from the next one (0: the next one), not
    // taken; none past the last. For prefetching only: an undirected step's
    // self-loops among the in-list entries count here.
    [[VYN_WALK_FLATTEN]] std::optional<Candidate> ahead(std::size_t i) const {
      if (i < out_left) return (*out)[out_left - 1 - i];
      i -= out_left;
      if (i < in_left) return (*in)[in_left - 1 - i];
      i -= in_left;
      if (own_next + i < own.size()) return own[own_next + i];
      return std::nullopt;
    }
  };
  struct Choice {
    std::uint64_t key = 0;  // relationship slot: no relationship twice on a path
    Position node{};
    const RelationshipRecord* relationship = nullptr;  // read on first use
    const NodeRecord* node_record = nullptr;           // read on first use
    bool outgoing = false;                             // the relationship leaves the step's first node
    std::optional<Value> relationship_value, node_value;  // built on first use
  };

  // open() and Level's reads are flattened (VYN_WALK_FLATTEN, expand.h).
  [[VYN_WALK_FLATTEN]] void open(std::size_t depth, Position node) {
    using D = ast::RelationshipDirection;
    Level& level = levels_[depth];
    const D direction = chain_.chain[depth].relationship.direction;
    level.out_left = level.in_left = level.own_next = 0;
    level.own.clear();
    if (const int closes = closes_[depth]; closes != kNew) {
      // Only the node the step closes on: the entries that reach it.
      const Position far = closes == kStart   ? start_slot_
                           : closes == kBound ? bound_slots_[depth]
                                              : chosen_[static_cast<std::size_t>(closes)].node;
      const RelationshipTest<E>& types = rel_tests_[depth];
      auto type_ok = [&](std::uint32_t tag) { return types.type_ok(SymbolId{tag}); };
      // A bound node the store no longer has is reached by no step.
      if (far != NO_SLOT) level.own_outgoing = collect_slot_candidates_into(g_, node, far, direction, type_ok, level.own);
    } else if (const auto into_set = row_.set_entries.fill(depth, node, level.own)) {
      level.own_outgoing = *into_set;
    } else {
      if (direction != D::Incoming) level.out_left = level.out.emplace(g_.out_adjacency(node)).size();
      if (direction != D::Outgoing) level.in_left = level.in.emplace(g_.in_adjacency(node)).size();
      level.loop = direction == D::Both ? node : NO_SLOT;
    }
    if (reads_properties_[depth]) {
      // The candidates' node records load together, not one miss after another.
      const auto from = std::tuple(level.out_left, level.in_left, level.own_next);
      Candidate c{};
      bool leaves = false;
      for (std::size_t i = 0; i < kPrefetchedNodes && level.next(c, leaves); ++i) {
        if (reads_record(depth, c)) __builtin_prefetch(&g_.node_at(c.other));
      }
      std::tie(level.out_left, level.in_left, level.own_next) = from;
      if (level.next(c, leaves, /*peek=*/true) && reads_record(depth, c)) g_.node_at(c.other).properties.prefetch();
    }
    if (reads_relationships_[depth]) {
      // The same for the relationship records, whose slots lie scattered.
      level.relationships_taken = 0;
      const RelationshipTest<E>& types = rel_tests_[depth];
      for (std::size_t i = 0; i < kPrefetchedNodes; ++i) {
        const std::optional<Candidate> c = level.ahead(i);
        if (!c) break;
        if (types.type_ok(SymbolId{c->tag})) __builtin_prefetch(&g_.relationship_at(c->edge));
      }
    }
  }
  // On taking candidate `taken`: the property blocks of the next ones load
  // (the first candidate starts them all, its records loaded together), and
  // the records further on.
  void prefetch_relationships(std::size_t depth, Level& level, const Candidate& taken) const {
    const RelationshipTest<E>& types = rel_tests_[depth];
    auto block = [&](const std::optional<Candidate>& c) {
      if (c && types.type_ok(SymbolId{c->tag})) g_.relationship_at(c->edge).properties.prefetch();
    };
    if (level.relationships_taken++ == 0) {
      block(taken);
      for (std::size_t i = 0; i + 1 < kPrefetchedNodes / 2; ++i) block(level.ahead(i));
    } else {
      block(level.ahead(kPrefetchedNodes / 2 - 2));
    }
    if (const auto c = level.ahead(kPrefetchedNodes - 1); c && types.type_ok(SymbolId{c->tag})) {
      __builtin_prefetch(&g_.relationship_at(c->edge));
    }
  }
  // Whether the walk is likely to read the node record of candidate `c` at
  // `depth`: not behind a relationship of another type, nor for a node its
  // step's node set leaves out.
  bool reads_record(std::size_t depth, const Candidate& c) const {
    if (!reads_properties_[depth] || !rel_tests_[depth].type_ok(SymbolId{c.tag})) return false;
    return row_.node_sets.empty() || !row_.node_sets[depth].found || row_.node_sets[depth].nodes.contains(c.other);
  }
  static constexpr std::size_t kPrefetchedNodes = 16;

  // A label every node a step can reach has (every node of the store, or
  // every far end of the step's types: reached_nodes_have) is not tested:
  // its bit is not read. Asked at each walk, as the store may change
  // between walks. Only the step's own candidates may skip it: a node
  // reached otherwise (walking back, keep_reaching_starts) may lack it.
  void skip_universal_labels() {
    for (std::size_t d = 0; d < steps_; ++d) {
      StepPlan& plan = plans_[d];
      if (!plan.labels_by_bits) continue;
      const RelationshipTest<E>& rel = rel_tests_[d];
      std::uint64_t mask = 0;
      for (SymbolId label : node_tests_[d].labels()) {
        if (!reached_nodes_have(g_, label, rel.types(), rel.any_type(), chain_.chain[d].relationship.direction)) {
          mask |= g_.label_bit(label);
        }
      }
      plan.label_mask = mask;
      plan.read_node = mask != 0;
    }
  }

  // Expander::one_hop's tests for the variables-free case.
  QueryResultOr<bool> test(std::size_t depth, const Candidate& c, bool outgoing) {
    const StepPlan& plan = plans_[depth];
    const std::uint64_t key = c.edge;
    if (!rel_tests_[depth].type_ok(SymbolId{c.tag})) return false;
    if (depth < row_.within.size() && row_.within[depth] != nullptr && !row_.within[depth]->contains(c.other)) return false;
    if (!row_.node_sets.empty() && row_.node_sets[depth].filters != nullptr) {
      NodeSet& set = row_.node_sets[depth];
      if (!set.found && --set.reaches_left == 0) {
        if (auto found = find_node_set(depth); !found) return std::unexpected(std::move(found.error()));
      }
      if (set.found && !set.nodes.contains(c.other)) return false;
    }
    for (std::size_t d = 0; d < depth; ++d) {
      if (chosen_[d].key == key) return false;
    }
    const NodeRecord* node = nullptr;
    if (plan.read_node) {
      if (plan.labels_by_bits) {
        if ((g_.label_bits(c.other) & plan.label_mask) != plan.label_mask) return false;
      } else {
        node = &g_.node_at(c.other);
        auto node_ok = node_tests_[depth].matches(*node, *scope_, NodeTest<E>::kNoLabel, &map_values_[2 * depth + 1]);
        if (!node_ok || !*node_ok) return node_ok;
      }
    }
    const RelationshipRecord* rel = nullptr;
    if (plan.rel_properties) {
      rel = &g_.relationship_at(c.edge);
      auto rel_ok = rel_tests_[depth].properties_ok(*rel, *scope_, &map_values_[2 * depth]);
      if (!rel_ok || !*rel_ok) return rel_ok;
    }
    // The adjacency entry is the stored relationship: no second lookup.
    chosen_[depth] = Choice{key, c.other, rel, node, outgoing, std::nullopt, std::nullopt};
    return true;
  }

  // The records of step d's choice, read on first use.
  const RelationshipRecord& relationship_record(std::size_t d) {
    Choice& c = chosen_[d];
    if (c.relationship == nullptr) c.relationship = &g_.relationship_at(static_cast<SlotIndex>(c.key));
    return *c.relationship;
  }
  const NodeRecord& node_record(std::size_t d) {
    Choice& c = chosen_[d];
    if (c.node_record == nullptr) c.node_record = &g_.node_at(c.node);
    return *c.node_record;
  }

  // Endpoints from the walk: step d leads from the node of step d - 1 (or
  // the start) to its own node.
  const Value& relationship_value(std::size_t d) {
    Choice& c = chosen_[d];
    if (!c.relationship_value) {
      const NodeId from = d == 0 ? start_ : node_id(d - 1);
      const NodeId to = node_id(d);
      c.relationship_value.emplace(make_relationship_value(g_.symbols(), relationship_record(d),
                                                           c.outgoing ? from : to, c.outgoing ? to : from));
    }
    return *c.relationship_value;
  }
  NodeId node_id(std::size_t d) { return node_record(d).id; }
  const Value& node_value(std::size_t d) {
    Choice& c = chosen_[d];
    if (!c.node_value) c.node_value.emplace(make_node_value(g_, node_record(d)));
    return *c.node_value;
  }

  const E& env_;
  const G& g_;
  const ast::PatternChain& chain_;
  const Scope* scope_;  // the tests' scope (restart)
  std::size_t steps_;
  std::vector<RelationshipTest<E>> rel_tests_;
  std::vector<NodeTest<E>> node_tests_;
  // The values of step d's relationship map (2d) and node map (2d + 1),
  // each evaluated once a walk: a walk tests every candidate in one scope.
  std::vector<MapValuesOnce> map_values_;
  std::vector<StepPlan> plans_;
  EntityRow* thin_;
  std::vector<std::array<int, 2>> slots_;  // per step: entity slots of the relationship and node, or -1
  EntityRow* check_ = nullptr;               // the row the filters read (thin_, or the filter's own)
  std::vector<std::array<int, 2>> check_slots_;  // per step: its slots there, or -1
  std::uint64_t prune_at_ = 0;              // bit d: the filters read a variable of step d
  std::vector<bool> reads_properties_;      // per step: its node's properties are read
  std::vector<bool> reads_relationships_;   // per step: its relationship's record is read
  // A step's node set (keep_node_sets): the filters that read its node
  // alone, and once found the nodes passing them.
  struct NodeSet {
    std::unique_ptr<EntityReadPlan> filters;  // nullptr: the step has none
    std::size_t reaches_left = 0;             // reaches of the step before the set is found
    bool found = false;
    SlotSet nodes;
    std::vector<SlotIndex> slots;  // the nodes, in the order found
  };
  // Fewer starts than this are walked without looking for them first.
  static constexpr double kFewStarts = 64;
  // The entries of step `step` of an allowed type that lead into its node
  // set (keep_reaching_starts), by the node they lead from: a node with one
  // keeps it (one entry needs no order); a node with more is marked, and
  // its own lists are read (the set's lists give no order among them). No
  // step: none kept.
  struct SetEntries {
    static constexpr std::uint32_t kMany = 0xFFFFFFFFu;
    std::size_t step = static_cast<std::size_t>(-1);
    std::vector<std::uint32_t> by_node;  // per node slot: 0 none, kMany, or 1 + its index in `entries`
    std::vector<std::pair<AdjacentSlot, bool>> entries;  // the entry, and whether it leaves the node

    void add(SlotIndex node, AdjacentSlot entry, bool leaves) {
      if (node >= by_node.size()) by_node.resize(std::max<std::size_t>(std::size_t{node} + 1, 2 * by_node.size()), 0);
      std::uint32_t& at = by_node[node];
      if (at != 0) {
        at = kMany;
        return;
      }
      entries.emplace_back(entry, leaves);
      at = static_cast<std::uint32_t>(entries.size());
    }
    // Step `d`'s candidates of the node at `node` that lead into the set
    // (for_each_slot_candidate's entries there, in order) into `out`, with
    // the number of leading outgoing ones; none where the node's lists
    // must be read.
    std::optional<std::size_t> fill(std::size_t d, SlotIndex node, std::vector<AdjacentSlot>& out) const {
      if (d != step) return std::nullopt;
      const std::uint32_t at = node < by_node.size() ? by_node[node] : 0;
      if (at == kMany) return std::nullopt;
      out.clear();
      if (at == 0) return 0;
      const auto& [entry, leaves] = entries[at - 1];
      out.push_back(entry);
      return leaves ? 1 : 0;
    }
  };
  // Finds the nodes of step d's pattern that pass its node set's filters.
  QueryResultOr<void> find_node_set(std::size_t d) {
    NodeSet& set = row_.node_sets[d];
    EntityRow row(set.filters.get());
    const auto slot = static_cast<std::size_t>(check_slots_[d][1]);
    bool any = false;
    auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
      row.bind_node(slot, node);
      if (row.rejects()) return {};
      if (const SlotIndex at = g_.node_slot(node.id); at != NO_SLOT) {
        set.nodes.insert(at);
        set.slots.push_back(at);
        any = true;
      }
      return {};
    };
    auto r = for_each_start_node(env_, chain_.chain[d].node, *scope_, {}, nullptr, on_node, /*prefetch=*/true);
    if (!r) return r;
    set.found = true;
    row_.none_pass = !any;
    return {};
  }
  bool any_label_bits_ = false;             // a step tests labels by their bits

  // Whether the filters show the WHERE false for every match through the
  // partial match up to step `depth`: with the later steps unknown they
  // tell "false" only where they tell it for each such match (they run in
  // the WHERE's order, and one they cannot read yet stops them).
  bool prunes(std::size_t depth) {
    std::optional<bool> v;
    if (depth + 1 == steps_) {
      v = complete_verdict();
    } else {
      fill_check(depth);
      v = check_->verdict();
    }
    if (depth + 1 == steps_) {
      row_.leaf_checked = true;
      row_.leaf_verdict = v;
    }
    return v && !*v;
  }
  // The filters' verdict on the current complete match.
  std::optional<bool> complete_verdict() {
    fill_check(steps_ - 1);
    return check_->verdict();
  }
  // Puts the records of the steps up to `depth` into the filters' slots
  // (those of later steps are unknown).
  void fill_check(std::size_t depth) {
    for (std::size_t d = 0; d < steps_; ++d) {
      for (int i = 0; i < 2; ++i) {
        const int slot = check_slots_[d][static_cast<std::size_t>(i)];
        if (slot < 0) continue;
        const RecordProperties* known = nullptr;
        if (d <= depth) known = i == 0 ? &relationship_record(d).properties : &node_record(d).properties;
        check_->slots[static_cast<std::size_t>(slot)] = known;
      }
    }
  }
  std::vector<Level> levels_;
  std::vector<Choice> chosen_;
  NodeId start_ = 0;  // where the current walk began
  Position start_slot_{};  // and its slot
  static constexpr int kBound = -3, kNew = -2, kStart = -1;
  // Per step: kNew, or the node it closes on (kStart, kBound: the one the
  // scope binds, or the step's index).
  std::vector<int> closes_;
  std::vector<Position> bound_slots_;  // per step closing on kBound, the node's slot (NO_SLOT: gone)
  bool any_closes_ = false;
  // The steps whose node the scope binds (to a node: see applies()) close
  // on it; asked again for each scope, as the nodes are the row's.
  void close_on_bound_nodes() {
    bound_slots_.assign(steps_, NO_SLOT);
    for (std::size_t d = 0; d < steps_; ++d) {
      if (closes_[d] != kNew && closes_[d] != kBound) continue;
      const auto& variable = chain_.chain[d].node.variable;
      const Value* bound = variable ? scope_->lookup(*variable) : nullptr;
      closes_[d] = bound != nullptr && bound->is_node() ? kBound : kNew;
      if (closes_[d] == kBound) bound_slots_[d] = g_.node_slot(bound->as_node().id);
    }
    any_closes_ = std::ranges::any_of(closes_, [](int c) { return c != kNew; });
  }
  // What the walker keeps for the rows of one scope, put back by reset()
  // (the constructor's and restart()'s) to its defaults, every field.
  struct RowState {
    bool working = true;                 // record() binds the working bindings
    std::vector<const SlotSet*> within;  // per step: the nodes it may reach, or nullptr for any
    SetEntries set_entries;
    std::optional<SlotSet> reaching;  // keep_reaching_starts' starts, if found
    std::vector<NodeSet> node_sets;   // per step, or empty
    bool none_pass = false;           // a found node set is empty: no match at all
    bool leaf_checked = false;         // prunes() ran on the current complete match
    std::optional<bool> leaf_verdict;  // and told this
    bool stopped = false;

    // Every field as a fresh RowState has it, the buffers keeping their
    // capacity (a buffer left out here is still emptied, only not kept).
    void reset() {
      RowState fresh;
      auto keep = [](auto& from, auto& into) {
        into = std::move(from);
        into.clear();
      };
      keep(within, fresh.within);
      keep(node_sets, fresh.node_sets);
      keep(set_entries.by_node, fresh.set_entries.by_node);
      keep(set_entries.entries, fresh.set_entries.entries);
      *this = std::move(fresh);
    }
  };
  RowState row_;
  std::vector<SlotSet> reach_;  // within_reach()'s, by step: kept for their room
};

// One chain walker kept from walk to walk, with the start's NodeTest:
//   - by an operator for the rows of one run (stream_chain): restarted for
//     every row, as its tests read the row's scope and what it kept of the
//     store may not hold after an updating row;
//   - by a MATCH for the rows of one clause (plan_bound): a start the rows
//     bind, its filters planned once;
//   - by a subquery plan for the statement (an EXISTS answered by its first
//     match, a pattern comprehension; ChainCacheSlot): the plans take only
//     chains whose property maps are literals, so its tests read neither
//     the scope nor the parameters.
// Building a walker (its tests, levels and buffers) costs about as much as
// a short walk. The cache keeps its own copy of the environment, so that a
// walker kept past the call that made it reads no caller's temporary, and
// a scope of its own for tests that read none of the row. The walker is
// made again for another store or function table, chain, entity row or
// filter, and when the store's name table has grown (a label or type
// unknown then may be known now). A walk that starts while the kept walker
// is still walking (a subquery evaluated inside its own walk) takes a
// cache of its own (free_or). Not moved once it holds a walker.
template <MatchEnv E>
class ChainCache {
 public:
  ChainCache() = default;
  ChainCache(const ChainCache&) = delete;
  ChainCache& operator=(const ChainCache&) = delete;

  const NodeTest<E>& start_test(const E& env, const ast::PatternChain& chain) {
    refresh(env, chain);
    if (!start_) start_.emplace(*env_, chain.start);
    return *start_;
  }

  // The kept walker of `chain` over `env`, filling `thin` and checking
  // `filter`, its tests reading `scope` (nullptr: the cache's own): one
  // kept is restarted on `scope` where `restart`; one just made is set up
  // by `made(walker)`.
  template <class Made>
  ChainWalker<E>& walker(const E& env, const ast::PatternChain& chain, const Scope* scope, EntityRow* thin,
                         StartFilter* filter, bool restart, Made&& made) {
    refresh(env, chain);
    const Scope& tests = scope != nullptr ? *scope : scope_;
    if (walker_ && thin_ == thin && filter_ == filter) {
      if (restart) walker_->restart(tests);
      return *walker_;
    }
    walker_.emplace(*env_, chain, tests, thin, filter);
    thin_ = thin;
    filter_ = filter;
    made(*walker_);
    return *walker_;
  }
  // The environment the walker was made over.
  const E& env() const { return *env_; }

  // This cache, or `own` made here while this one walks (on the heap: a
  // walk starts for each row, a nested one seldom).
  ChainCache& free_or(std::unique_ptr<ChainCache>& own) {
    if (!busy_) return *this;
    own = std::make_unique<ChainCache>();
    return *own;
  }
  // Marks a cache busy while a walk runs on its walker.
  class Walking {
   public:
    explicit Walking(ChainCache& cache) : cache_(cache) { cache_.busy_ = true; }
    ~Walking() { cache_.busy_ = false; }
    Walking(const Walking&) = delete;
    Walking& operator=(const Walking&) = delete;

   private:
    ChainCache& cache_;
  };

  // The walk of a MATCH or OPTIONAL MATCH `clause` of one chain from a
  // start node every row binds, planned once for the clause rather than set
  // up again for each row (for rows whose scope is like `row_scope`), or
  // none when the clause does not qualify. `loop` is the clause's loop
  // scope; the cache keeps a copy for the walker's tests. `thin`: the
  // clause's entity row (an OPTIONAL MATCH's new variables, OptionalThin),
  // whose slots the walk fills and whose filters decide the WHERE where
  // they can; kept for every row.
  //
  // Matching a row from scratch looks for WHERE pins, plans the WHERE's
  // leading comparisons (StartFilter), builds a walker and a fresh scope,
  // then walks; for a correlated pattern such as
  // `OPTIONAL MATCH (a)-[:R]->(b:L) WHERE b.k = 'x'` the setup costs more
  // than the walk. None of it depends on the row when
  //   - the pattern is one chain of single hops without a path variable,
  //     every variable but the start new (the walker's shape), its property
  //     maps literals, so matching cannot fail;
  //   - the start is a bare variable `(a)` (no labels, no map) the row
  //     binds: a node gives the walk from it, anything else no match (the
  //     start of the plain matcher, which the pins never narrow); or one the
  //     entity row carries as a node record (rule ThinStarts), walked from
  //     its id;
  // and the names the row binds are those the plan was made for
  // (ScopeAssumptions). The walk visits the plain matcher's matches in its
  // order and builds the same records; a WHERE the filters decide alone
  // (true or false) is not evaluated, any other is, match by match.
  static std::unique_ptr<ChainCache> plan_bound(const E& env, const ast::MatchClause& clause, const Scope& loop,
                                                const Scope& row_scope, EntityRow* thin = nullptr) {
    if (!env.choices().bound_chain_walk) return nullptr;
    const ast::Pattern& pattern = clause.pattern;
    if (pattern.parts.size() != 1 || pattern.parts.front().variable ||
        pattern.parts.front().element.kind() != ast::PatternElement::Kind::Chain) {
      return nullptr;
    }
    const auto& chain = std::get<ast::PatternChain>(pattern.parts.front().element.node);
    const ast::NodePattern& start = chain.start;
    const int carried = thin != nullptr && start.variable ? thin->carried_node(*start.variable) : -1;
    // A step closing on a node the row carries reads it by name: the
    // matcher binds the carried records first.
    if (thin != nullptr && !thin->plan->closed_on.empty()) return nullptr;
    if (!start.variable || !start.labels.empty() || start.properties ||
        (carried < 0 && row_scope.lookup(*start.variable) == nullptr) ||
        !ChainWalker<E>::applies(env.choices(), chain, row_scope) || !chain_maps_cannot_fail(chain)) {
      return nullptr;
    }
    std::unique_ptr<ChainCache> cache(new ChainCache(loop, env.graph().symbols().size()));
    if (thin == nullptr && clause.where_clause && env.choices().start_filters) {
      cache->own_filter_ = StartFilter::plan(env.graph().symbols(), env.choices(), clause, row_scope);
    }
    cache->carried_ = carried;
    if (carried < 0) cache->start_name_.emplace(*start.variable);
    note_part_names(cache->assumed_, row_scope, pattern.parts.front(),
                    {clause.where_clause ? &*clause.where_clause : nullptr});
    StartFilter* filter = cache->own_filter_ ? &*cache->own_filter_ : nullptr;
    cache->walker(env, chain, nullptr, thin, filter, false, [&](ChainWalker<E>& walker) {
      if (!keeps_working_bindings(env, pattern.parts.front())) walker.drop_working_bindings();
      // Planned for one clause of one statement, over rows that stream
      // while the store stays as it is.
      walker.keep_node_sets();
    });
    return cache;
  }

  // Whether plan_bound's plan holds for `row` over the clause's loop scope.
  // Rows of one layout bind the same names (rows without a layout none), so
  // a layout that fitted fits again while the name table has not grown.
  bool fits(const Record& row, RowScope& probe, const E& env) {
    const std::size_t symbols = env.graph().symbols().size();
    if (fitted_ && row.layout() == fitted_layout_ && symbols == fitted_symbols_) return true;
    if (!assumed_.hold(probe.bind(row), symbols)) return false;
    fitted_ = true;
    fitted_layout_ = row.layout();
    fitted_symbols_ = symbols;
    return true;
  }

  // Hands each match from the start `row` (over the loop scope) binds to
  // `take(Record&&, bool accepted)`, in the plain matcher's order;
  // `accepted`: the filters showed the WHERE true, so it need not be
  // evaluated. REQUIRES: plan_bound's plan, fits(row).
  template <class Take>
  QueryResultOr<void> run(const Record& row, Take& take) {
    const std::optional<NodeId> from = start_of(row);
    if (!from) return {};
    const bool covers = thin_ != nullptr || (own_filter_ && own_filter_->covers_where());
    auto hand = [&](Record&& match, bool accepted) { return take(std::move(match), accepted && covers); };
    auto leaf = [&]() { return walker_->hand_match(bound_start_, hand); };
    return walker_->walk(*from, leaf);
  }

  // From now on the walk only counts: count() builds no match.
  void only_counts() { walker_->only_counts(); }

  // The number of matches from the start `row` (over the loop scope) binds.
  // REQUIRES: plan_bound's plan, fits(row), a clause without a WHERE (every
  // complete walk is a match), and only_counts().
  QueryResultOr<std::uint64_t> count(const Record& row) {
    const std::optional<NodeId> from = start_of(row);
    if (!from) return 0;
    return walker_->count(*from);
  }

 private:
  ChainCache(const Scope& loop, std::size_t symbols) : scope_(loop), assumed_(symbols) {}

  void refresh(const E& env, const ast::PatternChain& chain) {
    const std::size_t names = env.graph().symbols().size();
    if (env_ && &env_->graph() == &env.graph() && &env_->choices() == &env.choices() && chain_ == &chain &&
        names_ == names) {
      return;
    }
    start_.reset();
    walker_.reset();
    env_.emplace(env);
    chain_ = &chain;
    names_ = names;
  }

  // The start node of `row`'s walk (kept in bound_start_ when it is bound
  // in the row), or none where the row binds no node to it.
  std::optional<NodeId> start_of(const Record& row) {
    if (carried_ >= 0) {
      // The start stays a record: the matches do not bind it.
      const auto slot = static_cast<std::size_t>(carried_);
      if (thin_->slots[slot] == nullptr) return std::nullopt;
      return thin_->id(slot);
    }
    const Value* bound = start_name_->in(row, scope_);
    if (bound == nullptr || !bound->is_node()) return std::nullopt;
    if (bound_start_.empty()) {
      bound_start_.insert(*chain_->start.variable, *bound);
    } else {
      bound_start_.value_at(0) = *bound;
    }
    return bound->as_node().id;
  }

  std::optional<E> env_;  // the walker's and start_'s
  const ast::PatternChain* chain_ = nullptr;
  std::size_t names_ = 0;
  Scope scope_;  // the tests' scope where the caller gives none: plan_bound's loop scope, or empty
  std::optional<NodeTest<E>> start_;
  std::optional<ChainWalker<E>> walker_;  // points into env_, and scope_ or the caller's
  EntityRow* thin_ = nullptr;
  StartFilter* filter_ = nullptr;
  bool busy_ = false;  // a walk runs on walker_ (Walking)
  // plan_bound's plan.
  std::optional<StartFilter> own_filter_;
  int carried_ = -1;     // the start's slot in thin_ when it is carried there, else -1
  Record bound_start_;   // the start variable alone, bound to the current start
  bool fitted_ = false;  // fits() took a row
  RowLayoutPtr fitted_layout_;  // the last layout fits() took (kept: its address stays its own)
  std::size_t fitted_symbols_ = 0;
  std::optional<RowName> start_name_;  // the start variable where carried_ < 0
  ScopeAssumptions assumed_;
};

// The ChainCache of a subquery plan, whose type does not name the store:
// the one for the environment E, made at the first use.
class ChainCacheSlot {
 public:
  template <MatchEnv E>
  ChainCache<E>& get() {
    if (type_ != &typeid(ChainCache<E>)) {
      cache_ = std::make_shared<ChainCache<E>>();
      type_ = &typeid(ChainCache<E>);
    }
    return *static_cast<ChainCache<E>*>(cache_.get());
  }

 private:
  std::shared_ptr<void> cache_;
  const std::type_info* type_ = nullptr;
};

}  // namespace vyn::match_detail
