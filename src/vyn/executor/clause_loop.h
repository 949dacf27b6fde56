// execute_single_query: one single query (a whole query or one part of a
// UNION), as planned (plan/clause_planner.h): run as a pipeline with one
// operator per step of the plan (operators/), fed one empty row, whose
// final RETURN projects in a scope that holds only the parameters. Answers
// with the columns, the rows and the change record.
//
// Under the plain plan (optimizer/plan_rules.h) every operator is a barrier: each
// clause runs over the whole list of rows the clause before it left, the
// order in which the clauses were once run one after the other. Otherwise
// the read clauses stream (operators/), a MATCH right before a RETURN or
// a WITH may leave the variables that are read only by property in the
// store (entity_row.h), and RETURN count(*) right after a MATCH counts the
// matches without building them. Each of those is decided by a pass of
// the optimizer (optimizer/optimizer.h) before the operators are made.
//
// Updating clauses record their changes in the query's MutationLog whether
// they succeed or fail, so that on failure `failed_changes` receives
// everything this part changed in the store before the error (nothing is
// undone here).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators/drop_op.h"
#include "vyn/executor/operators/eager_op.h"
#include "vyn/executor/operators/match_op.h"
#include "vyn/executor/operators/return_op.h"
#include "vyn/executor/operators/unwind_op.h"
#include "vyn/executor/operators/with_op.h"
#include "vyn/executor/plan/clause_plan.h"
#include "vyn/executor/plan/clause_planner.h"
#include "vyn/graph/stores.h"

namespace vyn {

namespace clause_loop_detail {

// The operators of `plan`'s steps before its end, in pipeline order, each
// feeding the next and the last feeding `end`, which comes last. Each runs
// in `fresh`, or in a subquery's plan where the step says so (imports_row)
// in `imported`; `returned`: the final RETURN's operator, or null.
template <GraphBackend G>
std::vector<std::unique_ptr<ops::Operator<G>>> make_operators(ops::OpEnv<G> env, const ClausePlan& plan,
                                                              const Scope& fresh, const Scope& imported,
                                                              std::unique_ptr<ops::Operator<G>> end,
                                                              ops::ReturnOp<G>* returned, MutationLog& changes) {
  using Kind = PlanStep::Kind;
  std::vector<std::unique_ptr<ops::Operator<G>>> chain;
  chain.reserve(plan.steps.size());
  for (std::size_t at = 0; at + 1 < plan.steps.size(); ++at) {
    const PlanStep& step = plan.steps[at];
    const ops::Operator<G>* upstream = chain.empty() ? nullptr : chain.back().get();
    const Scope& scope = step.imports_row ? imported : fresh;
    std::unique_ptr<ops::Operator<G>> op;
    switch (step.kind) {
      case Kind::Match: {
        op = std::make_unique<ops::MatchOp<G>>(env, scope, upstream, step, step.counted ? returned : nullptr);
        break;
      }
      case Kind::Unwind:
        op = std::make_unique<ops::UnwindOp<G>>(env, scope, upstream, step.clause->unwind(), step.may_count,
                                                step.may_test);
        break;
      case Kind::With: {
        auto with = std::make_unique<ops::WithOp<G>>(env, scope, upstream, step.clause->with(), step.passes_records,
                                                     step.projection);
        if (!step.unbuilt.empty()) with->leave_unbuilt(step.unbuilt);
        if (step.stop_at_limit) with->stop_at_limit(step.window_records);
        if (step.stop_when_ordered) with->stop_when_ordered();
        op = std::move(with);
        break;
      }
      case Kind::Eager:
      case Kind::Return:
      case Kind::Drop:
        if (step.clause->kind() == ast::Clause::Kind::With) {
          // Behind a barrier, a WITH folds all its rows before the first goes on.
          op = std::make_unique<ops::WithOp<G>>(env, scope, upstream, step.clause->with(), false, step.projection,
                                                /*folds=*/true);
          break;
        }
        op = std::make_unique<ops::EagerOp<G>>(env, scope, upstream, *step.clause, changes, step.may_skip_reads,
                                                step.bound_before.get());
        break;
    }
    if (!chain.empty()) chain.back()->set_next(op.get());
    chain.push_back(std::move(op));
  }
  if (!chain.empty()) chain.back()->set_next(end.get());
  chain.push_back(std::move(end));
  return chain;
}

// Feeds one empty row into `chain`, then ends each operator's input in
// turn, until `done()` says no more rows are wanted. A LIMIT that has its
// rows stops the operators before it (rule LimitStops): their input ends
// there.
template <GraphBackend G, class Done>
QueryResultOr<void> run_operators(std::span<const std::unique_ptr<ops::Operator<G>>> chain, Done&& done) {
  if (auto r = chain.front()->push(Record{}, nullptr); !r && !r.error().is_stopped()) return r;
  for (const auto& op : chain) {
    if (done()) return {};
    if (auto r = op->finish(); !r && !r.error().is_stopped()) return r;
  }
  return {};
}

}  // namespace clause_loop_detail

// Runs `plan`, the plan of a single query (plan_clauses): one operator per
// step, the end of the pipeline last.
template <GraphBackend G>
QueryResultOr<QueryResult> execute_single_query(ExecutionContext<G>& ctx, const ClausePlan& plan,
                                                MutationLog* failed_changes = nullptr) {
  using Kind = PlanStep::Kind;
  // The one result, returned in place: every return below returns it.
  QueryResultOr<QueryResult> out{std::in_place};
  QueryResult& result = *out;
  MutationLog& changes = result.changes;
  auto fail = [&](QueryError e) {
    if (failed_changes) *failed_changes = std::move(changes);
    out = std::unexpected(std::move(e));
  };

  // Everything the statement evaluates or matches reads the plan's choices
  // and the plans of its subqueries from the registry.
  ctx.functions.use_choices(plan.choices, plan.changes_nothing);
  struct SubqueriesInUse {
    FunctionRegistry& functions;
    ~SubqueriesInUse() { functions.use_subquery_clause_plans(nullptr); }
  } in_use{ctx.functions};
  ctx.functions.use_subquery_clause_plans(plan.subqueries.get());
  const Scope fresh = ctx.new_scope();
  const Scope return_scope = ctx.new_scope();
  const PlanStep& last = plan.steps.back();
  Records lone_call_rows;
  std::unique_ptr<ops::Operator<G>> end;
  ops::ReturnOp<G>* returned = nullptr;
  if (last.kind == Kind::Return) {
    auto op = std::make_unique<ops::ReturnOp<G>>(ctx, fresh, nullptr, last.clause->return_().projection, return_scope,
                                                 last.may_count, last.projection);
    if (last.stop_at_limit) op->stop_at_limit();
    if (last.stop_when_ordered) op->stop_when_ordered();
    returned = op.get();
    end = std::move(op);
  } else {
    end = std::make_unique<ops::DropOp<G>>(ctx, fresh, nullptr, last.lone_call ? &lone_call_rows : nullptr);
  }
  const auto chain = clause_loop_detail::make_operators<G>(ctx, plan, fresh, fresh, std::move(end), returned, changes);
  if (auto r = clause_loop_detail::run_operators<G>(chain, [] { return false; }); !r) {
    fail(std::move(r.error()));
    return out;
  }
  // A loop that was cut short by an interrupt may have answered short (a
  // text search, an equality of long lists) instead of failing: the
  // statement fails all the same.
  if (runtime::stop_requested()) {
    fail(runtime::interrupted());
    return out;
  }

  changes.derive_counters();
  if (returned != nullptr) {
    auto projected = returned->projector().finish();
    if (!projected) {
      fail(std::move(projected.error()));
      return out;
    }
    result.columns = returned->projector().columns(*projected);
    result.rows = std::move(*projected);
  } else if (!lone_call_rows.empty()) {
    result.columns = lone_call_rows.front().columns();
    result.rows = std::move(lone_call_rows);
  }
  return out;
}

// Compiled once per store (graph/stores.h).
#define VYN_CLAUSE_LOOP_INSTANCES(KW, G)                                                                               \
  KW template QueryResultOr<QueryResult> execute_single_query<G>(ExecutionContext<G>&, const ClausePlan&,              \
                                                                 MutationLog*);
VYN_FOR_EACH_STORE(VYN_CLAUSE_LOOP_INSTANCES, extern)

}  // namespace vyn
