// execute_merge_clause: the MERGE clause (find the pattern, or create it
// once) with its ON MATCH and ON CREATE items, over the rows that reach it.
//
// Who: the clause loop and the FOREACH executor. Written once against
// GraphBackend, instantiated per store.
//
// For each row, in order:
//   1. the literal property maps of the pattern are evaluated once and a
//      Null value is refused (ConstraintViolation "Semantic error: Cannot
//      merge node with null property value for key '{}'", the relationship
//      form, and "Cannot merge node with null property value for key '{}'"
//      for the nodes after the first);
//   2. the pattern is matched with the row's bindings taken as bound; every
//      match extends a copy of the row (and gets the ON MATCH items);
//   3. with no match the pattern is created once: nodes whose variable is
//      bound to a node are reused, every other node and every relationship
//      is created (first listed type, else "RELATED"; left to right except
//      for an incoming arrow), new nodes tested against the unique
//      constraints first; then the ON CREATE items run on the created row.
// A path variable is bound to the matched path, or to the path CREATE
// made (nodes reused or made, relationships made). Later
// rows see what earlier rows created. Nothing is undone on failure.
// `rows_unread` (nothing reads the rows handed on): a row that matches,
// without ON MATCH items, is handed on as it came, once per match, and the
// matches are only counted (count_pattern). `bound`: the plan's sorted
// names the rows bind before the clause (PlanStep::bound_before), or null
// where the loop scope tells.
//
// Creation is CREATE's (execute_create_clause on the one row), so a created
// node or relationship is made and recorded exactly as CREATE makes and
// records it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/clauses/create.h"
#include "vyn/executor/clauses/set.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/executor/pattern_matcher/pattern_matcher.h"
#include "vyn/executor/pattern_matcher/start_nodes.h"
#include "vyn/graph/backend.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_merge_clause(G& graph, const FunctionRegistry& functions,
                                            const ast::MergeClause& clause, const Scope& scope, Records rows,
                                            MutationLog& changes, bool rows_unread = false,
                                            const std::vector<std::string>* bound = nullptr);

// ---- implementation -----------------------------------------------------------

namespace merge_detail {

// Where in the chain a refused null property stands; each place has its
// own message.
enum class PatternMember : std::uint8_t { StartNode, Relationship, LaterNode };

QueryError null_property_error(PatternMember member, const std::string& key);

// Refuses a Null value in the map `values` (MapValues::each) for the
// pattern's `member`.
template <MatchableGraph G, class Bound>
QueryResultOr<void> check_no_null(const EvalEnv<G>& env, create_detail::MapValues<G>& values, const Record& row,
                                  const Scope& loop, Bound&& bound, PatternMember member) {
  return values.each(env, &row, loop, bound, [&](const std::string& key, const Value& v) -> QueryResultOr<void> {
    if (v.is_null()) return std::unexpected(null_property_error(member, key));
    return {};
  });
}

// The values of a MERGE map that the lookup table compares: at most kMax
// Integers, Strings and Booleans, held inline (no allocation per row),
// hashed and compared by kind and value (values of two kinds never equal).
class LookupKey {
 public:
  static constexpr std::size_t kMax = 4;

  // Appends `v`; false when it is no Integer, String or Boolean, or the key
  // is full.
  bool push(Value v) {
    if (size_ == kMax || !(v.is_int() || v.is_string() || v.is_bool())) return false;
    parts_[size_++] = std::move(v);
    return true;
  }
  std::size_t hash() const noexcept {
    std::size_t h = size_;
    for (std::size_t i = 0; i < size_; ++i) {
      const Value& v = parts_[i];
      const std::size_t part = v.is_int()    ? std::hash<std::int64_t>{}(v.as_int())
                               : v.is_bool() ? 0x51ed270b27c2a7e5ULL + v.as_bool()
                                             : std::hash<std::string_view>{}(v.string_handle().view()) ^ 0x9e3779b97f4a7c15ULL;
      h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
  }
  friend bool operator==(const LookupKey& a, const LookupKey& b) noexcept {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      const Value& x = a.parts_[i];
      const Value& y = b.parts_[i];
      if (x.kind() != y.kind()) return false;
      if (x.is_int() ? x.as_int() != y.as_int()
          : x.is_bool() ? x.as_bool() != y.as_bool()
                        : !(x.string_handle() == y.string_handle())) {
        return false;
      }
    }
    return true;
  }
  struct Hash {
    std::size_t operator()(const LookupKey& k) const noexcept { return k.hash(); }
  };

 private:
  std::array<Value, kMax> parts_;
  std::uint8_t size_ = 0;
};

// The nodes a MERGE of one labelled node with a property map finds, through
// a table from the map's values to the nodes that hold them, built at the
// clause's first row from the label's nodes and kept up to date with the
// nodes the clause creates, instead of a scan of the label per row.
//
// It answers only where the scan's answer is certain to be the same: the
// map's values are computed without side effects and give the same value
// however often they are computed (no rand() or randomUUID(), no pattern
// or subquery, which read the graph the clause changes), the map has at
// most LookupKey::kMax entries, every ON MATCH and ON CREATE item sets one
// property that is not one of the map's keys (so no item changes what the
// table holds: no key property, no label), every value involved is an
// Integer, a String or a Boolean (whose equality is their identity), and at
// most one node holds the values (more matches come in the scan's order,
// which the scan gives). Otherwise the row, or the whole clause, is matched as before;
// so is the whole clause where a property index holds a key of the map and
// the label has more than kMembersPerRow nodes a row (the seeks are cheaper).
//
// Without ON items nothing in the clause changes a node once it exists, so
// the value of a found node is built once and shared by every row that
// finds it; with them it is built for each row, from the store as it is
// then. The map's values are read by slot from each row (rule
// CompiledExpressions).
template <GraphBackend G>
class MergeLookup {
 public:
  // The nodes holding one key: the first, any others in the scan's order,
  // and the shared value of the first (built at its first use).
  struct Entry {
    NodeId first = 0;
    std::vector<NodeId> more;
    Value value;
    std::size_t size() const noexcept { return 1 + more.size(); }
  };

  static bool applies(const ast::MergeClause& clause, const EngineChoices& choices) {
    if (!choices.merge_lookup) return false;
    const ast::PatternPart& part = clause.pattern;
    if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return false;
    const auto& chain = std::get<ast::PatternChain>(part.element.node);
    const ast::NodePattern& node = chain.start;
    if (!chain.chain.empty() || node.labels.empty() || !node.properties ||
        !node.properties->is_map() || node.properties->map().empty() ||
        node.properties->map().entries.size() > LookupKey::kMax) {
      return false;
    }
    const auto& entries = node.properties->map().entries;
    auto keeps_table = [&](const std::optional<ast::SetClause>& items) {
      return !items || std::ranges::all_of(items->items, [&](const ast::SetItem& item) {
        const auto* set = std::get_if<ast::SetProperty>(&item.node);
        return set != nullptr &&
               std::ranges::none_of(entries, [&](const auto& entry) { return entry.first == set->key; });
      });
    };
    return keeps_table(clause.on_match) && keeps_table(clause.on_create) &&
           std::ranges::all_of(entries, [](const auto& entry) { return repeatable(entry.second); });
  }

  // `rows`: how many rows the clause has.
  MergeLookup(const ast::NodePattern& node, bool share_values, std::size_t rows)
      : node_(node), share_values_(share_values), rows_(rows), values_(node.properties) {}

  // The map's values for `row` (bound over `loop` by `row_scopes` where an
  // entry does not compile), refused as check_no_null refuses them: the
  // key of the row, or none when a value is not an Integer, a String or a
  // Boolean.
  QueryResultOr<std::optional<LookupKey>> key(const EvalEnv<G>& env, const Scope& loop, const Record& row,
                                              RowScope& row_scopes) {
    LookupKey key;
    bool usable = true;
    auto take = [&](const std::string& name, Value v) -> QueryResultOr<void> {
      if (v.is_null()) return std::unexpected(null_property_error(PatternMember::StartNode, name));
      usable = usable && key.push(std::move(v));
      return {};
    };
    auto done = values_.each(env, &row, loop, RowScopeOnce(row_scopes, row), take);
    if (!done) return std::unexpected(std::move(done.error()));
    if (!usable) return std::optional<LookupKey>();
    return std::optional<LookupKey>(std::move(key));
  }

  // What the table knows of `key`: nullptr when it knows nothing (the
  // matcher decides), `none()` when no node holds it, else its entry.
  Entry* find(const G& graph, const LookupKey& key) {
    if (!built_) build(graph);
    if (!usable_) return nullptr;
    auto it = table_.find(key);
    return it == table_.end() ? &none_ : &it->second;
  }
  const Entry* none() const noexcept { return &none_; }

  void add(const LookupKey& key, NodeId id) {
    auto [it, fresh] = table_.try_emplace(key);
    if (fresh) {
      it->second.first = id;
    } else {
      it->second.more.push_back(id);
    }
  }

  // A node was made that the table cannot learn (its row's values were no
  // key, or the table was never asked): the rows after it are matched as
  // before, since the node may equal their values (2 = 2.0, 0 = -0.0).
  void forget() {
    built_ = true;
    usable_ = false;
    table_.clear();
  }

  // `row` with the entry's node bound as the matcher binds a start node
  // (match_detail::start_record), its layout steps remembered; false when
  // the store lacks the node.
  bool bind(const G& graph, Record& row, Entry& entry) {
    Value node;
    if (!share_values_ || entry.value.is_null()) {
      const NodeRecord* n = graph.get_node(entry.first);
      if (n == nullptr) return false;
      node = Value(make_node_value(graph, *n));
      if (share_values_) entry.value = node;
    } else {
      node = entry.value;
    }
    row.reserve(row.size() + 3);
    if (node_.variable) row.insert(*node_.variable, node, steps_[0]);
    row.insert(kLastNode, node, steps_[1]);
    row.insert(kPathStartNode, std::move(node), steps_[2]);
    return true;
  }

 private:
  void build(const G& graph) {
    built_ = true;
    const Symbols& names = graph.symbols();
    std::vector<SymbolId> labels;
    for (const std::string& label : node_.labels) {
      auto id = names.find(label);
      if (!id) return;  // no node has it: the table stays empty
      labels.push_back(*id);
    }
    const auto& entries = node_.properties->map().entries;
    std::vector<SymbolId> keys;
    for (const auto& [name, value] : entries) {
      auto id = names.find(name);
      if (!id) return;  // no node holds the key: the table stays empty
      keys.push_back(*id);
    }
    auto nodes = graph.nodes_by_label(node_.labels.front());
    std::size_t members = std::numeric_limits<std::size_t>::max();
    if constexpr (requires { nodes.size(); }) members = nodes.size();
    // A property index finds a row's node without the table: where the
    // label holds many more nodes than there are rows, the seeks cost less
    // than reading every node once.
    if (graph.has_property_indexes() && members / kMembersPerRow > rows_ &&
        std::ranges::any_of(labels, [&](SymbolId l) {
          return std::ranges::any_of(keys, [&](SymbolId k) { return graph.has_index(l, k); });
        })) {
      usable_ = false;
      return;
    }
    if (members != std::numeric_limits<std::size_t>::max()) table_.reserve(members);
    for (const NodeRecord* n : nodes) {
      if (!std::ranges::all_of(labels, [&](SymbolId l) { return n->labels.contains(l); })) continue;
      LookupKey key;
      bool complete = true;
      for (SymbolId k : keys) {
        const PropertyValue* p = n->properties.find(k);
        if (p == nullptr) {
          complete = false;  // never equal to a value of a key
          break;
        }
        if (!(p->is(PropertyKind::Integer) || p->is(PropertyKind::String) || p->is(PropertyKind::Bool))) {
          usable_ = false;  // may equal an Integer (a Float) or need the matcher's rules
          table_.clear();
          return;
        }
        key.push(p->to_value());
      }
      if (complete) add(key, n->id);
    }
  }

  const ast::NodePattern& node_;
  static constexpr std::size_t kMembersPerRow = 4;

  const bool share_values_;
  const std::size_t rows_;
  create_detail::MapValues<G> values_;  // of the map
  bool built_ = false;
  bool usable_ = true;
  std::unordered_map<LookupKey, Entry, LookupKey::Hash> table_;
  Entry none_;  // never handed out for change
  std::array<LayoutStep, 3> steps_;
};

// The number of matches of a MERGE of one relationship between two plain
// nodes that the row binds (`(b)-[:T]->(a)`), counted on the start node's
// adjacency lists as the expander finds them: every relationship of a
// listed type (any without types) between the two in the pattern's
// direction, a self-loop once. Only where nothing but that number is read
// (rule UnreadUpdateRows); a row whose ends are not nodes of the store is
// matched as before.
template <GraphBackend G>
class BoundHop {
 public:
  static bool applies(const ast::MergeClause& clause, const EngineChoices& choices) {
    if (!choices.merge_bound_hop || clause.on_match) return false;
    const ast::PatternPart& part = clause.pattern;
    if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return false;
    const auto& chain = std::get<ast::PatternChain>(part.element.node);
    if (chain.chain.size() != 1) return false;
    auto plain = [](const ast::NodePattern& n) { return n.variable && n.labels.empty() && !n.properties; };
    const ast::RelationshipPattern& rel = chain.chain[0].relationship;
    return plain(chain.start) && plain(chain.chain[0].node) && !rel.variable && !rel.properties && !rel.length;
  }

  explicit BoundHop(const ast::PatternChain& chain)
      : chain_(chain), from_(*chain.start.variable), to_(*chain.chain[0].node.variable) {}

  // The number of matches for `row` over the loop `scope`, or none where
  // the matcher must decide.
  std::optional<std::uint64_t> count(const G& graph, const Record& row, const Scope& scope) {
    const NodeRecord* from = bound_node(graph, from_.in(row, scope));
    const NodeRecord* to = bound_node(graph, to_.in(row, scope));
    if (from == nullptr || to == nullptr) return std::nullopt;
    // A type unknown so far may come with a relationship an earlier row made.
    if (types_.size() < chain_.chain[0].relationship.types.size()) resolve(graph);
    const ast::RelationshipPattern& rel = chain_.chain[0].relationship;
    auto fits = [&](const AdjacentRelationship& a) {
      return a.other == to->id && (rel.types.empty() || std::ranges::contains(types_, a.relationship->rel_type));
    };
    std::uint64_t n = 0;
    if (rel.direction != ast::RelationshipDirection::Incoming) {
      for (const AdjacentRelationship& a : graph.outgoing_relationships(from->id)) n += fits(a) ? 1 : 0;
    }
    if (rel.direction != ast::RelationshipDirection::Outgoing) {
      const bool both = rel.direction == ast::RelationshipDirection::Both;
      for (const AdjacentRelationship& a : graph.incoming_relationships(from->id)) {
        if (both && a.other == from->id) continue;  // a self-loop, found leaving the node already
        n += fits(a) ? 1 : 0;
      }
    }
    return n;
  }

 private:
  static const NodeRecord* bound_node(const G& graph, const Value* v) {
    return v != nullptr && v->is_node() ? graph.get_node(v->as_node().id) : nullptr;
  }
  // The listed types the store knows, as symbols; a name it never saw is no
  // type of any relationship.
  void resolve(const G& graph) {
    types_.clear();
    for (const std::string& type : chain_.chain[0].relationship.types) {
      if (auto id = graph.symbols().find(type)) types_.push_back(*id);
    }
  }

  const ast::PatternChain& chain_;
  RowName from_, to_;
  std::vector<SymbolId> types_;
};

}  // namespace merge_detail

template <GraphBackend G>
QueryResultOr<Records> execute_merge_clause(G& graph, const FunctionRegistry& functions,
                                            const ast::MergeClause& clause, const Scope& scope, Records rows,
                                            MutationLog& changes, bool rows_unread,
                                            const std::vector<std::string>* bound) {
  const EvalEnv<G> env{graph, functions};
  const ast::PatternPart& part = clause.pattern;
  const ast::PatternChain* chain =
      part.element.kind() == ast::PatternElement::Kind::Chain ? &std::get<ast::PatternChain>(part.element.node) : nullptr;
  ast::Pattern pattern;
  pattern.parts.push_back(part);
  Records out;
  out.reserve(rows.size());
  // A row without ON MATCH items whose matches nobody reads: the input row
  // stands for each of them.
  const bool plain_matches = rows_unread && !clause.on_match;

  // Hands `row` on, through the ON MATCH or ON CREATE `items` where there
  // are any (evaluated over `row_scope`, their changes recorded failing or
  // not).
  auto hand_on = [&](const std::optional<ast::SetClause>& items, Record row, const Scope& row_scope) -> QueryResultOr<void> {
    if (!items) {
      out.push_back(std::move(row));
      return {};
    }
    Records one;
    one.push_back(std::move(row));
    auto done = execute_set_clause(graph, functions, items->items, row_scope, std::move(one), changes);
    if (!done) return std::unexpected(std::move(done.error()));
    out.push_back(std::move(done->front()));
    return {};
  };

  // The lookup serves a start variable no row binds before the clause: the
  // plan's names tell, else the loop scope (the same for every row) and
  // each row.
  std::optional<merge_detail::MergeLookup<G>> lookup;
  if (merge_detail::MergeLookup<G>::applies(clause, functions.choices()) &&
      (!chain->start.variable || !BoundNames(scope, bound).has(*chain->start.variable))) {
    lookup.emplace(chain->start, !clause.on_match && !clause.on_create, rows.size());
  }

  std::optional<merge_detail::BoundHop<G>> hop;
  if (plain_matches && merge_detail::BoundHop<G>::applies(clause, functions.choices())) hop.emplace(*chain);

  // The property maps of the chain's start, then of each step's
  // relationship and node (check_no_null).
  std::vector<create_detail::MapValues<G>> maps;
  if (chain) {
    maps.emplace_back(chain->start.properties);
    for (const ast::PatternStep& step : chain->chain) {
      maps.emplace_back(step.relationship.properties);
      maps.emplace_back(step.node.properties);
    }
  }
  RowScope row_scopes(scope);
  for (Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    std::optional<merge_detail::LookupKey> key;
    typename merge_detail::MergeLookup<G>::Entry* found = nullptr;
    const bool looked_up =
        lookup && (bound != nullptr || !chain->start.variable || row.get(*chain->start.variable) == nullptr);
    if (looked_up) {
      // The map is read once: its refusal of a Null is check_no_null's.
      auto k = lookup->key(env, scope, row, row_scopes);
      if (!k) return std::unexpected(std::move(k.error()));
      key = std::move(*k);
      if (key) found = lookup->find(graph, *key);
      if (found != nullptr && found != lookup->none() && found->size() == 1) {
        if (plain_matches) {
          out.push_back(std::move(row));
          continue;
        }
        if (!lookup->bind(graph, row, *found)) {
          return std::unexpected(QueryError::internal("MERGE lookup holds a node the store does not"));
        }
        // The row holds every binding of the row it came as: the loop
        // scope under it resolves as the matcher's row scope does.
        if (auto ok = hand_on(clause.on_match, std::move(row), scope); !ok) return std::unexpected(std::move(ok.error()));
        continue;
      }
    }
    Scope& row_scope = row_scopes.bind(row);
    if (chain && !looked_up) {
      using merge_detail::check_no_null, merge_detail::PatternMember;
      auto bound = [&]() -> const Scope& { return row_scope; };
      auto ok = check_no_null(env, maps[0], row, scope, bound, PatternMember::StartNode);
      for (std::size_t i = 0; ok && i < chain->chain.size(); ++i) {
        ok = check_no_null(env, maps[2 * i + 1], row, scope, bound, PatternMember::Relationship);
        if (ok) ok = check_no_null(env, maps[2 * i + 2], row, scope, bound, PatternMember::LaterNode);
      }
      if (!ok) return std::unexpected(std::move(ok.error()));
    }
    QueryResultOr<Records> matches = Records{};
    const bool may_match = found == nullptr || found != lookup->none();
    if (plain_matches && may_match) {
      // Only the number of matches matters: they are counted, not built.
      std::optional<std::uint64_t> counted;
      if (hop) counted = hop->count(graph, row, scope);
      auto n = counted ? QueryResultOr<std::uint64_t>(*counted) : count_pattern(env, pattern, row_scope);
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n != 0) {
        for (std::uint64_t i = 1; i < *n; ++i) {
          if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
          out.push_back(row);
        }
        out.push_back(std::move(row));
        continue;
      }
    } else if (may_match) {
      matches = match_pattern(env, pattern, row_scope);
    }
    if (!matches) return std::unexpected(std::move(matches.error()));
    if (!matches->empty()) {
      for (Record& m : *matches) {
        Record merged = row;
        merged.merge(std::move(m));  // with the matcher's path, where the pattern names one
        if (auto ok = hand_on(clause.on_match, std::move(merged), row_scope); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
      }
      continue;
    }
    // Nothing matched: create the pattern once for this row.
    Records created;
    created.push_back(row);
    // CREATE records into the clause's record as it goes, failing or not.
    std::uint64_t made_start = 0;
    auto made =
        execute_create_clause(graph, functions, pattern, row_scope, std::move(created), changes, true, &made_start);
    if (!made) return std::unexpected(std::move(made.error()));
    Record& made_row = made->front();  // one row in, one out
    if (found != nullptr) {
      lookup->add(*key, made_start);  // the table learns the node: later rows find it
    } else if (looked_up) {
      lookup->forget();
    }
    if (auto ok = hand_on(clause.on_create, std::move(made_row), row_scope); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  changes.derive_counters();
  return out;
}

}  // namespace vyn
