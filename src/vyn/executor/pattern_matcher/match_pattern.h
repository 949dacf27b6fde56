// match_pattern_with: every way a Pattern (comma-separated parts) matches the
// store, as records binding the pattern's variables and the hidden bindings.
//
// Each part is matched on its own in the caller's scope (a later part does
// not see an earlier part's bindings) and joined with the records so far
// (join_records, left-major). A later part starting at a node the earlier
// parts bind is matched from each earlier record instead where the
// estimates (estimates.h) find that cheaper; one matched alone makes only
// its matches at the nodes the earlier records bind to the nodes it
// shares with them, and the WHERE's conjuncts on its own variables drop
// its matches while they are made. The rows and their order are the same
// every way. A chain starts from match_start_node and is
// extended step by step; a path variable is built from the hidden bindings.
// A match binds every part: a part without matches ends the match with no
// records. The first error ends the match.
//
// pattern_variables: the names a pattern binds (path, node and relationship
// variables in pattern order, repeats kept), for the Null filling of
// OPTIONAL MATCH.
#pragma once

#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/pattern_matcher/equality_join.h"
#include "vyn/executor/pattern_matcher/estimates.h"
#include "vyn/executor/pattern_matcher/expand.h"
#include "vyn/executor/pattern_matcher/join.h"
#include "vyn/executor/pattern_matcher/shortest_path.h"
#include "vyn/executor/pattern_matcher/start_nodes.h"
#include "vyn/executor/pattern_matcher/where_pins.h"
#include "vyn/executor/subquery_plans.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

inline std::vector<std::string> pattern_variables(const ast::Pattern& pattern) {
  std::vector<std::string> names;
  ast::for_each_pattern_variable(pattern, [&](const std::string& v) { names.push_back(v); });
  return names;
}

namespace match_detail {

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
};

// Whether the node `id` is one of `starts` (any node where nullptr).
template <GraphReads G>
bool among_starts(const G& g, const SlotSet* starts, NodeId id) {
  if (starts == nullptr) return true;
  const SlotIndex at = g.node_slot(id);
  return at != NO_SLOT && starts->contains(at);
}

// The path of a chain match, from its hidden bindings.
template <GraphReads G>
std::optional<PathValue> chain_path(const G& g, const ast::PatternChain& chain, const Record& record) {
  PathValue path;
  if (chain.chain.empty()) {
    const Value* node = record.get(kLastNode);
    if (node == nullptr || !node->is_node()) node = chain.start.variable ? record.get(*chain.start.variable) : nullptr;
    if (node == nullptr || !node->is_node()) return std::nullopt;
    path.nodes.push_back(node->as_node());
    return path;
  }
  const Value* first = chain.start.variable ? record.get(*chain.start.variable) : record.get(kPathStartNode);
  if (first == nullptr || !first->is_node()) return std::nullopt;
  path.nodes.push_back(first->as_node());
  NodeId at = first->as_node().id;
  if (const Value* rels = record.get(kPathRelationships); rels != nullptr && rels->is_list()) {
    for (const Value& v : rels->as_list()) {
      if (!v.is_relationship()) continue;
      const RelationshipValue& r = v.as_relationship();
      at = at == r.start_node_id ? r.end_node_id : r.start_node_id;
      if (const NodeRecord* n = g.get_node(at)) {
        path.nodes.push_back(make_node_value(g, *n));
      } else {
        NodeValue missing;
        missing.id = at;
        path.nodes.push_back(std::move(missing));
      }
      path.relationships.push_back(r);
    }
  }
  return path;
}

// The starts of a chain in match_start_node's order: `on_node` receives the
// passing store nodes when the scope leaves the start variable unbound,
// walked without gathering; `on_record` receives the record of a bound start.
// `start_test`: the start's NodeTest made before (ChainCache), or nullptr.
template <MatchEnv E, class OnNode, class OnRecord>
QueryResultOr<void> for_each_start(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                   std::span<const StartNodePin> pins, OnNode& on_node, OnRecord& on_record,
                                   bool prefetch = false, const NodeTest<E>* start_test = nullptr) {
  const ast::NodePattern& pattern = chain.start;
  const ast::RelationshipPattern* first = chain.chain.empty() ? nullptr : &chain.chain.front().relationship;
  if (pattern.variable && scope.lookup(*pattern.variable) != nullptr) {
    auto records = match_start_node(env, pattern, scope, pins, first, start_test);
    if (!records) return std::unexpected(std::move(records.error()));
    for (Record& r : *records) {
      if (auto done = on_record(std::move(r)); !done) return done;
    }
    return {};
  }
  return for_each_start_node(env, pattern, scope, pins, first, on_node, prefetch, start_test);
}

// The start records of a chain, handed to `fn` one at a time in
// match_start_node's order. With an entity row (`thin`) a thin start
// variable fills its slot instead of a binding, no hidden binding is made
// (nothing after the match reads them), and a start its filters reject
// is skipped.
// The start record of `node` under an entity row: a thin start variable
// fills its slot, any other is bound whole; no hidden bindings.
template <GraphBackend G>
Record thin_start_record(const G& g, const std::optional<std::string>& variable, int slot, EntityRow& thin,
                         const NodeRecord& node) {
  Record r;
  if (slot >= 0) {
    thin.bind_node(static_cast<std::size_t>(slot), node);
  } else if (variable) {
    r.insert(*variable, Value(make_node_value(g, node)));
  }
  return r;
}

// Whether the filters reject every match from the start just put into
// `slot` of `thin`: with only the start known they tell "false" only where
// they tell it for each of its matches (the filters run in the WHERE's
// order, and one they cannot read yet stops them).
inline bool starts_rejected(EntityRow& thin, int slot) {
  if (thin.plan->filters.empty()) return false;
  for (std::size_t i = 0; i < thin.slots.size(); ++i) {
    if (i != static_cast<std::size_t>(slot)) thin.slots[i] = nullptr;
  }
  return thin.rejects();
}

template <MatchEnv E, class Fn>
QueryResultOr<void> for_each_start_record(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                          std::span<const StartNodePin> pins, Fn& fn, EntityRow* thin = nullptr,
                                          StartFilter* filter = nullptr, bool working = true,
                                          const SlotSet* starts = nullptr, const NodeTest<E>* start_test = nullptr) {
  if (thin != nullptr) {
    const auto& variable = chain.start.variable;
    const int slot = variable ? thin->plan->slot_of(*variable) : -1;
    auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
      // The filters look at the slot only: most starts fail before any record is made.
      if (slot >= 0) thin->bind_node(static_cast<std::size_t>(slot), node);
      if (thin->rejects()) return {};
      return fn(thin_start_record(env.graph(), variable, slot, *thin, node));
    };
    const bool reads = chain.start.properties.has_value() || (slot < 0 && variable.has_value()) ||
                       (slot >= 0 && thin->plan->reads_slot(static_cast<std::uint32_t>(slot)));
    return for_each_start(env, chain, scope, pins, on_node, fn, reads, start_test);
  }
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!among_starts(env.graph(), starts, node.id)) return {};
    if (filter != nullptr && filter->rejects(node)) return {};
    Value value(make_node_value(env.graph(), node));
    if (working) return fn(start_record(chain.start.variable, std::move(value)));
    Record r;
    if (chain.start.variable) r.insert(*chain.start.variable, std::move(value));
    return fn(std::move(r));
  };
  const bool reads = chain.start.properties.has_value() || chain.start.variable.has_value() || filter != nullptr;
  return for_each_start(env, chain, scope, pins, on_node, fn, reads, start_test);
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
  // (rule ExpandInto: a cycle), where that step's property maps are
  // literals; the walk then looks for that node (closes()).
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
        if (bound.has(*variable) && !(bound_nodes && named == &step.node.variable)) return false;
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
      : env_(env), g_(env.graph()), chain_(chain), scope_(&scope), steps_(chain.chain.size()), thin_(thin) {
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
    any_closes_ = std::ranges::any_of(closes_, [](int c) { return c != kNew; });
    levels_.resize(steps_);
    chosen_.resize(steps_);
    row_.reset();
    plan_prefetch(/*builds_matches=*/true);
  }

  // The walk only counts its matches: no node value is built, so only the
  // tests and filters read properties.
  void only_counts() { plan_prefetch(/*builds_matches=*/false); }

  // Keeps the verdict of each last node where the filters read that node
  // alone (rule LeafVerdicts; see complete_verdict). REQUIRES: the store
  // does not change while this walker lives.
  void keep_leaf_verdicts() {
    if (check_ == nullptr || !env_.choices().leaf_verdicts) return;
    const int last = check_slots_[steps_ - 1][1];
    row_.memo_leaves = last >= 0 && !check_->plan->filters.empty() &&
                   std::ranges::all_of(check_->plan->filters, [&](const EntityFilter& f) {
                     return f.reads_only(static_cast<std::uint32_t>(last));
                   });
  }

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
      // left to the scan).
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
    if (steps_ != 1 || any_closes_ || !env_.choices().hop_counts) return std::nullopt;
    if (any_label_bits_ && env_.choices().universal_labels) skip_universal_labels();
    const StepPlan& plan = plans_[0];
    if (plan.rel_properties || (plan.read_node && !plan.labels_by_bits)) return std::nullopt;
    if (check_ != nullptr && !check_->plan->filters.empty()) return std::nullopt;
    const Position at = g_.node_slot(from);
    if (at == NO_SLOT) return 0;
    const RelationshipTest<E>& types = rel_tests_[0];
    const std::uint64_t mask = plan.read_node ? plan.label_mask : 0;
    auto passes = [&](const AdjacentSlot& entry) {
      return types.type_ok(SymbolId{entry.tag}) && (mask == 0 || (g_.label_bits(entry.other) & mask) == mask);
    };
    // Undirected: a self-loop is on both lists and matches once.
    std::size_t n = 0;
    for_each_slot_candidate(g_, at, chain_.chain.front().relationship.direction,
                            [&](const AdjacentSlot& entry, bool) { n += passes(entry) ? 1 : 0; });
    return n;
  }

  // Called from leaf(): the walk ends after it (until the next walk()).
  void stop() { row_.stopped = true; }

  // Only nodes of `sets[d]` (where not nullptr) for the node of step d: the
  // matches through other nodes are not made.
  void within(std::span<const SlotSet* const> sets) { row_.within.assign(sets.begin(), sets.end()); }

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
        if (slots_[d][1] >= 0) {
          thin_->bind_node(static_cast<std::size_t>(slots_[d][1]), node_record(d));
        } else if (step.node.variable) {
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
  // `scope`: what it kept of the store (node sets, reaching starts, leaf
  // verdicts) is let go, as an updating row may have changed the store,
  // and what the constructor planned from the pattern alone is kept.
  void restart(const Scope& scope) {
    scope_ = &scope;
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
    [[gnu::always_inline]] bool next(Candidate& c, bool& outgoing, bool peek = false) {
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
    std::optional<Candidate> ahead(std::size_t i) const {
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

  void open(std::size_t depth, Position node) {
    using D = ast::RelationshipDirection;
    Level& level = levels_[depth];
    const D direction = chain_.chain[depth].relationship.direction;
    level.out_left = level.in_left = level.own_next = 0;
    level.own.clear();
    if (const int closes = closes_[depth]; closes != kNew) {
      // Only the node the step closes on: the entries that reach it.
      const Position far = closes == kStart ? start_slot_ : chosen_[static_cast<std::size_t>(closes)].node;
      const RelationshipTest<E>& types = rel_tests_[depth];
      auto type_ok = [&](std::uint32_t tag) { return types.type_ok(SymbolId{tag}); };
      level.own_outgoing = collect_slot_candidates_into(g_, node, far, direction, type_ok, level.own);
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
  // `depth`: not behind a relationship of another type, nor for a last node
  // the kept verdicts reject.
  bool reads_record(std::size_t depth, const Candidate& c) const {
    if (!reads_properties_[depth] || !rel_tests_[depth].type_ok(SymbolId{c.tag})) return false;
    return depth + 1 != steps_ || kept_verdict(c.other) != 3;
  }
  // The verdict kept for a last node (see complete_verdict), 0 for none.
  std::uint8_t kept_verdict(Position node) const { return node < row_.leaf_memo.size() ? row_.leaf_memo[node] : 0; }
  static constexpr std::size_t kPrefetchedNodes = 16;

  // A label every node of the store has holds for any node a step reaches:
  // its bit is not read. Asked at each walk, as the store may change
  // between walks.
  void skip_universal_labels() {
    const std::uint64_t nodes = g_.node_count();
    for (std::size_t d = 0; d < steps_; ++d) {
      StepPlan& plan = plans_[d];
      if (!plan.labels_by_bits) continue;
      std::uint64_t mask = 0;
      for (SymbolId label : node_tests_[d].labels()) {
        if (g_.label_size(label) != nodes) mask |= g_.label_bit(label);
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
    // A last node with a kept verdict passed its test when it was kept.
    if (plan.read_node && (depth + 1 != steps_ || kept_verdict(c.other) == 0)) {
      if (plan.labels_by_bits) {
        if ((g_.label_bits(c.other) & plan.label_mask) != plan.label_mask) return false;
      } else {
        node = &g_.node_at(c.other);
        auto node_ok = node_tests_[depth].matches(*node, *scope_);
        if (!node_ok || !*node_ok) return node_ok;
      }
    }
    const RelationshipRecord* rel = nullptr;
    if (plan.rel_properties) {
      rel = &g_.relationship_at(c.edge);
      auto rel_ok = rel_tests_[depth].properties_ok(*rel, *scope_);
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
  // The filters' verdict on the current complete match; with row_.memo_leaves
  // the one kept for its last node, once the walker has checked enough
  // matches that keeping them pays (the store does not change while the
  // walker lives, so a node's verdict stays its own).
  std::optional<bool> complete_verdict() {
    if (!row_.memo_leaves || ++row_.complete_checks <= kMemoAfter) {
      fill_check(steps_ - 1);
      return check_->verdict();
    }
    const std::size_t at = chosen_[steps_ - 1].node;
    if (at >= row_.leaf_memo.size()) row_.leaf_memo.resize(std::max(at + 1, 2 * row_.leaf_memo.size()), 0);
    std::uint8_t& kept = row_.leaf_memo[at];
    if (kept == 0) {
      fill_check(steps_ - 1);
      const std::optional<bool> v = check_->verdict();
      kept = !v ? 1 : *v ? 2 : 3;
      return v;
    }
    if (kept == 1) return std::nullopt;
    return kept == 2;
  }
  static constexpr std::size_t kMemoAfter = 4096;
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
  static constexpr int kNew = -2, kStart = -1;
  std::vector<int> closes_;  // per step: kNew, or the node it closes on (kStart, or the step's index)
  bool any_closes_ = false;
  // What the walker keeps for the rows of one scope, put back by reset()
  // (the constructor's and restart()'s) to its defaults, every field.
  struct RowState {
    bool working = true;                 // record() binds the working bindings
    std::vector<const SlotSet*> within;  // per step: the nodes it may reach, or nullptr for any
    SetEntries set_entries;
    std::optional<SlotSet> reaching;  // keep_reaching_starts' starts, if found
    std::vector<NodeSet> node_sets;   // per step, or empty
    bool none_pass = false;           // a found node set is empty: no match at all
    bool memo_leaves = false;             // the filters read the last node alone
    std::size_t complete_checks = 0;      // complete matches checked so far
    std::vector<std::uint8_t> leaf_memo;  // by node slot: 0 unknown, 1 none, 2 true, 3 false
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
      keep(leaf_memo, fresh.leaf_memo);
      keep(set_entries.by_node, fresh.set_entries.by_node);
      keep(set_entries.entries, fresh.set_entries.entries);
      *this = std::move(fresh);
    }
  };
  RowState row_;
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

  // This cache, or `own` made here while this one walks.
  ChainCache& free_or(std::optional<ChainCache>& own) { return busy_ ? own.emplace() : *this; }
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
    note_chain_names(cache->assumed_, row_scope, chain, {clause.where_clause ? &*clause.where_clause : nullptr});
    StartFilter* filter = cache->own_filter_ ? &*cache->own_filter_ : nullptr;
    cache->walker(env, chain, nullptr, thin, filter, false, [&](ChainWalker<E>& walker) {
      if (!keeps_working_bindings(env, pattern.parts.front())) walker.drop_working_bindings();
      // Planned for one clause of one statement, over rows that stream
      // while the store stays as it is.
      walker.keep_leaf_verdicts();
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
    const bool covers = own_filter_ && own_filter_->covers_where();
    auto leaf = [&]() -> QueryResultOr<void> {
      // The filters read the records before any row is made for them.
      const std::optional<bool> verdict = walker_->verdict();
      if (verdict && !*verdict) return {};
      return take(walker_->record(bound_start_), verdict.value_or(false) && (thin_ != nullptr || covers));
    };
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
    if (const auto hops = walker_->count_hops(*from)) return *hops;
    std::uint64_t n = 0;
    auto leaf = [&n]() -> QueryResultOr<void> {
      ++n;
      return {};
    };
    if (auto r = walker_->walk(*from, leaf); !r) return std::unexpected(std::move(r.error()));
    return n;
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
    const std::string& variable = *chain_->start.variable;
    const Value* bound = row.get(variable);
    if (bound == nullptr) bound = scope_.lookup(variable);
    if (bound == nullptr || !bound->is_node()) return std::nullopt;
    if (bound_start_.empty()) {
      bound_start_.insert(variable, *bound);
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

// The partial matches of a chain of at least one step through one
// Expander per step, depth first: the partial matches of every step keep
// their parents' order, so extending each one to the end before the next
// yields the order in which matching one step after the other for all
// partial matches would list them. Each expander hands its
// extensions out one at a time (Expander::next), so no more than one
// partial match per step is held, and a variable-length step holds no
// found path. `last(expander, record)` gets every partial match that
// reaches the last step, with that step's expander.
template <MatchEnv E, class Last>
QueryResultOr<void> expand_depth_first(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                       std::span<const StartNodePin> pins, Last& last, StartFilter* filter = nullptr) {
  const std::size_t steps = chain.chain.size();
  // The relationships bound by later steps, per step: a step's expansion
  // leaves them to the step that binds them.
  std::vector<RelationshipIdSet> excluded(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    for (std::size_t j = i + 1; j < steps; ++j) {
      const auto& variable = chain.chain[j].relationship.variable;
      if (!variable) continue;
      if (const Value* v = scope.lookup(*variable); v != nullptr && v->is_relationship()) {
        excluded[i].insert(v->as_relationship().id);
      }
    }
  }
  std::vector<Expander<E>> expanders;
  expanders.reserve(steps);
  for (std::size_t i = 0; i < steps; ++i) {
    expanders.emplace_back(env, chain.chain[i].relationship, chain.chain[i].node, scope, excluded[i]);
  }
  auto from_start = [&](Record start) -> QueryResultOr<void> {
    if (steps == 1) return last(expanders[0], start);
    // expanders[depth] extends the partial match it was opened on.
    expanders[0].open(start, true);
    std::size_t depth = 0;
    for (;;) {
      auto made = expanders[depth].next();
      if (!made) return std::unexpected(std::move(made.error()));
      Record* record = *made;
      if (record == nullptr) {
        if (depth == 0) return {};
        --depth;
        continue;
      }
      if (depth + 2 == steps) {
        if (auto r = last(expanders[depth + 1], *record); !r) return r;
        continue;
      }
      ++depth;
      expanders[depth].open(*record, true);
    }
  };
  return for_each_start_record(env, chain, scope, pins, from_start, nullptr, filter);
}

// Whether an equality pin of the caller's WHERE names `variable`: it
// starts from a few nodes.
inline bool pinned_start(std::span<const StartNodePin> pins, const std::optional<std::string>& variable) {
  return variable && std::ranges::any_of(pins, [&](const StartNodePin& pin) {
           return pin.variable == *variable && pin.compare == ast::BinaryOperator::Equal;
         });
}

// The walker's starts that may make a match (ChainWalker::
// keep_reaching_starts), looked for before the first start is walked.
template <MatchEnv E>
QueryResultOr<void> keep_reaching_starts(ChainWalker<E>& walker, const E& env, const ast::PatternChain& chain,
                                         const Scope& scope, std::span<const StartNodePin> pins) {
  if (!env.choices().far_end_starts || (chain.start.variable && scope.lookup(*chain.start.variable) != nullptr)) {
    return {};
  }
  return walker.keep_reaching_starts(
      estimates::start_rows(env.graph(), chain.start, pinned_start(pins, chain.start.variable), 0));
}

// Walks `walker` from each start of `chain` in match_start_node's order,
// the start's record in `start` while leaf() runs (see walk()). With an
// entity row (`thin`) a thin start variable fills its slot instead of a
// binding, and where `reject_starts` a start the row's filters reject for
// every match (starts_rejected) is not walked; without one, a start
// `filter` rejects is not. Starts the walker's reaching starts leave out
// are passed over.
template <MatchEnv E, class Leaf>
QueryResultOr<void> walk_starts(const E& env, const ast::PatternChain& chain, const Scope& scope,
                                std::span<const StartNodePin> pins, ChainWalker<E>& walker, Record& start, Leaf& leaf,
                                EntityRow* thin, StartFilter* filter, bool reject_starts,
                                const NodeTest<E>* start_test = nullptr) {
  const auto& variable = chain.start.variable;
  const int slot = thin != nullptr && variable ? thin->plan->slot_of(*variable) : -1;
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!among_starts(env.graph(), walker.reaching_starts(), node.id)) return {};
    if (thin != nullptr) {
      start = thin_start_record(env.graph(), variable, slot, *thin, node);
      if (slot >= 0 && reject_starts && starts_rejected(*thin, slot)) return {};
    } else {
      if (filter != nullptr && filter->rejects(node)) return {};
      start = start_record(variable, Value(make_node_value(env.graph(), node)));
    }
    return walker.walk(node.id, leaf);
  };
  auto on_record = [&](Record bound) -> QueryResultOr<void> {
    start = std::move(bound);
    return walker.walk(start, leaf);
  };
  const bool prefetch = thin == nullptr && (chain.start.properties || variable || filter != nullptr);
  return for_each_start(env, chain, scope, pins, on_node, on_record, prefetch, start_test);
}

// Streams the matches of a single chain to `sink` one at a time, depth
// first: for each start in match_start_node's order, its extensions in the
// order each step's expander finds them (the walker, or
// expand_depth_first).
template <MatchEnv E, class Sink>
QueryResultOr<void> stream_chain(const E& env, const ast::PatternPart& part, const ast::PatternChain& chain,
                                 const Scope& scope, std::span<const StartNodePin> pins, Sink& sink,
                                 EntityRow* thin = nullptr, StartFilter* filter = nullptr,
                                 ChainCache<E>* cache = nullptr) {
  auto emit = [&](Record& record) -> QueryResultOr<void> {
    if (part.variable) {
      if (auto path = chain_path(env.graph(), chain, record)) record.insert(*part.variable, Value(std::move(*path)));
    }
    return sink(std::move(record));
  };
  const NodeTest<E>* start_test = cache != nullptr ? &cache->start_test(env, chain) : nullptr;
  std::optional<ChainWalker<E>> own;
  auto make_walker = [&](StartFilter* f) -> ChainWalker<E>& {
    if (cache != nullptr && f == nullptr) return cache->walker(env, chain, &scope, thin, nullptr, true, [](auto&) {});
    return own.emplace(env, chain, scope, thin, f);
  };
  // With an entity row the start comes as a store node (the planner took
  // only new variables).
  if (thin != nullptr ? ChainWalker<E>::applies(env.choices(), chain, scope)
                      : ChainWalker<E>::applies(env.choices(), chain, scope, /*closing=*/true)) {
    ChainWalker<E>& walker = make_walker(thin != nullptr ? nullptr : filter);
    if (thin == nullptr && !keeps_working_bindings(env, part)) walker.drop_working_bindings();
    // The store stays as it is while a pattern is matched.
    if (thin != nullptr) walker.keep_leaf_verdicts();
    walker.keep_node_sets();
    if (auto kept = keep_reaching_starts(walker, env, chain, scope, pins); !kept) return kept;
    Record start;
    auto leaf = [&]() -> QueryResultOr<void> {
      if (thin == nullptr) {
        Record done = walker.record(start);
        return emit(done);
      }
      // The filters read the records before the match is made.
      const std::optional<bool> verdict = walker.verdict();
      if (verdict && !*verdict) return {};
      Record done = walker.record(start);
      thin->passed = verdict.value_or(false);
      auto handed = emit(done);
      thin->passed = false;
      return handed;
    };
    return walk_starts(env, chain, scope, pins, walker, start, leaf, thin, filter, env.choices().start_filters,
                       start_test);
  }
  if (!chain.chain.empty()) {
    if (thin != nullptr) return std::unexpected(QueryError::internal("entity row over a chain the walker does not take"));
    // Each match goes on as the last step finds it.
    auto last = [&](Expander<E>& expander, const Record& record) -> QueryResultOr<void> {
      expander.open(record, true);
      for (;;) {
        auto made = expander.next();
        if (!made) return std::unexpected(std::move(made.error()));
        if (*made == nullptr) return {};
        if (auto r = emit(**made); !r) return r;
      }
    };
    return expand_depth_first(env, chain, scope, pins, last, filter);
  }
  auto from_start = [&](Record start) { return emit(start); };
  return for_each_start_record(env, chain, scope, pins, from_start, thin, thin == nullptr ? filter : nullptr,
                               keeps_working_bindings(env, part), nullptr, start_test);
}

// The filter of part `index` of `pattern` made of its own conjuncts
// (PartFilters), checked on its starts and partial matches while it is
// matched, where no part's matching can fail (a match it drops must not
// take a failure of a later part with it) nor read a relationship list.
template <MatchEnv E>
std::optional<StartFilter> own_filter(const E& env, const ast::Pattern& pattern, std::size_t index,
                                      const Scope& scope, const PartFilters* part_filters) {
  if (part_filters == nullptr || part_filters->by_part[index].empty()) return std::nullopt;
  for (const ast::PatternPart& part : pattern.parts) {
    if (part.element.kind() != ast::PatternElement::Kind::Chain) return std::nullopt;
    const auto& chain = std::get<ast::PatternChain>(part.element.node);
    if (!single_hops(chain) || !chain_maps_cannot_fail(chain)) return std::nullopt;
  }
  return StartFilter::plan(env.graph().symbols(), env.choices(), pattern.parts[index], part_filters->by_part[index],
                           scope);
}

// Rule SlotPartJoin: the parts of a pattern matched into rows of store
// slots and joined on them (see join_parts_on_slots).
//
// A part's row holds its start node's slot, then per step the
// relationship's slot, the node's slot and whether the relationship
// leaves the step's first node (1) or enters it (0); a joined row is the
// parts' rows side by side.
struct SlotColumn {
  std::string_view name;
  bool node = true;
  std::size_t at = 0;            // the slot's position in the joined row
  std::size_t from = 0, to = 0;  // a relationship: its step's first and second node
  std::size_t leaves = 0;        // and whether it leaves the first
  const Value* bound = nullptr;  // a node the scope binds: its binding
};

// The values of the entities joined rows hold, each built once where
// several rows hold it (a value is shared, not copied). Bounded: past
// kMax entities the oldest are let go and built again when met.
template <GraphReads G>
class SlotValues {
 public:
  explicit SlotValues(const G& g) : g_(g) {}
  const G& graph() const { return g_; }

  Value node(SlotIndex at) {
    if (Value* v = known(nodes_, at)) return *v;
    return nodes_.emplace(at, Value(make_node_value(g_, g_.node_at(at)))).first->second;
  }
  // A relationship's value names its own ends whichever way it was walked.
  Value relationship(SlotIndex at, NodeId from, NodeId to, bool leaves) {
    if (Value* v = known(relationships_, at)) return *v;
    Value made(make_relationship_value(g_.symbols(), g_.relationship_at(at), leaves ? from : to, leaves ? to : from));
    return relationships_.emplace(at, std::move(made)).first->second;
  }

 private:
  static constexpr std::size_t kMax = std::size_t{1} << 16;
  Value* known(std::unordered_map<SlotIndex, Value>& in, SlotIndex at) {
    auto it = in.find(at);
    if (it != in.end()) return &it->second;
    if (in.size() >= kMax) in.clear();
    return nullptr;
  }
  const G& g_;
  std::unordered_map<SlotIndex, Value> nodes_, relationships_;
};

class SlotLayout {
 public:
  // None where a part is not a chain of single hops the chain walker
  // takes (a lone node included) whose variables are new or nodes the
  // scope binds, has a path variable, or keeps working bindings, or where
  // a name stands for a node in one place and a relationship in another.
  // `W`: the matcher's env type (whose chain walker walks the parts);
  // `env` answers choices() and may_name_hidden().
  template <MatchEnv W, class E>
  static std::optional<SlotLayout> plan(const E& env, const ast::Pattern& pattern, const Scope& scope) {
    SlotLayout out;
    for (const ast::PatternPart& part : pattern.parts) {
      if (part.element.kind() != ast::PatternElement::Kind::Chain || part.variable) return std::nullopt;
      const auto& chain = std::get<ast::PatternChain>(part.element.node);
      if (!single_hops(chain) || !given_property_maps(chain, scope) || keeps_working_bindings(env, part)) {
        return std::nullopt;
      }
      if (!chain.chain.empty() &&
          !ChainWalker<W>::applies(env.choices(), chain, scope, /*closing=*/true, /*bound_nodes=*/true)) {
        return std::nullopt;
      }
      const std::size_t base = out.width_;
      out.offsets_.push_back(base);
      out.first_column_.push_back(out.columns_.size());
      std::vector<std::pair<std::size_t, std::size_t>> keys;
      auto add = [&](const std::optional<std::string>& v, SlotColumn column) {
        if (!v) return true;
        if (v->starts_with("__")) return false;
        column.name = *v;
        for (const SlotColumn& c : out.columns_) {
          if (c.name != column.name) continue;
          if (c.node != column.node) return false;
          // Bound by an earlier part: a key of the join; bound earlier in
          // this part: a node the walk closes on.
          if (c.at < base) keys.emplace_back(c.at, column.at);
          return true;
        }
        // A name the scope binds: a node the part's matches keep to.
        column.bound = scope.lookup(*v);
        if (column.bound != nullptr && !column.node) return false;
        out.columns_.push_back(column);
        return true;
      };
      if (!add(chain.start.variable, SlotColumn{{}, true, base, 0, 0, 0})) return std::nullopt;
      for (std::size_t d = 0; d < chain.chain.size(); ++d) {
        const std::size_t at = base + 1 + 3 * d;
        const std::size_t from = d == 0 ? base : at - 2;
        if (!add(chain.chain[d].relationship.variable, SlotColumn{{}, false, at, from, at + 1, at + 2}) ||
            !add(chain.chain[d].node.variable, SlotColumn{{}, true, at + 1, 0, 0, 0})) {
          return std::nullopt;
        }
      }
      // A part with no name (an empty record) is left to the join of records.
      if (out.columns_.size() == out.first_column_.back() && keys.empty()) return std::nullopt;
      out.keys_.push_back(std::move(keys));
      out.width_ += 1 + 3 * chain.chain.size();
    }
    out.first_column_.push_back(out.columns_.size());
    return out;
  }

  std::size_t offset(std::size_t part) const { return offsets_[part]; }
  std::size_t part_width(std::size_t part) const {
    return (part + 1 < offsets_.size() ? offsets_[part + 1] : width_) - offsets_[part];
  }
  // The pairs (earlier position, position in part `part`) of the slots
  // that part shares with the parts before it.
  const std::vector<std::pair<std::size_t, std::size_t>>& keys(std::size_t part) const { return keys_[part]; }

  // The record of `row` (positions from `base`), binding the columns of
  // parts [first, last) in pattern order, as the join of their records
  // binds them.
  template <GraphReads G>
  Record record(SlotValues<G>& values, std::span<const SlotIndex> row, std::size_t base, std::size_t first,
                std::size_t last) const {
    Record out;
    out.reserve(first_column_[last] - first_column_[first]);
    for (std::size_t i = first_column_[first]; i < first_column_[last]; ++i) {
      out.insert(columns_[i].name, value(values, columns_[i], row, base));
    }
    return out;
  }
  // The record binding `columns` only.
  template <GraphReads G>
  Record record(SlotValues<G>& values, std::span<const SlotColumn* const> columns, std::span<const SlotIndex> row,
                std::size_t base) const {
    Record out;
    out.reserve(columns.size());
    for (const SlotColumn* c : columns) out.insert(c->name, value(values, *c, row, base));
    return out;
  }
  // The value of column `c` in `row` (positions from `base`).
  template <GraphReads G>
  Value value(SlotValues<G>& values, const SlotColumn& c, std::span<const SlotIndex> row, std::size_t base) const {
    if (c.bound != nullptr) return *c.bound;
    if (c.node) return values.node(row[c.at - base]);
    return values.relationship(row[c.at - base], values.graph().node_at(row[c.from - base]).id,
                               values.graph().node_at(row[c.to - base]).id, row[c.leaves - base] != 0);
  }

  std::span<const SlotColumn> columns() const { return columns_; }
  // The place of `c`, a column of this layout, among columns().
  std::size_t column_index(const SlotColumn& c) const { return static_cast<std::size_t>(&c - columns_.data()); }

  // The column at position `at`, or nullptr.
  const SlotColumn* column_at(std::size_t at) const {
    for (const SlotColumn& c : columns_) {
      if (c.at == at) return &c;
    }
    return nullptr;
  }
  // The column named `name`, or nullptr.
  const SlotColumn* column(std::string_view name) const {
    for (const SlotColumn& c : columns_) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
  std::size_t parts() const { return offsets_.size(); }
  // Whether a column's name holds a dot (a binding "v.key" would answer v.key).
  bool dotted() const {
    return std::ranges::any_of(columns_, [](const SlotColumn& c) { return c.name.contains('.'); });
  }
  // The part whose positions hold `at`.
  std::size_t part_at(std::size_t at) const {
    std::size_t part = 0;
    while (part + 1 < offsets_.size() && offsets_[part + 1] <= at) ++part;
    return part;
  }

 private:
  std::vector<SlotColumn> columns_;
  std::vector<std::size_t> first_column_;  // per part: its first column; one past the last at the end
  std::vector<std::size_t> offsets_;       // per part: its first position
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> keys_;
  std::size_t width_ = 0;
};

// The rows of part `index` of `pattern` (layout positions from its
// offset), appended to `rows`: its matches whose nodes at the positions
// of `within` (where not nullptr, by position in the part) are among
// those, and that its own conjuncts (`conjuncts`) do not show false.
// The conjuncts are read on the stored records where the filter planned
// from them covers them all, and on the match's record otherwise.
// `held`: per row appended, whether each of its conjuncts is true.
template <MatchEnv E>
QueryResultOr<void> slot_rows(const E& env, const SlotLayout& layout, const ast::Pattern& pattern, std::size_t index,
                              const Scope& scope, std::span<const StartNodePin> pins,
                              std::span<const ast::Expression* const> conjuncts,
                              std::span<const SlotSet* const> within, std::vector<SlotIndex>& rows,
                              std::vector<char>& held) {
  const auto& chain = std::get<ast::PatternChain>(pattern.parts[index].element.node);
  const auto& g = env.graph();
  const std::size_t width = layout.part_width(index);
  std::optional<StartFilter> filter;
  if (!conjuncts.empty() && env.choices().start_filters) {
    filter = StartFilter::plan(g.symbols(), env.choices(), pattern.parts[index], conjuncts, scope,
                               /*whole_where=*/true);
  }
  const bool decided = filter && filter->covers_where();
  RowScope own(scope);
  SlotValues<std::remove_cvref_t<decltype(g)>> values(g);
  // Whether the row just appended passes the conjuncts the filter left
  // undecided (an answer that is not a Boolean keeps it: the WHERE
  // decides), noting in `held` whether each holds.
  auto passes = [&](bool accepted) {
    if (conjuncts.empty() || (decided && accepted)) {
      held.push_back(1);
      return true;
    }
    const std::span<const SlotIndex> row(rows.data() + rows.size() - width, width);
    const Record record = layout.record(values, row, layout.offset(index), index, index + 1);
    const Scope& at = own.bind(record);
    bool all = true;
    for (const ast::Expression* c : conjuncts) {
      auto v = env.evaluate(*c, at);
      if (v && v->is_bool() && !v->as_bool()) return false;
      all = all && v && v->is_bool();
    }
    held.push_back(all ? 1 : 0);
    return true;
  };
  const SlotSet* start_within = within.empty() ? nullptr : within.front();
  // The starts, to `on_node`: a start the scope binds where it passes its
  // pattern; else the nodes of `start_within` that pass it, ascending (the
  // rows a joined row pairs with all have its node there, so they keep
  // their order); else for_each_start's.
  auto each_start = [&](auto& on_node, bool prefetch) -> QueryResultOr<void> {
    auto on_record = [&](Record bound) -> QueryResultOr<void> {
      const SlotIndex at = g.node_slot(bound.get(*chain.start.variable)->as_node().id);
      return at == NO_SLOT ? QueryResultOr<void>{} : on_node(g.node_at(at));
    };
    if (start_within == nullptr || (chain.start.variable && scope.lookup(*chain.start.variable) != nullptr)) {
      return for_each_start(env, chain, scope, pins, on_node, on_record, prefetch);
    }
    const NodeTest<E> test(env, chain.start);
    return start_within->for_each([&](SlotIndex at) -> QueryResultOr<void> {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      auto ok = test.matches(g.node_at(at), scope);
      if (!ok) return std::unexpected(std::move(ok.error()));
      return *ok ? on_node(g.node_at(at)) : QueryResultOr<void>{};
    });
  };
  if (chain.chain.empty()) {
    auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
      if (!among_starts(g, start_within, node.id)) return {};
      if (filter && filter->rejects(node)) return {};
      const SlotIndex at = g.node_slot(node.id);
      if (at == NO_SLOT) return {};
      rows.push_back(at);
      if (!passes(filter && filter->accepted())) rows.pop_back();
      return {};
    };
    return each_start(on_node, !conjuncts.empty() || chain.start.properties.has_value());
  }
  ChainWalker<E> walker(env, chain, scope, nullptr, filter ? &*filter : nullptr);
  walker.drop_working_bindings();
  walker.only_counts();
  std::vector<const SlotSet*> by_step;
  for (std::size_t d = 0; d < chain.chain.size(); ++d) {
    by_step.push_back(1 + 3 * d + 1 < within.size() ? within[1 + 3 * d + 1] : nullptr);
  }
  walker.within(by_step);
  // The store stays as it is while a pattern is matched.
  walker.keep_node_sets();
  // The joined rows name the starts: as many as they hold, not the label's.
  auto kept = start_within != nullptr && env.choices().far_end_starts
                  ? walker.keep_reaching_starts(static_cast<double>(start_within->size()))
                  : keep_reaching_starts(walker, env, chain, scope, pins);
  if (!kept) return kept;
  auto leaf = [&]() -> QueryResultOr<void> {
    rows.push_back(walker.start_slot());
    for (std::size_t d = 0; d < chain.chain.size(); ++d) {
      rows.push_back(walker.relationship_slot(d));
      rows.push_back(walker.node_slot(d));
      rows.push_back(walker.leaves(d) ? 1 : 0);
    }
    if (!passes(decided && walker.verdict().value_or(false))) rows.resize(rows.size() - width);
    return {};
  };
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!among_starts(g, walker.reaching_starts(), node.id) || !among_starts(g, start_within, node.id)) return {};
    if (filter && filter->rejects(node)) return {};
    return walker.walk(node.id, leaf);
  };
  return each_start(on_node, true);
}

// Whether a part after the first may match at all, where the first part's
// rows (about `left`) would walk it from more nodes than an eighth of the
// store's: false when a node set of its walk under its own conjuncts is
// empty (ChainWalker::find_node_sets; one pass over a label then costs less
// than the walks it may spare).
template <MatchEnv E>
QueryResultOr<bool> slot_part_may_match(const E& env, const ast::PatternPart& part, const Scope& scope,
                                        std::span<const ast::Expression* const> conjuncts, double left) {
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  const auto& g = env.graph();
  if (chain.chain.empty() || conjuncts.empty() || !env.choices().start_filters ||
      left * estimates::chain_fanout(g, chain) * 8 < static_cast<double>(g.node_count())) {
    return true;
  }
  std::optional<StartFilter> filter =
      StartFilter::plan(g.symbols(), env.choices(), part, conjuncts, scope, /*whole_where=*/true);
  if (!filter) return true;
  ChainWalker<E> walker(env, chain, scope, nullptr, &*filter);
  walker.keep_node_sets();
  if (!walker.has_node_sets()) return true;
  return walker.find_node_sets();
}

// A hash of the slots of `row` at `positions`.
inline std::uint64_t slots_hash(std::span<const SlotIndex> row, std::span<const std::size_t> positions) {
  std::uint64_t h = 1469598103934665603ull;
  for (const std::size_t p : positions) h ^= row[p] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// An expression of a MATCH's WHERE over the columns of joined rows: the
// columns it reads, the first and last part holding them, and, where it
// is a read `v.key` no binding named "v.key" can answer first, the column
// and key served from the store record.
struct SlotOperand {
  const ast::Expression* expression = nullptr;
  std::vector<const SlotColumn*> reads;
  std::size_t first_part = 0, last_part = 0;
  const SlotColumn* stored = nullptr;
  std::optional<SymbolId> key;  // none: no record holds the key (Null)
};

// `expression` as such an operand: none where it reads a name that is no
// column or holds what reads names out of sight here (calls, patterns,
// subqueries, comprehensions).
inline std::optional<SlotOperand> slot_operand(const Symbols& names, const SlotLayout& layout,
                                               const ast::Expression& expression, const Scope& scope) {
  using Kind = ast::Expression::Kind;
  SlotOperand out;
  out.expression = &expression;
  std::vector<const ast::Expression*> stack{&expression};
  while (!stack.empty()) {
    const ast::Expression& e = *stack.back();
    stack.pop_back();
    switch (e.kind()) {
      case Kind::Variable: {
        const SlotColumn* c = layout.column(e.get_if<ast::Variable>()->name);
        if (c == nullptr) return std::nullopt;
        if (std::ranges::find(out.reads, c) == out.reads.end()) out.reads.push_back(c);
        continue;
      }
      case Kind::Literal: case Kind::Parameter: case Kind::PropertyAccess: case Kind::IndexAccess:
      case Kind::ListSlice: case Kind::LabelCheck: case Kind::BinaryOp: case Kind::UnaryOp: case Kind::List:
      case Kind::Map: case Kind::Case: case Kind::StringPredicate: case Kind::InPredicate:
      case Kind::NullPredicate: case Kind::Parenthesized:
        break;
      default:
        return std::nullopt;
    }
    ast::for_each_child(e.node, [&](const ast::Expression& child) { stack.push_back(&child); });
  }
  if (out.reads.empty()) return std::nullopt;
  out.first_part = layout.parts();
  for (const SlotColumn* c : out.reads) {
    out.first_part = std::min(out.first_part, layout.part_at(c->at));
    out.last_part = std::max(out.last_part, layout.part_at(c->at));
  }
  const auto* p = ast::unparenthesized(expression).get_if<ast::PropertyAccess>();
  const auto* v = p != nullptr ? p->object->get_if<ast::Variable>() : nullptr;
  if (v != nullptr && scope.lookup(v->name + "." + p->key) == nullptr) {
    out.stored = out.reads.front();
    out.key = names.find(p->key);
  }
  return out;
}

// A conjunct of the WHERE read across parts, tested once the last part it
// reads is joined: `x = y` or `x <> y` of two node or two relationship
// columns by their slots (`identity`), one that compiles as a filter over
// the store records of the columns (`compiled`, rule CompiledExpressions)
// on those records, any other by the evaluator over the columns it reads.
struct SlotCheck {
  SlotOperand test;
  bool identity = false;
  bool equal = false;
  std::size_t left = 0, right = 0;  // the slots `identity` compares
  std::shared_ptr<const CompiledExpr> compiled;
};

// An equality `earlier = later` of the WHERE whose `later` side reads one
// part only, and `earlier` the parts before it: a key of that part's join.
struct SlotEquality {
  const ast::Expression* conjunct = nullptr;
  SlotOperand earlier, later;
};

// The conjuncts of a MATCH's WHERE the join of its parts tests, by the
// part whose join tests them. Only conjuncts that nothing before them in
// the WHERE's order can fail: one found false makes the WHERE false with
// no failure missed, so the pair is dropped (one that fails or is not
// false keeps it, and the WHERE decides). Every pair that is kept still
// meets the whole WHERE.
struct SlotConditions {
  std::vector<std::vector<SlotCheck>> checks;
  std::vector<std::vector<SlotEquality>> keys;
  // The columns as the variables of the records the compiled checks read
  // (by column, SlotLayout::column_index).
  std::shared_ptr<const EntityReadPlan> records;

  static SlotConditions plan(const EngineChoices& choices, const Symbols& names, const SlotLayout& layout,
                             const ast::Pattern& pattern, const ast::Expression* where, const Scope& scope) {
    SlotConditions out;
    out.checks.resize(layout.parts());
    out.keys.resize(layout.parts());
    // A column named "v.key" would answer a read of v's key.
    if (where == nullptr || layout.dotted()) return out;
    const WherePinFinder finder(pattern, scope, choices);
    for (const ast::Expression* c : ast::and_spine(*where)) {
      out.add(names, layout, *c, scope);
      if (!finder.cannot_fail(*c)) break;
    }
    if (choices.compiled_expressions) out.compile(choices, names, layout, scope);
    return out;
  }

  // Whether `conjunct` is one of the keys or checks.
  bool tests(const ast::Expression* conjunct) const {
    for (std::size_t p = 0; p < keys.size(); ++p) {
      if (std::ranges::any_of(keys[p], [&](const SlotEquality& e) { return e.conjunct == conjunct; }) ||
          std::ranges::any_of(checks[p], [&](const SlotCheck& c) { return c.test.expression == conjunct; })) {
        return true;
      }
    }
    return false;
  }

 private:
  // The checks that compile as filters over the columns' records.
  void compile(const EngineChoices& choices, const Symbols& names, const SlotLayout& layout, const Scope& scope) {
    auto plan = std::make_shared<EntityReadPlan>();
    for (const SlotColumn& c : layout.columns()) {
      plan->variables.emplace_back(c.name);
      plan->relationship.push_back(c.node ? 0 : 1);
    }
    for (auto& part : checks) {
      for (SlotCheck& check : part) {
        if (check.identity) continue;
        check.compiled = compile_record_check(*check.test.expression, *plan, scope, names, choices);
      }
    }
    records = std::move(plan);
  }

  void add(const Symbols& names, const SlotLayout& layout, const ast::Expression& conjunct, const Scope& scope) {
    auto read = slot_operand(names, layout, conjunct, scope);
    // One part's own conjuncts are its filters' (PartFilters).
    if (!read || read->first_part == read->last_part) return;
    const auto* b = ast::unparenthesized(conjunct).get_if<ast::BinaryOp>();
    if (b != nullptr && (b->op == ast::BinaryOperator::Equal || b->op == ast::BinaryOperator::NotEqual)) {
      auto l = slot_operand(names, layout, *b->left, scope);
      auto r = slot_operand(names, layout, *b->right, scope);
      const auto* x = ast::unparenthesized(*b->left).get_if<ast::Variable>();
      const auto* y = ast::unparenthesized(*b->right).get_if<ast::Variable>();
      if (l && r && x != nullptr && y != nullptr && l->reads.front()->node == r->reads.front()->node) {
        checks[read->last_part].push_back(
            {std::move(*read), true, b->op == ast::BinaryOperator::Equal, l->reads.front()->at, r->reads.front()->at,
             nullptr});
        return;
      }
      if (l && r && b->op == ast::BinaryOperator::Equal) {
        if (r->first_part == r->last_part && l->last_part < r->first_part) {
          keys[r->last_part].push_back({&conjunct, std::move(*l), std::move(*r)});
          return;
        }
        if (l->first_part == l->last_part && r->last_part < l->first_part) {
          keys[l->last_part].push_back({&conjunct, std::move(*r), std::move(*l)});
          return;
        }
      }
    }
    SlotCheck check;
    check.test = std::move(*read);
    checks[check.test.last_part].push_back(std::move(check));
  }
};

// A key of `operand` for `row` (positions from `base`).
template <MatchEnv E, GraphReads G>
EqualityKey slot_key(const E& env, const SlotLayout& layout, SlotValues<G>& values, RowScope& own,
                     const SlotOperand& operand, std::span<const SlotIndex> row, std::size_t base) {
  if (operand.stored != nullptr) {
    const G& g = values.graph();
    const SlotIndex at = row[operand.stored->at - base];
    const RecordProperties& props = operand.stored->node ? g.node_at(at).properties : g.relationship_at(at).properties;
    return equality_key(operand.key ? props.find(*operand.key) : nullptr);
  }
  const Record record = layout.record(values, operand.reads, row, base);
  auto v = env.evaluate(*operand.expression, own.bind(record));
  if (!v) return {};  // left to the WHERE, which reports the failure
  return equality_key(std::move(*v));
}

// A sink that only counts the matches: the join of slot rows counts its
// pairs without building their records.
struct MatchCount {
  std::uint64_t n = 0;
  QueryResultOr<void> operator()(Record) {
    ++n;
    return {};
  }
};

// Hands `match` to `sink`, with whether the match is known to meet the
// WHERE where the sink takes that too (QueryResultOr<void>(Record&&, bool)).
template <class Sink>
QueryResultOr<void> hand_on(Sink& sink, Record&& match, bool meets_where) {
  if constexpr (std::is_invocable_v<Sink&, Record&&, bool>) {
    return sink(std::move(match), meets_where);
  } else {
    return sink(std::move(match));
  }
}

// The matches of a pattern of several parts as match_pattern_into makes
// them, made as rows of store slots (SlotLayout): each part
// is walked without building a value, only at the nodes the parts before
// it bind to the nodes it shares with them, its own conjuncts dropping its
// matches; its rows are paired with the joined rows so far through a hash
// table on the shared slots (equal slots are the same node or
// relationship, as Value::eq tells) and on the keys of its equalities
// with the earlier parts (SlotConditions), left-major in the same order;
// a pair a conjunct read across parts shows false is dropped as soon as
// the last part it reads is joined, and the records of the last part's
// pairs go to `sink`, each entity's value built once (see hand_on: a
// pair meets the WHERE where each of its conjuncts was tested on the way
// and found true). A part without
// matches ends the match with none. Matching a part cannot fail (maps of
// literals and given parameters), so no row left unmade hides a failure. None where the pattern
// does not qualify (SlotLayout::plan).
template <MatchEnv E, class Sink>
std::optional<QueryResultOr<void>> join_parts_on_slots(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                                       std::span<const StartNodePin> pins,
                                                       const PartFilters* part_filters, const ast::Expression* where,
                                                       Sink& sink) {
  if (!env.choices().slot_part_join || pattern.parts.size() < 2) return std::nullopt;
  const std::optional<SlotLayout> layout = SlotLayout::plan<E>(env, pattern, scope);
  if (!layout) return std::nullopt;
  const SlotConditions conditions =
      SlotConditions::plan(env.choices(), env.graph().symbols(), *layout, pattern, where, scope);
  const auto& g = env.graph();
  // Each node the scope binds, as the one node its column keeps to;
  // anything but a live node there is left to the join of records.
  std::vector<SlotSet> bound(layout->columns().size());
  for (const SlotColumn& c : layout->columns()) {
    if (c.bound == nullptr) continue;
    const SlotIndex at = c.bound->is_node() ? g.node_slot(c.bound->as_node().id) : NO_SLOT;
    if (at == NO_SLOT) return std::nullopt;
    bound[layout->column_index(c)].insert(at);
  }
  SlotValues<std::remove_cvref_t<decltype(g)>> values(g);
  RowScope own(scope);
  // Where every conjunct of the WHERE is a part's own (tested on its rows)
  // or a key or a check of a join, a pair for which each of them was true
  // meets the WHERE, which is not asked again.
  const bool decides_where = where != nullptr && std::ranges::all_of(ast::and_spine(*where), [&](const auto* c) {
    return conditions.tests(c) ||
           (part_filters != nullptr && std::ranges::any_of(part_filters->by_part, [&](const auto& own_conjuncts) {
              return std::ranges::find(own_conjuncts, c) != own_conjuncts.end();
            }));
  });
  // The records the compiled checks read, by column.
  EntityRow records(conditions.records.get());
  auto run = [&]() -> QueryResultOr<void> {
    std::vector<SlotIndex> joined, rows, next, pair;
    // By joined row, part row and next row: whether each conjunct it was
    // tested on is true.
    std::vector<char> joined_held, held, next_held;
    std::size_t width = 0;  // of a joined row
    const std::vector<const ast::Expression*> none;
    const auto own_conjuncts = [&](std::size_t index) -> const std::vector<const ast::Expression*>& {
      return part_filters != nullptr ? part_filters->by_part[index] : none;
    };
    // A later part that no row can match leaves the first unwalked.
    const auto& first = std::get<ast::PatternChain>(pattern.parts[0].element.node);
    // A start the scope binds is one node.
    const bool bound_start = first.start.variable && scope.lookup(*first.start.variable) != nullptr;
    const double left = (bound_start ? 1.0
                                     : estimates::start_rows(g, first.start, pinned_start(pins, first.start.variable),
                                                             own_conjuncts(0).size())) *
                        estimates::chain_fanout(g, first);
    for (std::size_t index = 1; index < pattern.parts.size(); ++index) {
      auto may = slot_part_may_match(env, pattern.parts[index], scope, own_conjuncts(index), left);
      if (!may || !*may) return may ? QueryResultOr<void>{} : std::unexpected(std::move(may.error()));
    }
    for (std::size_t index = 0; index < pattern.parts.size(); ++index) {
      const std::size_t base = layout->offset(index);
      const std::size_t part_width = layout->part_width(index);
      const auto& keys = layout->keys(index);
      // The nodes the joined rows bind at the part's shared node positions.
      std::vector<SlotSet> sets(keys.size());
      std::vector<const SlotSet*> within(part_width, nullptr);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t at = keys[k].second - base;
        if (at % 3 == 1) continue;  // a relationship
        for (std::size_t r = 0; r < joined.size(); r += width) sets[k].insert(joined[r + keys[k].first]);
        within[at] = &sets[k];
      }
      for (const SlotColumn& c : layout->columns()) {
        if (c.bound != nullptr && layout->part_at(c.at) == index) within[c.at - base] = &bound[layout->column_index(c)];
      }
      rows.clear();
      held.clear();
      const auto& conjuncts = own_conjuncts(index);
      if (auto made = slot_rows(env, *layout, pattern, index, scope, pins, conjuncts, within, rows, held); !made) {
        return made;
      }
      if (rows.empty()) return {};
      if (index == 0) {
        joined = std::move(rows);
        joined_held = std::move(held);
        rows = {};
        held = {};
        width = part_width;
        continue;
      }
      const bool last = index + 1 == pattern.parts.size();
      const auto& equalities = conditions.keys[index];
      const auto& checks = conditions.checks[index];
      const std::size_t count = rows.size() / part_width;
      auto right_row = [&](std::size_t i) { return std::span<const SlotIndex>(rows.data() + i * part_width, part_width); };
      // The keys of the part's rows, and its rows by the hash of their
      // shared slots and keys, each list in order; `unhashed`: the rows
      // with a key without a hash, which every joined row is tried with.
      std::vector<std::size_t> left_at, right_at;
      for (const auto& [l, r] : keys) {
        left_at.push_back(l);
        right_at.push_back(r - base);
      }
      std::vector<EqualityKey> right_keys, left_keys(equalities.size());
      right_keys.reserve(count * equalities.size());
      auto key_hash = [&](std::uint64_t h, std::span<const EqualityKey> of) -> std::optional<std::uint64_t> {
        for (const EqualityKey& k : of) {
          if (!k.hash) return std::nullopt;
          h ^= *k.hash + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        }
        return h;
      };
      const bool hashed = !keys.empty() || !equalities.empty();
      std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_hash;
      std::vector<std::size_t> all, unhashed;
      for (std::size_t i = 0; i < count; ++i) {
        all.push_back(i);
        if (!hashed) continue;
        for (const SlotEquality& e : equalities) {
          right_keys.push_back(slot_key(env, *layout, values, own, e.later, right_row(i), base));
        }
        const auto h = key_hash(slots_hash(right_row(i), right_at),
                                std::span(right_keys).subspan(i * equalities.size(), equalities.size()));
        if (h) {
          by_hash[*h].push_back(i);
        } else {
          unhashed.push_back(i);
        }
      }
      // Whether joined row `left` and row `i` agree on the shared slots, on
      // the keys and on the checks: 0 they do not (a key or a check is
      // false), 1 they do and each key and check is true, 2 they do as far
      // as those tell (the WHERE decides).
      auto agree = [&](std::span<const SlotIndex> left, std::size_t i) -> int {
        const std::span<const SlotIndex> right = right_row(i);
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (left[left_at[k]] != right[right_at[k]]) return 0;
        }
        int out = 1;
        for (std::size_t e = 0; e < equalities.size(); ++e) {
          const EqualityKey& l = left_keys[e];
          const EqualityKey& r = right_keys[i * equalities.size() + e];
          const std::optional<bool> equal = l.hash && r.hash ? keys_equal(l, r) : std::nullopt;
          if (equal && !*equal) return 0;
          if (!equal) out = 2;
        }
        if (checks.empty()) return out;
        pair.assign(left.begin(), left.end());
        pair.insert(pair.end(), right.begin(), right.end());
        for (const SlotCheck& check : checks) {
          if (check.identity) {
            if ((pair[check.left] == pair[check.right]) != check.equal) return 0;
            continue;
          }
          if (check.compiled != nullptr) {
            for (const SlotColumn* c : check.test.reads) {
              const SlotIndex at = pair[c->at];
              records.slots[layout->column_index(*c)] =
                  c->node ? &g.node_at(at).properties : &g.relationship_at(at).properties;
            }
            // 1 true, 0 false, 2 neither, -1 failing: the WHERE reports it.
            const int holds = check_records(*check.compiled, records);
            if (holds == 0) return 0;
            if (holds != 1) out = 2;
            continue;
          }
          const Record record = layout->record(values, check.test.reads, pair, 0);
          auto v = env.evaluate(*check.test.expression, own.bind(record));
          if (v && v->is_bool() && !v->as_bool()) return 0;
          if (!v || !v->is_bool()) out = 2;
        }
        return out;
      };
      next.clear();
      next_held.clear();
      static const std::vector<std::size_t> kNone;
      for (std::size_t at = 0; at < joined.size(); at += width) {
        if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
        const std::span<const SlotIndex> left(joined.data() + at, width);
        // The candidates: two ordered lists, merged into the part's order.
        const std::vector<std::size_t>* same = &all;
        const std::vector<std::size_t>* also = &kNone;
        if (hashed) {
          for (std::size_t e = 0; e < equalities.size(); ++e) {
            left_keys[e] = slot_key(env, *layout, values, own, equalities[e].earlier, left, 0);
          }
          if (const auto h = key_hash(slots_hash(left, left_at), left_keys)) {
            auto it = by_hash.find(*h);
            same = it == by_hash.end() ? &kNone : &it->second;
            also = &unhashed;
          }
        }
        std::size_t a = 0, b = 0;
        while (a < same->size() || b < also->size()) {
          // A part that shares nothing pairs every row with every row.
          if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
          const bool take_same = b == also->size() || (a < same->size() && (*same)[a] < (*also)[b]);
          const std::size_t i = take_same ? (*same)[a++] : (*also)[b++];
          const int agreed = agree(left, i);
          if (agreed == 0) continue;
          const bool holds = agreed == 1 && joined_held[at / width] != 0 && held[i] != 0;
          const std::span<const SlotIndex> right = right_row(i);
          if (!last) {
            next.insert(next.end(), left.begin(), left.end());
            next.insert(next.end(), right.begin(), right.end());
            next_held.push_back(holds ? 1 : 0);
            continue;
          }
          if constexpr (std::is_same_v<std::remove_cvref_t<Sink>, MatchCount>) {
            ++sink.n;
            continue;
          }
          Record record = layout->record(values, left, 0, 0, index);
          Record mine = layout->record(values, right, base, index, index + 1);
          for (std::size_t c = 0; c < mine.size(); ++c) record.insert(mine.name_at(c), std::move(mine.value_at(c)));
          if (auto r = hand_on(sink, std::move(record), decides_where && holds); !r) return r;
        }
      }
      if (last) return {};
      if (next.empty()) return {};
      std::swap(joined, next);
      std::swap(joined_held, next_held);
      width += part_width;
    }
    return {};
  };
  return run();
}

// What the explained plan shows of the joins SlotPartJoin makes of a
// pattern's parts: per part after the first, the names it shares with the
// parts before it, its equality keys and the conjuncts its join tests.
// None where the matcher leaves the pattern to another join. `W` and
// `env` as for SlotLayout::plan.
template <MatchEnv W, class E>
std::optional<std::vector<std::string>> slot_join_texts(const E& env, const Symbols& names,
                                                        const ast::Pattern& pattern, const ast::Expression* where,
                                                        const Scope& scope) {
  if (!env.choices().slot_part_join || pattern.parts.size() < 2) return std::nullopt;
  const std::optional<SlotLayout> layout = SlotLayout::plan<W>(env, pattern, scope);
  if (!layout) return std::nullopt;
  const SlotConditions conditions = SlotConditions::plan(env.choices(), names, *layout, pattern, where, scope);
  std::vector<std::string> out(pattern.parts.size());
  for (std::size_t k = 1; k < out.size(); ++k) {
    std::vector<std::string> on;
    for (const auto& shared : layout->keys(k)) {
      if (const SlotColumn* c = layout->column_at(shared.first)) on.emplace_back(c->name);
    }
    std::string& text = out[k];
    text = "SlotPartJoin";
    if (!on.empty()) {
      text += " on (";
      for (std::size_t i = 0; i < on.size(); ++i) text += (i == 0 ? "" : ", ") + on[i];
      text += ")";
    }
    for (std::size_t i = 0; i < conditions.keys[k].size(); ++i) {
      text += (i == 0 ? (on.empty() ? " on " : " and ") : " AND ") + render_expression(*conditions.keys[k][i].conjunct);
    }
    if (on.empty() && conditions.keys[k].empty()) text += " of every pair";
    for (std::size_t i = 0; i < conditions.checks[k].size(); ++i) {
      text += (i == 0 ? ", testing " : " AND ") + render_expression(*conditions.checks[k][i].test.expression);
    }
  }
  return out;
}

// An env for SlotLayout::plan outside a match: the choices, and whether
// the statement may name the working bindings.
struct SlotPlanEnv {
  const EngineChoices* choices_of = nullptr;
  bool names_hidden = false;
  const EngineChoices& choices() const { return *choices_of; }
  bool may_name_hidden() const { return names_hidden; }
};

}  // namespace match_detail

// Every match of `pattern`, handed to `sink` (QueryResultOr<void>(Record),
// or (Record&&, bool) to learn which matches meet the caller's `where`:
// see hand_on) one at a time in match_pattern_with's order; a sink failure
// ends the match with that failure. A single chain is matched depth first without
// gathering its matches; other patterns gather every part but the last,
// whose join hands the matches on as it makes them.
//
// `thin`: an entity row planned for this pattern (plan_entity_reads); thin
// variables fill its slots instead of being bound, and the records carry no
// hidden bindings.
template <MatchEnv E, class Sink>
QueryResultOr<void> match_pattern_each(const E& env, const ast::Pattern& pattern, const Scope& scope, Sink&& sink,
                                       std::span<const StartNodePin> pins = {},
                                       EntityRow* thin = nullptr, StartFilter* filter = nullptr,
                                       const EqualityJoinPlan* equality = nullptr,
                                       const PartFilters* part_filters = nullptr,
                                       const ast::Expression* where = nullptr,
                                       match_detail::ChainCache<E>* cache = nullptr) {
  if (pattern.parts.size() == 1 && pattern.parts[0].element.kind() == ast::PatternElement::Kind::Chain) {
    const ast::PatternPart& part = pattern.parts[0];
    return match_detail::stream_chain(env, part, std::get<ast::PatternChain>(part.element.node), scope, pins, sink,
                                      thin, filter, cache);
  }
  if (thin != nullptr) return std::unexpected(QueryError::internal("entity row over a pattern it was not planned for"));
  return match_pattern_into(env, pattern, scope, pins, equality, sink, part_filters, where);
}

// The number of matches match_pattern_each would hand out, found without building them for a single chain (the walker's, or the
// last step's where the walker does not apply).
// `cache`: the operator's ChainCache, kept from row to row, or nullptr.
template <MatchEnv E>
QueryResultOr<std::uint64_t> count_pattern_matches(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                                   match_detail::ChainCache<E>* cache = nullptr) {
  std::uint64_t n = 0;
  if (pattern.parts.size() == 1 && pattern.parts[0].element.kind() == ast::PatternElement::Kind::Chain) {
    const auto& chain = std::get<ast::PatternChain>(pattern.parts[0].element.node);
    const NodeTest<E>* start_test = cache != nullptr ? &cache->start_test(env, chain) : nullptr;
    if (chain.chain.empty() && !pattern.parts[0].variable) {
      // A lone node: every start is a match.
      auto on_node = [&](const NodeRecord&) -> QueryResultOr<void> {
        ++n;
        return {};
      };
      auto on_record = [&](Record) -> QueryResultOr<void> {
        ++n;
        return {};
      };
      auto r = match_detail::for_each_start(env, chain, scope, {}, on_node, on_record, false, start_test);
      if (!r) return std::unexpected(std::move(r.error()));
      return n;
    }
    if (match_detail::ChainWalker<E>::applies(env.choices(), chain, scope, /*closing=*/true)) {
      std::optional<match_detail::ChainWalker<E>> own;
      match_detail::ChainWalker<E>& walker =
          cache != nullptr ? cache->walker(env, chain, &scope, nullptr, nullptr, true, [](auto&) {})
                           : own.emplace(env, chain, scope);
      walker.only_counts();
      auto leaf = [&]() -> QueryResultOr<void> {
        ++n;
        return {};
      };
      auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
        if (const auto hops = walker.count_hops(node.id)) {
          n += *hops;
          return {};
        }
        return walker.walk(node.id, leaf);
      };
      auto on_record = [&](Record start) { return walker.walk(start, leaf); };
      auto r = match_detail::for_each_start(env, chain, scope, {}, on_node, on_record, false, start_test);
      if (!r) return std::unexpected(std::move(r.error()));
      return n;
    }
    if (!chain.chain.empty()) {
      // Through the expanders; the last step counts its extensions
      // without building them.
      auto last = [&](match_detail::Expander<E>& expander, const Record& record) -> QueryResultOr<void> {
        auto found = expander.count(record);
        if (!found) return std::unexpected(std::move(found.error()));
        n += *found;
        return {};
      };
      auto r = match_detail::expand_depth_first(env, chain, scope, {}, last);
      if (!r) return std::unexpected(std::move(r.error()));
      return n;
    }
  }
  match_detail::MatchCount count;
  auto r = match_pattern_each(env, pattern, scope, count);
  if (!r) return std::unexpected(std::move(r.error()));
  return count.n;
}

// `pins`: equalities of the caller's WHERE on start nodes (start_nodes.h).
// `equality`: the part the caller's WHERE lets join through
// join_on_equality (equality_join.h).
//
// The matches go to `sink` (QueryResultOr<void>(Record&&)) as the last
// part's join makes them: the parts before it are gathered, but their
// product with the last part never is.
template <MatchEnv E, class Sink>
QueryResultOr<void> match_pattern_into(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                       std::span<const StartNodePin> pins, const EqualityJoinPlan* equality,
                                       Sink&& sink, const PartFilters* part_filters = nullptr,
                                       const ast::Expression* where = nullptr) {
  if (auto joined = match_detail::join_parts_on_slots(env, pattern, scope, pins, part_filters, where, sink)) {
    return *joined;
  }
  Records matched = single_empty_record();
  const JoinSink out = [&](Record&& record) -> QueryResultOr<void> { return sink(std::move(record)); };
  for (const ast::PatternPart& part : pattern.parts) {
    const bool last = &part == &pattern.parts.back();
    const std::size_t index = static_cast<std::size_t>(&part - pattern.parts.data());
    QueryResultOr<Records> part_records;
    switch (part.element.kind()) {
      case ast::PatternElement::Kind::Chain: {
        const auto& chain = std::get<ast::PatternChain>(part.element.node);
        auto filter = match_detail::own_filter(env, pattern, index, scope, part_filters);
        // Only the matches its own conjuncts leave are made.
        Records kept;
        auto keep = [&](Record&& r) -> QueryResultOr<void> {
          kept.push_back(std::move(r));
          return {};
        };
        auto done = match_detail::stream_chain(env, part, chain, scope, pins, keep, nullptr, filter ? &*filter : nullptr);
        if (!done) return done;
        part_records = std::move(kept);
        break;
      }
      case ast::PatternElement::Kind::ShortestPath:
        part_records =
            match_shortest_path(env, *std::get<ast::ShortestPath>(part.element.node).element, scope, part, false);
        break;
      case ast::PatternElement::Kind::AllShortestPaths:
        part_records =
            match_shortest_path(env, *std::get<ast::AllShortestPaths>(part.element.node).element, scope, part, true);
        break;
    }
    if (!part_records) return std::unexpected(std::move(part_records.error()));
    if (part_filters != nullptr && !part_filters->by_part[index].empty()) {
      // A match a conjunct of its own shows false pairs with nothing (an
      // answer that is not a Boolean keeps it: the WHERE decides).
      RowScope own(scope);
      std::erase_if(*part_records, [&](const Record& record) {
        const Scope& at = own.bind(record);
        for (const ast::Expression* c : part_filters->by_part[index]) {
          auto v = env.evaluate(*c, at);
          if (v && v->is_bool() && !v->as_bool()) return true;
        }
        return false;
      });
    }
    if (part_records->empty()) return {};
    // The keys of the WHERE's equalities the part joins on.
    std::span<const EntityKeyRead> earlier_keys, own_keys;
    if (equality != nullptr && equality->part == index) {
      earlier_keys = equality->earlier;
      own_keys = equality->later;
    }
    if (last) {
      if (auto done = join_records_each(matched, *part_records, out, env.choices(), earlier_keys, own_keys); !done) {
        return done;
      }
      break;
    }
    matched = join_records(std::move(matched), std::move(*part_records), env.choices(), earlier_keys, own_keys);
    // The join stops early when the query is interrupted.
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
  }
  return {};
}

template <MatchEnv E>
QueryResultOr<Records> match_pattern_with(const E& env, const ast::Pattern& pattern, const Scope& scope,
                                          std::span<const StartNodePin> pins = {},
                                          const EqualityJoinPlan* equality = nullptr) {
  Records matched;
  auto r = match_pattern_each(env, pattern, scope,
                              [&matched](Record&& record) -> QueryResultOr<void> {
                                matched.push_back(std::move(record));
                                return {};
                              },
                              pins, nullptr, nullptr, equality);
  if (!r) return std::unexpected(std::move(r.error()));
  return matched;
}

}  // namespace vyn
