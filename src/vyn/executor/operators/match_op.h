// MatchOp: MATCH and OPTIONAL MATCH, streamed. Who: the clause loop
// (clause_loop.h), one per Match step of the plan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/executor/clauses/match.h"
#include "vyn/executor/operators/match_once.h"
#include "vyn/executor/operators/node_tally.h"
#include "vyn/executor/operators/return_op.h"
#include "vyn/executor/operators/thin_chain.h"
#include "vyn/executor/plan/clause_plan.h"

namespace vyn::ops {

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
  // `step`: the plan's Match step (PlanStep), kept by the caller while the
  // operator runs.
  MatchOp(OpEnv<G> env, const Scope& fresh, const Operator<G>* upstream, const PlanStep& step, ReturnOp<G>* counted)
      : Operator<G>(env, fresh, upstream),
        clause_(step.clause->match()),
        optional_(step.clause->kind() == ast::Clause::Kind::OptionalMatch),
        counted_(counted),
        order_(start_order(step)),
        thin_for_(step.thin_fit ? &*step.thin_fit : nullptr),
        shape_(step.thin_shape.get()),
        updating_(step.updating_fits ? step.updating : nullptr),
        alike_(step.input_binds_alike),
        fold_scans_(step.fold_scans),
        counted_by_(step.counted_by),
        counted_start_where_(step.counted_start_where),
        also_read_(step.thin_fit_reads),
        carry_(step.carries ? &*step.carries : nullptr) {
    // A pattern the rows share nothing with is matched once (match_once.h):
    // not over the query's one first row.
    if (upstream != nullptr) {
      once_ = MatchOnce<EvaluatorMatchEnv<G>>::plan(clause_, env.choices(), optional_, counted != nullptr);
      if (once_) wait_for_ = rows_to_wait(*once_);
    }
    if (optional_) variables_ = pattern_variables(clause_.pattern);
    if (step.null_checked) match_state_.null_checked = &*step.null_checked;
    match_state_.bound_before = step.bound_before.get();
    match_state_.equality = step.equality.get();
    match_state_.equality_planned = step.equality_planned;
  }

  QueryResultOr<void> push(Record&& row, const EntityRow* entities) override {
    this->saw(row);
    if (once_ && !once_started_ && waiting_.empty() && !once_->shares_nothing(row, entities, this->scope())) {
      once_.reset();
    }
    if (once_) {
      if (!once_started_ && waiting_.empty()) plan_thin_once(row, entities);
      if (!once_row_ || !once_names_fit(row)) entities = bind_whole(row, entities);
      if (!once_started_) return wait(std::move(row), entities);
      return push_once(std::move(row), entities);
    }
    if (entities != nullptr) return push_carried(std::move(row), *entities);
    return push_row(std::move(row));
  }

 private:
  // The rows before once_ takes any (see wait()), each with the records it
  // carries to thin matches.
  struct Waiting {
    Record row;
    std::optional<EntityRow> entities;
  };
  static constexpr std::size_t kMaxWaiting = std::size_t{1} << 16;

  // The walk PlanStep::order_start asks for: before the first row of its
  // order, the next operator hears that the rows come in order.
  std::optional<StartOrder> start_order(const PlanStep& step) {
    if (step.order_start == nullptr) return std::nullopt;
    return StartOrder{step.order_start, step.order_key, step.order_descending, [this] { this->next_->input_ordered(); }};
  }

  // A plan made from the input rows (thin_for_, or updating_) looks only at
  // which names they bind, not at their values: the first row plans it,
  // and every later row binding its names as it does takes the same plan.
  // A later row that would change the plan (none does where every row binds
  // the same names) is matched as itself, its variables whole.
  QueryResultOr<void> push_row(Record&& row) {
    if (!thin_for_ && updating_ == nullptr) return match(std::move(row), nullptr);
    if (!planned_) {
      planned_ = true;
      Records first;
      first.push_back(row);
      if (thin_for_) {
        plan_thin(first);
      } else {
        plan_ = plan_update_reads(names(), choices(), clause_, *updating_,
                                  {this->scope(), first, match_state_.bound_before});
      }
      if (plan_) thin_.emplace(&*plan_);
      for (const std::string& name : row.columns()) {
        if (row.get(name) != nullptr) planned_names_.push_back(name);
      }
      planned_layout_ = row.layout();
    }
    return match(std::move(row), thin_ && names_fit(row) && closes_fit(row, *plan_, nullptr) ? &*thin_ : nullptr);
  }

  // Whether `row` binds each node the walk of `plan` closes on
  // (EntityReadPlan::closed_on) to a node or Null, or carries its record in
  // `carried` (nullptr: none); a walk closing on any other value would not
  // bind the name as the chain does.
  bool closes_fit(const Record& row, const EntityReadPlan& plan, const EntityRow* carried) const {
    return std::ranges::all_of(plan.closed_on, [&](const std::string& name) {
      const Value* v = row.get(name);
      if (v == nullptr && carried != nullptr) {
        const int slot = carried->plan->slot_of(name);
        if (slot >= 0 && carried->slots[static_cast<std::size_t>(slot)] != nullptr) return true;
      }
      if (v == nullptr) v = this->scope().lookup(name);
      return v != nullptr && (v->is_node() || v->is_null());
    });
  }

  // plan_ on thin_for_ for `rows`, or none where it does not fit the chain.
  // Where the plan knows the names the rows bind, the shape it made
  // (PlanStep::thin_shape), which fits, is only finished.
  void plan_thin(const Records& rows) {
    const RowNames bound{this->scope(), rows, match_state_.bound_before};
    if (shape_ != nullptr && bound.known != nullptr) {
      plan_ = finish_entity_reads(*shape_, names(), choices(), clause_, *thin_for_->target, bound);
      return;
    }
    plan_ = plan_entity_reads(names(), choices(), clause_, *thin_for_->target, bound, also_read_,
                              /*bound_start=*/true, {thin_for_->matches});
    if (plan_ && !thin_for_->fits(*plan_)) plan_.reset();
  }

  // A row whose pattern is matched once (once_), paired with its matches,
  // or matched the usual way where once_ does not take it. `entities`: the
  // records the row carries to thin matches (once_row_), or nullptr.
  QueryResultOr<void> push_once(Record&& row, const EntityRow* entities) {
    QueryResultOr<bool> done = false;
    if (counted_ != nullptr) {
      struct {
        std::uint64_t n = 0;
        void add_pair() { ++n; }
      } pairs;
      done = once_->run(match_env_, this->scope(), row, entities, pairs);
      if (done && *done) return counted_->projector().add_unread(pairs.n);
    } else {
      auto sink = [&](Record&& out, const EntityRow* thin) { return this->pass(std::move(out), thin); };
      done = once_->run(match_env_, this->scope(), row, entities, sink);
      if (done && *done) return {};
    }
    if (!done) return std::unexpected(std::move(done.error()));
    (void)bind_whole(row, entities);
    if (once_row_ && counted_ == nullptr) return match_as_once_row(std::move(row));
    return match(std::move(row), nullptr);
  }

  // A row once_ left to the usual way where once_ hands its pairs on thin
  // (once_row_): its matches go on with once_row_ too, each thin
  // variable's slot holding the record of the value the match binds whole.
  // A stream hands on all its rows with one plan (an aggregation keys thin
  // nodes by their records' ids).
  QueryResultOr<void> match_as_once_row(Record&& row) {
    EntityRow& thin = *once_row_;
    const EntityReadPlan& plan = *thin.plan;
    const G& graph = this->env_.graph;
    auto sink = [&](Record&& out) -> QueryResultOr<void> {
      std::ranges::fill(thin.slots, nullptr);
      for (std::size_t i = 0; i < thin.slots.size(); ++i) {
        const Value* v = out.get(plan.variables[i]);
        if (v == nullptr) continue;
        if (v->is_node()) {
          if (const NodeRecord* n = graph.get_node(v->as_node().id)) thin.bind_node(i, *n);
        } else if (v->is_relationship()) {
          if (const RelationshipRecord* r = graph.get_relationship(v->as_relationship().id)) {
            thin.bind_relationship(i, *r);
          }
        }
      }
      return this->pass(std::move(out), &thin);
    };
    return match_row(match_env_, clause_, this->scope(), optional_, variables_, std::move(row), sink, match_state_);
  }

  // Whether the pattern names a variable `row`, its carried records
  // `entities` or the loop scope bind.
  bool shares_with(const Record& row, const EntityRow& entities) const {
    const BoundNames bound(this->scope(), match_state_.bound_before);
    return std::ranges::any_of(pattern_variables(clause_.pattern), [&](const std::string& v) {
      return row.get(v) != nullptr || bound.has(v) || entities.plan->slot_of(v) >= 0;
    });
  }

  // Binds whole in `row` the records it carries in `entities` (nullptr:
  // none), for a match that reads them by name; nullptr.
  const EntityRow* bind_whole(Record& row, const EntityRow* entities) const {
    if (entities != nullptr) bind_carried(this->env_.graph, *entities, entities->slots.size(), row);
    return nullptr;
  }

  // Plans the thin matches of once_ at its first row (MatchOnce::
  // match_thin): an entity row for its clause matched once, on the chain
  // the records of `row` (`entities`: carried ones, or nullptr) take on to
  // the projection, which serves the WHERE's other conjuncts too. Every
  // later row binding the same names takes the same plan.
  void plan_thin_once(const Record& row, const EntityRow* entities) {
    const ThinChain* chain = entities != nullptr ? carry_ : thin_for_;
    if (!chain || (entities != nullptr && !(chain->matches.empty() && thin_for_))) return;
    std::vector<const ast::Expression*> also_read = chain->also_read();
    for (const ast::Expression* e : once_->reads()) also_read.push_back(e);
    Records first;
    first.push_back(row);
    const ThinStartsPlan starts{chain->matches, entities != nullptr ? entities->plan : nullptr, true};
    once_plan_ = plan_entity_reads(names(), choices(), once_->own(), *chain->target, {this->scope(), first},
                                   also_read, false, starts);
    if (!once_plan_ || !chain->fits(*once_plan_)) {
      once_plan_.reset();
      return;
    }
    once_row_.emplace(&*once_plan_);
    once_->match_thin(*once_row_);
    once_names_ = row.columns();
    once_layout_ = row.layout();
  }

  // A row before once_ takes any: the first waits for a second one, and
  // where an index finds each row's starts (seeks_starts), the rows wait
  // until they would cost more that way than matching the pattern once.
  // Rows the input ends with before that are matched the usual way, by
  // finish(); rows beyond it go to once_, the waiting ones first, or, past
  // kMaxWaiting, are matched the usual way too.
  QueryResultOr<void> wait(Record&& row, const EntityRow* entities) {
    waiting_.push_back({std::move(row), entities != nullptr ? std::optional<EntityRow>(*entities) : std::nullopt});
    if (waiting_.size() <= wait_for_) return {};
    std::vector<Waiting> rows = std::exchange(waiting_, {});
    if (wait_for_ == kMaxWaiting) {
      once_.reset();
      return push_usual(rows);
    }
    once_started_ = true;
    for (Waiting& w : rows) {
      if (auto r = push_once(std::move(w.row), w.entities ? &*w.entities : nullptr); !r) return r;
    }
    return {};
  }

  // `rows` matched the usual way, as if once_ never was.
  QueryResultOr<void> push_usual(std::vector<Waiting>& rows) {
    for (Waiting& w : rows) {
      if (w.entities) (void)bind_whole(w.row, &*w.entities);
      if (auto r = push_row(std::move(w.row)); !r) return r;
    }
    return {};
  }

  // Whether `row` binds the names of the row the thin matches were planned
  // with.
  bool once_names_fit(const Record& row) {
    if (row.layout() && row.layout() == once_layout_) return true;
    if (!std::ranges::equal(row.columns(), once_names_)) return false;
    once_layout_ = row.layout();
    return true;
  }

  // Whether `row` binds the names (held values) of the row the plan was made
  // from: a CALL hands on unchanged the rows its procedure yields none for.
  bool names_fit(const Record& row) {
    if (alike_ || match_state_.bound_before != nullptr || (row.layout() && row.layout() == planned_layout_)) {
      return true;
    }
    auto planned = [&](const std::string& n) { return std::ranges::find(planned_names_, n) != planned_names_.end(); };
    const bool fits =
        std::ranges::all_of(row.columns(), [&](const std::string& n) { return row.get(n) == nullptr || planned(n); }) &&
        std::ranges::all_of(planned_names_, [&](const std::string& n) { return row.get(n) != nullptr; });
    if (fits) planned_layout_ = row.layout();
    return fits;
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
      // A pattern that shares nothing with the rows (matched once where
      // MatchOnce takes it) does not walk from their records.
      if (carry_ && shares_with(row, entities)) {
        Records first;
        first.push_back(row);
        std::vector<const ast::Expression*> also_read = carry_->also_read();
        // Its own new variables may go thin where it hands them on (or only
        // counts them).
        ThinStartsPlan starts{carry_->matches, entities.plan,
                              carry_->matches.empty() && (thin_for_ != nullptr || counted_ != nullptr)};
        auto plan = [&]() {
          return plan_entity_reads(names(), choices(), clause_, *carry_->target, {this->scope(), first},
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
    if (!carry_row_ || !closes_fit(row, *carry_plan_, &entities)) {
      bind_carried(this->env_.graph, entities, entities.slots.size(), row);
      return push_row(std::move(row));
    }
    carry_row_->take_carried(entities);
    return match(std::move(row), &*carry_row_);
  }

 public:
  QueryResultOr<void> finish() override {
    if (waiting_.empty()) return {};
    std::vector<Waiting> rows = std::exchange(waiting_, {});
    once_.reset();
    return push_usual(rows);
  }

 private:
  QueryResultOr<void> match(Record&& row, EntityRow* thin) {
    const EvaluatorMatchEnv<G>& env = match_env_;
    if (counted_ != nullptr) return count_matches(std::move(row), thin);
    if (!counted_by_.empty() && thin != nullptr && !optional_ && !order_ && this->next_->takes_alike_rows()) {
      if (const int slot = thin->plan->slot_of(counted_by_); slot >= 0) {
        return push_node_counts(std::move(row), *thin, static_cast<std::size_t>(slot));
      }
    }
    auto sink = [&](Record&& out) { return this->pass(std::move(out), thin); };
    if (thin != nullptr && fold_scans_ && !order_) match_state_.thin_sink = this->next_->thin_row_sink();
    return match_row(env, clause_, this->scope(), optional_, variables_, std::move(row), sink, match_state_, thin);
  }

  // The number of the matches of `row`, handed to the final RETURN that
  // only counts (counted_). Counted without making them where the walker
  // can: from the row's carried records (ThinStarts), from each start a
  // WHERE reading the start alone keeps, or from every start; else each
  // match made is counted.
  QueryResultOr<void> count_matches(Record&& row, EntityRow* thin) {
    const EvaluatorMatchEnv<G>& env = match_env_;
    if (thin == nullptr && !clause_.where_clause) {
      if (row_binds_null(clause_.pattern, match_state_, this->scope(), row, nullptr)) return {};
      auto n = count_pattern_matches(env, clause_.pattern, this->scope().for_row(row), &match_state_.chains);
      if (!n) return std::unexpected(std::move(n.error()));
      return counted_->projector().add_unread(*n);
    }
    if (!optional_) {
      auto n = thin != nullptr ? count_carried_matches(env, clause_, this->scope(), row, match_state_, *thin)
                               : count_start_filtered_matches(env, clause_, this->scope(), row, match_state_);
      if (n) {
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

  // The matches of `row` handed on as one row per node of counted_by_ (in
  // `slot` of `thin`) standing for all the matches through it, in the order
  // the nodes first come (CountsPerNode); only that slot is read.
  QueryResultOr<void> push_node_counts(Record&& row, EntityRow& thin, std::size_t slot) {
    auto counted = push_start_counts(row, thin, slot);
    if (!counted || *counted) return counted ? QueryResultOr<void>() : std::unexpected(std::move(counted.error()));
    const Record input = row;
    auto tally = [&](Record&&) -> QueryResultOr<void> {
      tally_.add(thin, slot);
      return {};
    };
    auto r = match_row(match_env_, clause_, this->scope(), optional_, variables_, std::move(row), tally, match_state_,
                       &thin);
    if (!r) return r;
    return tally_.drain(thin, slot, [&](std::uint64_t n) { return this->next_->push_alike(Record(input), &thin, n); });
  }

  // push_node_counts for a node that starts the one chain of a MATCH
  // without WHERE, or with one that reads that node alone: the walker
  // counts the matches of each start (that the WHERE keeps) without making
  // them. False, nothing handed on, where it does not (another node, a
  // start bound already, a chain the walker does not count).
  QueryResultOr<bool> push_start_counts(const Record& row, EntityRow& thin, std::size_t slot) {
    const bool where = clause_.where_clause.has_value();
    if ((where && !counted_start_where_) || clause_.pattern.parts.size() != 1 || clause_.pattern.parts[0].variable ||
        clause_.pattern.parts[0].element.kind() != ast::PatternElement::Kind::Chain) {
      return false;
    }
    const auto& chain = std::get<ast::PatternChain>(clause_.pattern.parts[0].element.node);
    const Scope scope = this->scope().for_row(row);
    // Without a WHERE the entity row has no filters; with one they are its.
    if (chain.start.variable != counted_by_ || (!where && !thin.plan->filters.empty()) ||
        scope.lookup(counted_by_) != nullptr) {
      return false;
    }
    std::ranges::fill(thin.slots, nullptr);
    auto each = [&](const NodeRecord* start, std::uint64_t n) -> QueryResultOr<void> {
      if (start == nullptr) return std::unexpected(QueryError::internal("counted start bound before its MATCH"));
      if (n == 0) return {};
      thin.bind_node(slot, *start);
      return this->next_->push_alike(Record(row), &thin, n);
    };
    if (where) return count_under_start_where(match_env_, clause_, chain, scope, match_state_, each);
    return count_from_each_start(match_env_, chain, /*lone=*/false, scope, &match_state_.chains, each);
  }

  // How many rows wait before `once` takes them (see wait()): one, or,
  // where a property index of this store finds each row's starts
  // (MatchOnce::seeks_starts), an eighth of the nodes of the indexed label,
  // about where finding each row's starts through it has cost as much as
  // matching the pattern once, up to kMaxWaiting.
  std::size_t rows_to_wait(const MatchOnce<EvaluatorMatchEnv<G>>& once) const {
    if (!this->env_.functions.choices().index_seek) return 1;
    const G& g = this->env_.graph;
    std::size_t nodes = 0;
    const bool seeks = once.seeks_starts([&](const std::string& label, const std::string& key) {
      const auto l = g.symbols().find(label);
      const auto k = g.symbols().find(key);
      if (!l || !k || !g.has_index(*l, *k)) return false;
      nodes = g.label_size(*l);
      return true;
    });
    return seeks ? std::min(nodes / 8 + 1, kMaxWaiting) : 1;
  }

  // What an entity row is planned with: the store's names and the
  // statement's choices.
  const Symbols& names() const { return this->env_.graph.symbols(); }
  const EngineChoices& choices() const { return this->env_.functions.choices(); }

  const ast::MatchClause& clause_;
  const bool optional_;
  ReturnOp<G>* counted_;
  std::vector<std::string> variables_;
  std::optional<StartOrder> order_;  // from PlanStep::order_start, for match_env_
  // match_state_'s walk keeps it.
  const EvaluatorMatchEnv<G> match_env_{this->env_, order_ ? &*order_ : nullptr};
  MatchRowState<EvaluatorMatchEnv<G>> match_state_;  // see match_row
  const ThinChain* const thin_for_;   // PlanStep::thin_fit, or null
  const EntityReadsShape* const shape_;  // PlanStep::thin_shape, or null
  const ast::Clause* const updating_;  // the DELETE or SET its rows go to (plan_update_reads)
  const bool alike_;       // the rows bind alike (PlanStep::input_binds_alike)
  const bool fold_scans_;  // PlanStep::fold_scans
  const std::string counted_by_;  // PlanStep::counted_by
  const bool counted_start_where_;  // PlanStep::counted_start_where
  NodeTally tally_;                // the matches through each node of counted_by_
  bool planned_ = false;   // the first row planned plan_
  const std::span<const ast::Expression* const> also_read_;  // thin_for_'s WHEREs
  std::vector<std::string> planned_names_;  // the names of the row that planned plan_
  RowLayoutPtr planned_layout_;             // the layout of the last row names_fit took
  std::optional<EntityReadPlan> plan_;
  std::optional<EntityRow> thin_;  // points into plan_
  const ThinChain* const carry_;    // PlanStep::carries, or null
  bool carry_planned_ = false;      // the first carrying row planned carry_plan_
  std::optional<EntityReadPlan> carry_plan_;
  std::optional<EntityRow> carry_row_;  // points into carry_plan_
  std::unique_ptr<MatchOnce<EvaluatorMatchEnv<G>>> once_;  // its rows are records then
  std::vector<Waiting> waiting_;
  std::size_t wait_for_ = 1;
  // The thin matches of once_ (see plan_thin_once), and the names of the
  // rows they take.
  std::optional<EntityReadPlan> once_plan_;
  std::optional<EntityRow> once_row_;  // points into once_plan_
  std::vector<std::string> once_names_;
  RowLayoutPtr once_layout_;
  bool once_started_ = false;   // a second row came: the rows go to once_
};

}  // namespace vyn::ops
