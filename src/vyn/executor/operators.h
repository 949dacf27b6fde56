// The operators of a single query's pipeline: one per clause, each taking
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
// FOREACH), CALL, and a WITH whose WHERE reads the input rows next to a
// sorted or limited projection. A barrier gathers its input, runs the
// clause over all of it, then streams the clause's rows on; so every clause
// sees exactly the rows and the store it sees when the clauses run one after
// the other, and every read before an update has finished before the update
// starts.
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

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/call.h"
#include "vyn/executor/clauses/create.h"
#include "vyn/executor/clauses/delete.h"
#include "vyn/executor/clauses/foreach.h"
#include "vyn/executor/clauses/match.h"
#include "vyn/executor/clauses/merge.h"
#include "vyn/executor/clauses/remove.h"
#include "vyn/executor/clauses/set.h"
#include "vyn/executor/clauses/unwind.h"
#include "vyn/executor/clauses/with.h"
#include "vyn/executor/entity_row.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/operators/match_once.h"
#include "vyn/executor/projection/projection.h"

namespace vyn::ops {

template <GraphBackend G>
class Operator {
 public:
  Operator(ExecutionContext<G>& ctx, const Scope& fresh, const Operator* upstream)
      : ctx_(ctx), env_(ctx.env()), fresh_(fresh), upstream_(upstream) {}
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
      if (auto r = pass(std::move(row)); !r) return r;
    }
    return {};
  }

  ExecutionContext<G>& ctx_;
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
  // Adds a row through `add` (QueryResultOr<void>()) while rows are wanted.
  template <class Add>
  QueryResultOr<void> take(Add&& add) {
    if (taken_ >= wanted_) return std::unexpected(QueryError::stopped());
    ++taken_;
    if (auto r = add(); !r) return r;
    if (taken_ >= wanted_) return std::unexpected(QueryError::stopped());
    return {};
  }

 private:
  explicit RowLimit(std::size_t wanted) : wanted_(wanted) {}
  std::size_t wanted_;
  std::size_t taken_ = 0;
};

// The final RETURN's projection (in the scope that holds only the
// parameters); the driver takes its rows at the end.
template <GraphBackend G>
class ReturnOp final : public Operator<G>, public ThinRowSink {
 public:
  // `may_count`: where the projection reads only the number of rows
  // (RETURN count(*)), the rows may be counted, not read.
  ReturnOp(ExecutionContext<G>& ctx, const Scope& fresh, const Operator<G>* upstream, const ast::Projection& p,
           const Scope& return_scope, bool may_count, const ProjectionChoices& choices)
      : Operator<G>(ctx, fresh, upstream),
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

  projection_detail::Projector<G>& projector() { return projector_; }

 private:
  projection_detail::Projector<G> projector_;
  ops::Aggregate<G>* const groups_ = projector_.aggregate();
  const bool count_only_;
  std::optional<RowLimit> limit_;
};

// The end of a query without RETURN: its rows are dropped, except those of
// a query that is a lone CALL, which are its result.
template <GraphBackend G>
class DropOp final : public Operator<G> {
 public:
  DropOp(ExecutionContext<G>& ctx, const Scope& fresh, const Operator<G>* upstream, Records* keep)
      : Operator<G>(ctx, fresh, upstream), keep_(keep) {}
  QueryResultOr<void> push(Record&& row, const EntityRow*) override {
    if (keep_ != nullptr) keep_->push_back(std::move(row));
    return {};
  }
  QueryResultOr<void> push_unread(std::uint64_t n) override {
    if (keep_ != nullptr) return Operator<G>::push_unread(n);
    return {};
  }
  QueryResultOr<void> finish() override { return {}; }
  bool only_reads_rows() const override { return keep_ == nullptr; }
  bool reads_no_rows() const override { return keep_ == nullptr; }

 private:
  Records* keep_;
};

// Whether a WITH gathers its input rows before it projects them: a sorting
// or limiting projection whose WHERE also reads the input rows.
inline bool with_gathers(const ast::WithClause& clause) {
  const ast::Projection& p = clause.projection;
  const bool row_by_row = !p.distinct && !p.order_by && !p.skip && !p.limit && !is_aggregating_projection(p);
  return !row_by_row && clause.where_clause && !is_aggregating_projection(p);
}

// Whether `e` holds a pattern or a subquery, which read the row's bindings
// by name without naming them as variables of the expression.
inline bool reads_bindings_by_name(const ast::Expression& e) {
  return ast::any_subexpression(e, [](const ast::Expression& x) {
    using K = ast::Expression::Kind;
    return x.kind() == K::PatternComprehension || x.kind() == K::PatternPredicate || x.kind() == K::ExistsSubquery;
  });
}

// Whether the WHERE of `clause` names a variable that its projection does
// not output, or may (a pattern or subquery in it). Such a WHERE reads the
// input rows: a WITH that projects row by row carries the variable on into
// its output row, and a grouping one reads it from the loop scope (the first
// row before it). The input rows must then hold the variable whole.
inline bool with_where_reads_input(const ast::WithClause& clause) {
  if (!clause.where_clause) return false;
  const ast::Projection& p = clause.projection;
  if (p.items.star) return false;
  if (reads_bindings_by_name(*clause.where_clause)) return true;
  return std::ranges::any_of(collect_variables(*clause.where_clause), [&](const std::string& name) {
    return std::ranges::none_of(p.items.items,
                                [&](const ast::ProjectionItem& item) { return projection_column_name(item) == name; });
  });
}

// The clauses a MATCH's thin variables (entity_row.h) stream through: the
// MATCH and OPTIONAL MATCH clauses that walk from them (`matches`, rule
// ThinStarts), WITHs that only pass variables on (`passes`), then the
// projection that reads them (`target`, and the WHERE of its WITH).
struct ThinChain {
  std::vector<const ast::MatchClause*> matches;
  std::vector<const ast::WithClause*> passes;
  const ast::Projection* target = nullptr;
  const ast::Expression* target_where = nullptr;

  // Whether `with` only passes variables on: every item a variable under
  // its own name, no DISTINCT, ORDER BY, SKIP or LIMIT, and a WHERE that
  // names none but those variables.
  static bool passes_on(const ast::WithClause& with) {
    const ast::Projection& p = with.projection;
    if (p.skip || p.limit) return false;
    return passes_variables(with);
  }
  // Whether `with` passes variables on as passes_on says, but under LIMIT
  // (and SKIP), with no WHERE: a window of its input rows.
  static bool passes_window(const ast::WithClause& with) {
    return with.projection.limit && !with.where_clause && passes_variables(with);
  }
  static bool passes_variables(const ast::WithClause& with) {
    const ast::Projection& p = with.projection;
    if (p.items.star || p.items.items.empty() || p.distinct || p.order_by) return false;
    std::vector<std::string> names;
    for (const ast::ProjectionItem& item : p.items.items) {
      const auto* v = item.expression.get_if<ast::Variable>();
      if (v == nullptr || projection_column_name(item) != v->name) return false;
      names.push_back(v->name);
    }
    if (!with.where_clause) return true;
    return std::ranges::all_of(collect_variables(*with.where_clause),
                               [&](const std::string& n) { return std::ranges::find(names, n) != names.end(); });
  }

  // The WHEREs evaluated over the rows on their way to the target's items.
  std::vector<const ast::Expression*> also_read() const {
    std::vector<const ast::Expression*> out;
    for (const ast::WithClause* with : passes) {
      if (with->where_clause) out.push_back(&*with->where_clause);
    }
    if (target_where != nullptr) out.push_back(target_where);
    return out;
  }

  // Whether `plan` fits the chain: every item of a passing WITH goes thin,
  // and each passing WITH passes on every variable of the plan that a
  // clause after it names (the others it drops, so a name of theirs must
  // not reach a record).
  bool fits(const EntityReadPlan& plan) const {
    std::vector<std::string> named;
    auto name = [&](const ast::Expression& e) {
      for (std::string& n : collect_variables(e)) named.push_back(std::move(n));
    };
    for (const ast::ProjectionItem& item : target->items.items) name(item.expression);
    if (target->order_by) {
      for (const ast::OrderItem& o : *target->order_by) name(o.expression);
    }
    if (target_where != nullptr) name(*target_where);
    for (auto with = passes.rbegin(); with != passes.rend(); ++with) {
      const auto& items = (*with)->projection.items.items;
      auto passed = [&](const std::string& n) {
        return std::ranges::any_of(items, [&](const ast::ProjectionItem& i) { return projection_column_name(i) == n; });
      };
      for (const ast::ProjectionItem& item : items) {
        if (plan.slot_of(projection_column_name(item)) < 0) return false;
      }
      for (const std::string& n : named) {
        if (plan.slot_of(n) >= 0 && !passed(n)) return false;
      }
      if ((*with)->where_clause) name(*(*with)->where_clause);
    }
    return true;
  }
};

// MATCH and OPTIONAL MATCH. With thin variables planned for the projection
// after it (entity_row.h), the planning needs every input row, so the
// input is gathered first; otherwise each input row is matched as it comes.
// An OPTIONAL MATCH's row without a match binds its new variables to Null
// and holds no record for them.
// `counted`: the final RETURN count(*) that takes the number of matches
// instead of the rows.
template <GraphBackend G>
class MatchOp final : public Operator<G> {
 public:
  MatchOp(ExecutionContext<G>& ctx, const Scope& fresh, const Operator<G>* upstream, const ast::Clause& clause,
          std::optional<ThinChain> thin_for, ReturnOp<G>* counted, const ast::DeleteClause* deleting = nullptr)
      : Operator<G>(ctx, fresh, upstream),
        clause_(clause.match()),
        optional_(clause.kind() == ast::Clause::Kind::OptionalMatch),
        counted_(counted) {
    // A pattern the rows share nothing with is matched once (match_once.h):
    // not over the query's one first row.
    const EngineChoices& choices = ctx.functions.choices();
    if (!optional_ && counted == nullptr && upstream != nullptr) {
      once_ = MatchOnce<EvaluatorMatchEnv<G>>::plan(clause_, choices);
    }
    if (deleting != nullptr && plan_delete_reads(ctx.graph.symbols(), choices, clause_, *deleting, Scope(), Records())) {
      deleting_ = deleting;
    }
    if (optional_) variables_ = pattern_variables(clause_.pattern);
    if (thin_for) {
      // Rows and scopes only take variables away from a plan: without one
      // here there is none later either, and nothing is gathered.
      const Records none;
      also_read_ = thin_for->also_read();
      if (auto plan = plan_entity_reads(ctx.graph.symbols(), choices, clause_, *thin_for->target, Scope(), none,
                                        also_read_, optional_, {thin_for->matches});
          plan && thin_for->fits(*plan)) {
        thin_for_ = std::move(thin_for);
      }
    }
  }

  // The rows come from the query's first clause, a MATCH: each binds the
  // same names, so the first row plans for all of them and none is gathered.
  void input_binds_alike() { alike_ = true; }

  // The rows may come with thin variables of the query's first clause, a
  // MATCH, which `chain` (the clauses after this one) takes on to the
  // projection (rule ThinStarts).
  void carries(ThinChain chain) { carry_ = std::move(chain); }

  // Its store records may go straight to the RETURN after it, which folds
  // them where it can (rule ScanFolds).
  void fold_scans() { fold_scans_ = true; }

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    this->saw(row);
    if (once_ && !once_->shares_nothing(row, entities, this->scope())) once_.reset();
    if (once_) {
      if (entities != nullptr) bind_carried(this->ctx_.graph, *entities, entities->slots.size(), row);
      auto sink = [&](Record&& out) { return this->pass(std::move(out)); };
      auto done = once_->run(match_env_, this->scope(), row, sink);
      if (!done) return std::unexpected(std::move(done.error()));
      return *done ? QueryResultOr<void>{} : match(std::move(row), nullptr);
    }
    if (entities != nullptr) return push_carried(std::move(row), *entities);
    return push_row(std::move(row));
  }

 private:
  QueryResultOr<void> push_row(Record&& row) {
    if (alike_ && thin_for_) {
      if (!planned_) {
        planned_ = true;
        Records first;
        first.push_back(row);
        plan_ = plan_entity_reads(names(), choices(), clause_, *thin_for_->target, this->scope(), first,
                                  also_read_, optional_, {thin_for_->matches});
        if (plan_ && !thin_for_->fits(*plan_)) plan_.reset();
        if (plan_) thin_.emplace(&*plan_);
      }
      return match(std::move(row), thin_ ? &*thin_ : nullptr);
    }
    if (thin_for_ || deleting_ != nullptr) return gather(std::move(row));
    return match(std::move(row), nullptr);
  }

  // The rows of a plan made from its input rows (thin_for_ without alike_,
  // or deleting_). Such a plan looks only at which names the rows bind, not
  // at their values: the first kGatherBatch rows are gathered and planned,
  // and every later row whose names leave what any of them binds and what
  // all of them bind as it was is matched at once with the same plan. So
  // the rows stream instead of piling up until finish(). A later row that
  // would change the plan (none does where every row binds the same names)
  // is matched as itself, its variables whole.
  QueryResultOr<void> gather(Record&& row) {
    if (batch_planned_) return match(std::move(row), thin_ && names_fit(row) ? &*thin_ : nullptr);
    gathered_.push_back(std::move(row));
    if (gathered_.size() < kGatherBatch) return {};
    return match_gathered();
  }

  // Plans from the gathered rows and matches them, noting the names they
  // bind for the rows after them.
  QueryResultOr<void> match_gathered() {
    batch_planned_ = true;
    if (thin_for_) {
      plan_ = plan_entity_reads(names(), choices(), clause_, *thin_for_->target, this->scope(), gathered_, also_read_,
                                optional_, {thin_for_->matches});
      if (plan_ && !thin_for_->fits(*plan_)) plan_.reset();
    } else {
      plan_ = plan_delete_reads(names(), choices(), clause_, *deleting_, this->scope(), gathered_);
    }
    if (plan_) thin_.emplace(&*plan_);
    for (const Record& row : gathered_) {
      for (const std::string& name : row.columns()) {
        if (std::ranges::find(any_bound_, name) == any_bound_.end()) any_bound_.push_back(name);
      }
    }
    for (const std::string& name : any_bound_) {
      if (std::ranges::all_of(gathered_, [&](const Record& r) { return r.get(name) != nullptr; })) {
        all_bound_.push_back(name);
      }
    }
    Records rows = std::move(gathered_);
    gathered_ = Records();
    for (Record& row : rows) {
      if (auto r = match(std::move(row), thin_ ? &*thin_ : nullptr); !r) return r;
    }
    return {};
  }

  // Whether the plan made from the gathered rows is the plan of those rows
  // and `row` together: `row` binds no name none of them binds, and every
  // name all of them bind.
  bool names_fit(const Record& row) const {
    if (row.layout() && row.layout() == fitting_layout_) return true;
    for (const std::string& name : row.columns()) {
      if (std::ranges::find(any_bound_, name) == any_bound_.end()) return false;
    }
    for (const std::string& name : all_bound_) {
      if (row.get(name) == nullptr) return false;
    }
    fitting_layout_ = row.layout();
    return true;
  }

  // A row whose variables of the first clause are thin (ThinStarts). Every
  // row binds the same names after the query's first clause, so the first
  // row plans for all of them: the carried variables keep their slots,
  // this clause's new ones go thin where it may hand them on so. The
  // carried records are copied into this clause's entity row and the walk
  // starts at them. Where no plan takes them, they are built into the row,
  // which is then matched as any other.
  QueryResultOr<void> push_carried(Record&& row, const EntityRow& entities) {
    if (!carry_planned_) {
      carry_planned_ = true;
      if (carry_) {
        Records first;
        first.push_back(row);
        std::vector<const ast::Expression*> also_read = carry_->also_read();
        // Its own new variables may go thin where it hands them on (or only
        // counts them).
        ThinStartsPlan starts{carry_->matches, entities.plan,
                              carry_->matches.empty() && (thin_for_.has_value() || counted_ != nullptr)};
        auto plan = [&]() {
          return plan_entity_reads(names(), choices(), clause_, *carry_->target, this->scope(), first,
                                   also_read, true, starts);
        };
        carry_plan_ = plan();
        if (!carry_plan_ && starts.own) {
          starts.own = false;
          carry_plan_ = plan();
        }
        if (carry_plan_) carry_row_.emplace(&*carry_plan_);
      }
    }
    if (!carry_row_) {
      bind_carried(this->ctx_.graph, entities, entities.slots.size(), row);
      return push_row(std::move(row));
    }
    carry_row_->take_carried(entities);
    return match(std::move(row), &*carry_row_);
  }

 public:
  QueryResultOr<void> finish() override {
    if (((thin_for_ && !alike_) || deleting_ != nullptr) && !batch_planned_) return match_gathered();
    return {};
  }

 private:
  QueryResultOr<void> match(Record&& row, EntityRow* thin) {
    const EvaluatorMatchEnv<G>& env = match_env_;
    if (counted_ != nullptr && thin != nullptr) {
      // A row carrying thin starts (ThinStarts): its matches are walked
      // from the records and counted, none handed on.
      if (!optional_) {
        if (auto n = count_carried_matches(env, clause_, this->scope(), row, match_state_, *thin)) {
          if (!*n) return std::unexpected(std::move(n->error()));
          return counted_->projector().add_unread(**n);
        }
      }
      std::uint64_t n = 0;
      auto count = [&n](Record&&) -> QueryResultOr<void> {
        ++n;
        return {};
      };
      auto r = match_row(env, clause_, this->scope(), optional_, variables_, std::move(row), count, match_state_, thin);
      if (!r) return r;
      return counted_->projector().add_unread(n);
    }
    if (counted_ != nullptr) {
      auto n = count_pattern_matches(env, clause_.pattern, this->scope().for_row(row));
      if (!n) return std::unexpected(std::move(n.error()));
      return counted_->projector().add_unread(*n);
    }
    auto sink = [&](Record&& out) { return this->pass(std::move(out), thin); };
    if (thin != nullptr && fold_scans_) match_state_.thin_sink = this->next_->thin_row_sink();
    return match_row(env, clause_, this->scope(), optional_, variables_, std::move(row), sink, match_state_, thin);
  }

  // What an entity row is planned with: the store's names and the
  // statement's choices.
  const Symbols& names() const { return this->ctx_.graph.symbols(); }
  const EngineChoices& choices() const { return this->ctx_.functions.choices(); }

  const ast::MatchClause& clause_;
  const bool optional_;
  ReturnOp<G>* counted_;
  std::vector<std::string> variables_;
  const EvaluatorMatchEnv<G> match_env_{this->env_};  // match_state_'s walk keeps it
  MatchRowState<EvaluatorMatchEnv<G>> match_state_;  // see match_row
  std::optional<ThinChain> thin_for_;
  const ast::DeleteClause* deleting_ = nullptr;  // the DELETE its rows go to (plan_delete_reads)
  bool alike_ = false;    // see input_binds_alike()
  bool fold_scans_ = false;  // see fold_scans()
  bool planned_ = false;  // alike_: the first row planned plan_
  std::vector<const ast::Expression*> also_read_;  // thin_for_'s WHEREs
  // Rows gathered to plan from: at most this many (see gather()).
  static constexpr std::size_t kGatherBatch = 1024;
  Records gathered_;
  bool batch_planned_ = false;          // the gathered rows planned plan_
  std::vector<std::string> any_bound_;  // names some gathered row bound
  std::vector<std::string> all_bound_;  // names every gathered row bound
  mutable RowLayoutPtr fitting_layout_;  // the layout of the last row names_fit took
  std::optional<EntityReadPlan> plan_;
  std::optional<EntityRow> thin_;  // points into plan_
  std::optional<ThinChain> carry_;  // see carries()
  bool carry_planned_ = false;      // the first carrying row planned carry_plan_
  std::optional<EntityReadPlan> carry_plan_;
  std::optional<EntityRow> carry_row_;  // points into carry_plan_
  std::unique_ptr<MatchOnce<EvaluatorMatchEnv<G>>> once_;  // its rows are records then
};

template <GraphBackend G>
class UnwindOp final : public Operator<G> {
 public:
  // `may_count`: where the next operator reads only the number of rows, it
  // is handed that number; `may_test`: the next operator's WHERE may be
  // tested here before a row is handed on.
  UnwindOp(ExecutionContext<G>& ctx, const Scope& fresh, const Operator<G>* upstream, const ast::UnwindClause& clause,
           bool may_count, bool may_test)
      : Operator<G>(ctx, fresh, upstream), clause_(clause), may_count_(may_count), may_test_(may_test) {}

  QueryResultOr<void> push(Record&& row, const EntityRow*) override {
    this->saw(row);
    if (!row_scope_) {
      row_scope_.emplace(this->scope());
      refill_ = this->next_->only_reads_rows();
      counted_ = may_count_ && this->next_->reads_no_rows();
    }
    auto source = unwind_source(this->env_, clause_, *row_scope_, row);
    if (!source) return std::unexpected(std::move(source.error()));
    // Only the number of rows is read after it (rule UnwindCounts).
    if (counted_) return this->next_->push_unread(source->size());
    auto sink = [&](Record&& out) -> QueryResultOr<void> {
      if (test_ != nullptr && out.layout().get() == test_layout_) {
        // The next operator's WHERE, tested here (rule TestBeforeHandOn).
        if (auto keep = test_->test(out.slots())) {
          if (!*keep) return std::unexpected(std::move(keep->error()));
          if (!**keep) return {};
          if (count_tested_) return this->next_->push_tested_count(1);
          return this->next_->push_tested(std::move(out));
        }
      }
      // The next operator may change its test while it takes this row: it
      // is asked again afterwards (it knows its test once a row reached it;
      // having none, it keeps having none).
      const bool ask = !test_asked_ || test_ != nullptr;
      test_ = nullptr;
      const RowLayout* layout = out.layout().get();
      auto passed = this->pass(std::move(out));
      if (ask && passed && may_test_) {
        test_asked_ = true;
        test_ = this->next_->row_test(layout);
        test_layout_ = layout;
        count_tested_ = test_ != nullptr && may_count_ && this->next_->counts_tested_rows();
      }
      return passed;
    };
    if (!refill_) {
      if (source->range) return unwind_detail::emit_range(clause_, *source->range, std::move(row), sink, false);
      return unwind_detail::emit(clause_, source->list, std::move(row), sink, false);
    }
    if (source->range) {
      const unwind_detail::IntegerRange& range = *source->range;
      return refill_each(range.count, std::move(row), sink, [v = range.start, step = range.step](Value& cell) mutable {
        cell.set_int(v);
        v = wrapping_add(v, step);  // past the last element it may wrap, unread
      });
    }
    if (source->list.is_null()) return {};
    const ValueList& items = source->list.as_list();
    return refill_each(items.size(), std::move(row), sink,
                       [it = items.begin()](Value& cell) mutable { cell = *it++; });
  }
  QueryResultOr<void> finish() override { return {}; }

 private:
  // Interrupts are looked for once per this many rows.
  static constexpr std::uint64_t kCheckEvery = 1024;

  // The `n` rows of one input row where the next operator only reads its
  // rows: one row whose variable `next_value` refills for each element.
  // Where the next operator's WHERE is known (TestBeforeHandOn), a row its
  // Integer comparison decides (CompiledExpression::decide) takes no other
  // step; passing rows that are only counted after it are handed on as
  // their number (UnwindCounts). Every other row goes to `sink`.
  template <class Sink, class NextValue>
  QueryResultOr<void> refill_each(std::uint64_t n, Record row, Sink& sink, NextValue next_value) {
    if (n == 0) return {};
    Record pattern = std::move(row);
    pattern.insert(clause_.variable, Value());
    const std::size_t slot = pattern.layout()->find(clause_.variable);
    const RowLayout* layout = pattern.layout().get();
    std::uint64_t passed = 0;  // counted rows not handed on yet
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i % kCheckEvery == 0 && !runtime::keep_going()) return std::unexpected(runtime::interrupted());
      next_value(pattern.value_at(slot));
      if (test_ != nullptr && layout == test_layout_) {
        const int verdict = test_->decide(pattern.slots());
        if (verdict == 0) continue;
        if (verdict == 1) {
          if (count_tested_) {
            ++passed;
            continue;
          }
          if (auto r = this->next_->push_tested(std::move(pattern)); !r) return r;
          continue;
        }
      }
      if (auto r = sink(std::move(pattern)); !r) return r;
    }
    if (passed != 0) return this->next_->push_tested_count(passed);
    return {};
  }

  const ast::UnwindClause& clause_;
  const bool may_count_, may_test_;
  std::optional<RowScope> row_scope_;
  bool refill_ = false;   // the next operator only reads rows: one row is refilled
  bool counted_ = false;  // the next operator reads only the number of rows
  bool test_asked_ = false;
  const CompiledExpression<G>* test_ = nullptr;  // the next operator's row_test()
  const RowLayout* test_layout_ = nullptr;
  bool count_tested_ = false;  // rows passing test_ are only counted after the next operator
};

// WITH, in one of three modes: row by row (each output row made from its
// input row as it comes, WHERE applied at once); folded (a grouping or
// sorting projection fed row by row, its rows handed on when the input
// ends, the WHERE over the projected rows of a grouping one); gathered (a
// sorting or limiting projection whose WHERE also reads the input rows).
template <GraphBackend G>
class WithOp final : public Operator<G> {
 public:
  // `passes_records`: a WITH that only passes variables on hands the
  // store records it is given on as they are.
  WithOp(ExecutionContext<G>& ctx, const Scope& fresh, const Operator<G>* upstream, const ast::WithClause& clause,
         bool passes_records, const ProjectionChoices& choices)
      : Operator<G>(ctx, fresh, upstream), clause_(clause), choices_(choices) {
    const ast::Projection& p = clause.projection;
    const bool row_by_row = !p.distinct && !p.order_by && !p.skip && !p.limit && !is_aggregating_projection(p);
    mode_ = row_by_row ? Mode::Row
            : (!clause.where_clause || is_aggregating_projection(p)) ? Mode::Fold
                                                                     : Mode::Gather;
    if (clause.where_clause && mode_ == Mode::Row) carried_ = collect_variables(*clause.where_clause);
    passes_thin_ = mode_ == Mode::Row && ThinChain::passes_on(clause) && passes_records;
  }

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    if (entities == nullptr && same_layout_ != nullptr && row.layout() == same_layout_) {
      // A row of the layout the last one passed through with: its own
      // output, its WHERE compiled (see push_slow).
      if (same_where_ == nullptr) return this->pass(std::move(row));
      if (auto keep = same_where_->test(row.slots())) {
        if (!*keep) return std::unexpected(std::move(keep->error()));
        if (!**keep) return {};
        return this->pass(std::move(row));
      }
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

  // Row mode reads its row, or hands it on as it is; a folding projection
  // reads it unless it keeps groups' first rows.
  bool only_reads_rows() const override {
    if (mode_ == Mode::Fold) return !projection_keeps_rows(clause_.projection, choices_);
    return mode_ == Mode::Row && this->next_->only_reads_rows();
  }

 private:
  QueryResultOr<void> push_slow(Record&& row, const EntityRow* entities) {
    // The WHERE may be compiled anew for this row's layout below, which
    // the compiled form kept for the fast path would no longer be.
    same_layout_.reset();
    same_where_ = nullptr;
    this->saw(row);
    switch (mode_) {
      case Mode::Gather: gathered_.push_back(std::move(row)); return {};
      case Mode::Fold:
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
          bind_carried(this->ctx_.graph, *entities, entities->slots.size(), row);
          entities = nullptr;
        }
        if (limit_) return limit_->take([&] { return projector().add(std::move(row), entities); });
        return projector().add(std::move(row), entities);
      case Mode::Row: break;
    }
    if (entities != nullptr && passes_thin_) {
      // WITH a, b passing thin variables on (ThinChain): their records go
      // on as they are, and the output row binds nothing else.
      if (clause_.where_clause) {
        auto keep = where_keeps(row, entities, nullptr);
        if (!keep) return std::unexpected(std::move(keep.error()));
        if (!*keep) return {};
      }
      return this->pass(Record(), entities);
    }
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
      for (const std::string& name : carried_) {
        if (projected.get(name) != nullptr) continue;
        if (const Value* from = row.get(name)) projected.insert(name, *from);
      }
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

  QueryResultOr<void> finish() override {
    QueryResultOr<Records> out;
    if (mode_ == Mode::Gather) {
      out = execute_with_clause(this->ctx_, clause_, this->scope(), choices_, std::move(gathered_));
    } else if (mode_ == Mode::Fold && !clause_.where_clause) {
      // The rows go on as they are made: sorted rows are not all held twice.
      return projector().finish_each([&](Record&& row) { return this->pass(std::move(row)); });
    } else if (mode_ == Mode::Fold) {
      out = projector().finish(nullptr);
      if (out) out = rows_where(this->env_, *clause_.where_clause, this->scope(), std::move(*out));
    } else {
      out = Records{};
    }
    return this->pass_all(std::move(out));
  }

 private:
  enum class Mode { Row, Fold, Gather };

  // Row mode: whether the WHERE keeps `row`, whose output row is
  // `projected` (nullptr: the row itself), bound over it.
  QueryResultOr<bool> where_keeps(const Record& row, const EntityRow* entities, const Record* projected) {
    const EntityReadPlan* thin = entities != nullptr ? entities->plan : nullptr;
    const CompiledExpression<G>* c =
        projected == nullptr ? where_.get(this->env_, row.layout(), this->scope(), nullptr, thin)
                             : where_.get(this->env_, projected->layout(), this->scope(), &row.layout(), thin);
    if (c != nullptr) {
      auto kept = projected != nullptr ? c->test(projected->slots(), entities, row.slots()) : c->test(row.slots(), entities);
      if (kept) return std::move(*kept);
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
      projector_.emplace(this->env_, clause_.projection, this->scope(), choices_);
      projector_->leave_unbuilt(unbuilt_);
    }
    return *projector_;
  }
  // Row mode's projection, made at the first input row.
  Project<G>& project() {
    if (!project_) project_.emplace(this->env_, clause_.projection, this->scope(), choices_.stream_rows, nullptr);
    return *project_;
  }

  const ast::WithClause& clause_;
  const ProjectionChoices choices_;
  Mode mode_ = Mode::Row;
  std::vector<std::string> carried_;  // Row mode: the WHERE's variables
  std::optional<RowLimit> limit_;     // see stop_at_limit()
  bool window_ = false;               // passes thin rows on under its SKIP and LIMIT
  bool build_window_ = false;         // builds the thin rows of a window without counts
  std::size_t window_skip_ = 0, window_seen_ = 0;
  bool passes_thin_ = false;          // Row mode: passes thin variables on (ThinChain)
  std::vector<std::string> unbuilt_;  // see leave_unbuilt
  bool refill_checked_ = false, refill_ = false;
  // Row mode: the layout of rows that are their own output, and the
  // WHERE compiled for it (nullptr: no WHERE); see push().
  RowLayoutPtr same_layout_;
  const CompiledExpression<G>* same_where_ = nullptr;
  Record out_;  // Row mode: the output row refilled when refill_
  std::optional<projection_detail::Projector<G>> projector_;  // Fold mode
  std::optional<Project<G>> project_;                         // Row mode
  std::optional<RowScope> where_scope_;
  LayoutCompiled<G> where_{clause_.where_clause ? &*clause_.where_clause : nullptr};  // Row mode's WHERE
  Records gathered_;
};

// A barrier: gathers its input, runs the clause over all of it, then hands
// the clause's rows on. The changes of an updating clause are merged into
// the query's change record whether the clause succeeds or fails.
template <GraphBackend G>
class EagerOp final : public Operator<G> {
 public:
  // `may_skip_reads`: an updating clause whose rows nobody reads need not
  // bring them up to date.
  // `projection`: a WITH's choices.
  EagerOp(ExecutionContext<G>& ctx, const Scope& fresh, const Operator<G>* upstream, const ast::Clause& clause,
          MutationLog& changes, bool may_skip_reads, const ProjectionChoices& projection)
      : Operator<G>(ctx, fresh, upstream),
        clause_(clause),
        changes_(changes),
        may_skip_reads_(may_skip_reads),
        projection_(projection) {}

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    this->saw(row);
    if (entities != nullptr && clause_.kind() == ast::Clause::Kind::Delete) {
      // DELETE of the MATCH's thin variables (plan_delete_reads): their ids
      // are collected now, while the rows' records are there, in the order
      // the DELETE evaluates its expressions; nothing can fail.
      for (const ast::Expression& e : clause_.delete_().expressions) {
        const int slot = entities->plan->slot_of(ast::unparenthesized(e).as<ast::Variable>().name);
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
    gathered_.push_back(std::move(row));
    return {};
  }

  QueryResultOr<void> finish() override {
    return this->pass_all(collected_ ? delete_collected(std::move(gathered_)) : run(std::move(gathered_)));
  }

 private:
  QueryResultOr<Records> run(Records rows) {
    using K = ast::Clause::Kind;
    auto& ctx = this->ctx_;
    const Scope& scope = this->scope();
    // Rows nobody reads are not made up to date (rule UnreadUpdateRows).
    const bool unread = may_skip_reads_ && this->next_->reads_no_rows();
    // An updating clause's changes go to the query's record.
    auto update = [&](const auto& clause) {
      return execute_update_clause(ctx.graph, ctx.functions, clause, scope, std::move(rows), changes_, unread);
    };
    switch (clause_.kind()) {
      case K::Call: return execute_call_clause(ctx, clause_.call(), scope, std::move(rows));
      case K::With: return execute_with_clause(ctx, clause_.with(), scope, projection_, std::move(rows));
      case K::Unwind: return execute_unwind_clause(ctx, clause_.unwind(), scope, std::move(rows));
      case K::Match:
      case K::OptionalMatch:
        return execute_match_clause(ctx, clause_.match(), scope, clause_.kind() == K::OptionalMatch, std::move(rows));
      case K::Return: return rows;
      case K::Create: return update(clause_.create());
      case K::Merge: return update(clause_.merge());
      case K::Set: return update(clause_.set());
      case K::Remove: return update(clause_.remove());
      case K::Delete: return update(clause_.delete_());
      case K::Foreach: return update(clause_.foreach());
    }
    return std::unexpected(QueryError::internal("a clause no operator runs"));
  }

  // The DELETE over ids pushed with the rows; the rows come back unchanged.
  QueryResultOr<Records> delete_collected(Records rows) {
    auto done = delete_targets(this->ctx_.graph, clause_.delete_().detach, targets_, changes_,
                                 this->ctx_.functions.choices());
    if (!done) return std::unexpected(std::move(done.error()));
    return rows;
  }

  const ast::Clause& clause_;
  MutationLog& changes_;
  const bool may_skip_reads_;
  const ProjectionChoices projection_;
  Records gathered_;
  bool collected_ = false;  // DELETE: the rows came with their ids (targets_)
  DeleteTargets targets_;
};

}  // namespace vyn::ops
