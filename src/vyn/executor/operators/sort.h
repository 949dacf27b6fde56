// Sort: the ORDER BY of a WITH or RETURN over the rows its projection makes.
// Each row's sort keys are computed over the row as projected, with the
// input row's bindings beneath it (a grouped row: over its columns, an
// ORDER BY expression that names an item reading that item's column); a key
// that fails to evaluate is Null. The rows are sorted stably with total_cmp,
// each item's direction applied (Null last ascending). Where the statement
// can name them, a row also binds its keys as "__sort_{i}__" until sorted.
// Under ORDER BY ... LIMIT without DISTINCT (rule TopK) only the rows that
// can still be among the first SKIP + LIMIT are kept (TopK, top_k.h), plain
// rows as they come and grouped ones at the end, through one pruning.
//
// Who: the projection (projection/projection.h), which holds the rows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/debug_text.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators/top_k.h"
#include "vyn/executor/projection/held_rows.h"
#include "vyn/executor/projection/projection_choices.h"
#include "vyn/executor/projection/projection_shape.h"
#include "vyn/executor/projection/sort_rewrite.h"
#include "vyn/executor/scope.h"
#include "vyn/result/sort.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::ops {

using projection_detail::HeldRows;

// An output row of a projection with its sort keys.
struct ProjectedRow {
  Record record;
  ValueList keys;
};

// "__sort_{i}__".
std::string sort_key_name(std::size_t i);
// The order of two rows' keys (negative: a first; a missing key counts as
// Null).
// `visited` gains the pairs of list elements and map entries compared.
int compare_keys(std::span<const Value> a, std::span<const Value> b, const std::vector<ast::OrderItem>& order_by,
                 std::size_t& visited);
inline int compare_keys(std::span<const Value> a, std::span<const Value> b,
                        const std::vector<ast::OrderItem>& order_by) {
  std::size_t visited = 0;
  return compare_keys(a, b, order_by, visited);
}
// The sort keys of row i, of projected rows or of held rows alike.
inline std::span<const Value> row_keys(const std::vector<ProjectedRow>& rows, std::size_t i) { return rows[i].keys; }
inline std::span<const Value> row_keys(const HeldRows& rows, std::size_t i) { return rows.keys(i); }
// Keeps the rows at `positions` (ascending), in that order.
void keep_rows(std::vector<ProjectedRow>& rows, std::span<const std::uint32_t> positions);
inline void keep_rows(HeldRows& rows, std::span<const std::uint32_t> positions) { rows.keep(positions); }

template <MatchableGraph G>
class Sort {
 public:
  // `top_k`: SKIP + LIMIT where the top-k applies (rule TopK) and both
  // values are usable. The projection and scope are the caller's, which
  // outlive it.
  Sort(const EvalEnv<G>& env, const ast::Projection& projection, const ProjectionShape& shape, const Scope& scope,
       const ProjectionChoices& choices, std::optional<std::size_t> top_k)
      : env_(env), order_by_(*projection.order_by), scope_(scope), shape_(shape),
        // The keys are bound in the row only where the statement can name them.
        hidden_keys_(!choices.lean_sort_keys || env.functions.may_name_hidden()) {
    compiled_keys_.reserve(order_by_.size());
    for (const ast::OrderItem& o : order_by_) compiled_keys_.emplace_back(&o.expression);
    if (top_k) top_k_.emplace(*top_k, projection, choices.stored_sort_keys);
  }
  Sort(const Sort&) = delete;
  Sort& operator=(const Sort&) = delete;

  std::size_t key_count() const { return order_by_.size(); }
  // Whether the rows bind their keys by name (else the keys stay beside
  // them, and a made row needs no room for them).
  bool hidden_keys() const { return hidden_keys_; }

  // Items whose columns hold the ids of deferred thin variables (`names`):
  // a key that reads one whole is evaluated over the row's records.
  void defer(std::span<const std::string> names) {
    deferred_keys_.assign(order_by_.size(), 0);
    for (std::size_t k = 0; k < order_by_.size(); ++k) deferred_keys_[k] = reads_whole(order_by_[k].expression, names);
  }

  // True when a row with these thin variables cannot be among the first k
  // rows (TopK::behind_last_kept): it may be dropped unmade.
  bool behind_last_kept(const EntityRow* entities) { return top_k_ && top_k_->behind_last_kept(entities); }

  // The sort keys of the row `in` projected as `projected`: every key over
  // the row as projected, before any key joins it.
  ValueList& keys_of(const Record& in, const Record& projected, const EntityRow* entities) {
    const Scope* key_scope = nullptr;
    const EntityReadPlan* thin = entities != nullptr ? entities->plan : nullptr;
    key_values_.clear();
    for (std::size_t i = 0; i < order_by_.size(); ++i) {
      std::optional<QueryResultOr<Value>> v;
      // A deferred item's column holds the record's id, not the variable's
      // value: a key that reads the variable whole is evaluated over the
      // row's records instead of compiled over the columns.
      const bool compiled = deferred_keys_.empty() || deferred_keys_[i] == 0;
      const auto* c = compiled ? compiled_keys_[i].get(env_, projected.layout(), scope_, &in.layout(), thin) : nullptr;
      if (c != nullptr) v = c->evaluate(projected.slots(), entities, in.slots());
      if (!v) {
        if (key_scope == nullptr) key_scope = &bind_key_row(in, projected, entities);
        v = key_value(order_by_[i].expression, *key_scope, entities);
      }
      key_values_.push_back(*v ? std::move(**v) : Value());
    }
    keep_top_k_for(key_values_);
    return key_values_;
  }

  // Gives `row` the keys keys_of() made last.
  void attach(ProjectedRow& row) {
    row.keys.reserve(key_values_.size());
    for (std::size_t i = 0; i < key_values_.size(); ++i) attach_key(row, i, std::move(key_values_[i]));
  }

  // Gives every grouped row its keys, computed against the row as projected.
  QueryResultOr<void> attach_grouped(std::vector<ProjectedRow>& rows) {
    for (ProjectedRow& row : rows) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      row.keys.reserve(order_by_.size());
      const Record projected = row.record;  // before any key
      const std::vector<std::size_t>& slots = grouped_slots(projected.layout());
      for (std::size_t i = 0; i < order_by_.size(); ++i) attach_key(row, i, grouped_key(i, slots[i], projected));
      keep_top_k_for(row.keys);
    }
    return {};
  }

  // Under the top-k: once enough rows are held (`all`: more than k), keeps
  // those that can still be among the first k.
  template <class Rows>
  void prune(Rows& rows, bool all = false) {
    if (!top_k_ || !top_k_->due(rows.size(), all)) return;
    keep_rows(rows, top_k_->prune(
                        rows.size(),
                        [&](std::uint32_t a, std::uint32_t b) {
                          return compare_keys(row_keys(rows, a), row_keys(rows, b), order_by_);
                        },
                        [&](std::size_t i) { return row_keys(rows, i); }));
  }

  // The stable order of the rows by their keys, as positions (under the
  // top-k only the first k rows stay). An interrupted query leaves the
  // order undone and fails.
  template <class Rows>
  QueryResultOr<std::vector<std::uint32_t>> order(Rows& rows) {
    prune(rows, /*all=*/true);
    // A comparison of keys that are lists or maps walks them, however long
    // they are: each comparison counts as the elements it compared, so a
    // long one reads the clock before the next.
    bool stopped = false;
    std::size_t visited = 0;
    auto order = stable_sorted_positions_by(rows.size(), [&](std::uint32_t a, std::uint32_t b) -> int {
      if (stopped || (stopped = !runtime::keep_going(visited))) return 0;
      visited = 0;
      return compare_keys(row_keys(rows, a), row_keys(rows, b), order_by_, visited);
    });
    if (stopped || !runtime::keep_going()) return std::unexpected(runtime::interrupted());
    return order;
  }

  // Sorts the rows, moved along the order's cycles, then lets go of their keys.
  QueryResultOr<void> sort(std::vector<ProjectedRow>& rows) {
    auto positions = order(rows);
    if (!positions) return std::unexpected(std::move(positions.error()));
    apply_permutation(rows, *positions);
    for (ProjectedRow& row : rows) {
      if (hidden_keys_) {
        for (const std::string& name : shape_.sort_keys) row.record.remove(name);
      }
      // Sorted: the keys are not read again, and go before the output rows
      // are gathered.
      ValueList().swap(row.keys);
    }
    return {};
  }

 private:
  // The top-k holds only while every sort key is consistently ordered.
  void keep_top_k_for(std::span<const Value> keys) {
    if (top_k_ && !std::ranges::all_of(keys, consistently_ordered)) top_k_.reset();
  }

  void attach_key(ProjectedRow& row, std::size_t i, Value v) {
    if (hidden_keys_) row.record.insert(shape_.sort_keys[i], v);
    row.keys.push_back(std::move(v));
  }

  // The scope of ORDER BY keys: `in` with the projected columns over it. One
  // map holds both (a projected column replaces an input binding of its
  // name, as a map over `in` would shadow it), reused for every row.
  const Scope& bind_key_row(const Record& in, const Record& projected, const EntityRow* entities) {
    if (!key_scope_) key_scope_.emplace(scope_.child());
    key_scope_->reset_top(in);
    key_scope_->bind_record(projected);
    key_scope_->set_entity_row(entities);
    return *key_scope_;
  }

  // A direct entity read answers without the evaluator (entity_row.h).
  QueryResultOr<Value> key_value(const ast::Expression& e, const Scope& key_scope, const EntityRow* entities) {
    if (entities != nullptr) {
      if (const auto* p = e.get_if<ast::PropertyAccess>()) {
        if (auto v = entities->direct_value(*p)) return std::move(*v);
      }
    }
    return evaluate_expression(env_, e, key_scope);
  }

  // By key, the slot of a grouped row of `layout` that answers it: the
  // column of the item it names, else the column of the variable it is;
  // npos where none does. Found once per layout.
  const std::vector<std::size_t>& grouped_slots(const RowLayoutPtr& layout) {
    if (layout == grouped_layout_) return grouped_slots_;
    grouped_layout_ = layout;
    grouped_slots_.assign(order_by_.size(), RowLayout::npos);
    if (layout == nullptr) return grouped_slots_;
    for (std::size_t i = 0; i < order_by_.size(); ++i) {
      const std::string* column = shape_.sort_columns[i];
      if (column != nullptr) grouped_slots_[i] = layout->find(*column);
      const auto* var = order_by_[i].expression.get_if<ast::Variable>();
      if (grouped_slots_[i] == RowLayout::npos && var != nullptr) grouped_slots_[i] = layout->find(var->name);
    }
    return grouped_slots_;
  }

  // Key i of a grouped row: its column; else, for a key that names no item
  // and aggregates nothing, the key compiled over the row's columns (what
  // the rewrite below comes to, with every variable read from its column);
  // else the key with the items it names replaced by their columns.
  Value grouped_key(std::size_t i, std::size_t slot, const Record& row) {
    if (slot != RowLayout::npos) return row.value_at(slot);
    const ast::Expression& e = order_by_[i].expression;
    if (over_columns(i)) {
      if (const auto* c = compiled_keys_[i].get(env_, row.layout(), scope_)) {
        auto v = c->evaluate(row.slots());
        return v ? std::move(*v) : Value();
      }
    }
    if (auto rewritten = substitute_projected_columns(e, row, shape_.item_map, item_lookups_)) {
      auto v = evaluate_expression(env_, rewritten->expression, rewritten->scope);
      if (v) return std::move(*v);
    }
    auto v = evaluate_expression(env_, e, scope_.for_row(row));
    return v ? std::move(*v) : Value();
  }

  // Whether grouped key i may be compiled over the row's columns: it
  // aggregates nothing, no part of it is a projected item's expression
  // (which stands for the item's column) but a variable projected under
  // its own name, and it reads no deferred item whole. Settled once per key.
  bool over_columns(std::size_t i) {
    if (over_columns_.empty()) {
      over_columns_.assign(order_by_.size(), 0);
      for (std::size_t k = 0; k < order_by_.size(); ++k) {
        const ast::Expression& key = order_by_[k].expression;
        const bool names_item = ast::any_subexpression(key, [&](const ast::Expression& x) {
          const auto it = shape_.item_map.find(ast::debug_string(x));
          if (it == shape_.item_map.end()) return false;
          const auto* var = x.get_if<ast::Variable>();
          return var == nullptr || var->name != it->second;
        });
        const bool deferred = !deferred_keys_.empty() && deferred_keys_[k] != 0;
        over_columns_[k] = !names_item && !deferred && !contains_aggregate(key);
      }
    }
    return over_columns_[i] != 0;
  }

  // Whether `root` names one of `names` other than as the object of a
  // property read (`v.key`, which the rows serve from the record).
  static bool reads_whole(const ast::Expression& root, std::span<const std::string> names) {
    return !ast::walk_subexpressions(root, [&](const ast::Expression& x) {
      if (const auto* read = x.get_if<ast::PropertyAccess>(); read != nullptr && read->object->get_if<ast::Variable>()) {
        return ast::Walk::Past;
      }
      const auto* v = x.get_if<ast::Variable>();
      return v != nullptr && std::ranges::find(names, v->name) != names.end() ? ast::Walk::Stop : ast::Walk::Into;
    });
  }

  const EvalEnv<G>& env_;
  const std::vector<ast::OrderItem>& order_by_;
  const Scope& scope_;
  const ProjectionShape& shape_;
  const bool hidden_keys_;
  std::vector<LayoutCompiled<G>> compiled_keys_;  // by key
  std::vector<char> deferred_keys_;               // by key: reads a deferred item whole
  std::vector<char> over_columns_;                // by key: see over_columns
  RowLayoutPtr grouped_layout_;                   // the layout grouped_slots_ are of
  std::vector<std::size_t> grouped_slots_;        // see grouped_slots
  std::optional<Scope> key_scope_;                // see bind_key_row
  ItemLookups item_lookups_;                      // of the keys' parts, for grouped_key
  ValueList key_values_;                          // see keys_of
  std::optional<TopK> top_k_;                     // under ORDER BY ... LIMIT
};

}  // namespace vyn::ops
