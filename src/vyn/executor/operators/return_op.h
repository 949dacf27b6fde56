// ReturnOp: the final RETURN, the end of the pipeline. Who: the clause loop
// (clause_loop.h), which takes its rows from the projector, and a MatchOp
// counting the matches of a RETURN count(*) for it (match_op.h).
#pragma once

#include <optional>

#include "vyn/executor/operators/operator.h"
#include "vyn/executor/projection/projection.h"

namespace vyn::ops {

// The final RETURN's projection (in the scope that holds only the
// parameters; in a subquery, the scope of the row it is evaluated on); the
// driver takes its rows at the end.
template <GraphBackend G>
class ReturnOp final : public Operator<G>, public ThinRowSink {
 public:
  // `may_count`: where the projection reads only the number of rows
  // (RETURN count(*)), the rows may be counted, not read.
  ReturnOp(OpEnv<G> env, const Scope& fresh, const Operator<G>* upstream, const ast::Projection& p,
           const Scope& return_scope, bool may_count, const ProjectionChoices& choices)
      : Operator<G>(env, fresh, upstream),
        projector_(this->env_, p, return_scope, choices),
        count_only_(may_count && projector_.reads_no_rows()) {}

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    // RETURN count(*): a row is counted, not read.
    if (count_only_) return projector_.add_unread(1);
    if (!limit_) return projector_.add(std::move(row), entities);
    return limit_->take([&] { return projector_.add(std::move(row), entities); });
  }
  QueryResultOr<void> push_unread(std::uint64_t n) override {
    if (!count_only_) return Operator<G>::push_unread(n);
    return projector_.add_unread(n);
  }
  QueryResultOr<void> finish() override { return {}; }
  bool only_reads_rows() const override { return count_only_ || !projector_.keeps_rows(); }
  bool reads_no_rows() const override { return count_only_; }
  bool takes_alike_rows() const override {
    return !count_only_ && !limit_ && groups_ != nullptr && groups_->takes_alike_rows();
  }
  QueryResultOr<void> push_alike(Record&& row, const EntityRow* entities, std::uint64_t n) override {
    return groups_->add_alike(std::move(row), entities, n);
  }
  ThinRowSink* thin_row_sink() override {
    return !count_only_ && !limit_ && groups_ != nullptr && groups_->may_fold_thin_rows() ? this : nullptr;
  }
  bool takes_thin_rows(const EntityRow& row) override {
    return !count_only_ && !limit_ && groups_ != nullptr && groups_->folds_thin_rows(row);
  }
  // Straight to the grouping: the scan's innermost loop.
  QueryResultOr<void> take_thin_row(const EntityRow& row) override { return groups_->fold_thin_row(row); }

  // The operators before it stop once SKIP + LIMIT rows are in (rule
  // LimitStops; see limit_stops_early).
  void stop_at_limit() { limit_ = RowLimit::of(projector_); }
  // Once its input says it comes in the order of the ORDER BY, the
  // operators before it stop at SKIP + LIMIT rows: no later row sorts
  // before them (rule IndexOrder).
  void stop_when_ordered() { stop_when_ordered_ = true; }
  void input_ordered() override {
    if (stop_when_ordered_ && !limit_) limit_ = RowLimit::of(projector_);
  }
  // A subquery's RETURN whose first row answers (PlanStep::first_row): the
  // operators before it stop there where `stops` (ClausePlan::
  // stops_at_first_row); otherwise the later rows are dropped unread.
  void stop_at_first_row(bool stops) { limit_ = RowLimit::first(stops); }

  projection_detail::Projector<G>& projector() { return projector_; }

 private:
  projection_detail::Projector<G> projector_;
  ops::Aggregate<G>* const groups_ = projector_.aggregate();
  const bool count_only_;
  std::optional<RowLimit> limit_;
  bool stop_when_ordered_ = false;
};

}  // namespace vyn::ops
