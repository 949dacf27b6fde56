// execute_projection: the projection of one WITH or RETURN clause over the
// rows that reach it, then DISTINCT, ORDER BY, SKIP and LIMIT.
//
// Who: the clause loop of a single query (for every WITH with its running
// scope, for the final RETURN with a scope holding only the parameters).
// Written once against GraphBackend and instantiated per store; it only
// reads the store (through the evaluator).
//
// Modes: items "*" (or none) copy every visible column of each row (names
// beginning with "__" are internal and never pass); explicit items make one
// output row per input row, each item evaluated with the input row bound
// over the caller's scope; when an item contains an aggregate the rows are
// grouped by the values of the other items (grouping keys compare like the
// values' debug texts: 1 and 1.0 apart, 0.0 and -0.0 apart, every NaN alike,
// map entries in order) and every output row holds the grouping columns
// first, then the aggregate columns. "*, items" copies the visible columns
// first; in a grouped projection they group like items.
//
// Ordering: one hidden binding "__sort_{i}__" per ORDER BY item is attached
// to every output row (an evaluation failure gives Null), the rows are
// sorted stably with total_cmp (Null last ascending), then the keys are
// removed. DISTINCT compares the projected columns only (the hidden keys do
// not count) and keeps the first of equal rows. SKIP and LIMIT are
// evaluated once in the caller's scope and checked also when there are no
// rows. Grouped rows come in first-seen order of their keys unless ORDER BY
// says otherwise.
//
// The faster ways it may take are the plan's to choose (ProjectionChoices,
// projection_choices.h; all off: the plain projection). SKIP and LIMIT
// (operators/skip_limit.h) and the top-k of ORDER BY ... LIMIT
// (operators/top_k.h) are operators of their own that it composes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/ast/debug_text.h"
#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators/skip_limit.h"
#include "vyn/executor/operators/top_k.h"
#include "vyn/executor/projection/aggregate_evaluator.h"
#include "vyn/executor/projection/group_index.h"
#include "vyn/executor/projection/held_rows.h"
#include "vyn/executor/projection/projection_choices.h"
#include "vyn/executor/projection/sort_rewrite.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/stores.h"
#include "vyn/result/sort.h"
#include "vyn/result/value_key.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

// The output rows of the projection, or the first error. `sources`, when
// given, receives for each output row of a plain projection the position of
// the input row it was made from (after DISTINCT, ORDER BY, SKIP and
// LIMIT); it is cleared for a grouped projection.
template <MatchableGraph G>
QueryResultOr<Records> execute_projection(const EvalEnv<G>& env, const ast::Projection& projection,
                                          const Scope& scope, const ProjectionChoices& choices, Records rows,
                                          std::vector<std::size_t>* sources = nullptr);

// ---- helpers shared by every instance ------------------------------------------

namespace projection_detail {

// Internal binding names: at least two characters, the first two "_".
inline bool is_internal_name(std::string_view name) { return name.size() >= 2 && name.starts_with("__"); }

// "__sort_{i}__".
std::string sort_key_name(std::size_t i);

using ops::row_count;

// Copies every visible column of `from` into `to`, in column order.
void copy_visible_columns(const Record& from, Record& to);

// Grouping keys are lists of values hashed and compared as value keys
// (KeyListHash, KeyListEq); grouping keys read from store records (a missing
// key as a Null) are looked up by the stored values in place.
using StoredKeyView = PropertyKeyView;
// Stored values whose runtime values group exactly as they do (Null,
// Boolean, Integer, Float, String): the kinds the stored-key index takes.
bool is_plain_group_key(const PropertyValue& v) noexcept;

// Whether `e` is computed only from property reads of variables, literals
// and parameters, through operators, CASE, list and map literals: given the
// same stored values it gives the same value, or the same error. Appends its
// reads to `reads` when it is.
bool collect_stored_inputs(const ast::Expression& e, std::vector<const ast::PropertyAccess*>& reads);

// Output rows with their sort keys and the input row each came from.
struct Row {
  Record record;
  std::size_t source = 0;
  ValueList keys;
};

// Drops rows equal in their columns to an earlier row (hidden sort keys do
// not count); the first stays, order kept.
void distinct_rows(std::vector<Row>& rows, std::size_t key_count);

// The kept rows of a DISTINCT projection, by the identity distinct_rows
// compares, so that a repeated row is dropped as it comes instead of held
// to the end. It indexes the projection's own rows by position (no copy):
// `rows` must only grow while it is in use.
class SeenRows {
 public:
  SeenRows(const std::vector<Row>& rows, std::size_t key_count);
  ~SeenRows();
  SeenRows(const SeenRows&) = delete;
  SeenRows& operator=(const SeenRows&) = delete;
  // True when rows[i] equals none of the rows kept before; it is kept then.
  bool keep(std::size_t i);

 private:
  struct Index;
  std::unique_ptr<Index> index_;
};

// Stable sort by the keys with total_cmp, each item's direction applied;
// `in_place`: by positions, the rows then moved along the order's cycles.
void sort_rows(std::vector<Row>& rows, const std::vector<ast::OrderItem>& order_by, bool in_place);
// The order of sort_rows between two rows (negative: a first).
int compare_row_keys(const Row& a, const Row& b, const std::vector<ast::OrderItem>& order_by);
// The same between two rows' keys (a missing key counts as Null).
int compare_keys(std::span<const Value> a, std::span<const Value> b, const std::vector<ast::OrderItem>& order_by);
// The sorted order of the held rows as positions: stable, by their keys.
// An interrupted query leaves the order undone (the caller fails).
std::vector<std::uint32_t> sorted_held_rows(const HeldRows& rows, const std::vector<ast::OrderItem>& order_by);

using ops::consistently_ordered;
using ops::first_positions;
// Keeps the rows at `positions` (ascending), in that order.
void keep_rows(std::vector<Row>& rows, std::span<const std::uint32_t> positions);
// Keeps the k rows that sort_rows would put first, in their input order;
// returns the position of the one it would put last, when rows were dropped
// and k > 0. REQUIRES: every key consistently_ordered.
std::optional<std::size_t> keep_first_rows(std::vector<Row>& rows, std::size_t k,
                                           const std::vector<ast::OrderItem>& order_by);

// Whether the parts of an aggregate item outside its aggregate calls may
// read the row (a variable, a pattern, a subquery or a scoped variable): the
// group's first row must then be kept to evaluate them.
bool reads_row_outside_aggregates(const ast::Expression& item);

// Whether a projection keeps rows it is handed: a grouping one keeps each
// group's first row (under choices.group_keys only where it reads it at the
// end; see Projector::add); every other projection only reads its rows.
bool projection_keeps_rows(const ast::Projection& projection, const ProjectionChoices& choices);

// The item map of a grouped ORDER BY: debug text of each item's expression
// to its column name, later items winning.
ItemMap make_item_map(std::span<const ast::ProjectionItem> items);

}  // namespace projection_detail

// ---- implementation -----------------------------------------------------------

namespace projection_detail {

template <MatchableGraph G>
class Projector {
 public:
  // Not copied or moved: a DISTINCT's SeenRows points at rows_.
  Projector(const Projector&) = delete;
  Projector& operator=(const Projector&) = delete;
  // `choices`: the ways the plan lets it take (a DISTINCT found as groups
  // only where the caller reads no sources: finish(nullptr)).
  Projector(const EvalEnv<G>& env, const ast::Projection& projection, const Scope& scope,
            const ProjectionChoices& choices)
      : env_(env), p_(projection), scope_(scope), choices_(choices) {
    const auto& items = projection.items.items;
    for (const ast::ProjectionItem& item : items) names_.push_back(projection_column_name(item));
    key_count_ = projection.order_by ? projection.order_by->size() : 0;
    for (std::size_t i = 0; i < key_count_; ++i) key_names_.push_back(sort_key_name(i));
    // The keys are bound in the row only where the statement can name them.
    hidden_keys_ = !choices.lean_sort_keys || env.functions.may_name_hidden();
    star_ = projection.items.star || projection.items.items.empty();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (contains_aggregate(items[i].expression)) {
        aggregates_.push_back(i);
        collect_aggregate_calls(items[i].expression, calls_);
      } else {
        grouping_.push_back(i);
      }
    }
    grouped_ = !aggregates_.empty();
    if (!grouped_ && choices.distinct_groups && projection.distinct && !projection.items.star && !items.empty() &&
        !projection.order_by &&
        std::set<std::string_view>(names_.begin(), names_.end()).size() == names_.size()) {
      // Every item a grouping key and no aggregate: the groups are the
      // distinct rows, in first-seen order, found by the same identity.
      grouped_ = distinct_grouped_ = true;
    }
    folds_ = GroupFolds(calls_);
    compiled_args_.reserve(calls_.size());
    for (const ast::FunctionCall* call : calls_) {
      compiled_args_.emplace_back(call->arguments.empty() ? nullptr : &call->arguments.front());
    }
    single_group_ = grouped_ && grouping_.empty() && !star_ && choices.single_group;
    stored_folds_ = choices.stored_folds;
    release_groups_ = choices.release_groups;
    repeat_groups_ = choices.repeated_groups;
    use_template_ = grouped_ && choices.group_templates && constant_further_arguments();
    compiled_items_.reserve(items.size());
    for (const ast::ProjectionItem& item : items) compiled_items_.emplace_back(&item.expression);
    if (projection.order_by) {
      compiled_keys_.reserve(projection.order_by->size());
      for (const ast::OrderItem& o : *projection.order_by) compiled_keys_.emplace_back(&o.expression);
    }
    // A group keeps its first row only where something reads it at the end;
    // otherwise the grouping items come from the group's key.
    keeps_rows_ = projection_keeps_rows(projection, choices);
    if (!grouped_) plan_top_k();
    // Rows of the items alone all have one layout: made once, not name by
    // name for every row.
    if (!star_ && !grouped_) {
      RowLayoutPtr layout;
      for (const std::string& name : names_) {
        if (layout && layout->find(name) != RowLayout::npos) {
          layout.reset();
          break;
        }
        layout = RowLayout::extend(layout, name);
      }
      items_layout_ = std::move(layout);
      // Sorted rows of one layout wait in a flat buffer, their keys beside
      // them (where the rows do not bind their keys).
      if (items_layout_ && p_.order_by && !p_.distinct && !hidden_keys_) held_.emplace(items.size(), key_count_, /*sources=*/false);
      identity_items_ = std::ranges::all_of(items, [](const ast::ProjectionItem& item) {
        const auto* v = item.expression.get_if<ast::Variable>();
        return v != nullptr && (!item.alias || *item.alias == v->name) && !v->name.starts_with("__");
      });
    }
    // Grouped rows without "*" have one layout: the grouping columns, then
    // the aggregate columns (none where two share a name).
    if (grouped_ && !star_) {
      RowLayoutPtr layout;
      bool unique = true;
      for (const std::vector<std::size_t>* part : {&grouping_, &aggregates_}) {
        for (std::size_t i : *part) {
          if (layout && layout->find(names_[i]) != RowLayout::npos) unique = false;
          if (unique) layout = RowLayout::extend(layout, names_[i]);
        }
      }
      if (unique) grouped_layout_ = std::move(layout);
    }
    // A plain DISTINCT keeps the first of equal rows as they come.
    if (!grouped_ && projection.distinct && choices.stream_rows) seen_.emplace(rows_, key_count_);
    if (grouped_ && !star_) {
      for (std::size_t i : grouping_) {
        if (const auto* read = items[i].expression.get_if<ast::PropertyAccess>()) {
          grouping_reads_.push_back(read);
        } else if (!choices.computed_group_keys ||
                   !collect_stored_inputs(items[i].expression, grouping_reads_)) {
          grouping_reads_.clear();
          break;
        } else {
          computed_keys_ = true;
        }
      }
    }
  }

  // Takes the next input row: a plain projection projects it at once, a
  // grouped one folds it into its group (keeping only a group's first row).
  // `entities`: the row's thin variables (entity_row.h), if any.
  QueryResultOr<void> add(Record&& in, const EntityRow* entities = nullptr) {
    return grouped_ ? add_grouped(std::move(in), entities) : add_plain(in, entities);
  }
  // The same for a plain projection, which only reads the row.
  // REQUIRES: the projection does not group (no item holds an aggregate).
  QueryResultOr<void> add_read_only(const Record& in) { return add_plain(in, nullptr); }

  // Whether fold_thin_row may take rows once some came the usual way.
  bool may_fold_thin_rows() const { return single_group_ && stored_folds_ && !calls_.empty(); }
  // Whether fold_thin_row may take the rows of `row`'s plan: the one group
  // is open and the scan fold (rule ScanFolds) folds that plan's rows.
  bool folds_thin_rows(const EntityRow& row) const {
    return single_group_ && scan_fold_ && folds_.size() == 1 && fold_arguments_plan_ == row.plan;
  }
  // Takes a row whose contents are the records `row` holds, as add() would
  // take an empty row with it. REQUIRES: folds_thin_rows(row) was true.
  QueryResultOr<void> fold_thin_row(const EntityRow& row) {
    if (scan_fold_) {
      GroupAccumulators folds = folds_.at(0);
      if (auto r = scan_fold_->fold(row, folds)) return std::move(*r);
      drop_scan_fold();
    }
    return add_grouped(Record{}, &row);
  }

  // Columns whose values nothing after the projection reads: a grouping
  // item that is a thin node keyed by id gives Null there, unbuilt.
  void leave_unbuilt(std::span<const std::string> columns) { unbuilt_.assign(columns.begin(), columns.end()); }

  // Whether the projection groups (an item holds an aggregate); add() of a
  // projection that does not only reads its row.
  bool grouped() const { return grouped_; }
  // Whether add() may keep the row it is handed (a group's first row);
  // otherwise it only reads it.
  bool keeps_rows() const { return keeps_rows_; }
  // True when each output row depends on its input row alone and comes in
  // input order: no aggregate, DISTINCT, ORDER BY, SKIP or LIMIT.
  bool row_by_row() const { return !grouped_ && !p_.distinct && !p_.order_by && !p_.skip && !p_.limit; }
  // True when the output row of `in` is `in` itself: every item is a
  // variable under its own name and `in` binds exactly the items' names in
  // their order, or the projection is a lone "*" and `in` holds no
  // internal name. REQUIRES: row_by_row().
  bool passes_through(const Record& in) {
    const bool lone_star = star_ && p_.items.items.empty();
    if ((!lone_star && (!items_layout_ || !identity_items_)) || !choices_.stream_rows) return false;
    const RowLayout* layout = in.layout().get();
    if (layout == nullptr) return false;
    if (layout == identity_seen_) return true;
    if (!layout->in_slot_order()) return false;
    if (lone_star ? std::ranges::any_of(layout->names(), is_internal_name) : layout->names() != names_) return false;
    identity_seen_ = layout;
    identity_hold_ = in.layout();
    return true;
  }

  // The output row of `in`, made at once. REQUIRES: row_by_row().
  QueryResultOr<Record> project_one(const Record& in, const EntityRow* entities = nullptr) {
    auto row = plain_row(in, entities);
    if (!row) return std::unexpected(std::move(row.error()));
    return std::move(row->record);
  }

  // The same, written into `out`, whose values are overwritten in place
  // when it holds a row of this projection's items (a caller that hands
  // the row on to a reader refills one row).
  QueryResultOr<void> project_into(const Record& in, const EntityRow* entities, Record& out) {
    if (!items_layout_) {
      auto row = project_one(in, entities);
      if (!row) return std::unexpected(std::move(row.error()));
      out = std::move(*row);
      return {};
    }
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    ++added_;
    const std::size_t n = p_.items.items.size();
    if (out.layout() != items_layout_ || out.size() != n) out = Record(items_layout_, std::vector<Value>(n));
    row_bound_ = false;
    for (std::size_t i = 0; i < n; ++i) {
      auto v = item_value(i, in, entities);
      if (!v) return std::unexpected(std::move(v.error()));
      out.value_at(i) = std::move(*v);
    }
    return {};
  }

  // True when the output depends on the number of input rows only (every
  // item is count(*)): the caller may count rows instead of adding them.
  bool reads_no_rows() const {
    if (!grouped_ || star_ || !grouping_.empty() || !calls_.empty()) return false;
    for (const ast::ProjectionItem& item : p_.items.items) {
      const ast::Expression* e = &item.expression;
      while (const auto* p = e->get_if<ast::Parenthesized>()) e = p->inner.get();
      if (e->kind() != ast::Expression::Kind::CountAll) return false;
    }
    return true;
  }

  // Takes `n` input rows without their contents. REQUIRES: reads_no_rows().
  QueryResultOr<void> add_unread(std::uint64_t n) {
    if (n == 0) return {};
    if (folds_.size() == 0) {
      auto folds = open_accumulators(env_, calls_, scope_);
      if (!folds) return std::unexpected(std::move(folds.error()));
      index_.insert(key_hash(std::span<const Value>()), 0);
      keys_.push(ValueList{});
      folds_.push(std::move(*folds));
      firsts_.push_back(std::make_unique<FirstRow>());
    }
    folds_.at(0).count_unread_rows(n);
    return {};
  }

  // The output rows after every input row was added.
  QueryResultOr<Records> finish(std::vector<std::size_t>* sources) {
    if (held_) return finish_held(sources);
    if (grouped_) {
      auto made = grouped_rows();
      if (!made) return std::unexpected(std::move(made.error()));
      if (direct_rows_) return finish_direct(sources);
    }
    return finish_rows(sources);
  }

  // The output rows handed to `take(Record&&)` (a QueryResultOr<void>) one
  // by one, in order; the first error, the projection's or take's, ends it.
  // Sorted rows held by the projection are made one at a time, so that they
  // are never all held twice.
  template <class Take>
  QueryResultOr<void> finish_each(Take&& take) {
    if (held_) {
      return each_held_row([&](Record&& record, std::size_t, std::size_t) { return take(std::move(record)); });
    }
    if (grouped_) {
      auto made = grouped_rows();
      if (!made) return std::unexpected(std::move(made.error()));
      if (direct_held_) {
        return each_direct_row([&](Record&& record, std::size_t) { return take(std::move(record)); });
      }
      if (direct_rows_) {
        auto out = finish_direct(nullptr);
        if (!out) return std::unexpected(std::move(out.error()));
        for (Record& row : *out) {
          if (auto r = take(std::move(row)); !r) return r;
        }
        return {};
      }
    }
    auto out = finish_rows(nullptr);
    if (!out) return std::unexpected(std::move(out.error()));
    for (Record& row : *out) {
      if (auto r = take(std::move(row)); !r) return r;
    }
    return {};
  }

  // The caller reads the input position of each output row (finish's
  // `sources`). REQUIRES: no row was added.
  void keep_sources() {
    if (held_) held_.emplace(p_.items.items.size(), key_count_, /*sources=*/true);
  }

  QueryResultOr<Records> run(Records input, std::vector<std::size_t>* sources) {
    if (sources) keep_sources();
    for (Record& in : input) {
      if (auto r = add(std::move(in)); !r) return std::unexpected(std::move(r.error()));
    }
    return finish(sources);
  }

  // SKIP + LIMIT of a projection with LIMIT, when both values are usable
  // (else its end reports them as before).
  std::optional<std::size_t> rows_wanted() { return window_.rows_wanted(); }
  // The SKIP value where rows_wanted() gave a count (0 without SKIP).
  std::size_t rows_skipped() { return window_.rows_skipped(); }

 private:
  // finish() past the held and the direct grouped rows.
  QueryResultOr<Records> finish_rows(std::vector<std::size_t>* sources) {
    std::vector<Row>& rows = rows_;
    if (p_.distinct && !seen_ && !distinct_grouped_) distinct_rows(rows, key_count_);
    if (p_.order_by) {
      if (grouped_) keep_top_groups(rows);
      if (rows.size() >= 2) sort_rows(rows, *p_.order_by, choices_.sort_in_place);
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      const bool drop_keys = choices_.sort_in_place;
      for (Row& row : rows) {
        if (hidden_keys_) {
          for (const std::string& name : key_names_) row.record.remove(name);
        }
        // Sorted: the keys are not read again, and go before the output
        // rows are gathered.
        if (drop_keys) ValueList().swap(row.keys);
      }
    }
    auto window = window_.window(rows.size());
    if (!window) return std::unexpected(std::move(window.error()));
    const auto [begin, end] = *window;
    Records out;
    out.reserve(end - begin);
    if (sources) sources->clear();
    for (std::size_t i = begin; i < end; ++i) {
      if (!deferred_.empty()) {
        if (auto r = build_deferred(rows[i].record); !r) return std::unexpected(std::move(r.error()));
      }
      out.push_back(std::move(rows[i].record));
      if (sources && !grouped_) sources->push_back(rows[i].source);
    }
    return out;
  }

  // One group of a grouped projection: its folds and, where it is kept,
  // its first input row.
  struct FirstRow {
    Record record;
    std::optional<EntityRow> entities;  // the record's thin variables
  };

  void attach_key(Row& row, std::size_t i, Value v) {
    if (hidden_keys_) row.record.insert(key_names_[i], v);
    row.keys.push_back(std::move(v));
  }

  // The caller's scope with `in` bound on top, in one scope reused for every
  // row (its innermost map is refilled, not reallocated).
  const Scope& bind_row(const Record& in, const EntityRow* entities) {
    if (!row_scope_) row_scope_.emplace(scope_);
    row_bound_ = true;
    return row_scope_->bind(in, entities);
  }
  // The same, bound at most once for the current row (see item_value).
  const Scope& row_scope_for(const Record& in, const EntityRow* entities) {
    return row_bound_ ? *row_scope_now_ : *(row_scope_now_ = &bind_row(in, entities));
  }

  // The value of `e` for the current row: a direct entity read answers
  // without the evaluator (entity_row.h), anything else is evaluated.
  QueryResultOr<Value> row_value(const ast::Expression& e, const Scope& row_scope, const EntityRow* entities) {
    if (entities != nullptr) {
      if (const auto* p = e.get_if<ast::PropertyAccess>()) {
        if (auto v = entities->direct_value(*p)) return std::move(*v);
      }
    }
    return evaluate_expression(env_, e, row_scope);
  }

  // The value of item `i` for the row `in`: a direct entity read, the
  // item's compiled form (rule CompiledExpressions), or the evaluator in
  // the row's scope, bound only then. The caller clears row_bound_ before
  // the first item of each row.
  QueryResultOr<Value> item_value(std::size_t i, const Record& in, const EntityRow* entities) {
    const ast::Expression& e = p_.items.items[i].expression;
    if (entities != nullptr) {
      if (const auto* p = e.get_if<ast::PropertyAccess>()) {
        if (auto v = entities->direct_value(*p)) return std::move(*v);
      }
    }
    if (const auto* c = compiled_items_[i].get(env_, in.layout(), scope_, nullptr,
                                                entities != nullptr ? entities->plan : nullptr)) {
      if (auto v = c->evaluate(in.slots(), entities)) return std::move(*v);
    }
    return evaluate_expression(env_, e, row_scope_for(in, entities));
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

  QueryResultOr<void> add_plain(const Record& in, const EntityRow* entities) {
    if (top_k_ && top_k_->behind_last_kept(entities)) {
      ++added_;
      return {};
    }
    if (held_) return add_held(in, entities);
    auto row = plain_row(in, entities);
    if (!row) return std::unexpected(std::move(row.error()));
    if (top_k_ && !std::ranges::all_of(row->keys, consistently_ordered)) top_k_.reset();
    rows_.push_back(std::move(*row));
    if (seen_ && !seen_->keep(rows_.size() - 1)) {
      // A repeat: its storage makes the next row.
      spare_values_ = std::move(rows_.back().record).take_slots();
      rows_.pop_back();
    }
    if (top_k_ && top_k_->due(rows_.size())) {
      const auto& order_by = *p_.order_by;
      keep_rows(rows_, top_k_->prune(
                           rows_.size(),
                           [&](std::uint32_t a, std::uint32_t b) { return compare_row_keys(rows_[a], rows_[b], order_by); },
                           [&](std::size_t i) { return std::span<const Value>(rows_[i].keys); }));
    }
    return {};
  }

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
      if (v == nullptr || names_[i] != v->name || std::ranges::find(plan->deferred, v->name) == plan->deferred.end()) {
        continue;
      }
      const int slot = plan->slot_of(v->name);
      deferred_[i] = slot;
      if (slot >= 0 && static_cast<std::size_t>(slot) < plan->relationship.size()) {
        deferred_relationship_[i] = plan->relationship[static_cast<std::size_t>(slot)];
      }
    }
    if (p_.order_by) {
      deferred_keys_.assign(p_.order_by->size(), 0);
      for (std::size_t k = 0; k < p_.order_by->size(); ++k) {
        deferred_keys_[k] = reads_whole((*p_.order_by)[k].expression, plan->deferred) ? 1 : 0;
      }
    }
    return {};
  }

  // Whether `root` names one of `names` other than as the object of a
  // property read (`v.key`, which the rows serve from the record).
  static bool reads_whole(const ast::Expression& root, std::span<const std::string> names) {
    std::vector<const ast::Expression*> stack{&root};
    while (!stack.empty()) {
      const ast::Expression& x = *stack.back();
      stack.pop_back();
      if (const auto* read = x.get_if<ast::PropertyAccess>(); read != nullptr && read->object->get_if<ast::Variable>()) {
        continue;
      }
      if (const auto* v = x.get_if<ast::Variable>(); v != nullptr && std::ranges::find(names, v->name) != names.end()) {
        return true;
      }
      ast::for_each_child(x.node, [&](const ast::Expression& child) { stack.push_back(&child); });
    }
    return false;
  }

  // The value of item `i` for the current row: the id of a deferred thin
  // variable's record (as an Integer, which such an item's value never is;
  // build_deferred replaces it), or the item's value.
  QueryResultOr<Value> held_item_value(std::size_t i, const Record& in, const EntityRow* entities) {
    if (!deferred_.empty() && deferred_[i] >= 0 && entities != nullptr) {
      const auto slot = static_cast<std::size_t>(deferred_[i]);
      // A slot without a record (an OPTIONAL MATCH that found nothing):
      // the row binds the variable, to Null.
      if (entities->slots[slot] != nullptr) return Value::integer(static_cast<std::int64_t>(entities->id(slot)));
    }
    return item_value(i, in, entities);
  }

  // Builds the nodes and relationships of the deferred items of an output
  // row from the ids its columns hold.
  QueryResultOr<void> build_deferred(Record& row) {
    for (std::size_t i = 0; i < deferred_.size(); ++i) {
      if (deferred_[i] < 0) continue;
      Value* held = row.get(names_[i]);
      if (held == nullptr || !held->is_int()) continue;
      auto built = stored_entity_value(env_.graph, static_cast<std::uint64_t>(held->as_int()),
                                       deferred_relationship_[i] != 0);
      if (!built) return std::unexpected(std::move(built.error()));
      *held = std::move(*built);
    }
    return {};
  }

  // add_plain into the held rows: the row is made in a scratch record and
  // its values moved into the buffer.
  QueryResultOr<void> add_held(const Record& in, const EntityRow* entities) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const std::size_t source = added_++;
    row_bound_ = false;
    if (auto r = plan_deferred(entities); !r) return r;
    const std::size_t n = p_.items.items.size();
    if (scratch_.layout() != items_layout_ || scratch_.size() != n) {
      scratch_ = Record(items_layout_, std::vector<Value>(n));
    }
    for (std::size_t i = 0; i < n; ++i) {
      auto v = held_item_value(i, in, entities);
      if (!v) return std::unexpected(std::move(v.error()));
      scratch_.value_at(i) = std::move(*v);
    }
    sort_keys(in, scratch_, entities);
    HeldRows& held = *held_;
    if (top_k_ && !std::ranges::all_of(key_values_, consistently_ordered)) top_k_.reset();
    held.push(scratch_.slot_values(), key_values_, source);
    if (top_k_ && top_k_->due(held.size())) {
      const auto& order_by = *p_.order_by;
      held.keep(top_k_->prune(
          held.size(), [&](std::uint32_t a, std::uint32_t b) { return compare_keys(held.keys(a), held.keys(b), order_by); },
          [&](std::size_t i) { return held.keys(i); }));
    }
    return {};
  }

  // The sort keys of the row `in` projected as `projected`, into
  // key_values_: every key over the row as projected, before any key joins
  // it; a key that fails to evaluate is Null.
  void sort_keys(const Record& in, const Record& projected, const EntityRow* entities) {
    const Scope* key_scope = nullptr;
    const EntityReadPlan* thin = entities != nullptr ? entities->plan : nullptr;
    key_values_.clear();
    for (std::size_t i = 0; i < key_count_; ++i) {
      std::optional<QueryResultOr<Value>> v;
      // A deferred item's column holds the record's id, not the variable's
      // value: a key that reads the variable whole is evaluated over the
      // row's records instead of compiled over the columns.
      const bool compiled = deferred_keys_.empty() || deferred_keys_[i] == 0;
      const auto* c = compiled ? compiled_keys_[i].get(env_, projected.layout(), scope_, &in.layout(), thin) : nullptr;
      if (c != nullptr) v = c->evaluate(projected.slots(), entities, in.slots());
      if (!v) {
        if (key_scope == nullptr) key_scope = &bind_key_row(in, projected, entities);
        v = row_value((*p_.order_by)[i].expression, *key_scope, entities);
      }
      key_values_.push_back(*v ? std::move(**v) : Value());
    }
  }

  // The output rows of held rows: sorted, then SKIP and LIMIT.
  QueryResultOr<Records> finish_held(std::vector<std::size_t>* sources) {
    if (sources != nullptr && !held_->has_sources()) {
      return std::unexpected(QueryError::internal("sorted rows kept no sources"));
    }
    Records out;
    if (sources) sources->clear();
    auto made = each_held_row([&](Record&& record, std::size_t count, std::size_t position) -> QueryResultOr<void> {
      if (out.empty()) out.reserve(count);
      out.push_back(std::move(record));
      if (sources) sources->push_back(held_->source(position));
      return {};
    });
    if (!made) return std::unexpected(std::move(made.error()));
    return out;
  }

  // Sorts the held rows and hands each output row to `take(record, count,
  // position)`, `count` the number of output rows and `position` the row's
  // among the held rows; the first error ends it.
  template <class Take>
  QueryResultOr<void> each_held_row(Take&& take) {
    HeldRows& rows = *held_;
    std::vector<std::uint32_t> order;
    if (rows.size() >= 2) {
      order = sorted_held_rows(rows, *p_.order_by);
    } else if (rows.size() == 1) {
      order.push_back(0);
    }
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    rows.drop_keys();
    auto window = window_.window(rows.size());
    if (!window) return std::unexpected(std::move(window.error()));
    const auto [begin, end] = *window;
    for (std::size_t i = begin; i < end; ++i) {
      const std::span<Value> slots = rows.slots(order[i]);
      Record record(items_layout_, std::vector<Value>(std::make_move_iterator(slots.begin()),
                                                      std::make_move_iterator(slots.end())));
      if (!deferred_.empty()) {
        if (auto r = build_deferred(record); !r) return std::unexpected(std::move(r.error()));
      }
      if (auto r = take(std::move(record), end - begin, std::size_t{order[i]}); !r) return r;
    }
    return {};
  }

  // The grouped rows made straight as records: SKIP and LIMIT.
  QueryResultOr<Records> finish_direct(std::vector<std::size_t>* sources) {
    if (sources) sources->clear();
    if (direct_held_) {
      Records out;
      auto made = each_direct_row([&](Record&& record, std::size_t count) -> QueryResultOr<void> {
        if (out.empty()) out.reserve(count);
        out.push_back(std::move(record));
        return {};
      });
      if (!made) return std::unexpected(std::move(made.error()));
      return out;
    }
    auto window = window_.window(direct_.size());
    if (!window) return std::unexpected(std::move(window.error()));
    const auto [begin, end] = *window;
    Records out = std::move(direct_);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(end), out.end());
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(begin));
    if (sources) sources->clear();
    return out;
  }

  // Hands the grouped rows held in direct_held_ to `take(record, count)`
  // in order after SKIP and LIMIT, `count` the number handed on, letting go
  // of them as it goes; the first error ends it.
  template <class Take>
  QueryResultOr<void> each_direct_row(Take&& take) {
    HeldRows& rows = *direct_held_;
    auto window = window_.window(rows.size());
    if (!window) return std::unexpected(std::move(window.error()));
    const auto [begin, end] = *window;
    for (std::size_t i = begin; i < end; ++i) {
      const std::span<Value> slots = rows.slots(i);
      Record record(grouped_layout_, std::vector<Value>(std::make_move_iterator(slots.begin()),
                                                        std::make_move_iterator(slots.end())));
      rows.release_before(i);
      if (auto r = take(std::move(record), end - begin); !r) return r;
    }
    direct_held_.reset();
    return {};
  }

  // The output row of `in` in a plain projection, with its sort keys.
  QueryResultOr<Row> plain_row(const Record& in, const EntityRow* entities) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    const auto& items = p_.items.items;
    Row row;
    row.source = added_++;
    // Room for the sort keys only where the row binds them (a sorted row is
    // held to the end: rule SortInPlace keeps it lean).
    const bool key_room = hidden_keys_ || !choices_.sort_in_place;
    const std::size_t width = items.size() + (key_room ? key_count_ : 0) + (star_ ? in.size() : 0);
    row_bound_ = false;
    if (auto r = plan_deferred(entities); !r) return std::unexpected(std::move(r.error()));
    if (items_layout_) {
      std::vector<Value> values = std::move(spare_values_);
      values.clear();
      values.reserve(width);
      for (std::size_t i = 0; i < items.size(); ++i) {
        auto v = held_item_value(i, in, entities);
        if (!v) return std::unexpected(std::move(v.error()));
        values.push_back(std::move(*v));
      }
      row.record = Record(items_layout_, std::move(values));
    } else {
      row.record.reserve(width);
      if (star_) copy_visible_columns(in, row.record);
      for (std::size_t i = 0; i < items.size(); ++i) {
        auto v = held_item_value(i, in, entities);
        if (!v) return std::unexpected(std::move(v.error()));
        row.record.insert(names_[i], std::move(*v));
      }
    }
    if (p_.order_by) {
      sort_keys(in, row.record, entities);
      row.keys.reserve(key_count_);
      for (std::size_t i = 0; i < key_count_; ++i) attach_key(row, i, std::move(key_values_[i]));
    }
    return row;
  }

  // ORDER BY ... LIMIT without DISTINCT keeps only the rows that can still
  // be among the first SKIP + LIMIT (ops::TopK). Without a usable SKIP or LIMIT value every row is kept, and
  // finish() reports the value's error as before.
  void plan_top_k() {
    if (auto k = top_count()) top_k_.emplace(*k, p_, choices_.stored_sort_keys);
  }

  // SKIP + LIMIT of an ORDER BY ... LIMIT without DISTINCT, when TopK
  // applies and both values are usable.
  std::optional<std::size_t> top_count() {
    if (!p_.order_by || !p_.limit || p_.distinct || !choices_.top_k) return std::nullopt;
    return rows_wanted();
  }

  // Grouped rows under ORDER BY ... LIMIT: only the first SKIP + LIMIT of
  // the stable sort are sorted.
  void keep_top_groups(std::vector<Row>& rows) {
    const auto k = top_count();
    if (!k || rows.size() <= *k) return;
    for (const Row& row : rows) {
      if (!std::ranges::all_of(row.keys, consistently_ordered)) return;
    }
    keep_first_rows(rows, *k, *p_.order_by);
  }

  // The group of a row whose grouping items are all direct entity reads of
  // plain stored values, found by those values in place (no value is
  // built); nullptr when the row is not such a row or its key is new, then
  // `stored_key_` holds its stored values when it is such a row.
  const std::size_t* stored_group(const EntityRow* entities) {
    stored_key_.clear();
    if (entities == nullptr || grouping_reads_.empty() || !choices_.stored_group_keys) return nullptr;
    static const PropertyValue kMissing;
    for (const ast::PropertyAccess* read : grouping_reads_) {
      auto stored = entities->direct_stored(*read);
      if (!stored || (*stored != nullptr && !is_plain_group_key(**stored))) {
        stored_key_.clear();
        return nullptr;
      }
      stored_key_.push_back(*stored != nullptr ? *stored : &kMissing);
    }
    const StoredKeyView view(stored_key_);
    // One stored String key: the store shares the text of equal strings
    // it keeps, so the text's address names the group of the last row that
    // had it without hashing the key (the key is still compared).
    KeyText* memo = nullptr;
    if (stored_key_.size() == 1 && stored_key_[0]->is(PropertyKind::String) &&
        choices_.stored_key_texts) {
      const char* text = stored_key_[0]->string_handle().data();
      memo = &key_texts_[(reinterpret_cast<std::uintptr_t>(text) >> 4) % key_texts_.size()];
      if (memo->text == text && same_key(view, stored_keys_.key(memo->at))) return &stored_groups_[memo->at];
      memo->text = nullptr;
    }
    const std::size_t at = stored_index_.find(key_hash(view), [&](std::size_t i) {
      return same_key(view, stored_keys_.key(i));
    });
    if (at == GroupIndex::kNone) return nullptr;
    if (memo != nullptr) *memo = KeyText{stored_key_[0]->string_handle().data(), at};
    return &stored_groups_[at];
  }

  QueryResultOr<void> add_grouped(Record&& in, const EntityRow* entities) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    row_bound_ = false;
    if (const std::size_t* known = stored_group(entities)) return fold(*known, in, entities);
    if (single_group_) {
      // Aggregates alone: every row folds into the one group, no key made.
      const bool opened = folds_.size() == 0;
      if (opened) {
        if (auto r = open_group(ValueList{}, key_hash(std::span<const Value>())); !r) return r;
      }
      if (auto r = fold(0, in, entities); !r) return r;
      if (opened) keep_first_row(0, std::move(in), entities);
      return {};
    }
    ValueList& key = key_;  // reused: a row of a known group allocates no key
    key.clear();
    if (star_) {
      for (const std::string& c : in.columns()) {
        if (is_internal_name(c)) continue;
        if (const Value* v = in.get(c)) {
          key.push_back(Value::string(c));
          key.push_back(*v);
        }
      }
    }
    if (auto r = plan_id_keys(entities); !r) return r;
    for (std::size_t j = 0; j < grouping_.size(); ++j) {
      if (!id_keys_.empty() && id_keys_[j] >= 0) {
        // A thin node: its id tells the groups apart as the node would; a
        // slot without a record (an OPTIONAL MATCH that found nothing) is
        // the Null group.
        const auto slot = static_cast<std::size_t>(id_keys_[j]);
        key.push_back(entities->slots[slot] == nullptr ? Value()
                                                       : Value::integer(static_cast<std::int64_t>(entities->id(slot))));
        continue;
      }
      auto v = item_value(grouping_[j], in, entities);
      if (!v) return std::unexpected(std::move(v.error()));
      key.push_back(std::move(*v));
    }
    const std::span<const Value> key_view(key);
    std::size_t at = GroupIndex::kNone;
    bool opened = false;
    if (repeat_groups_ && last_group_ != GroupIndex::kNone && same_key(key_view, keys_.key(last_group_))) {
      // Rows of one group often come one after another (the matches from
      // one start node): no hash, no probe.
      at = last_group_;
    } else {
      const std::size_t hash = key_hash(key_view);
      at = index_.find(hash, [&](std::size_t i) { return same_key(key_view, keys_.key(i)); });
      opened = at == GroupIndex::kNone;
      if (opened) {
        at = folds_.size();
        if (auto r = open_group(key, hash); !r) return r;
      }
    }
    last_group_ = at;
    if (computed_keys_ && !stored_key_.empty() && stored_keys_.size() >= kComputedKeysBeyondGroups + 2 * folds_.size()) {
      // The items read many more combinations of stored values than they
      // make groups (`a.uid % 10`): the table would grow with the rows.
      drop_stored_index();
    }
    if (!stored_key_.empty() && stored_keys_.size() < GroupIndex::kMaxPositions) {
      // Stored values that group alike have runtime values that do: the
      // stored-key index only remembers what `index_` decided.
      stored_index_.insert(key_hash(StoredKeyView(stored_key_)), stored_keys_.size());
      stored_keys_.push(stored_key_);
      stored_groups_.push_back(at);
    }
    if (auto r = fold(at, in, entities); !r) return r;
    if (opened) keep_first_row(at, std::move(in), entities);
    return {};
  }

  // A new group of `key`, last in folds_. Under GroupTemplates the folds
  // are copied empty from a template made once, where the calls' further
  // arguments are literals or parameters (the same values for every group).
  QueryResultOr<void> open_group(const ValueList& key, std::size_t hash) {
    if (folds_.size() >= GroupIndex::kMaxPositions) {
      return std::unexpected(QueryError::aggregation("too many groups: the grouping keys take more than 2^32 values"));
    }
    if (use_template_ && !template_) {
      auto folds = open_accumulators(env_, calls_, scope_);
      if (!folds) return std::unexpected(std::move(folds.error()));
      template_.emplace(std::move(*folds));
    }
    if (template_) {
      folds_.push_fresh(*template_);
    } else {
      auto folds = open_accumulators(env_, calls_, scope_);
      if (!folds) return std::unexpected(std::move(folds.error()));
      folds_.push(std::move(*folds));
    }
    index_.insert(hash, folds_.size() - 1);
    keys_.push(key);
    return {};
  }

  // Whether every aggregate call's further arguments are literals or
  // parameters: open() gives each group the same accumulators then.
  bool constant_further_arguments() const {
    return std::ranges::all_of(calls_, [](const ast::FunctionCall* call) {
      for (std::size_t i = 1; i < call->arguments.size(); ++i) {
        const ast::Expression& e = ast::unparenthesized(call->arguments[i]);
        if (e.get_if<ast::Literal>() == nullptr && e.get_if<ast::Parameter>() == nullptr) return false;
      }
      return true;
    });
  }

  // A new group keeps its first row where something reads it at the end.
  void keep_first_row(std::size_t group, Record&& in, const EntityRow* entities) {
    if (!keeps_rows_) return;
    if (firsts_.size() <= group) firsts_.resize(group + 1);
    auto& first = firsts_[group];
    first = std::make_unique<FirstRow>(FirstRow{std::move(in), std::nullopt});
    if (entities != nullptr) first->entities.emplace(*entities);
  }

  // Lets go of the groups found by stored values; later rows evaluate their
  // grouping items.
  void drop_stored_index() {
    grouping_reads_.clear();
    stored_key_.clear();
    stored_index_ = GroupIndex();
    stored_keys_ = KeyArena<PropertyValue>();
    std::vector<std::size_t>().swap(stored_groups_);
    key_texts_.fill(KeyText{});
  }

  // Feeds the row to a group's aggregate calls. Under StoredFolds the row's
  // scope is bound only for an argument that is evaluated, and a direct
  // read of a stored value is folded from the record.
  QueryResultOr<void> fold(std::size_t group, const Record& in, const EntityRow* entities) {
    // A local view, not an argument: passed by value it would be copied
    // through the stack on every row.
    GroupAccumulators folds = folds_.at(group);
    if (calls_.empty()) return folds.update(env_, scope_);  // nothing to evaluate: only counts
    if (!stored_folds_) return folds.update(env_, row_scope_for(in, entities), entities);
    const EntityReadPlan* plan = entities != nullptr ? entities->plan : nullptr;
    if (!fold_arguments_planned_ || plan != fold_arguments_plan_) {
      if (scan_fold_) drop_scan_fold();
      fold_arguments_ = plan_fold_arguments(calls_, plan);
      fold_arguments_plan_ = plan;
      fold_arguments_planned_ = true;
      // Only from the group's first row: it holds nothing folded before.
      if (single_group_ && plan != nullptr && folds.rows() == 0 && choices_.scan_folds) {
        if (auto planned = ScanFold::plan(calls_, fold_arguments_)) scan_fold_ = std::make_unique<ScanFold>(std::move(*planned));
      }
    }
    if (scan_fold_) {
      if (auto r = scan_fold_->fold(*entities, folds)) return std::move(*r);
      drop_scan_fold();  // a row it cannot take: this one and the rest fold below
    }
    return folds.update_planned(
        [&](std::size_t i, const ast::Expression& argument) -> QueryResultOr<Value> {
          // Its compiled form (rule CompiledExpressions), or the evaluator
          // in the row's scope, bound only then.
          if (const auto* c = compiled_args_[i].get(env_, in.layout(), scope_, nullptr, plan)) {
            if (auto v = c->evaluate(in.slots(), entities)) return std::move(*v);
          }
          return evaluate_expression(env_, argument, row_scope_for(in, entities));
        },
        entities, fold_arguments_);
  }

  // Folds the rows from here on without the scan fold.
  void drop_scan_fold() {
    GroupAccumulators folds = folds_.at(0);
    scan_fold_->flush(folds);
    scan_fold_.reset();
  }

  // Which grouping items are thin nodes keyed by id (EntityReadPlan::keyed):
  // fixed at the first row, for every row of the projection alike.
  QueryResultOr<void> plan_id_keys(const EntityRow* entities) {
    const EntityReadPlan* plan = entities != nullptr ? entities->plan : nullptr;
    if (id_keys_planned_) {
      // A stream hands all its rows with one plan; keys of two kinds never mix.
      if (plan != id_keys_plan_) return std::unexpected(QueryError::internal("grouped rows changed their plan"));
      return {};
    }
    id_keys_planned_ = true;
    id_keys_plan_ = plan;
    if (plan == nullptr || plan->keyed.empty()) return {};
    id_keys_.assign(grouping_.size(), -1);
    for (std::size_t j = 0; j < grouping_.size(); ++j) {
      const auto* v = p_.items.items[grouping_[j]].expression.get_if<ast::Variable>();
      if (v != nullptr && std::ranges::find(plan->keyed, v->name) != plan->keyed.end()) {
        id_keys_[j] = plan->slot_of(v->name);
      }
    }
    return {};
  }

  // The value of grouping column j of the group at `position`: its key's
  // value (taken when the keys are let go of next), or the node a thin
  // node's id names.
  QueryResultOr<Value> key_column(std::size_t position, std::size_t j) {
    const std::span<Value> key = keys_.key_items(position);
    Value& item = key[key.size() - grouping_.size() + j];  // after the columns of "*"
    if (id_keys_.empty() || id_keys_[j] < 0) return release_groups_ ? std::move(item) : item;
    if (item.is_null() || std::ranges::find(unbuilt_, names_[grouping_[j]]) != unbuilt_.end()) return Value();
    return stored_entity_value(env_.graph, static_cast<std::uint64_t>(item.as_int()), /*relationship=*/false);
  }

  // The output rows of the groups, in first-seen order of their keys.
  QueryResultOr<void> grouped_rows() {
    const auto& items = p_.items.items;
    if (scan_fold_) drop_scan_fold();
    std::optional<GroupFolds> no_rows;  // the one group of aggregates over no rows
    if (folds_.size() == 0 && grouping_.empty() && !star_) {
      auto folds = open_accumulators(env_, calls_, scope_);
      if (!folds) return std::unexpected(std::move(folds.error()));
      no_rows.emplace(calls_);
      no_rows->push(std::move(*folds));
    }
    std::vector<Row>& rows = rows_;
    // Rows that are neither sorted nor compared go out as they are made.
    direct_rows_ = !p_.order_by && (!p_.distinct || distinct_grouped_);
    if (direct_rows_ && grouped_layout_) {
      // Their values wait side by side, without a record each.
      direct_held_.emplace(grouped_layout_->names().size(), 0, /*sources=*/false);
    } else if (direct_rows_) {
      direct_.reserve(folds_.size() + (no_rows ? 1 : 0));
    } else {
      rows.reserve(folds_.size() + (no_rows ? 1 : 0));
    }
    static const Record kNoRow;
    // `position`: the group's position in `folds` and among the keys.
    auto emit = [&](const Record* representative, GroupFolds& folds, const EntityRow* entities,
                    std::size_t position) -> QueryResultOr<void> {
      folds.finish(position, results_);
      Row row;
      row.record.reserve(names_.size() + (hidden_keys_ ? key_count_ : 0));
      if (representative == &kNoRow) {
        // The key holds the grouping items' values, in item order.
        for (std::size_t j = 0; j < grouping_.size(); ++j) {
          auto v = key_column(position, j);
          if (!v) return std::unexpected(std::move(v.error()));
          row.record.insert(names_[grouping_[j]], std::move(*v));
        }
      } else if (representative != nullptr) {
        if (star_) copy_visible_columns(*representative, row.record);
        Scope row_scope = scope_.for_row(*representative);
        row_scope.set_entity_row(entities);
        for (std::size_t j = 0; j < grouping_.size(); ++j) {
          const std::size_t i = grouping_[j];
          auto v = !id_keys_.empty() && id_keys_[j] >= 0 ? key_column(position, j)
                                                          : evaluate_expression(env_, items[i].expression, row_scope);
          if (!v) return std::unexpected(std::move(v.error()));
          row.record.insert(names_[i], std::move(*v));
        }
      }
      const FoldedGroup group{representative, calls_, results_, folds.rows(position), entities};
      for (std::size_t i : aggregates_) {
        auto v = evaluate_aggregate_expression(env_, items[i].expression, scope_, group);
        if (!v) return std::unexpected(std::move(v.error()));
        row.record.insert(names_[i], std::move(*v));
      }
      if (direct_held_) {
        // The row was made over no other names: its slots are the layout's.
        const RowLayout* made = row.record.layout().get();
        if (made != grouped_layout_.get() && (made == nullptr || made->names() != grouped_layout_->names())) {
          return std::unexpected(QueryError::internal("a grouped row changed its columns"));
        }
        direct_held_->push(row.record.slot_values(), {}, 0);
      } else if (direct_rows_) {
        direct_.push_back(std::move(row.record));
      } else {
        rows.push_back(std::move(row));
      }
      return {};
    };
    if (release_groups_) {
      // No row is looked up any more.
      index_ = GroupIndex();
      drop_stored_index();
    }
    for (std::size_t g = 0; g < folds_.size(); ++g) {
      FirstRow* first = g < firsts_.size() ? firsts_[g].get() : nullptr;
      const Record* representative = first != nullptr ? &first->record : &kNoRow;
      const EntityRow* entities = first != nullptr && first->entities ? &*first->entities : nullptr;
      if (auto r = emit(representative, folds_, entities, g); !r) return r;
      if (release_groups_) {
        // The group's output row holds all it is still needed for.
        folds_.release_before(g + 1);
        keys_.release_before(g + 1);
        if (first != nullptr) firsts_[g].reset();
      }
    }
    if (release_groups_) {
      folds_ = GroupFolds(calls_);
      std::vector<std::unique_ptr<FirstRow>>().swap(firsts_);
      keys_ = KeyArena<Value>();
    }
    if (no_rows) {
      if (auto r = emit(nullptr, *no_rows, nullptr, 0); !r) return r;
    }
    if (p_.order_by) {
      const ItemMap item_map = make_item_map(items);
      // The item column each ORDER BY expression names as a whole, if any.
      std::vector<const std::string*> item_columns;
      for (const ast::OrderItem& o : *p_.order_by) {
        auto it = item_map.find(ast::debug_string(o.expression));
        item_columns.push_back(it == item_map.end() ? nullptr : &it->second);
      }
      for (Row& row : rows) {
        row.keys.reserve(key_count_);
        // Keys are computed against the row as projected, before any key.
        const Record projected = row.record;
        for (std::size_t i = 0; i < key_count_; ++i) {
          attach_key(row, i, grouped_key((*p_.order_by)[i].expression, item_columns[i], projected, item_map));
        }
      }
    }
    return {};
  }

  Value grouped_key(const ast::Expression& e, const std::string* item_column, const Record& row,
                    const ItemMap& item_map) {
    if (item_column != nullptr) {
      if (const Value* v = row.get(*item_column)) return *v;
    }
    if (const auto* var = e.get_if<ast::Variable>()) {
      if (const Value* v = row.get(var->name)) return *v;
    }
    if (auto rewritten = substitute_projected_columns(e, row, item_map)) {
      auto v = evaluate_expression(env_, rewritten->expression, rewritten->scope);
      if (v) return std::move(*v);
    }
    auto v = evaluate_expression(env_, e, scope_.for_row(row));
    return v ? std::move(*v) : Value();
  }

  const EvalEnv<G>& env_;
  const ast::Projection& p_;
  const Scope& scope_;
  const ProjectionChoices choices_;
  std::vector<std::string> names_;
  RowLayoutPtr items_layout_;  // plain rows without "*": the items' names, once
  bool identity_items_ = false;        // every item a variable under its own name
  const RowLayout* identity_seen_ = nullptr;  // a layout passes_through accepted
  RowLayoutPtr identity_hold_;                // keeps it alive (the pointer stays its own)
  std::size_t key_count_ = 0;
  std::vector<std::string> key_names_;  // "__sort_{i}__"
  bool hidden_keys_ = true;             // the rows bind their keys under those names
  bool star_ = false;  // "*" (or no items): visible input columns first
  bool grouped_ = false;
  bool keeps_rows_ = true;  // a group keeps its first row (projection_keeps_rows)
  std::vector<std::size_t> grouping_, aggregates_;  // item positions
  std::vector<const ast::FunctionCall*> calls_;     // the aggregate calls the items fold
  std::vector<Row> rows_;                           // output rows so far
  std::optional<HeldRows> held_;                    // instead, sorted rows of items_layout_
  Records direct_;                                  // instead, grouped rows neither sorted nor compared
  RowLayoutPtr grouped_layout_;                     // grouped rows without "*": their one layout
  std::optional<HeldRows> direct_held_;             // instead of direct_ where grouped_layout_ is
  bool direct_rows_ = false;
  Record scratch_;                                  // the row add_held makes
  std::vector<Value> spare_values_;                 // the storage of the last repeat DISTINCT dropped
  bool distinct_grouped_ = false;                   // a DISTINCT found as groups (DistinctGroups)
  std::size_t added_ = 0;                           // input rows taken
  std::optional<ops::TopK> top_k_;                  // ORDER BY ... LIMIT: the rows it can still use
  std::optional<SeenRows> seen_;                    // a plain DISTINCT's rows so far
  ops::SkipLimit<G> window_{env_, p_, scope_};      // SKIP and LIMIT, evaluated once
  std::optional<RowScope> row_scope_;               // see bind_row
  bool row_bound_ = false;                          // row_scope_ holds the current row
  const Scope* row_scope_now_ = nullptr;            // see row_scope_for
  std::vector<LayoutCompiled<G>> compiled_items_;   // by item
  std::vector<LayoutCompiled<G>> compiled_keys_;    // by ORDER BY key (plain projections)
  std::vector<char> deferred_keys_;                 // by ORDER BY key: reads a deferred item whole
  std::vector<LayoutCompiled<G>> compiled_args_;    // by aggregate call: its first argument
  ValueList key_values_;                            // the current row's keys (plain_row)
  std::optional<Scope> key_scope_;                  // see bind_key_row
  ValueList key_;                                   // the grouping key being built
  bool single_group_ = false;  // no grouping item: one group without a key (SingleGroup)
  bool stored_folds_ = false;  // rule StoredFolds
  bool release_groups_ = false;  // rule ReleaseGroups
  bool repeat_groups_ = false;   // rule RepeatedGroups
  std::size_t last_group_ = GroupIndex::kNone;  // the group of the previous row
  bool use_template_ = false;    // rule GroupTemplates, where it applies
  std::optional<std::vector<Accumulator>> template_;  // empty folds new groups copy
  std::vector<FoldArgument> fold_arguments_;  // by call, for fold_arguments_plan_
  const EntityReadPlan* fold_arguments_plan_ = nullptr;
  bool fold_arguments_planned_ = false;
  std::unique_ptr<ScanFold> scan_fold_;  // rule ScanFolds, where it applies
  // By grouping position: the entity slot of a thin node keyed by its id,
  // or -1 (empty: none is); see plan_id_keys.
  std::vector<int> id_keys_;
  std::vector<std::string> unbuilt_;  // see leave_unbuilt
  // By item: the entity slot of a deferred thin variable, or -1 (empty:
  // none is), and whether it is a relationship; see plan_deferred.
  std::vector<int> deferred_;
  std::vector<char> deferred_relationship_;
  const EntityReadPlan* deferred_plan_ = nullptr;
  bool id_keys_planned_ = false;
  const EntityReadPlan* id_keys_plan_ = nullptr;
  GroupFolds folds_{{}};                            // by group, in first-seen order
  // By group: its first row where it is kept (none: the grouping columns
  // come from the key).
  std::vector<std::unique_ptr<FirstRow>> firsts_;
  ValueList results_;  // the folded values of the group being emitted
  GroupIndex index_;                                // key -> group position
  KeyArena<Value> keys_;                            // by group position
  // Grouping by stored values (see stored_group): the item reads, when
  // every grouping item is a property read; the current row's stored key;
  // stored key -> group position, for the keys seen so far.
  std::vector<const ast::PropertyAccess*> grouping_reads_;
  // Some grouping item is computed from its reads (rule ComputedGroupKeys);
  // the table of stored keys is then dropped once it holds this many more
  // than twice the groups.
  bool computed_keys_ = false;
  static constexpr std::size_t kComputedKeysBeyondGroups = 4096;
  std::vector<const PropertyValue*> stored_key_;
  GroupIndex stored_index_;
  KeyArena<PropertyValue> stored_keys_;
  std::vector<std::size_t> stored_groups_;  // by stored key position
  // By a String key's text address: the stored key position last found
  // for that text (rule StoredKeyTexts; see stored_group).
  struct KeyText {
    const char* text = nullptr;
    std::size_t at = 0;
  };
  std::array<KeyText, 64> key_texts_{};
};

}  // namespace projection_detail

template <MatchableGraph G>
QueryResultOr<Records> execute_projection(const EvalEnv<G>& env, const ast::Projection& projection,
                                          const Scope& scope, const ProjectionChoices& choices, Records rows,
                                          std::vector<std::size_t>* sources) {
  return projection_detail::Projector<G>(env, projection, scope, choices).run(std::move(rows), sources);
}

// Compiled once per store (graph/stores.h).
#define VYN_PROJECTION_INSTANCES(KW, G)                                                                                \
  KW template QueryResultOr<Records> execute_projection<G>(const EvalEnv<G>&, const ast::Projection&, const Scope&,    \
                                                           const ProjectionChoices&, Records,                          \
                                                           std::vector<std::size_t>*);                                 \
  KW template QueryResultOr<Value> evaluate_aggregate_expression<G>(const EvalEnv<G>&, const ast::Expression&,         \
                                                                    const Scope&, const FoldedGroup&);
VYN_FOR_EACH_STORE(VYN_PROJECTION_INSTANCES, extern)

}  // namespace vyn
