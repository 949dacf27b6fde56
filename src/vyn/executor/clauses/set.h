// execute_set_clause: the SET clause (SET n.p = v, SET n = map, SET n += map,
// SET n:Label) over the rows that reach it.
//
// Who: the clause loop, the FOREACH executor and MERGE (ON CREATE / ON
// MATCH). Written once against GraphBackend, instantiated per store.
//
// Three phases:
//   1. collect: every row, every item, evaluated against the row as it came
//      in (so SET n.a = 1, n.b = n.a reads the old n.a); nothing changes;
//   2. apply: the pending changes in collection order, each through the
//      store's own operation (set_node_property, replace_node_properties,
//      add_label, ...), which keeps indexes current and refuses a value that
//      breaks a unique constraint (ConstraintViolation); the first failure
//      ends the call and the changes before it stay;
//   3. refresh: every node and relationship bound in every row is read back
//      from the store (not when `rows_unread`: nothing reads the rows).
// Items that find no node or relationship (Null, unbound, other kinds) do
// nothing. A single property refuses maps, nodes, relationships and paths
// ("Cannot store map as property value", "Cannot store NODE as property
// value", also inside lists).
//
// `changes` receives what was applied, also when the call fails later; its
// derived counters are set on success.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/refresh.h"
#include "vyn/executor/entity_row.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/mutation_log.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/backend.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_set_clause(G& graph, const FunctionRegistry& functions,
                                          std::span<const ast::SetItem> items, const Scope& scope, Records rows,
                                          MutationLog& changes, bool rows_unread = false);

// Nothing when `value` may be stored as a single property; else Type
// "Cannot store map as property value" / "Cannot store {} as property value".
QueryResultOr<void> validate_property_value(const Value& value);

// ---- implementation -----------------------------------------------------------

namespace set_detail {

struct PendingSetChange {
  enum class Kind : std::uint8_t {
    NodeProperty, RelationshipProperty, ReplaceNodeProperties, MergeNodeProperties,
    ReplaceRelationshipProperties, MergeRelationshipProperties, AddNodeLabel,
  };
  Kind kind;
  std::uint64_t id = 0;
  const std::string* key = nullptr;  // property key or label, in the SET's syntax tree
  PropertyValue value;   // single property
  PropertyMap properties;  // replace / merge
  // A single property's target as the matcher's row held it (a thin
  // variable's record), or nullptr: only loaded ahead, never read.
  const void* held = nullptr;
};

// The entries of a map, node or relationship value as stored values; false
// for any other value.
bool source_properties(const Value& v, PropertyMap& out);

// The symbols of the keys and labels a SET's changes name, entered once per
// name (the changes point into the syntax tree, so a name is its address)
// rather than hashed for every change; and whether a label's name is in the
// log's added_label_names yet.
class ChangeSymbols {
 public:
  template <GraphBackend G>
  SymbolId of(G& graph, const std::string* name) {
    for (Entry& e : entries_) {
      if (e.name == name) return e.symbol;
    }
    entries_.push_back({name, graph.intern(*name), false});
    return entries_.back().symbol;
  }

  // True the first time it is asked for `name` (after of(graph, name)).
  bool first_named(const std::string* name) {
    for (Entry& e : entries_) {
      if (e.name == name) return !std::exchange(e.named, true);
    }
    return true;
  }

 private:
  struct Entry {
    const std::string* name;
    SymbolId symbol;
    bool named;
  };
  std::vector<Entry> entries_;
};

// The (id, key) pairs of a replaced map: the keys it had and the keys it
// gets.
template <GraphBackend G>
void replaced_keys(G& graph, const RecordProperties& old, const PropertyMap& now, std::uint64_t id,
                   std::vector<IdSymbol>& out) {
  for (const auto& entry : old) out.push_back({id, entry.key});
  for (const auto& [k, v] : now) out.push_back({id, graph.intern(k)});
}

// The properties of the live node or relationship `id`; nullptr when the
// store lacks it.
template <GraphReads G>
const RecordProperties* stored_properties(const G& graph, std::uint64_t id, bool relationship) {
  if (relationship) {
    const RelationshipRecord* rel = graph.get_relationship(id);
    return rel != nullptr ? &rel->properties : nullptr;
  }
  const NodeRecord* node = graph.get_node(id);
  return node != nullptr ? &node->properties : nullptr;
}

template <GraphBackend G>
QueryResultOr<void> apply_change(G& graph, PendingSetChange& c, MutationLog& log, ChangeSymbols& symbols) {
  using K = PendingSetChange::Kind;
  const bool relationship = c.kind == K::RelationshipProperty || c.kind == K::ReplaceRelationshipProperties ||
                            c.kind == K::MergeRelationshipProperties;
  IdSymbolSet& changed = relationship ? log.changed_relationship_properties : log.changed_node_properties;
  auto set_one = [&](SymbolId key, PropertyValue value) -> QueryResultOr<void> {
    auto r = relationship ? graph.set_relationship_property(c.id, key, std::move(value))
                          : graph.set_node_property(c.id, key, std::move(value));
    if (r) changed.insert({c.id, key});
    return r;
  };
  switch (c.kind) {
    case K::NodeProperty:
    case K::RelationshipProperty: return set_one(symbols.of(graph, c.key), std::move(c.value));
    case K::ReplaceNodeProperties:
    case K::ReplaceRelationshipProperties: {
      const RecordProperties* old = stored_properties(graph, c.id, relationship);
      if (old == nullptr) return {};
      std::vector<IdSymbol> keys;
      replaced_keys(graph, *old, c.properties, c.id, keys);
      auto r = relationship ? graph.replace_relationship_properties(c.id, std::move(c.properties))
                            : graph.replace_node_properties(c.id, std::move(c.properties));
      if (!r) return r;
      for (IdSymbol pair : keys) changed.insert(pair);
      return {};
    }
    case K::MergeNodeProperties:
    case K::MergeRelationshipProperties:
      for (auto& [k, v] : c.properties) {
        if (auto r = set_one(graph.intern(k), std::move(v)); !r) return r;
      }
      return {};
    case K::AddNodeLabel: {
      auto r = graph.add_label(c.id, *c.key);
      if (!r) return r;
      const SymbolId label = symbols.of(graph, c.key);
      if (symbols.first_named(c.key)) log.added_label_names.insert(*c.key);
      log.added_labels.insert({c.id, label});
      return {};
    }
  }
  return {};
}

}  // namespace set_detail

// The changes of a SET's items, row by row (phase 1), and their
// application (phase 2). A row may come with thin variables (entity_row.h):
// an item whose target is one of them takes its id from the row's record,
// and `v.key` reads of them are served from the records.
template <GraphBackend G>
class SetChanges {
 public:
  SetChanges(const EvalEnv<G>& env, std::span<const ast::SetItem> items, const Scope& scope)
      : env_(env), items_(items), scope_(scope), row_scopes_(scope) {
    for (const ast::SetItem& item : items) {
      const auto* s = std::get_if<ast::SetProperty>(&item.node);
      compiled_.emplace_back(s != nullptr ? &s->target : source_of(item));
      compiled_.emplace_back(s != nullptr ? &s->value : nullptr);
      targets_.emplace_back(target_variable(item));
    }
  }

  // Evaluates every item over `row` (with its thin variables `entities`,
  // or nullptr) as the row came in; nothing changes yet.
  QueryResultOr<void> collect(const Record& row, const EntityRow* entities) {
    using K = PendingSetChange::Kind;
    const EntityReadPlan* thin = entities != nullptr ? entities->plan : nullptr;
    // The items are read from the row by slot where they compile (rule
    // CompiledExpressions); the row's scope is bound only for what does not.
    RowScopeOnce row_scope(row_scopes_, row, entities);
    auto evaluate = [&](std::size_t at) { return compiled_[at].evaluate(env_, row, scope_, row_scope, entities); };
    // The store record item `at`'s target variable holds where it is a
    // thin variable of the row: its id and whether it is a relationship.
    auto thin_target = [&](std::size_t at) -> std::optional<std::pair<std::uint64_t, bool>> {
      const int slot = targets_[at] && thin != nullptr ? targets_[at]->thin_slot(row, thin) : -1;
      if (slot < 0) return std::nullopt;
      return std::pair{entities->id(static_cast<std::size_t>(slot)), thin->relationship[static_cast<std::size_t>(slot)] != 0};
    };
    // The node or relationship item `at`'s target variable names, as
    // (id, relationship); none for anything else.
    auto target_of = [&](std::size_t at) -> std::optional<std::pair<std::uint64_t, bool>> {
      if (auto t = thin_target(at)) return t;
      const Value* v = targets_[at]->in(row, scope_, thin);
      if (v != nullptr && v->is_node()) return std::pair{v->as_node().id, false};
      if (v != nullptr && v->is_relationship()) return std::pair{v->as_relationship().id, true};
      return std::nullopt;
    };
    for (std::size_t at = 0; at < items_.size(); ++at) {
      const ast::SetItem& item = items_[at];
      switch (item.kind()) {
        case ast::SetItem::Kind::Property: {
          const auto& s = std::get<ast::SetProperty>(item.node);
          std::optional<std::pair<std::uint64_t, bool>> target = thin_target(at);
          const void* held =
              target ? entities->slots[static_cast<std::size_t>(targets_[at]->thin_slot(row, thin))] : nullptr;
          if (!target) {
            auto value = evaluate(2 * at);
            if (!value) return std::unexpected(std::move(value.error()));
            if (value->is_node()) target = std::pair{value->as_node().id, false};
            if (value->is_relationship()) target = std::pair{value->as_relationship().id, true};
          }
          auto value = evaluate(2 * at + 1);
          if (!value) return std::unexpected(std::move(value.error()));
          if (auto ok = validate_property_value(*value); !ok) return std::unexpected(std::move(ok.error()));
          if (target) {
            pending_.push_back({target->second ? K::RelationshipProperty : K::NodeProperty, target->first, &s.key,
                                std::move(*value).to_property_value(), {}, held});
          }
          break;
        }
        case ast::SetItem::Kind::AllProperties:
        case ast::SetItem::Kind::MergeProperties: {
          const bool replace = item.kind() == ast::SetItem::Kind::AllProperties;
          auto value = evaluate(2 * at);
          if (!value) return std::unexpected(std::move(value.error()));
          PropertyMap properties;
          if (!set_detail::source_properties(*value, properties)) break;
          const auto target = target_of(at);
          if (!target) break;
          const K kind = target->second ? (replace ? K::ReplaceRelationshipProperties : K::MergeRelationshipProperties)
                                        : (replace ? K::ReplaceNodeProperties : K::MergeNodeProperties);
          pending_.push_back({kind, target->first, {}, {}, std::move(properties)});
          break;
        }
        case ast::SetItem::Kind::Labels: {
          const auto& s = std::get<ast::SetLabels>(item.node);
          const auto target = target_of(at);
          if (!target || target->second) break;
          for (const std::string& label : s.labels) pending_.push_back({K::AddNodeLabel, target->first, &label, {}, {}});
          break;
        }
      }
    }
    return {};
  }

  // Applies the collected changes in order, each through the store's own
  // operation (the first failure ends it, the changes before it stay), then
  // brings `rows` up to date unless `rows_unread` (phase 3).
  QueryResultOr<Records> apply(G& graph, MutationLog& changes, Records rows, bool rows_unread) {
    // Room for every single property the changes set, so that the sets of
    // changed keys are not rehashed while they grow.
    std::size_t nodes = 0, relationships = 0;
    for (const PendingSetChange& change : pending_) {
      nodes += change.kind == PendingSetChange::Kind::NodeProperty;
      relationships += change.kind == PendingSetChange::Kind::RelationshipProperty;
    }
    changes.changed_node_properties.reserve(changes.changed_node_properties.size() + nodes);
    changes.changed_relationship_properties.reserve(changes.changed_relationship_properties.size() + relationships);
    set_detail::ChangeSymbols symbols;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      prefetch_records(graph, i);
      auto r = set_detail::apply_change(graph, pending_[i], changes, symbols);
      if (!r) return std::unexpected(std::move(r.error()));
    }
    pending_.clear();
    if (!rows_unread) {
      if (auto r = refresh_rows(graph, rows); !r) return std::unexpected(std::move(r.error()));
    }
    changes.derive_counters();
    return rows;
  }

 private:
  using PendingSetChange = set_detail::PendingSetChange;

  // The records of the single properties set a few changes ahead of change
  // `at` load while it is applied: matches reach relationships (and nodes
  // past the first hop) in no order of their slots, so one after another
  // each would wait for its record and then for its property block. The
  // record the matcher held is asked for without a lookup (a prefetch
  // reads nothing); the block is found through the store.
  void prefetch_records(const G& graph, std::size_t at) const {
    static constexpr std::size_t kRecordsAhead = 16, kBlocksAhead = 8;
    if (at + kRecordsAhead < pending_.size()) {
      const PendingSetChange& c = pending_[at + kRecordsAhead];
      __builtin_prefetch(c.held != nullptr ? c.held : record(graph, at + kRecordsAhead));
    }
    if (const RecordProperties* props = record(graph, at + kBlocksAhead)) props->prefetch();
  }
  // The properties of change `i`'s target where it sets a single property
  // of a live node or relationship; nullptr otherwise.
  const RecordProperties* record(const G& graph, std::size_t i) const {
    if (i >= pending_.size()) return nullptr;
    const PendingSetChange& c = pending_[i];
    const bool relationship = c.kind == PendingSetChange::Kind::RelationshipProperty;
    if (!relationship && c.kind != PendingSetChange::Kind::NodeProperty) return nullptr;
    return set_detail::stored_properties(graph, c.id, relationship);
  }

  // The map of a SET n = map or SET n += map item; nullptr for any other.
  static const ast::Expression* source_of(const ast::SetItem& item) {
    if (const auto* a = std::get_if<ast::SetAllProperties>(&item.node)) return &a->value;
    if (const auto* m = std::get_if<ast::SetMergeProperties>(&item.node)) return &m->value;
    return nullptr;
  }

  // The variable an item targets: a property item's bare variable target,
  // every other item's variable; none for a target of another form.
  static std::optional<std::string> target_variable(const ast::SetItem& item) {
    if (const auto* p = std::get_if<ast::SetProperty>(&item.node)) {
      const auto* v = ast::unparenthesized(p->target).get_if<ast::Variable>();
      return v != nullptr ? std::optional(v->name) : std::nullopt;
    }
    if (const auto* l = std::get_if<ast::SetLabels>(&item.node)) return l->variable;
    if (const auto* a = std::get_if<ast::SetAllProperties>(&item.node)) return a->variable;
    return std::get<ast::SetMergeProperties>(item.node).variable;
  }

  const EvalEnv<G> env_;
  std::span<const ast::SetItem> items_;
  const Scope& scope_;
  RowScope row_scopes_;
  // By item: a property item's target and value, the map of SET n = map
  // and SET n += map.
  std::vector<LayoutCompiled<G>> compiled_;
  std::vector<PendingSetChange> pending_;
  std::vector<std::optional<RowName>> targets_;  // target_variable of each item
};

template <GraphBackend G>
QueryResultOr<Records> execute_set_clause(G& graph, const FunctionRegistry& functions,
                                          std::span<const ast::SetItem> items, const Scope& scope, Records rows,
                                          MutationLog& changes, bool rows_unread) {
  SetChanges<G> set(EvalEnv<G>{graph, functions}, items, scope);
  for (const Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    if (auto r = set.collect(row, nullptr); !r) return std::unexpected(std::move(r.error()));
  }
  return set.apply(graph, changes, std::move(rows), rows_unread);
}

}  // namespace vyn
