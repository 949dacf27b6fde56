// Project: the items of a WITH or RETURN without aggregates, one output row
// per input row. Items "*" (or none) copy every visible column of the row
// (names beginning with "__" are internal and never pass), then each item
// is evaluated with the input row bound over the caller's scope; "*, items"
// copies the visible columns first.
//
// Under rule TopKRecords a deferred thin variable's item holds the id of its
// record until the row is handed on (build_deferred): rows a sort drops
// never build theirs.
//
// Who: the projection (projection/projection.h), which hands the rows on to
// Distinct, Sort and SkipLimit, and the row mode of WITH (with_op.h).
// RowItems, the items' values, also serve Aggregate (aggregate.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators/sort.h"
#include "vyn/executor/projection/projection_choices.h"
#include "vyn/executor/projection/projection_shape.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/runtime/interrupt.h"

namespace vyn::ops {

// Internal binding names: at least two characters, the first two "_".
inline bool is_internal_name(std::string_view name) { return name.size() >= 2 && name.starts_with("__"); }

// Copies every visible column of `from` into `to`, in column order.
inline void copy_visible_columns(const Record& from, Record& to) {
  for (const std::string& c : from.columns()) {
    if (is_internal_name(c)) continue;
    if (const Value* v = from.get(c)) to.insert(c, *v);
  }
}

// What a WITH ... WHERE without aggregates carries from each input row into
// its output row, after the items, where the input row binds it and the
// output row does not: the variables the WHERE names, which stay; and
// where it may read other bindings by name (a pattern, a subquery, a read
// `v.key` a column "v.key" may answer: PropertyAccess::column_free), every
// other binding of the input row, which goes again once it has (drop). The
// slots are found once per input layout.
class CarriedColumns {
 public:
  CarriedColumns() = default;
  // `items`: the projection's column names; `star`: it copies the visible
  // columns of its input rows. `distinct_after`: its DISTINCT goes after
  // the WHERE, over the rows it keeps (as they stay), not in the
  // projection (where no SKIP or LIMIT counts rows distinct by their items).
  CarriedColumns(std::vector<std::string> kept, bool reads_all, std::vector<std::string> items, bool star,
                 bool distinct_after)
      : kept_(std::move(kept)), items_(std::move(items)), reads_all_(reads_all), star_(star),
        distinct_after_(distinct_after) {}
  bool empty() const { return kept_.empty() && !reads_all_; }
  bool distinct_after() const { return distinct_after_; }

  // Whether `name` is a column carried to stay, or one only the WHERE reads.
  bool carried(std::string_view name) const { return !made(name) && std::ranges::find(kept_, name) != kept_.end(); }
  bool read_only(std::string_view name) const {
    return reads_all_ && !made(name) && std::ranges::find(kept_, name) == kept_.end();
  }

  // Adds them from `in` to `out` (`with_read_only`: those the WHERE only reads too).
  void add(const Record& in, Record& out, bool with_read_only = true) {
    if (in.layout() != from_) {
      from_ = in.layout();
      slots_.clear();
      for (const std::string& name : kept_) {
        const std::size_t at = from_ ? from_->find(name) : RowLayout::npos;
        if (at == RowLayout::npos || !carried(name) || std::ranges::find(slots_, at) != slots_.end()) continue;
        slots_.push_back(at);
      }
      read_only_from_ = slots_.size();
      for (std::size_t at = 0; from_ && at < from_->size(); ++at) {
        if (read_only(from_->names()[at])) slots_.push_back(at);
      }
    }
    const std::size_t n = with_read_only ? slots_.size() : read_only_from_;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& name = from_->names()[slots_[i]];
      if (out.get(name) == nullptr) out.insert(name, in.value_at(slots_[i]));
    }
  }
  // Removes the columns only the WHERE reads from a row add() made.
  void drop(Record& row) const {
    if (!reads_all_) return;
    std::vector<std::string> gone;
    for (const std::string& name : row.columns()) {
      if (read_only(name)) gone.push_back(name);
    }
    for (const std::string& name : gone) row.remove(name);
  }

 private:
  // Whether the projection makes a column `name`.
  bool made(std::string_view name) const {
    return std::ranges::find(items_, name) != items_.end() || (star_ && !is_internal_name(name));
  }

  std::vector<std::string> kept_, items_;
  bool reads_all_ = false, star_ = false, distinct_after_ = false;
  RowLayoutPtr from_;                // the input layout slots_ are of
  std::vector<std::size_t> slots_;   // its slots to carry: those that stay (in the WHERE's order), then the others
  std::size_t read_only_from_ = 0;   // where the others start in slots_
};

// The values of a projection's items for the current input row: a direct
// entity read, the item's compiled form (rule CompiledExpressions), or the
// evaluator in the row's scope, bound at most once per row and only then.
template <MatchableGraph G>
class RowItems {
 public:
  // The projection and scope are the caller's, which outlive it.
  RowItems(const EvalEnv<G>& env, const ast::Projection& projection, const Scope& scope)
      : env_(env), items_(projection.items.items), scope_(scope) {
    compiled_.reserve(items_.size());
    for (const ast::ProjectionItem& item : items_) compiled_.emplace_back(&item.expression);
  }
  RowItems(const RowItems&) = delete;
  RowItems& operator=(const RowItems&) = delete;

  // A new input row: its scope is bound again when it is needed.
  void next_row() { bound_ = false; }

  QueryResultOr<Value> value(std::size_t i, const Record& in, const EntityRow* entities) {
    const ast::Expression& e = items_[i].expression;
    if (entities != nullptr) {
      if (const auto* p = e.get_if<ast::PropertyAccess>()) {
        if (auto v = entities->direct_value(*p)) return std::move(*v);
      }
    }
    if (const auto* c = compiled_[i].get(env_, in.layout(), scope_, nullptr,
                                         entities != nullptr ? entities->plan : nullptr)) {
      return c->evaluate(in.slots(), entities);
    }
    return evaluate_expression(env_, e, scope_for(in, entities));
  }

  // The caller's scope with the current row bound on top, in one scope
  // reused for every row (its innermost map is refilled, not reallocated).
  const Scope& scope_for(const Record& in, const EntityRow* entities) {
    if (bound_) return *now_;
    if (!row_scope_) row_scope_.emplace(scope_);
    bound_ = true;
    return *(now_ = &row_scope_->bind(in, entities));
  }

 private:
  const EvalEnv<G>& env_;
  const std::vector<ast::ProjectionItem>& items_;
  const Scope& scope_;
  std::vector<LayoutCompiled<G>> compiled_;  // by item
  std::optional<RowScope> row_scope_;
  bool bound_ = false;          // row_scope_ holds the current row
  const Scope* now_ = nullptr;  // the scope bound for it
};

template <MatchableGraph G>
class Project {
 public:
  // `shape`: the projection's (projection_shape.h); `sort`: its ORDER BY, if any (told of deferred items);
  // `stream_rows`: a row that is its own output may be handed on as it is
  // (rule StreamRows). The arguments are the caller's, which outlive it.
  Project(const EvalEnv<G>& env, const ast::Projection& projection, const ProjectionShape& shape, const Scope& scope,
          bool stream_rows, Sort<G>* sort)
      : env_(env), p_(projection), shape_(shape), items_(env, projection, scope), sort_(sort),
        stream_rows_(stream_rows) {}
  Project(const Project&) = delete;
  Project& operator=(const Project&) = delete;

  // The one layout of the output rows (none with "*" or a repeated name).
  const RowLayoutPtr& layout() const { return shape_.layout; }
  bool has_deferred() const { return !deferred_.empty(); }

  // True when the output row of `in` is `in` itself: every item is a
  // variable under its own name and `in` binds exactly the items' names in
  // their order, or the projection is a lone "*" and `in` holds no
  // internal name.
  bool passes_through(const Record& in) {
    const bool lone_star = shape_.star && p_.items.items.empty();
    if ((!lone_star && (!shape_.layout || !shape_.identity_items)) || !stream_rows_) return false;
    const RowLayout* layout = in.layout().get();
    if (layout == nullptr) return false;
    if (layout == identity_seen_) return true;
    if (!layout->in_slot_order()) return false;
    if (lone_star ? std::ranges::any_of(layout->names(), is_internal_name) : layout->names() != shape_.names) return false;
    identity_seen_ = layout;
    identity_hold_ = in.layout();
    return true;
  }

  // The output row of `in`, with room for `extra` more columns.
  QueryResultOr<ProjectedRow> make(const Record& in, const EntityRow* entities, std::size_t extra) {
    ProjectedRow row;
    if (shape_.layout) {
      std::vector<Value> values = std::move(spare_values_);
      values.clear();
      values.reserve(p_.items.items.size() + extra);
      values.resize(p_.items.items.size());
      row.record = Record(shape_.layout, std::move(values));
    }
    if (auto made = make_into(in, entities, row.record, extra); !made) return std::unexpected(std::move(made.error()));
    return row;
  }

  // The storage of a row that was dropped makes the next row.
  void recycle(std::vector<Value>&& values) { spare_values_ = std::move(values); }

  // The output row of `in` written into `out`, whose values are
  // overwritten in place when it holds a row of layout() (a caller that
  // hands the row on to a reader refills one row); otherwise with room for
  // `extra` more columns.
  QueryResultOr<void> make_into(const Record& in, const EntityRow* entities, Record& out, std::size_t extra = 0) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    items_.next_row();
    if (auto r = plan_deferred(entities); !r) return std::unexpected(std::move(r.error()));
    const std::size_t n = p_.items.items.size();
    const RowLayoutPtr& layout = shape_.layout;
    if (layout && (out.layout() != layout || out.size() != n)) out = Record(layout, std::vector<Value>(n));
    if (!layout) {
      out = Record();
      out.reserve(n + extra + (shape_.star ? in.size() : 0));
      if (shape_.star) copy_visible_columns(in, out);
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto v = held_value(i, in, entities);
      if (!v) return std::unexpected(std::move(v.error()));
      if (layout) {
        out.value_at(i) = std::move(*v);
      } else {
        out.insert(shape_.names[i], std::move(*v));
      }
    }
    return {};
  }

  // Builds the nodes and relationships of the deferred items of an output
  // row from the ids its columns hold.
  QueryResultOr<void> build_deferred(Record& row) {
    for (std::size_t i = 0; i < deferred_.size(); ++i) {
      if (deferred_[i] < 0) continue;
      Value* held = row.get(shape_.names[i]);
      if (held == nullptr || !held->is_int()) continue;
      auto built = stored_entity_value(env_.graph, static_cast<std::uint64_t>(held->as_int()),
                                       deferred_relationship_[i] != 0);
      if (!built) return std::unexpected(std::move(built.error()));
      *held = std::move(*built);
    }
    return {};
  }

 private:
  // Which items are deferred thin variables (EntityReadPlan::deferred, rule
  // TopKRecords): fixed at the first row with thin variables, for every row
  // of the projection alike. By item: the entity slot, or -1.
  QueryResultOr<void> plan_deferred(const EntityRow* entities) {
    const EntityReadPlan* plan = entities != nullptr ? entities->plan : nullptr;
    if (plan == nullptr || plan == deferred_plan_) return {};
    // A stream hands all its rows with one plan: held ids never mix kinds.
    if (deferred_plan_ != nullptr) {
      if (deferred_.empty() && plan->deferred.empty()) return {};
      return std::unexpected(QueryError::internal("sorted rows changed their plan"));
    }
    deferred_plan_ = plan;
    if (plan->deferred.empty()) return {};
    const auto& items = p_.items.items;
    deferred_.assign(items.size(), -1);
    deferred_relationship_.assign(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto* v = items[i].expression.get_if<ast::Variable>();
      if (v == nullptr || shape_.names[i] != v->name || std::ranges::find(plan->deferred, v->name) == plan->deferred.end()) {
        continue;
      }
      const int slot = plan->slot_of(v->name);
      deferred_[i] = slot;
      if (slot >= 0 && static_cast<std::size_t>(slot) < plan->relationship.size()) {
        deferred_relationship_[i] = plan->relationship[static_cast<std::size_t>(slot)];
      }
    }
    if (sort_ != nullptr) sort_->defer(plan->deferred);
    return {};
  }

  // The value of item `i` for the current row: the id of a deferred thin
  // variable's record (as an Integer, which such an item's value never is;
  // build_deferred replaces it), or the item's value.
  QueryResultOr<Value> held_value(std::size_t i, const Record& in, const EntityRow* entities) {
    if (!deferred_.empty() && deferred_[i] >= 0 && entities != nullptr) {
      const auto slot = static_cast<std::size_t>(deferred_[i]);
      // A slot without a record (an OPTIONAL MATCH that found nothing):
      // the row binds the variable, to Null.
      if (entities->slots[slot] != nullptr) return Value::integer(static_cast<std::int64_t>(entities->id(slot)));
    }
    return items_.value(i, in, entities);
  }

  const EvalEnv<G>& env_;
  const ast::Projection& p_;
  const ProjectionShape& shape_;
  RowItems<G> items_;
  Sort<G>* sort_;
  const bool stream_rows_;
  const RowLayout* identity_seen_ = nullptr;  // a layout passes_through accepted
  RowLayoutPtr identity_hold_;                // keeps it alive (the pointer stays its own)
  std::vector<Value> spare_values_;           // see recycle
  // By item: the entity slot of a deferred thin variable, or -1 (empty:
  // none is), and whether it is a relationship; see plan_deferred.
  std::vector<int> deferred_;
  std::vector<char> deferred_relationship_;
  const EntityReadPlan* deferred_plan_ = nullptr;
};

}  // namespace vyn::ops
