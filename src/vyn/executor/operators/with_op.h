// WithOp: WITH, streamed or folded. Who: the clause loop (clause_loop.h),
// one per With step of the plan, and one per Eager step of a WITH.
#pragma once

#include <optional>

#include "vyn/executor/clauses/match.h"
#include "vyn/executor/operators/operator.h"
#include "vyn/executor/operators/thin_chain.h"

namespace vyn::ops {

// WITH, in one of two modes: row by row (each output row made from its
// input row as it comes, WHERE applied at once); folded (a grouping,
// sorting, distinct or limiting projection fed row by row, the same as
// RETURN's, its rows handed on through the WHERE when the input ends). The
// variables the WHERE reads from the input rows are carried into the
// output rows (clauses/with.h).
template <GraphBackend G>
class WithOp final : public Operator<G> {
 public:
  // `passes_records`: a WITH that only passes variables on hands the
  // store records it is given on as they are. `folds`: folded whatever
  // its projection (behind a barrier: the plain plan's).
  WithOp(OpEnv<G> env, const Scope& fresh, const Operator<G>* upstream, const ast::WithClause& clause,
         bool passes_records, const ProjectionChoices& choices, bool folds = false)
      : Operator<G>(env, fresh, upstream), clause_(clause), choices_(choices),
        shape_(shape_of(choices, clause.projection, own_shape_)) {
    const ast::Projection& p = clause.projection;
    const bool aggregating = !shape_.aggregates.empty();
    const bool row_by_row = !p.distinct && !p.order_by && !p.skip && !p.limit && !aggregating;
    mode_ = row_by_row && !folds ? Mode::Row : Mode::Fold;
    passes_thin_ = mode_ == Mode::Row && ThinChain::passes_on(clause) && passes_records;
    computes_thin_ = mode_ == Mode::Row && ThinChain::computes_on(clause) && passes_records;
    if (aggregating && !p.items.star) {
      std::vector<const ast::FunctionCall*> calls;
      for (std::size_t i : shape_.aggregates) collect_aggregate_calls(p.items.items[i].expression, calls);
      counts_only_ = Aggregate<G>::only_counts(calls);
    }
  }

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    if (entities == nullptr && same_layout_ != nullptr && row.layout() == same_layout_) {
      // A row of the layout the last one passed through with: its own
      // output, its WHERE compiled (see push_slow).
      if (same_where_ == nullptr) return this->pass(std::move(row));
      auto keep = same_where_->test(row.slots());
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) return {};
      return this->pass(std::move(row));
    }
    return push_slow(std::move(row), entities);
  }

  const CompiledExpression<G>* row_test(const RowLayout* layout) const override {
    return same_layout_.get() == layout ? same_where_ : nullptr;
  }
  QueryResultOr<void> push_tested(Record&& row) override { return this->pass(std::move(row)); }
  // A tested row is handed on as it is: where the next operator only counts
  // rows, so can this one.
  bool counts_tested_rows() const override { return this->next_->reads_no_rows(); }
  QueryResultOr<void> push_tested_count(std::uint64_t n) override { return this->next_->push_unread(n); }

  // A folding grouping that only counts, under no LIMIT that stops the
  // operators before it.
  bool takes_alike_rows() const override {
    return mode_ == Mode::Fold && counts_only_ && !limit_ && !build_window_;
  }
  QueryResultOr<void> push_alike(Record&& row, const EntityRow* entities, std::uint64_t n) override {
    this->saw(row);
    return projector().aggregate()->add_alike(std::move(row), entities, n);
  }

  // Row mode reads its row, or hands it on as it is; a folding projection
  // reads it unless it keeps groups' first rows.
  bool only_reads_rows() const override {
    if (mode_ == Mode::Fold) return !shape_.keeps_rows(choices_);
    return mode_ == Mode::Row && this->next_->only_reads_rows();
  }

 private:
  QueryResultOr<void> push_slow(Record&& row, const EntityRow* entities) {
    // The WHERE may be compiled anew for this row's layout below, which
    // the compiled form kept for the fast path would no longer be.
    same_layout_.reset();
    same_where_ = nullptr;
    this->saw(row);
    if (mode_ == Mode::Fold) {
      if (limit_ && entities != nullptr && window_) {
        // WITH a SKIP s LIMIT n passing thin variables on (ThinWindows):
        // the first s rows are dropped, the next n go on as records.
        return limit_->take([&]() -> QueryResultOr<void> {
          if (window_seen_++ < window_skip_) return {};
          return this->pass(Record(), entities);
        });
      }
      if (entities != nullptr && build_window_) {
        // The records planned to pass as a window, whose SKIP or LIMIT
        // gives no usable count: built into the row, which the
        // projection takes as any other (and reports the count at its
        // end).
        bind_carried(this->env_.graph, *entities, entities->slots.size(), row);
        entities = nullptr;
      }
      if (limit_) return limit_->take([&] { return projector().add(std::move(row), entities); });
      return projector().add(std::move(row), entities);
    }
    if (entities != nullptr && passes_thin_) {
      // WITH a, b passing thin variables on (ThinChain): their records go
      // on as they are, and the output row binds nothing else.
      if (clause_.where_clause) {
        auto keep = where_keeps(row, entities, nullptr);
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (!*keep) return {};
      }
      return pass_thin(std::move(row), *entities);
    }
    if (entities != nullptr && computes_thin_ && computing(*entities->plan)) return push_computed(row, *entities);
    if (entities == nullptr && project().passes_through(row)) {
      // WITH a, b over rows of exactly a and b: the row is its own output.
      // Rows of this layout take the path at the top of push() from now on
      // where the WHERE compiles (or there is none).
      const CompiledExpression<G>* compiled =
          clause_.where_clause ? where_.get(this->env_, row.layout(), this->scope()) : nullptr;
      if (!clause_.where_clause || compiled != nullptr) {
        same_layout_ = row.layout();
        same_where_ = compiled;
      }
      if (clause_.where_clause) {
        auto keep = where_keeps(row, nullptr, nullptr);
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (!*keep) return {};
      }
      return this->pass(std::move(row));
    }
    // The output row: one row refilled for every input row where the next
    // operator only reads rows, else a new one.
    if (!refill_checked_) {
      refill_checked_ = true;
      refill_ = this->next_->only_reads_rows();
    }
    Record fresh;
    Record& projected = refill_ ? out_ : fresh;
    if (auto made = project().make_into(row, entities, projected); !made) return std::unexpected(std::move(made.error()));
    if (clause_.where_clause) {
      auto keep = where_keeps(row, entities, &projected);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) return {};
      carried_.add(row, projected, /*with_read_only=*/false);
    }
    return this->pass(std::move(projected));
  }

 public:
  // Grouping columns no later clause reads (optimizer/thin_group_keys.cc):
  // a thin node keyed by id is left unbuilt in them (a Null stands in).
  void leave_unbuilt(std::vector<std::string> columns) { unbuilt_ = std::move(columns); }

  // A WITH ... LIMIT that folds its rows stops the operators before it once
  // SKIP + LIMIT rows are in (rule LimitStops; see limit_stops_early).
  // `window`: a WITH passing variables on under SKIP and LIMIT alone may
  // pass its window of store records on as they are; where its SKIP or
  // LIMIT gives no usable count (the values are known only now), it builds
  // the records it is given instead.
  void stop_at_limit(bool window) {
    if (mode_ != Mode::Fold) return;
    limit_ = RowLimit::of(projector());
    if (!ThinChain::passes_window(clause_) || !window) return;
    if (limit_) {
      window_ = true;
      window_skip_ = projector().rows_skipped();
    } else {
      build_window_ = true;
    }
  }

  // As ReturnOp::stop_when_ordered.
  void stop_when_ordered() { stop_when_ordered_ = true; }
  void input_ordered() override {
    if (stop_when_ordered_ && !limit_) stop_at_limit(false);
  }

  QueryResultOr<void> finish() override {
    if (mode_ == Mode::Row) return {};
    // Without a WHERE the rows go on as they are made (sorted rows are not
    // all held twice); with one, once it has kept them all.
    const bool where = clause_.where_clause.has_value();
    Records kept;
    auto made = projector().finish_each([&](Record&& row) -> QueryResultOr<void> {
      if (!where) return this->pass(std::move(row));
      auto keep = where_keeps(row, nullptr, nullptr);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (*keep) {
        carried_.drop(row);
        kept.push_back(std::move(row));
      }
      return {};
    });
    if (!made || !where) return made;
    if (carried_.distinct_after()) retain_distinct_records(kept);
    return this->pass_all(std::move(kept));
  }

 private:
  enum class Mode { Row, Fold };

  // Whether the rows of `plan` pass this WITH's variables on as records
  // (ThinComputingWith): where the MATCH's chain went through this WITH, a
  // variable item at least is thin (as the target of a chain, every
  // variable item would be bound whole). Noted for the plan: the items the
  // output rows hold, those not thin, and their layout.
  bool computing(const EntityReadPlan& plan) {
    if (&plan == computing_plan_) return computing_layout_ != nullptr;
    computing_plan_ = &plan;
    computed_.clear();
    computing_layout_.reset();
    const auto& items = clause_.projection.items.items;
    bool thin = false;
    RowLayoutPtr layout;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (ThinChain::passed_variable(items[i]) && plan.slot_of(projection_column_name(items[i])) >= 0) {
        thin = true;
        continue;
      }
      computed_.push_back(i);
      layout = RowLayout::extend(layout, projection_column_name(items[i]));
    }
    // computes_on: one item at least is no variable passed on.
    if (thin) computing_layout_ = std::move(layout);
    return computing_layout_ != nullptr;
  }

  // Row mode through a WITH that computes items beside thin variables: the
  // records go on as they are, the output row holds the other items
  // (evaluated over the input row) and the WHERE reads both.
  QueryResultOr<void> push_computed(const Record& row, const EntityRow& entities) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    if (!refill_checked_) {
      refill_checked_ = true;
      refill_ = this->next_->only_reads_rows();
    }
    Record fresh;
    Record& out = refill_ ? out_ : fresh;
    if (out.layout() != computing_layout_ || out.size() != computed_.size()) {
      out = Record(computing_layout_, std::vector<Value>(computed_.size()));
    }
    RowItems<G>& items = computed_items();
    items.next_row();
    for (std::size_t i = 0; i < computed_.size(); ++i) {
      auto v = items.value(computed_[i], row, &entities);
      if (!v) return std::unexpected(std::move(v.error()));
      out.value_at(i) = std::move(*v);
    }
    if (clause_.where_clause) {
      auto kept = where_keeps(out, &entities, nullptr);
      if (!kept) return std::unexpected(std::move(kept.error()));
      if (!*kept) return {};
    }
    return this->pass(std::move(out), &entities);
  }
  // Row mode through a WITH that only passes variables on: the records go
  // on as they are, and the output row holds the items that are columns of
  // the input row (computed by a WITH before it, ThinChain::row_columns):
  // the row itself where it holds just those, in their order.
  QueryResultOr<void> pass_thin(Record&& row, const EntityRow& entities) {
    if (row.empty()) return this->pass(Record(), &entities);
    if (entities.plan != columns_plan_ || row.layout() != columns_from_) {
      columns_plan_ = entities.plan;
      columns_from_ = row.layout();
      columns_.clear();
      columns_layout_.reset();
      std::vector<std::string> names;
      for (const ast::ProjectionItem& item : clause_.projection.items.items) {
        std::string name = projection_column_name(item);
        if (entities.plan->slot_of(name) >= 0) continue;
        const std::size_t at = row.layout()->find(name);
        if (at == RowLayout::npos) continue;  // cannot happen: the chain fits
        columns_.push_back(at);
        columns_layout_ = RowLayout::extend(columns_layout_, name);
        names.push_back(std::move(name));
      }
      columns_whole_ = row.layout()->in_slot_order() && row.layout()->names() == names;
    }
    if (columns_.empty()) return this->pass(Record(), &entities);
    if (columns_whole_) return this->pass(std::move(row), &entities);
    std::vector<Value> values;
    values.reserve(columns_.size());
    for (const std::size_t at : columns_) values.push_back(std::move(row.value_at(at)));
    return this->pass(Record(columns_layout_, std::move(values)), &entities);
  }

  RowItems<G>& computed_items() {
    if (!computed_items_) computed_items_.emplace(this->env_, clause_.projection, this->scope());
    return *computed_items_;
  }

  // Whether the WHERE keeps `row`, whose output row is `projected`
  // (nullptr: the row itself), bound over it.
  QueryResultOr<bool> where_keeps(const Record& row, const EntityRow* entities, const Record* projected) {
    const EntityReadPlan* thin = entities != nullptr ? entities->plan : nullptr;
    const CompiledExpression<G>* c =
        projected == nullptr ? where_.get(this->env_, row.layout(), this->scope(), nullptr, thin)
                             : where_.get(this->env_, projected->layout(), this->scope(), &row.layout(), thin);
    if (c != nullptr) {
      return projected != nullptr ? c->test(projected->slots(), entities, row.slots()) : c->test(row.slots(), entities);
    }
    if (!where_scope_) where_scope_.emplace(this->scope());
    Scope& s = where_scope_->bind(row, entities);
    if (projected != nullptr) s.bind_record(*projected);
    auto keep = evaluate_expression(this->env_, *clause_.where_clause, s);
    if (!keep) return std::unexpected(std::move(keep.error()));
    return is_truthy(*keep);
  }

  // Made at the first input row, or at the end when none came: the scope
  // it holds is the loop scope then.
  projection_detail::Projector<G>& projector() {
    if (!projector_) {
      projector_.emplace(this->env_, clause_.projection, this->scope(), choices_, carried_);
      projector_->leave_unbuilt(unbuilt_);
    }
    return *projector_;
  }
  // Row mode's projection, made at the first input row.
  Project<G>& project() {
    if (!project_) {
      project_.emplace(this->env_, clause_.projection, shape_, this->scope(), choices_.stream_rows, nullptr);
    }
    return *project_;
  }

  const ast::WithClause& clause_;
  const ProjectionChoices choices_;
  std::optional<ProjectionShape> own_shape_;  // where the plan made none
  const ProjectionShape& shape_;
  Mode mode_ = Mode::Row;
  CarriedColumns carried_{with_carried(clause_)};  // the WHERE's variables
  std::optional<RowLimit> limit_;     // see stop_at_limit()
  bool stop_when_ordered_ = false;
  bool window_ = false;               // passes thin rows on under its SKIP and LIMIT
  bool build_window_ = false;         // builds the thin rows of a window without counts
  std::size_t window_skip_ = 0, window_seen_ = 0;
  bool passes_thin_ = false;          // Row mode: passes thin variables on (ThinChain)
  bool computes_thin_ = false;        // Row mode: computes items beside them (see computing())
  const EntityReadPlan* computing_plan_ = nullptr;
  std::vector<std::size_t> computed_;  // by output column: the item
  RowLayoutPtr computing_layout_;
  std::optional<RowItems<G>> computed_items_;
  // Row mode through a WITH that passes variables on (see pass_thin): for
  // the plan and the input layout they were found for, the input slots of
  // the items that are columns, their output layout, and whether the input
  // row holds just those in their order.
  const EntityReadPlan* columns_plan_ = nullptr;
  RowLayoutPtr columns_from_;
  std::vector<std::size_t> columns_;
  RowLayoutPtr columns_layout_;
  bool columns_whole_ = false;
  std::vector<std::string> unbuilt_;  // see leave_unbuilt
  bool refill_checked_ = false, refill_ = false;
  // Row mode: the layout of rows that are their own output, and the
  // WHERE compiled for it (nullptr: no WHERE); see push().
  RowLayoutPtr same_layout_;
  const CompiledExpression<G>* same_where_ = nullptr;
  Record out_;  // Row mode: the output row refilled when refill_
  std::optional<projection_detail::Projector<G>> projector_;  // Fold mode
  bool counts_only_ = false;  // a grouping whose aggregate calls are counts (takes_alike_rows)
  std::optional<Project<G>> project_;                         // Row mode
  std::optional<RowScope> where_scope_;
  LayoutCompiled<G> where_{clause_.where_clause ? &*clause_.where_clause : nullptr};
};

}  // namespace vyn::ops
