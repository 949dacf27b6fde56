// Start nodes and the node filter of the pattern matcher.
//
// NodeTest: one NodePattern prepared for a store (its labels turned into
// symbols once), tested against stored records before any value is built,
// or against a bound NodeValue.
//
// match_start_node: the first partial matches of a chain: for a variable the
// scope binds to a node, that node alone (when it passes), as a record
// holding only the variable; for any other binding of the variable, nothing;
// otherwise every passing node of the store (through the label index when
// the pattern has labels, or the relationship-type index when it has none
// and its chain starts with a relationship of rare types), each as a record
// binding the variable (if any), "__last_node__" and "__path_start_node__"
// to the node.
//
// Property indexes: on a store that keeps them (PropertyGraph), a labelled
// start node whose property map, or an equality of the caller's WHERE
// (StartNodePin), pins an indexed (label, key) to a value is looked up in
// that index instead of testing every node of the label. The lookup is only
// a narrower candidate list: every candidate still passes the full NodeTest,
// and the candidates come in the order the label scan would give them, so
// the rows are exactly the scan's. The index is used only where it answers
// exactly: map entries that are literals, parameters or property reads of
// bound variables, or operators over them (same_for_every_node), all
// evaluating without error (anything else, including a
// missing parameter, leaves the scan to behave and fail as it always did),
// and values whose equal stored values the index texts can name (booleans,
// strings, integers, floats below 2^53 in magnitude; Integer 1 is looked up
// under both "1" and "1.0").
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/executor/pattern_matcher/match_env.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <MatchEnv E>
class NodeTest {
 public:
  NodeTest(const E& env, const ast::NodePattern& pattern) : env_(&env), pattern_(&pattern) {
    const auto& names = env.graph().symbols();
    for (const std::string& label : pattern.labels) {
      auto id = names.find(label);
      if (!id) {
        impossible_ = true;  // a label no node ever carried
        return;
      }
      labels_.push_back(*id);
    }
    if (pattern.properties && pattern.properties->is_map()) {
      for (const auto& [key, expression] : pattern.properties->map().entries) {
        if (auto id = names.find(key)) keys_.push_back(KnownKey{key.data(), *id});
      }
    }
  }

  const ast::NodePattern& pattern() const { return *pattern_; }
  // The symbol of a property key, looked up once where it is a key of the
  // pattern's map (by the address of its text there).
  std::optional<SymbolId> key_symbol(std::string_view key) const {
    for (const KnownKey& known : keys_) {
      if (known.text == key.data()) return known.id;
    }
    return env_->graph().symbols().find(key);
  }
  // True when every node carrying the label at position `carried` passes:
  // the pattern has that label only and no property map.
  bool passes_all_carrying(std::size_t carried) const {
    return !impossible_ && carried == 0 && labels_.size() == 1 && !pattern_->properties;
  }
  // The pattern's labels as symbols (written order), unless impossible().
  std::span<const SymbolId> labels() const { return labels_; }
  // True when no stored node can pass (a label the store never saw).
  bool impossible() const { return impossible_; }

  // Labels first (cheap), then the property map. `carried`: the position
  // of a label the node is known to carry (it came from that label's
  // index), which is not tested again. `once`: the map's values for the
  // nodes tested in `scope` (properties_match).
  static constexpr std::size_t kNoLabel = static_cast<std::size_t>(-1);
  QueryResultOr<bool> matches(const NodeRecord& node, const Scope& scope, std::size_t carried = kNoLabel,
                              MapValuesOnce* once = nullptr) const {
    if (impossible_) return false;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
      if (i != carried && !node.labels.contains(labels_[i])) return false;
    }
    const auto& g = env_->graph();
    return properties_match(*env_, pattern_->properties, scope, [&](std::string_view key) {
      // The map's own keys were looked up once; a key the store did not
      // know then is looked up by name.
      for (const KnownKey& known : keys_) {
        if (known.text == key.data()) {
          const PropertyValue* p = node.properties.find(known.id);
          return p == nullptr ? Value() : p->to_value();
        }
      }
      return stored_property(g, node.properties, key);
    }, once);
  }

  // The same test on a node value (a bound copy; the store is not asked).
  QueryResultOr<bool> matches(const NodeValue& node, const Scope& scope) const {
    for (const std::string& label : pattern_->labels) {
      if (std::find(node.labels.begin(), node.labels.end(), label) == node.labels.end()) return false;
    }
    return properties_match(*env_, pattern_->properties, scope, [&](std::string_view key) {
      const Value* v = node.properties.find(key);
      return v == nullptr ? Value() : *v;
    });
  }

 private:
  // A key of the pattern's map (by the address of its text there) and its
  // symbol.
  struct KnownKey {
    const char* text;
    SymbolId id;
  };

  const E* env_;
  const ast::NodePattern* pattern_;
  std::vector<SymbolId> labels_;
  std::vector<KnownKey> keys_;
  bool impossible_ = false;
};

// An equality `variable.key = value` that every row of a MATCH must meet to
// survive its WHERE, where `value` does not depend on the match; with
// `any_of`, a membership `variable.key IN value`, met where the key equals
// one of the list's elements; with `compare` <, <=, > or >=, the comparison
// `variable.key compare value`. The caller promises that the WHERE cannot
// fail on a row the pin removes.
struct StartNodePin {
  std::string_view variable;
  std::string_view key;
  const ast::Expression* value;
  bool any_of = false;
  ast::BinaryOperator compare = ast::BinaryOperator::Equal;
};

namespace match_detail {

inline Record start_record(const std::optional<std::string>& variable, Value node) {
  Record r;
  r.reserve(3);
  if (variable) r.insert(*variable, node);
  r.insert_str(kLastNode, node);
  r.insert_str(kPathStartNode, std::move(node));
  return r;
}

// What a chain of property reads and parentheses reads from: `x` for
// `(x.a).b`, the expression itself for anything else.
inline const ast::Expression& property_read_root(const ast::Expression& e) {
  const ast::Expression* at = &e;
  while (true) {
    if (const auto* p = at->get_if<ast::Parenthesized>()) {
      at = p->inner.get();
    } else if (const auto* p = at->get_if<ast::PropertyAccess>()) {
      at = p->object.get();
    } else {
      return *at;
    }
  }
}

// Whether an expression evaluates to the same value for every node tested
// in one scope: literals, parameters, variables and property reads of them,
// and where `computed` (rule ComputedPins) operators, CASE, indexes, slices
// and list and map literals over those: no function call (some give a new
// value on every call), nothing that binds names or matches.
inline bool same_for_every_node(const ast::Expression& e, bool computed) {
  if (!computed) {
    const ast::Expression& root = property_read_root(e);
    return root.is<ast::Literal>() || root.is<ast::Parameter>() || root.is<ast::Variable>();
  }
  using K = ast::Expression::Kind;
  using W = ast::Walk;
  return ast::walk_subexpressions(e, [](const ast::Expression& x) {
    switch (x.kind()) {
      case K::Literal:
      case K::Parameter:
      case K::Variable: return W::Past;
      case K::PropertyAccess: return W::Into;
      default: return ast::computes_from_children(x.kind()) ? W::Into : W::Stop;
    }
  });
}

// The stored values equal to `v` under pattern equality (Value ==), as
// values whose index texts name them all; none when the texts cannot (Null,
// NaN, lists, maps, temporal values, floats from 2^53 on, which many
// integers equal).
inline std::optional<std::vector<PropertyValue>> index_probes(const Value& v) {
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  std::vector<PropertyValue> probes;
  switch (v.kind()) {
    case ValueKind::Boolean: probes.push_back(PropertyValue::boolean(v.as_bool())); break;
    case ValueKind::String: probes.push_back(PropertyValue::string(v.string_handle())); break;
    case ValueKind::Integer: {
      // An integer equals itself and the one float it converts to.
      const std::int64_t i = v.as_int();
      probes.push_back(PropertyValue::integer(i));
      probes.push_back(PropertyValue::floating(static_cast<double>(i)));
      if (i == 0) probes.push_back(PropertyValue::floating(-0.0));
      break;
    }
    case ValueKind::Float: {
      const double f = v.as_float();
      if (!(std::fabs(f) < kExactLimit)) return std::nullopt;  // NaN too
      probes.push_back(PropertyValue::floating(f));
      if (f == std::trunc(f)) {
        probes.push_back(PropertyValue::integer(static_cast<std::int64_t>(f)));
        if (f == 0) probes.push_back(PropertyValue::floating(-f));
      }
      break;
    }
    default: return std::nullopt;
  }
  return probes;
}

// A property a start node must hold: `key` equal to `value`, or with
// `any_of` (an IN pin), equal to one of the elements of the List `value`,
// or with `compare` another comparison, in that relation to `value`.
struct PinnedProperty {
  std::string_view key;
  Value value;
  bool any_of = false;
  ast::BinaryOperator compare = ast::BinaryOperator::Equal;
};

// The properties that a start node must hold: the pattern's map entries,
// then the pins on its variable. None when the map has an entry the index
// must not pre-empt (see the file comment); pins that fail to evaluate, and
// IN pins whose value is no List, are left out.
template <MatchEnv E>
std::optional<std::vector<PinnedProperty>> pinned_properties(const E& env, const ast::NodePattern& pattern,
                                                             const Scope& scope, std::span<const StartNodePin> pins) {
  std::vector<PinnedProperty> out;
  if (pattern.properties) {
    if (pattern.properties->is_map()) {
      for (const auto& [key, expression] : pattern.properties->map().entries) {
        if (!same_for_every_node(expression, env.choices().computed_pins)) return std::nullopt;
        auto v = env.evaluate(expression, scope);
        if (!v) return std::nullopt;
        out.push_back(PinnedProperty{key, std::move(*v)});
      }
    } else {
      auto map = parameter_map(scope, pattern.properties->parameter());
      if (!map) return std::nullopt;
      for (const auto& entry : **map) out.push_back(PinnedProperty{entry.key, entry.value});
    }
  }
  if (pattern.variable) {
    for (const StartNodePin& pin : pins) {
      if (pin.variable != *pattern.variable) continue;
      // A value that fails fails for every node alike: no pins then, and
      // the scan's WHERE raises the error where the plain plan does.
      auto v = env.evaluate(*pin.value, scope);
      if (!v) return std::nullopt;
      if (!pin.any_of || v->is_list()) {
        out.push_back(PinnedProperty{pin.key, std::move(*v), pin.any_of, pin.compare});
      }
    }
  }
  return out;
}

// The index probes of a pinned property: those of its value, or of every
// element of an IN pin's list (a Null element equals nothing); none where a
// value has none.
inline std::optional<std::vector<PropertyValue>> pinned_probes(const PinnedProperty& pinned) {
  if (!pinned.any_of) return index_probes(pinned.value);
  std::vector<PropertyValue> probes;
  for (const Value& element : pinned.value.as_list()) {
    if (element.is_null()) continue;
    auto more = index_probes(element);
    if (!more) return std::nullopt;
    for (PropertyValue& p : *more) probes.push_back(std::move(p));
  }
  return probes;
}

// The range of stored values that meet every comparison pin on `key` of
// the kind of the first one (a value of another kind meets none of that
// kind's pins): none when the first has no kind a range seek knows
// (Numbers but NaN, Strings).
inline std::optional<IndexRange> pinned_range(std::span<const PinnedProperty> pinned, std::string_view key) {
  using Op = ast::BinaryOperator;
  auto kind_of = [](const Value& v) -> std::optional<IndexRange::Kind> {
    if (v.is_int() || (v.is_float() && !std::isnan(v.as_float()))) return IndexRange::Kind::Number;
    if (v.is_string()) return IndexRange::Kind::String;
    return std::nullopt;
  };
  std::optional<IndexRange> range;
  for (const PinnedProperty& pin : pinned) {
    if (pin.key != key || pin.compare == Op::Equal) continue;
    const auto kind = kind_of(pin.value);
    if (!range) {
      if (!kind) return std::nullopt;
      range.emplace();
      range->kind = *kind;
    }
    if (kind != range->kind) continue;
    PropertyValue bound = pin.value.is_int()     ? PropertyValue::integer(pin.value.as_int())
                          : pin.value.is_float() ? PropertyValue::floating(pin.value.as_float())
                                                 : PropertyValue::string(pin.value.string_handle());
    const bool lower = pin.compare == Op::GreaterThan || pin.compare == Op::GreaterThanOrEqual;
    const bool inclusive = pin.compare == Op::GreaterThanOrEqual || pin.compare == Op::LessThanOrEqual;
    auto& side = lower ? range->lower : range->upper;
    // The tighter of two bounds on one side.
    if (side) {
      const auto c = partial_cmp(pin.value, side->value.to_value());
      const bool tighter = lower ? (c > 0 || (c == 0 && !inclusive)) : (c < 0 || (c == 0 && !inclusive));
      if (!tighter) continue;
    }
    side = IndexRange::Bound{std::move(bound), inclusive};
  }
  return range;
}

// The candidates a property index gives for a labelled start node, in the
// order of the scan of `order_label` (which the rows keep); none when no
// index answers exactly, or the store cannot answer now.
template <MatchEnv E>
std::optional<std::vector<const NodeRecord*>> index_candidates(const E& env, const NodeTest<E>& test,
                                                                const Scope& scope,
                                                                std::span<const StartNodePin> pins,
                                                                SymbolId order_label) {
  const auto& g = env.graph();
  if (!g.has_property_indexes() || !env.choices().index_seek) return std::nullopt;
  auto pinned = pinned_properties(env, test.pattern(), scope, pins);
  if (!pinned) return std::nullopt;
  for (const PinnedProperty& pin : *pinned) {
    if (pin.compare != ast::BinaryOperator::Equal) continue;
    auto k = test.key_symbol(pin.key);
    if (!k) continue;
    for (SymbolId label : test.labels()) {
      if (!g.has_index(label, *k)) continue;
      auto probes = pinned_probes(pin);
      if (!probes) break;
      std::vector<const NodeRecord*> hits;
      if (!g.append_indexed_values(label, *k, *probes, order_label, hits)) return std::nullopt;
      return hits;
    }
  }
  for (const PinnedProperty& pin : *pinned) {
    if (pin.compare == ast::BinaryOperator::Equal) continue;
    auto k = test.key_symbol(pin.key);
    if (!k) continue;
    const auto range = pinned_range(*pinned, pin.key);
    if (!range) continue;
    for (SymbolId label : test.labels()) {
      if (!g.has_index(label, *k)) continue;
      std::vector<const NodeRecord*> hits;
      if (!g.append_indexed_range(label, *k, *range, order_label, hits)) return std::nullopt;
      return hits;
    }
  }
  return std::nullopt;
}

// The candidates of `order`'s start, handed to `consider` (QueryResultOr<
// void>(const NodeRecord&, std::size_t)) in the order it asks for, through
// a property index that holds its key for a label of the start where the
// pins bound that key to a range (the WHERE then passes only values of the
// range's kind, which the index orders as ORDER BY does); none, with
// nothing considered, where no index walks so.
template <MatchEnv E, class Consider>
std::optional<QueryResultOr<void>> walk_in_order(const E& env, const NodeTest<E>& test, const Scope& scope,
                                                 std::span<const StartNodePin> pins, SymbolId order_label,
                                                 const StartOrder& order, Consider&& consider) {
  const auto& g = env.graph();
  if constexpr (!requires { g.walk_indexed_range(order_label, order_label, IndexRange{}, true, order_label, {}); }) {
    return std::nullopt;
  } else {
    if (!g.has_property_indexes() || !env.choices().index_seek) return std::nullopt;
    const auto k = test.key_symbol(order.key);
    if (!k) return std::nullopt;
    const auto pinned = pinned_properties(env, test.pattern(), scope, pins);
    if (!pinned) return std::nullopt;
    const auto range = pinned_range(*pinned, order.key);
    if (!range) return std::nullopt;
    for (SymbolId label : test.labels()) {
      if (!g.has_index(label, *k)) continue;
      QueryResultOr<void> out;
      bool first = true;
      auto visit = [&](std::span<const NodeRecord* const> nodes) {
        if (std::exchange(first, false) && order.ordered) order.ordered();
        for (const NodeRecord* node : nodes) {
          out = consider(*node, NodeTest<E>::kNoLabel);
          if (!out) return false;
        }
        return true;
      };
      if (!g.walk_indexed_range(label, *k, *range, order.descending, order_label, visit)) return std::nullopt;
      return out;
    }
    return std::nullopt;
  }
}

// The nodes of the label with the fewest nodes, with that label's position
// in the pattern: a passing node carries every label, so these are all the
// candidates there are.
template <GraphReads G>
auto label_candidates(const G& g, const ast::NodePattern& pattern) {
  auto candidates = g.nodes_by_label(pattern.labels.front());
  std::size_t from = 0;
  for (std::size_t i = 1; i < pattern.labels.size() && !candidates.empty(); ++i) {
    auto other = g.nodes_by_label(pattern.labels[i]);
    if (std::ranges::size(other) < std::ranges::size(candidates)) {
      candidates = std::move(other);
      from = i;
    }
  }
  return std::pair{std::move(candidates), from};
}

// The start nodes of an unlabelled start pattern without properties whose
// chain begins with a single relationship of given types: the nodes at the
// matching end of the relationships of those types, in all_nodes order
// (every other node has no first step). None when the types are not rarer
// than nodes, where the scan costs no more.
template <GraphReads G>
std::optional<std::vector<const NodeRecord*>> type_index_candidates(const G& g, const ast::NodePattern& start,
                                                                    const ast::RelationshipPattern* first) {
  if (first == nullptr || first->types.empty() || first->length || start.properties) return std::nullopt;
  if (2 * g.relationship_count_of_types(first->types) >= g.node_count()) return std::nullopt;
  using D = ast::RelationshipDirection;
  return g.nodes_with_relationship_types(first->types, first->direction != D::Incoming,
                                         first->direction != D::Outgoing);
}

}  // namespace match_detail

// Every passing store node for a start pattern whose variable the scope
// leaves unbound, handed to `on_node` (QueryResultOr<void>(const
// NodeRecord&)) one at a time in match_start_node's order, without
// gathering. `pins` and `first` as for match_start_node. `prefetch`: the
// caller reads the nodes' properties (their blocks are loaded ahead).
// `kept`: the pattern's NodeTest made before, or nullptr. `among`: where
// given, the only candidates (starts found some other way, each once,
// which may hold nodes the pattern leaves out; reordered), taken in the
// order the scan would take them: a labelled start's in the order of the
// label it scans, any other's in all_nodes order.
template <MatchEnv E, class OnNode>
QueryResultOr<void> for_each_start_node(const E& env, const ast::NodePattern& pattern, const Scope& scope,
                                        std::span<const StartNodePin> pins, const ast::RelationshipPattern* first,
                                        OnNode&& on_node, bool prefetch = false, const NodeTest<E>* kept = nullptr,
                                        std::vector<SlotIndex>* among = nullptr) {
  std::optional<NodeTest<E>> own;
  const NodeTest<E>& test = kept != nullptr ? *kept : own.emplace(env, pattern);
  const auto& g = env.graph();
  MapValuesOnce once;
  auto consider = [&](const NodeRecord& node, std::size_t carried) -> QueryResultOr<void> {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    auto ok = test.matches(node, scope, carried, &once);
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (!*ok) return {};
    return on_node(node);
  };
  // The property blocks of the candidates a few places ahead are loaded
  // while the current one is taken: a scan that reads properties waits on
  // each block otherwise. `slots`, where given, are the candidates' slots,
  // whose adjacency arrays load the same way (the walk from each reads them).
  auto consider_all = [&](const auto& candidates, std::size_t carried,
                          std::span<const SlotIndex> slots = {}) -> QueryResultOr<void> {
    constexpr int kAhead = 8;
    auto ahead = std::ranges::begin(candidates);
    const auto end = std::ranges::end(candidates);
    std::size_t ahead_at = 0;
    // With slots, the records twice as far ahead load first: the adjacency
    // array is found through the record's slot.
    if (!slots.empty()) {
      for (std::size_t i = 0; i < kAhead && i < slots.size(); ++i) __builtin_prefetch(&g.node_at(slots[i]));
    }
    auto next_block = [&] {
      if (ahead == end) return;
      if constexpr (requires { g.prefetch_adjacency(SlotIndex{}); }) {
        if (ahead_at + kAhead < slots.size()) __builtin_prefetch(&g.node_at(slots[ahead_at + kAhead]));
        if (ahead_at < slots.size()) g.prefetch_adjacency(slots[ahead_at]);
      }
      ++ahead_at;
      if (prefetch) {
        if (const NodeRecord* n = *ahead) n->properties.prefetch();
      }
      ++ahead;
    };
    for (int i = 0; i < kAhead; ++i) next_block();
    const bool all = test.passes_all_carrying(carried);
    for (const NodeRecord* node : candidates) {
      next_block();
      if (node == nullptr) continue;
      if (all) {
        if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
        if (auto r = on_node(*node); !r) return r;
      } else if (auto r = consider(*node, carried); !r) {
        return r;
      }
    }
    return {};
  };
  if (among != nullptr) {
    std::vector<const NodeRecord*> nodes;
    std::size_t carried = NodeTest<E>::kNoLabel;  // the label in_label_order kept the nodes of
    if (!pattern.labels.empty()) {
      if (test.impossible()) return {};
      // The label the scan takes: the one with the fewest nodes, the first of those.
      const std::span<const SymbolId> labels = test.labels();
      carried = 0;
      for (std::size_t i = 1; i < labels.size(); ++i) {
        if (g.label_size(labels[i]) < g.label_size(labels[carried])) carried = i;
      }
      if (!g.in_label_order(labels[carried], *among, nodes)) return std::unexpected(runtime::interrupted());
    } else {
      std::ranges::sort(*among);
      nodes.reserve(among->size());
      for (const SlotIndex slot : *among) nodes.push_back(&g.node_at(slot));
    }
    return consider_all(nodes, carried, *among);
  }
  if (!pattern.labels.empty()) {
    if (test.impossible()) return {};
    const auto [candidates, carried] = match_detail::label_candidates(g, pattern);
    if constexpr (requires { env.order; }) {
      if (env.order != nullptr && env.order->start == &pattern) {
        auto walked = match_detail::walk_in_order(env, test, scope, pins, test.labels()[carried], *env.order, consider);
        if (walked) return std::move(*walked);
      }
    }
    if (auto hits = match_detail::index_candidates(env, test, scope, pins, test.labels()[carried])) {
      return consider_all(*hits, NodeTest<E>::kNoLabel);
    }
    return consider_all(candidates, carried);
  }
  if (env.choices().index_seek) {
    if (auto ends = match_detail::type_index_candidates(g, pattern, first)) {
      return consider_all(*ends, NodeTest<E>::kNoLabel);
    }
  }
  for (const NodeRecord& node : g.all_nodes()) {
    if (auto r = consider(node, NodeTest<E>::kNoLabel); !r) return r;
  }
  return {};
}

// `pins`: equalities from the caller's WHERE (StartNodePin); they only
// narrow the candidates through a property index and never change the rows
// that survive the WHERE. `first`: the chain's first relationship, if any;
// an unlabelled start may be narrowed to the nodes that have one of its
// types (type_index_candidates).
template <MatchEnv E>
QueryResultOr<Records> match_start_node(const E& env, const ast::NodePattern& pattern, const Scope& scope,
                                        std::span<const StartNodePin> pins = {},
                                        const ast::RelationshipPattern* first = nullptr,
                                        const NodeTest<E>* kept = nullptr) {
  Records out;
  if (pattern.variable) {
    if (const Value* bound = scope.lookup(*pattern.variable)) {
      if (!bound->is_node()) return out;
      std::optional<NodeTest<E>> own;
      const NodeTest<E>& test = kept != nullptr ? *kept : own.emplace(env, pattern);
      auto ok = test.matches(bound->as_node(), scope);
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (*ok) {
        Record r;
        r.insert(*pattern.variable, *bound);
        out.push_back(std::move(r));
      }
      return out;
    }
  }
  const auto& g = env.graph();
  auto r = for_each_start_node(
      env, pattern, scope, pins, first,
      [&](const NodeRecord& node) -> QueryResultOr<void> {
        out.push_back(match_detail::start_record(pattern.variable, Value(make_node_value(g, node))));
        return {};
      },
      /*prefetch=*/true, kept);
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

}  // namespace vyn
