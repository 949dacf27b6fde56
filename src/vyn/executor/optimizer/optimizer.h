// The optimizer: the passes that turn the plain plan of a single query
// (clause_plan.h) into a faster one, each pass the one place where its rule
// (plan_rules.h) is decided. A pass runs only while its rule is enabled;
// under the plain plan none runs. The operators read what the passes
// decided from the plan's steps and never ask whether a rule is enabled.
//
// Two lists in optimizer.cc give the order. First the clause rewrites
// (clause_rewrites.h), where the read clauses may stream (StreamRows):
// they change the clauses, and the plain steps are planned again from the
// rewritten ones. Then the passes, in list order, each refining the steps:
// a pass may read what an earlier one decided (LimitStops reads that the
// rows stream, CountPatternVariables that CountOnly did not count,
// DeleteRecords that no thin chain was planned), so the list is ordered by
// those reads, not by the rules' order.
//
// Where several rules decide one thing together, one pass owns the
// decision and reads the others' switches: EntityReads owns a MATCH's
// thin chain (ChainWalk, ThinThroughWith, ThinWindows, LimitStops and
// OptionalThin say how far it may go), ThinStarts the chain of a first
// MATCH through the MATCH clauses after it, CountOnly and
// CountPatternVariables (only while CountOnly is on) a counted MATCH. The
// passes of those other rules decide what their own operator does with it
// (ThinThroughWith: a WITH passes records on; ThinWindows: a window of
// them). Every pass adds the rules it applied, or that its operator may
// apply as it runs, to the step's rules.
//
// Last come the choices for the whole statement (EngineChoices,
// engine_choices.h): the techniques the matcher, the evaluator and the
// operators may use anywhere in the statement, in its clauses and in the
// subqueries, predicates and comprehensions of its expressions. Each rule
// of them has its pass, which sets its field on the plan's `choices` and
// names the rule among the plan's `techniques` (the first line of the
// explained plan). The statement runs with the plan's choices in its
// function registry (FunctionRegistry::choices), which everything that
// evaluates or matches receives; code run with no plan at hand takes
// statement_choices().
//
// A pass reads the clauses only, never parameters or the graph: the plan
// is kept with the statement and run with any parameters (a value a pass
// would need, as a LIMIT's count, is checked by the operator once rows
// come).
//
// Adding a pass: a file of its own in this folder defining the function
// declared in passes.h, and its line in the list.
#pragma once

#include <span>

#include "vyn/executor/plan/clause_plan.h"
#include "vyn/executor/optimizer/plan_rules.h"

namespace vyn {

namespace passes {
class ClauseEdit;
}

struct OptimizerPass {
  PlanRule rule;
  void (*apply)(ClausePlan& plan);
};

// A clause rewrite: whether it changed the clauses at the edit's position.
struct ClauseRewrite {
  PlanRule rule;
  bool (*apply)(passes::ClauseEdit& edit);
};

// Runs the clause rewrites, then every pass whose rule is enabled over
// `plan`, in order.
void optimize(ClausePlan& plan);

// The choices for the whole statement the enabled rules make, as
// optimize sets them on a plan: for code that runs with no plan at hand.
EngineChoices statement_choices();

}  // namespace vyn
