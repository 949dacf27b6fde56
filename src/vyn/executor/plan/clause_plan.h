// ClausePlan: the plan of one single query (a whole query or one part of a
// UNION) as the clause loop runs it: the operators in pipeline order, the
// end of the pipeline last, each with what the planner decided for it and
// the rules (optimizer/plan_rules.h) that made those decisions.
//
// The planner (clause_planner.h) makes it from the clauses before the first
// row runs: the plain plan, which the optimizer's passes refine
// (optimizer/optimizer.h); the clause loop (clause_loop.h) turns each step into its
// operator (operators/) and feeds the pipeline. explain_plan writes it as
// text, one step a line, the end of the pipeline first and each input
// indented below the step it feeds, with the operators that run each step
// (and the plans of its subqueries) nested between.
//
// What an operator decides for itself once rows reach it (how a MATCH
// starts and walks, which values stay store records) is not part of the
// plan yet; the ways a projection may group and sort are (ProjectionChoices),
// and so are the techniques the whole statement may use (EngineChoices).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/engine_choices.h"
#include "vyn/executor/operators/thin_chain.h"
#include "vyn/executor/optimizer/plan_rules.h"
#include "vyn/executor/projection/projection_choices.h"

namespace vyn {

// The rules that turned choices of `Choices` (EngineChoices,
// ProjectionChoices) on, as the passes that decided them noted them: what
// the plan's text names beside an operator that uses a choice.
template <class Choices>
class ChoiceRules {
 public:
  void note(bool Choices::* choice, PlanRule rule) { made_.emplace_back(choice, rule); }
  // Adds the rule that turned `choice` on to `rules`; nothing while it is off.
  void add(bool Choices::* choice, std::vector<PlanRule>& rules) const {
    for (const auto& [made, rule] : made_) {
      if (made == choice) rules.push_back(rule);
    }
  }

 private:
  std::vector<std::pair<bool Choices::*, PlanRule>> made_;
};

struct EntityReadsShape;
struct EqualityJoinPlan;

// The names a row binds, sorted, shared by the steps that bind alike.
using BoundNamesList = std::shared_ptr<const std::vector<std::string>>;

struct PlanStep {
  enum class Kind : std::uint8_t {
    Match,          // MATCH or OPTIONAL MATCH, streaming (MatchOp)
    Unwind,         // UNWIND, streaming (UnwindOp)
    With,           // WITH, streaming (WithOp)
    Eager,          // any clause over all the rows before it (EagerOp; a WITH: a folding WithOp)
    Return,         // the final RETURN (ReturnOp)
    Drop,           // the end of a query without RETURN (DropOp)
  };
  Kind kind = Kind::Eager;
  const ast::Clause* clause = nullptr;  // the clause the operator runs (Return: the RETURN; Drop: none)

  // Match: the clauses the MATCH's variables reach as store records
  // (EntityReads and the rules that carry them on), the matches only
  // counted by the RETURN (CountOnly), the DELETE or SET that alone reads
  // the rows (DeleteRecords, SetRecords), whether every input row binds alike (the first
  // clause was a MATCH), and the later MATCH clauses that walk from the
  // first MATCH's store records (ThinStarts).
  std::optional<ops::ThinChain> thin_for;
  bool counted = false;
  const ast::Clause* updating = nullptr;
  bool input_binds_alike = false;
  std::optional<ops::ThinChain> carries;
  // Match: its store records may go straight to the RETURN after it, which
  // folds them where it can (ScanFolds).
  bool fold_scans = false;
  // Match: the node variable by which it may hand the grouping after it one
  // row per node standing for all the matches through it (CountsPerNode);
  // empty: none.
  std::string counted_by;
  // And the MATCH's WHERE reads that node alone, the new start of its chain
  // (counts_from_filtered_starts): the starts it keeps may be counted.
  bool counted_start_where = false;
  // With: grouping columns left unbuilt (ThinGroupKeys). With and Return:
  // SKIP + LIMIT rows stop the operators before it (LimitStops).
  std::vector<std::string> unbuilt;
  bool stop_at_limit = false;
  // Match: its start node (`order_start`) asked to come in the order of
  // its property `order_key` (IndexOrder). With and Return: where its
  // input comes in the order of its ORDER BY, SKIP + LIMIT rows stop the
  // operators before it (IndexOrder).
  const ast::NodePattern* order_start = nullptr;
  std::string order_key;
  bool order_descending = false;
  bool stop_when_ordered = false;
  // Drop: the query is a lone CALL whose rows are its result.
  bool lone_call = false;
  // Match: the node and relationship variables of its pattern that the
  // clauses before it may bind, the only ones a row can bind to Null
  // (binds_null); none where a row may bind names the clauses do not say
  // (a subquery's steps that start from the row it is evaluated on), and
  // every one of them is checked.
  std::optional<std::vector<std::string>> null_checked;
  // The names the rows bind before the step (hidden bindings aside); none
  // where they may bind names the clauses do not say (as null_checked).
  BoundNamesList bound_before;
  // Match: the parts its WHERE's equalities pair (equality_join.h), where
  // `equality_planned` decided once for the plan, not for each row.
  std::shared_ptr<const EqualityJoinPlan> equality;
  bool equality_planned = false;
  // Match, decided from the clauses and the choices after the passes: the
  // chain its thin variables take (thin_for, or cut shorter until one fits;
  // none where none fits), the WHEREs on its way and the shape of its plan
  // (entity_row.h) made with no scope and no rows; whether `updating` may
  // take the rows' records.
  std::optional<ops::ThinChain> thin_fit;
  std::vector<const ast::Expression*> thin_fit_reads;
  std::shared_ptr<const EntityReadsShape> thin_shape;
  bool updating_fits = false;

  // What the operator may do once it sees the operators around it and its
  // rows: Return, count rows only read for their number (CountOnly);
  // Unwind, hand on only the number of rows (UnwindCounts) and test the
  // next WITH's WHERE itself (TestBeforeHandOn); With, pass store records
  // on as they are (ThinThroughWith) and, under LIMIT, a window of them
  // (ThinWindows); an updating clause, leave rows nobody reads unread
  // (UnreadUpdateRows).
  bool may_count = false;
  bool may_test = false;
  bool passes_records = false;
  bool window_records = false;
  bool may_skip_reads = false;
  // With, Return and an Eager WITH: the ways its projection may take,
  // decided by the projection passes (optimizer/), and the rules that
  // turned them on.
  ProjectionChoices projection;
  ChoiceRules<ProjectionChoices> projection_rules;

  // A subquery's plan (plan_subquery) only. `imports_row`: the operator's
  // scope starts from the row the subquery is evaluated on, with a map of
  // its own on top (the steps up to the first WITH, that one included);
  // after that WITH its rows take the place of that row. `first_row`, the
  // RETURN: its first row is the answer (no aggregate, SKIP or LIMIT, so
  // whether one comes is all that is asked), the operators before it stop
  // there.
  bool imports_row = false;
  bool first_row = false;

  // The rules that shaped this step, or may shape it as it runs, in rule
  // order.
  std::vector<PlanRule> rules;
};

class SubqueryClausePlans;

class ClausePlan {
 public:
  ClausePlan() = default;
  ClausePlan(const ClausePlan&) = delete;
  ClausePlan& operator=(const ClausePlan&) = delete;
  // Moving keeps the clauses where they are (a moved vector keeps its
  // buffer), so the steps' pointers stay valid.
  ClausePlan(ClausePlan&&) = default;
  ClausePlan& operator=(ClausePlan&&) = default;

  // The clauses the steps run: the query's own, or the rewritten ones the
  // plan holds.
  std::span<const ast::Clause> clauses;
  std::optional<std::vector<ast::Clause>> rewritten;
  // Whether the read clauses stream into each other (StreamRows); else
  // every step is a barrier.
  bool stream = false;
  // Whether no clause changes the store (none creates, merges, sets,
  // removes or deletes): what a walker kept while the plan runs learns of
  // the store stays true until it ends.
  bool changes_nothing = false;
  // Rules that rewrote the clauses before the steps were planned, in rule
  // order.
  std::vector<PlanRule> rewrites;
  // One step per clause, in order, except a final RETURN's or the Drop
  // that ends a query without RETURN, which is the last.
  std::vector<PlanStep> steps;
  // The techniques the matcher, the evaluator and the operators may use
  // anywhere in the statement, and the rules that chose them, in rule order
  // and by the choice each turned on.
  EngineChoices choices;
  std::vector<PlanRule> techniques;
  ChoiceRules<EngineChoices> choice_rules;

  // The plan of an EXISTS subquery's part (plan_subquery): its clauses
  // are not rewritten. `stops_at_first_row`: once a first row reaches its
  // end, the operators before may stop; otherwise they run to their end,
  // as the plain plan's barriers do, and the rows after the first are
  // dropped unread (a step that streams could fail on one of them).
  // `outer`: the names the row it is evaluated on binds (plan_subquery),
  // seen by its steps up to the first WITH; null where unknown.
  bool subquery = false;
  bool stops_at_first_row = true;
  BoundNamesList outer;
  // A statement's plan: the plans of the EXISTS subqueries in its clauses
  // (null: none).
  std::unique_ptr<const SubqueryClausePlans> subqueries;

  // Plans `steps` as the plain plan runs `clauses`: every clause a barrier
  // (Eager), the end a Return or Drop, nothing decided.
  void plan_plain_steps();
};

// The plans of the EXISTS subqueries of a statement, nested ones included,
// made with the statement's plan (plan_clauses): for each subquery, by the
// address of its query node in the clauses the statement's plan runs, a
// plan per part. The evaluator finds them through the function registry
// (FunctionRegistry::subquery_clause_plans) while the statement runs.
class SubqueryClausePlans {
 public:
  // The plans of `query`'s parts, or nullptr when it was not planned here
  // (a copy of the node made while the query runs).
  const std::vector<ClausePlan>* find(const ast::Query& query) const {
    const auto it = parts_.find(&query);
    return it != parts_.end() && it->second.size() == query.parts.size() ? &it->second : nullptr;
  }
  void add(const ast::Query& query, std::vector<ClausePlan> parts) { parts_.emplace(&query, std::move(parts)); }
  bool empty() const { return parts_.empty(); }

 private:
  std::unordered_map<const ast::Query*, std::vector<ClausePlan>> parts_;
};

// The names the rows bind after `clause`, added to `names`, those they bind
// before it; false where they may bind names the clauses do not say (a
// CALL without YIELD).
bool names_after(const ast::Clause& clause, std::vector<std::string>& names);

// The plan as text: one step a line, the end of the pipeline first, with
// the operators that run it below it (plan_text.cc).
std::string explain_plan(const ClausePlan& plan);

}  // namespace vyn
