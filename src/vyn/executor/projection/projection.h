// Projector: the projection of one WITH or RETURN clause over the rows
// that reach it, then DISTINCT, ORDER BY, SKIP and LIMIT.
//
// Who: the operators of WITH and RETURN (operators/with_op.h, return_op.h;
// for every WITH with its running scope, for the final RETURN with a scope
// holding only the parameters). Written once against GraphBackend; it only
// reads the store (through the evaluator).
//
// Projector composes the operators of operators/ as the projection and the
// plan's ProjectionChoices (projection_choices.h; all off: the plain
// projection) ask: Project (project.h) makes one row per input row, or
// Aggregate (aggregate.h) folds the rows into groups; then Distinct
// (distinct.h) drops repeated rows, Sort (sort.h, with TopK) orders them
// and SkipLimit (skip_limit.h) keeps its window of them. DISTINCT compares
// the projected columns only and keeps the first of equal rows; SKIP and
// LIMIT are evaluated once in the caller's scope and checked also when there
// are no rows. Grouped rows come in first-seen order of their keys unless
// ORDER BY says otherwise. A WITH ... WHERE without aggregates carries what
// its WHERE reads into its rows (CarriedColumns, project.h): its DISTINCT
// compares the items only, under SKIP or LIMIT, which count the rows
// distinct by them; otherwise it is the caller's, after the WHERE.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/evaluator/evaluator.h"
#include "vyn/executor/operators/aggregate.h"
#include "vyn/executor/operators/distinct.h"
#include "vyn/executor/operators/project.h"
#include "vyn/executor/operators/skip_limit.h"
#include "vyn/executor/operators/sort.h"
#include "vyn/executor/projection/held_rows.h"
#include "vyn/executor/projection/projection_choices.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/stores.h"

namespace vyn {

namespace projection_detail {

template <MatchableGraph G>
class Projector {
 public:
  // Not copied or moved: its operators point at each other and at rows_.
  Projector(const Projector&) = delete;
  Projector& operator=(const Projector&) = delete;
  // `choices`: the ways the plan lets it take. `carried`: what a WITH ...
  // WHERE without aggregates carries (see the file comment).
  Projector(const EvalEnv<G>& env, const ast::Projection& projection, const Scope& scope,
            const ProjectionChoices& choices, ops::CarriedColumns carried = ops::CarriedColumns())
      : p_(projection), shape_(shape_of(choices, projection, own_shape_)), window_(env, projection, scope),
        carried_(std::move(carried)) {
    const bool aggregates = !shape_.aggregates.empty();
    const bool distinct = projection.distinct && !carried_.distinct_after();
    distinct_grouped_ = distinct && shape_.distinct_as_groups(projection, choices) && carried_.empty();
    if (projection.order_by) {
      // ORDER BY ... LIMIT without DISTINCT keeps only the rows that can
      // still be among the first SKIP + LIMIT (without usable values every
      // row is kept, and the end reports the value's error).
      const bool top_k = projection.limit && !projection.distinct && choices.top_k;
      sort_.emplace(env, projection, shape_, scope, choices, top_k ? window_.rows_wanted() : std::nullopt);
    }
    if (aggregates || distinct_grouped_) {
      aggregate_.emplace(env, projection, shape_, scope, choices);
    } else {
      project_.emplace(env, projection, shape_, scope, choices.stream_rows, sort_ ? &*sort_ : nullptr);
      // Sorted rows of one layout wait in a flat buffer, their keys beside
      // them (where the rows do not bind their keys).
      if (project_->layout() && sort_ && !projection.distinct && !sort_->hidden_keys() && carried_.empty()) {
        held_.emplace(projection.items.items.size(), sort_->key_count());
      }
    }
    // A plain DISTINCT keeps the first of equal rows as they come.
    if (distinct && !distinct_grouped_) {
      std::function<bool(std::string_view)> unseen;
      if (!carried_.empty()) {
        unseen = [this](std::string_view name) { return carried_.carried(name) || carried_.read_only(name); };
      }
      distinct_.emplace(rows_, sort_ ? sort_->key_count() : 0, project_ && choices.stream_rows, std::move(unseen));
    }
  }

  // Takes the next input row: a plain projection projects it at once (and
  // only reads it), a grouped one folds it into its group (keeping only a
  // group's first row).
  // `entities`: the row's thin variables (entity_row.h), if any.
  QueryResultOr<void> add(Record&& in, const EntityRow* entities = nullptr) {
    if (aggregate_) return aggregate_->add(std::move(in), entities);
    if (sort_ && sort_->behind_last_kept(entities)) return {};
    if (held_) {
      // The row is made in a scratch record and its values moved into the buffer.
      if (auto made = project_->make_into(in, entities, scratch_); !made) return made;
      held_->push(scratch_.slot_values(), sort_->keys_of(in, scratch_, entities));
      sort_->prune(*held_);
      return {};
    }
    const std::size_t keys = sort_ && sort_->hidden_keys() ? sort_->key_count() : 0;
    auto row = project_->make(in, entities, keys + (carried_.empty() ? 0 : in.size()));
    if (!row) return std::unexpected(std::move(row.error()));
    if (!carried_.empty()) carried_.add(in, row->record);
    if (sort_) {
      sort_->keys_of(in, row->record, entities);
      sort_->attach(*row);
    }
    rows_.push_back(std::move(*row));
    if (distinct_ && distinct_->streams() && !distinct_->keep(rows_.size() - 1)) {
      // A repeat: its storage makes the next row.
      project_->recycle(std::move(rows_.back().record).take_slots());
      rows_.pop_back();
    }
    if (sort_) sort_->prune(rows_);
    return {};
  }

  // The grouping of a grouped projection (nullptr: none), which may also
  // fold thin rows the caller hands it straight (Aggregate::fold_thin_row).
  ops::Aggregate<G>* aggregate() { return aggregate_ ? &*aggregate_ : nullptr; }
  // Columns whose values nothing after the projection reads: a grouping
  // item that is a thin node keyed by id gives Null there, unbuilt.
  void leave_unbuilt(std::span<const std::string> columns) {
    if (aggregate_) aggregate_->leave_unbuilt(columns);
  }

  // Whether add() may keep the row it is handed (a group's first row);
  // otherwise it only reads it.
  bool keeps_rows() const { return aggregate_ && aggregate_->keeps_rows(); }
  // True when the output depends on the number of input rows only (every
  // item is count(*)): the caller may count rows instead of adding them.
  bool reads_no_rows() const { return aggregate_ && aggregate_->reads_no_rows(); }
  // Takes `n` input rows without their contents. REQUIRES: reads_no_rows().
  QueryResultOr<void> add_unread(std::uint64_t n) { return aggregate_->add_unread(n); }

  // The output rows after every input row was added.
  QueryResultOr<Records> finish() {
    Records out;
    auto made = each_output([&](Record&& record, std::size_t count) -> QueryResultOr<void> {
      if (out.empty()) out.reserve(count);
      out.push_back(std::move(record));
      return {};
    });
    if (!made) return std::unexpected(std::move(made.error()));
    return out;
  }

  // The output rows handed to `take(Record&&)` (a QueryResultOr<void>) one
  // by one, in order; the first error, the projection's or take's, ends it.
  // Sorted rows held by the projection are made one at a time, so that they
  // are never all held twice.
  template <class Take>
  QueryResultOr<void> finish_each(Take&& take) {
    return each_output([&](Record&& record, std::size_t) { return take(std::move(record)); });
  }

  // The output rows of `input`, added one by one.
  QueryResultOr<Records> run(Records input) {
    for (Record& in : input) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      if (auto r = add(std::move(in)); !r) return std::unexpected(std::move(r.error()));
    }
    return finish();
  }

  // The columns of `rows`, its output: the items' names; with a lone "*"
  // the first row's columns (none without a row); with "*, items" the
  // first row's columns, or the items' names without a row.
  std::vector<std::string> columns(const Records& rows) const {
    if (!p_.items.star) return shape_.names;
    if (rows.empty()) return p_.items.is_all() ? std::vector<std::string>{} : shape_.names;
    return rows.front().columns();
  }

  // SKIP + LIMIT of a projection with LIMIT, when both values are usable
  // (else its end reports them as before).
  std::optional<std::size_t> rows_wanted() { return window_.rows_wanted(); }
  // The SKIP value where rows_wanted() gave a count (0 without SKIP).
  std::size_t rows_skipped() { return window_.rows_skipped(); }

 private:
  // Hands each output row to `take(record, count)`, `count` the number of
  // output rows; the first error ends it.
  template <class Take>
  QueryResultOr<void> each_output(Take&& take) {
    if (held_) {
      auto order = sort_->order(*held_);
      if (!order) return std::unexpected(std::move(order.error()));
      held_->drop_keys();
      return each_held_row(*held_, project_->layout(), *order, take);
    }
    if (aggregate_) {
      rows_.reserve(aggregate_->output_rows());
      auto made = aggregate_->each_row(sort_ && sort_->hidden_keys() ? sort_->key_count() : 0,
                                       [&](Record&& row) -> QueryResultOr<void> {
        rows_.push_back(ops::ProjectedRow{std::move(row), {}});
        return {};
      });
      if (!made) return made;
      if (sort_) {
        if (auto r = sort_->attach_grouped(rows_); !r) return r;
      }
    }
    if (distinct_ && !distinct_->streams()) distinct_->finish(rows_);
    if (sort_) {
      if (auto r = sort_->sort(rows_); !r) return r;
    }
    auto window = window_.window(rows_.size());
    if (!window) return std::unexpected(std::move(window.error()));
    const auto [begin, end] = *window;
    // Every row of the window is made whole before the first is handed on.
    for (std::size_t i = begin; i < end && project_ && project_->has_deferred(); ++i) {
      if (auto r = project_->build_deferred(rows_[i].record); !r) return r;
    }
    for (std::size_t i = begin; i < end; ++i) {
      if (auto r = take(std::move(rows_[i].record), end - begin); !r) return r;
    }
    return {};
  }

  // each_output of held rows of `layout`: in `order`, then SKIP and LIMIT.
  template <class Take>
  QueryResultOr<void> each_held_row(HeldRows& rows, const RowLayoutPtr& layout, const std::vector<std::uint32_t>& order,
                                    Take& take) {
    auto window = window_.window(rows.size());
    if (!window) return std::unexpected(std::move(window.error()));
    const auto [begin, end] = *window;
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t at = order[i];
      const std::span<Value> slots = rows.slots(at);
      Record record(layout, std::vector<Value>(std::make_move_iterator(slots.begin()),
                                               std::make_move_iterator(slots.end())));
      if (project_ && project_->has_deferred()) {
        if (auto r = project_->build_deferred(record); !r) return r;
      }
      if (auto r = take(std::move(record), end - begin); !r) return r;
    }
    return {};
  }

  const ast::Projection& p_;
  std::optional<ProjectionShape> own_shape_;  // where the plan made none
  const ProjectionShape& shape_;
  bool distinct_grouped_ = false;  // a DISTINCT found as groups (DistinctGroups)
  ops::SkipLimit<G> window_;       // SKIP and LIMIT, evaluated once
  std::optional<ops::Sort<G>> sort_;
  std::optional<ops::Project<G>> project_;      // a projection without aggregates, or
  std::optional<ops::Aggregate<G>> aggregate_;  // a grouping one
  std::optional<ops::Distinct> distinct_;       // over rows_
  std::vector<ops::ProjectedRow> rows_;         // output rows so far
  std::optional<HeldRows> held_;                // instead, sorted rows of the Project's layout
  Record scratch_;                              // the row a held row is made in
  ops::CarriedColumns carried_;                 // a WITH ... WHERE's (see the file comment)
};

}  // namespace projection_detail

// Compiled once per store (graph/stores.h).
#define VYN_PROJECTION_INSTANCES(KW, G)                                                                                \
  KW template QueryResultOr<Value> evaluate_aggregate_expression<G>(const EvalEnv<G>&, const ast::Expression&,         \
                                                                    const Scope&, const FoldedGroup&);
VYN_FOR_EACH_STORE(VYN_PROJECTION_INSTANCES, extern)

}  // namespace vyn
