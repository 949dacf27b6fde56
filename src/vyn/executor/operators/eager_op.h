// EagerOp: the barrier a clause that must see all of its input runs behind
// (see operator.h). Who: the clause loop (clause_loop.h), one per Eager step
// of the plan (every step of the plain plan) but a WITH's (WithOp).
#pragma once

#include "vyn/executor/clauses/call.h"
#include "vyn/executor/clauses/create.h"
#include "vyn/executor/clauses/delete.h"
#include "vyn/executor/clauses/foreach.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/clauses/merge.h"
#include "vyn/executor/clauses/remove.h"
#include "vyn/executor/clauses/set.h"
#include "vyn/executor/clauses/unwind.h"
#include "vyn/executor/operators/operator.h"

namespace vyn::ops {

// A barrier: gathers its input, runs the clause over all of it, then hands
// the clause's rows on. The changes of an updating clause are merged into
// the query's change record whether the clause succeeds or fails. Made
// without a statement's context (a subquery's), it only reads.
template <GraphBackend G>
class EagerOp final : public Operator<G> {
 public:
  // `may_skip_reads`: an updating clause whose rows nobody reads need not
  // bring them up to date. `bound`: the names the rows bind before the
  // clause (PlanStep::bound_before), where the plan knows them.
  EagerOp(OpEnv<G> env, const Scope& fresh, const Operator<G>* upstream, const ast::Clause& clause,
          MutationLog& changes, bool may_skip_reads, const std::vector<std::string>* bound = nullptr)
      : Operator<G>(env, fresh, upstream),
        clause_(clause),
        changes_(changes),
        may_skip_reads_(may_skip_reads),
        bound_(bound) {}

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    this->saw(row);
    if (entities != nullptr && clause_.kind() == ast::Clause::Kind::Delete) {
      // DELETE of the MATCH's thin variables (plan_delete_reads): their ids
      // are collected now, while the rows' records are there, in the order
      // the DELETE evaluates its expressions; nothing can fail. Their
      // slots are found once for the rows' plan, not by name for every row.
      if (entities->plan != delete_plan_) {
        delete_plan_ = entities->plan;
        delete_slots_.clear();
        for (const ast::Expression& e : clause_.delete_().expressions) {
          delete_slots_.push_back(delete_plan_->slot_of(ast::unparenthesized(e).as<ast::Variable>().name));
        }
      }
      for (const int slot : delete_slots_) {
        if (slot < 0) return std::unexpected(QueryError::internal("DELETE of a variable the MATCH did not plan"));
        const auto at = static_cast<std::size_t>(slot);
        if (entities->plan->relationship[at] != 0) {
          targets_.add_relationship(entities->id(at));
        } else {
          targets_.add_node(entities->id(at));
        }
      }
      collected_ = true;
    }
    if (entities != nullptr && clause_.kind() == ast::Clause::Kind::Set && this->ctx_ != nullptr) {
      // SET of the MATCH's thin variables (plan_update_reads): each row's
      // changes are collected now, while its records are there, as the
      // SET would collect them over all rows; nothing changes until
      // finish(). The first failure is kept for finish(), which reports
      // it where the SET would, after the rows before it have all come.
      if (!set_) set_.emplace(this->env_, clause_.set().items, this->scope());
      if (!set_failed_) {
        if (auto r = set_->collect(row, entities); !r) set_failed_ = std::move(r.error());
      }
      collected_ = true;
    }
    gathered_.push_back(std::move(row));
    return {};
  }

  QueryResultOr<void> finish() override {
    if (collected_ && set_) return this->pass_all(set_collected(std::move(gathered_)));
    return this->pass_all(collected_ ? delete_collected(std::move(gathered_)) : run(std::move(gathered_)));
  }

 private:
  QueryResultOr<Records> run(Records rows) {
    using K = ast::Clause::Kind;
    const Scope& scope = this->scope();
    switch (clause_.kind()) {
      case K::Unwind: return execute_unwind_clause(this->env_, clause_.unwind(), scope, std::move(rows));
      case K::Match:
      case K::OptionalMatch:
        return execute_match_with(match_env_of(this->env_), clause_.match(), scope, clause_.kind() == K::OptionalMatch,
                                  std::move(rows));
      case K::Return: return rows;
      default: break;
    }
    if (this->ctx_ == nullptr) return read_only(std::move(rows));
    auto& ctx = *this->ctx_;
    // Rows nobody reads are not made up to date (rule UnreadUpdateRows).
    const bool unread = may_skip_reads_ && this->next_->reads_no_rows();
    // An updating clause's changes go to the query's record.
    auto update = [&](const auto& clause) {
      return execute_update_clause(ctx.graph, ctx.functions, clause, scope, std::move(rows), changes_, unread, 0, bound_);
    };
    switch (clause_.kind()) {
      case K::Call: return execute_call_clause(ctx, clause_.call(), scope, std::move(rows));
      case K::Create: return update(clause_.create());
      case K::Merge: return update(clause_.merge());
      case K::Set: return update(clause_.set());
      case K::Remove: return update(clause_.remove());
      case K::Delete: return update(clause_.delete_());
      case K::Foreach: return update(clause_.foreach());
      default: break;
    }
    return std::unexpected(QueryError::internal("a clause no operator runs"));
  }

  // A subquery's clause that is neither read nor projection (no context):
  // the updating clauses fail, whatever the rows; FOREACH and CALL are
  // passed over, their input rows handed on as they came.
  QueryResultOr<Records> read_only(Records rows) const {
    using K = ast::Clause::Kind;
    if (clause_.kind() == K::Foreach || clause_.kind() == K::Call) return rows;
    return std::unexpected(QueryError::internal("Mutating clause in read-only EXISTS subquery"));
  }

  // The DELETE over ids pushed with the rows; the rows come back unchanged.
  QueryResultOr<Records> delete_collected(Records rows) {
    if (this->ctx_ == nullptr) return read_only(std::move(rows));
    auto done = delete_targets(this->ctx_->graph, clause_.delete_().detach, targets_, changes_,
                               this->env_.functions.choices());
    if (!done) return std::unexpected(std::move(done.error()));
    return rows;
  }

  // The SET over changes collected with the rows; the rows come back
  // brought up to date unless nobody reads them.
  QueryResultOr<Records> set_collected(Records rows) {
    if (set_failed_) return std::unexpected(std::move(*set_failed_));
    return set_->apply(this->ctx_->graph, changes_, std::move(rows), may_skip_reads_ && this->next_->reads_no_rows());
  }

  const ast::Clause& clause_;
  MutationLog& changes_;
  const bool may_skip_reads_;
  const std::vector<std::string>* bound_;
  Records gathered_;
  bool collected_ = false;  // DELETE or SET: the rows came with their ids (targets_, set_)
  DeleteTargets targets_;
  const EntityReadPlan* delete_plan_ = nullptr;  // the plan delete_slots_ are of
  std::vector<int> delete_slots_;                // by expression: its variable's slot there, or -1
  std::optional<SetChanges<G>> set_;
  std::optional<QueryError> set_failed_;  // the first row whose items failed
};

}  // namespace vyn::ops
