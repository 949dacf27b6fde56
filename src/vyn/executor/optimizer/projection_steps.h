// What the projection passes share: the plan steps that project (a WITH or
// the final RETURN, streamed or over all rows) and the facts of their
// projection the passes decide by.
#pragma once

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/plan/clause_plan.h"
#include "vyn/executor/optimizer/plan_rules.h"
#include "vyn/executor/projection/projection_choices.h"

namespace vyn::passes {

struct ProjectionStep {
  const ast::Projection& projection;
  PlanStep::Kind kind;        // With, Return, or Eager (a WITH over all rows)
  bool where = false;         // a WITH with WHERE
  bool star = false;          // "*", or no items
  bool aggregating = false;   // an item holds an aggregate
  bool grouping = false;      // an item without aggregate, or "*"

  // A grouped projection's groups may be found by the stored values its
  // items read: it aggregates by items, or is a DISTINCT of items.
  bool keyed_groups() const { return !star && ((aggregating && grouping) || (!aggregating && projection.distinct)); }
};

// Turns `choice` on for every step whose projection `applies` accepts,
// and names `rule` among the step's rules there.
void choose_for_projections(ClausePlan& plan, PlanRule rule, bool ProjectionChoices::* choice,
                            bool (*applies)(const ProjectionStep&));

}  // namespace vyn::passes
