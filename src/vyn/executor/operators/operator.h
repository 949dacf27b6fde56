// Operator: the base of a single query's pipeline, one operator (one file
// beside this one) per clause, each taking
// the rows of the clause before it one at a time (push) and handing its own
// rows to the next operator as it makes them, so rows that only pass
// through are never gathered.
//
// Read operators stream: MATCH and OPTIONAL MATCH (MatchOp), UNWIND
// (UnwindOp), a WITH whose rows each depend on one input row (WithOp in
// its row mode). A grouping, sorting or limiting WITH folds its input into
// its projection and hands the projected rows on when its input ends (it
// holds groups, or the rows a sort needs, never the input). Everything that
// must see all of its input before it may act sits behind a barrier
// (EagerOp): the updating clauses (CREATE, MERGE, SET, REMOVE, DELETE,
// FOREACH) and CALL. A barrier gathers its input, runs the clause over all
// of it, then streams the clause's rows on; so every clause sees exactly
// the rows and the store it sees when the clauses run one after the other,
// and every read before an update has finished before the update starts.
//
// The loop scope: a clause runs in the query's fresh scope with the first
// row of the latest clause before it that left rows bound on top. Each
// operator fixes that scope when its first input row arrives (the fresh
// scope with that row on top), or, when no row ever arrives, takes the
// scope of the operator before it.
//
// Errors: the first failure of any operator ends the query. When a query
// would fail in more than one place, the place reached first in the
// pipeline's order is reported, which may be a later clause's failure on an
// early row rather than an earlier clause's failure on a late row.
#pragma once

#include <cstdint>
#include <optional>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/execution_context.h"

namespace vyn::ops {

// What an operator is made with: the evaluator's environment (the store,
// only read, and the function registry holding the statement's choices),
// and for a step of a statement's pipeline, the statement's context, which
// the updating clauses and CALL need. The operators of a subquery, run
// from the expression evaluator, have no context: they only read.
template <GraphBackend G>
class OpEnv {
 public:
  // A statement's pipeline (implicit: the clause loop passes its context).
  OpEnv(ExecutionContext<G>& ctx) : eval_(ctx.env()), ctx_(&ctx) {}  // NOLINT(google-explicit-constructor)
  // A subquery run from the evaluator.
  explicit OpEnv(const EvalEnv<G>& env) : eval_(env) {}

  const EvalEnv<G>& eval() const { return eval_; }
  // nullptr inside a subquery.
  ExecutionContext<G>* context() const { return ctx_; }
  const EngineChoices& choices() const { return eval_.functions.choices(); }

 private:
  EvalEnv<G> eval_;
  ExecutionContext<G>* ctx_ = nullptr;
};

template <GraphBackend G>
class Operator {
 public:
  Operator(OpEnv<G> env, const Scope& fresh, const Operator* upstream)
      : ctx_(env.context()), env_(env.eval()), fresh_(fresh), upstream_(upstream) {}
  virtual ~Operator() = default;
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  // Takes the next input row; `entities` holds its thin variables (only a
  // MATCH planned for them hands such rows on, to a projection).
  virtual QueryResultOr<void> push(Record&& row, const EntityRow* entities) = 0;
  // The input has ended: hands on what is left. The driver then finishes
  // the next operator (so no call chain runs through every operator).
  virtual QueryResultOr<void> finish() = 0;

  void set_next(Operator* next) { next_ = next; }

  // True when push() never keeps, moves from or changes its input row (it
  // may hand a copy on): the operator before it may then hand on one row
  // it refills, instead of a new row each time.
  virtual bool only_reads_rows() const { return false; }
  // True when push() reads nothing of its input rows but their number (a
  // RETURN count(*), or the end of a query without RETURN).
  virtual bool reads_no_rows() const { return false; }

  // The compiled WHERE this operator tests a row of `layout` with before it
  // hands the row on as it is, where it does (a WITH ... WHERE whose rows
  // are their own output); nullptr otherwise. The operator before it may
  // then test such a row itself and hand a passing one to push_tested().
  virtual const CompiledExpression<G>* row_test(const RowLayout*) const { return nullptr; }
  // A row row_test() has passed.
  virtual QueryResultOr<void> push_tested(Record&& row) { return push(std::move(row), nullptr); }
  // True when the rows push_tested() takes are only counted after this
  // operator: push_tested_count(n) then stands for n such rows.
  virtual bool counts_tested_rows() const { return false; }
  virtual QueryResultOr<void> push_tested_count(std::uint64_t) {
    return std::unexpected(QueryError::internal("rows counted past an operator that reads them"));
  }
  // `n` rows, for an operator that reads nothing of them (reads_no_rows()).
  virtual QueryResultOr<void> push_unread(std::uint64_t) {
    return std::unexpected(QueryError::internal("rows counted into an operator that reads them"));
  }
  // True when push_alike() may take one row for several: a grouping whose
  // aggregates only count rows (CountsPerNode).
  virtual bool takes_alike_rows() const { return false; }
  // `n` rows that the grouping reads as it reads `row` with `entities`
  // (its keys), each counted by every aggregate. REQUIRES:
  // takes_alike_rows(), and no such row holds Null for a counted value.
  virtual QueryResultOr<void> push_alike(Record&&, const EntityRow*, std::uint64_t) {
    return std::unexpected(QueryError::internal("alike rows handed to an operator that reads them"));
  }
  // The rows that follow come in the order of this operator's ORDER BY,
  // equal keys in the order the plain plan gives them (IndexOrder).
  virtual void input_ordered() {}
  // Where this operator may take thin rows without their records being
  // handed on (ThinRowSink); nullptr otherwise.
  virtual ThinRowSink* thin_row_sink() { return nullptr; }

  // The loop scope this operator's clause runs in (see the file comment).
  const Scope& scope() const {
    if (own_) return *own_;
    return upstream_ != nullptr ? upstream_->scope() : fresh_;
  }

 protected:
  // Fixes the loop scope at the first input row.
  void saw(const Record& row) {
    if (own_) return;
    own_.emplace(fresh_);
    own_->reset_top(row);
  }
  QueryResultOr<void> pass(Record&& row, const EntityRow* entities = nullptr) {
    return next_->push(std::move(row), entities);
  }
  // Hands on every row of `rows`, or its error.
  QueryResultOr<void> pass_all(QueryResultOr<Records>&& rows) {
    if (!rows) return std::unexpected(std::move(rows.error()));
    for (Record& row : *rows) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      if (auto r = pass(std::move(row)); !r) return r;
    }
    return {};
  }

  ExecutionContext<G>* const ctx_;  // nullptr inside a subquery (OpEnv)
  const EvalEnv<G> env_;
  Operator* next_ = nullptr;

 private:
  const Scope& fresh_;
  const Operator* upstream_;
  std::optional<Scope> own_;
};

// The rows a projection with LIMIT still takes: once SKIP + LIMIT rows are
// in, a further row is refused with QueryError::stopped(), which ends the
// operators before it; the clause loop takes that as the end of the input.
class RowLimit {
 public:
  template <class Projector>
  static std::optional<RowLimit> of(Projector& projector) {
    const std::optional<std::size_t> wanted = projector.rows_wanted();
    if (!wanted) return std::nullopt;
    return RowLimit(*wanted);
  }
  // Only the first row (a subquery asked whether a row comes). `stops`:
  // the operators before stop there; otherwise the rows after it are taken
  // and dropped unread.
  static RowLimit first(bool stops) {
    RowLimit limit(1);
    limit.drops_ = !stops;
    return limit;
  }
  // Adds a row through `add` (QueryResultOr<void>()) while rows are wanted.
  template <class Add>
  QueryResultOr<void> take(Add&& add) {
    if (taken_ >= wanted_) return refuse();
    ++taken_;
    if (auto r = add(); !r) return r;
    if (taken_ >= wanted_) return refuse();
    return {};
  }

 private:
  explicit RowLimit(std::size_t wanted) : wanted_(wanted) {}
  QueryResultOr<void> refuse() const {
    if (drops_) return {};
    return std::unexpected(QueryError::stopped());
  }
  std::size_t wanted_;
  std::size_t taken_ = 0;
  bool drops_ = false;
};

}  // namespace vyn::ops
