// subquery_clause_rows: the clauses of an EXISTS subquery run as Apply's
// inner plan (operators/apply.h) by the clause operators of a query
// (operators/), made from the evaluator's environment (OpEnv without a
// statement's context: they only read), over the plans the statement made
// for the subquery's parts with its own plan (plan_subquery, kept in
// SubqueryClausePlans), or plans made here where it made none. Each part
// hands the Apply whether it yielded a row; every part runs, and the first
// error of any part is the answer.
//
// One part runs as a query's pipeline does, from one empty row, with what
// differs inside EXISTS set by its plan:
//   scopes    the steps up to its first WITH (PlanStep::imports_row) run in
//             a map of their own over the scope of the row EXISTS is
//             evaluated on, so they see that row; after it, the WITH's rows
//             take the place of the row's innermost map, as they take the
//             place of a query's rows (a variable the WITH does not pass on
//             is gone), and the RETURN projects there;
//   the end   the RETURN's projection, stopped at its first row where that
//             is the answer (first_row), or at SKIP + LIMIT where the plan
//             says so; an aggregating RETURN gives its groups. A part
//             without RETURN ends in an operator that stops at the first
//             row. So DISTINCT, ORDER BY, SKIP, LIMIT and aggregates give
//             the rows they give in a query.
//   updates   the updating clauses fail with Internal "Mutating clause in
//             read-only EXISTS subquery" (when their step finishes, whatever
//             its rows); FOREACH and CALL hand their rows on unchanged.
// The operators are made for every row the subquery runs on.
#pragma once

#include <memory>
#include <vector>

#include "vyn/executor/clause_loop.h"
#include "vyn/executor/exists/exists_subquery.h"
#include "vyn/executor/plan/clause_planner.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

namespace ops {

// The end of a subquery's part without RETURN: notes that a row came and
// stops the operators before it (where `stops`, ClausePlan::
// stops_at_first_row; otherwise they run to their end).
template <GraphBackend G>
class FirstRowEnd final : public Operator<G> {
 public:
  FirstRowEnd(OpEnv<G> env, const Scope& fresh, bool stops) : Operator<G>(env, fresh, nullptr), stops_(stops) {}
  QueryResultOr<void> push(Record&&, const EntityRow*) override { return take(1); }
  QueryResultOr<void> push_unread(std::uint64_t n) override { return take(n); }
  QueryResultOr<void> finish() override { return {}; }
  bool only_reads_rows() const override { return true; }
  bool reads_no_rows() const override { return true; }
  bool found() const { return found_; }

 private:
  QueryResultOr<void> take(std::uint64_t n) {
    if (n == 0) return {};
    found_ = true;
    if (!stops_) return {};
    return std::unexpected(QueryError::stopped());
  }
  const bool stops_;
  bool found_ = false;
};

}  // namespace ops

namespace exists_detail {

// Whether `plan`, one part's, yields a row over the row `scope` holds.
template <GraphBackend G>
QueryResultOr<bool> subquery_yields(const EvalEnv<G>& env, const ClausePlan& plan, const Scope& scope) {
  const ops::OpEnv<G> op_env(env);
  const Scope imported = scope.child();
  Scope return_after_with = scope;
  return_after_with.reset_top(Record{});
  const PlanStep& last = plan.steps.back();
  MutationLog changes;  // stays empty: nothing here updates
  std::unique_ptr<ops::Operator<G>> end;
  ops::ReturnOp<G>* returned = nullptr;
  ops::FirstRowEnd<G>* first = nullptr;
  if (last.kind == PlanStep::Kind::Return) {
    const Scope& at = last.imports_row ? imported : return_after_with;
    auto op = std::make_unique<ops::ReturnOp<G>>(op_env, at, nullptr, last.clause->return_().projection, at,
                                                 last.may_count, last.projection);
    if (last.first_row) {
      op->stop_at_first_row(plan.stops_at_first_row);
    } else if (last.stop_at_limit) {
      op->stop_at_limit();
    }
    returned = op.get();
    end = std::move(op);
  } else {
    auto op = std::make_unique<ops::FirstRowEnd<G>>(op_env, imported, plan.stops_at_first_row);
    first = op.get();
    end = std::move(op);
  }
  const auto chain =
      clause_loop_detail::make_operators<G>(op_env, plan, scope, imported, std::move(end), returned, changes);
  auto done = [&] { return plan.stops_at_first_row && first != nullptr && first->found(); };
  if (auto r = clause_loop_detail::run_operators<G>(chain, done); !r) return std::unexpected(std::move(r.error()));
  if (runtime::stop_requested()) return std::unexpected(runtime::interrupted());
  if (first != nullptr) return first->found();
  auto rows = returned->projector().finish();
  if (!rows) return std::unexpected(std::move(rows.error()));
  return !rows->empty();
}

}  // namespace exists_detail

template <GraphBackend G>
QueryResultOr<void> subquery_clause_rows(const EvalEnv<G>& env, const ast::Query& query, const Scope& scope,
                                         ops::Apply<G>& apply) {
  const SubqueryClausePlans* kept = env.functions.subquery_clause_plans();
  const std::vector<ClausePlan>* plans = kept != nullptr ? kept->find(query) : nullptr;
  std::vector<ClausePlan> made;
  if (plans == nullptr) {
    made.reserve(query.parts.size());
    for (const ast::SingleQuery& part : query.parts) made.push_back(plan_subquery(part.clauses));
    plans = &made;
  }
  for (const ClausePlan& plan : *plans) {
    auto yields = exists_detail::subquery_yields(env, plan, scope);
    if (!yields) return std::unexpected(std::move(yields.error()));
    if (auto more = apply.rows(*yields ? 1 : 0); !more) return std::unexpected(std::move(more.error()));
  }
  return {};
}

}  // namespace vyn
