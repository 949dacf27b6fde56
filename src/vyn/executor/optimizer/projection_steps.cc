/*
 * Walks a plan's steps, works out a few facts about each WITH or RETURN projection, and lets a
 * pass's test decide whether its choice is turned on there. Steps that do not project are passed
 * over.
 */
#include "vyn/executor/optimizer/projection_steps.h"

#include <algorithm>

#include "vyn/executor/expression_text.h"

namespace vyn::passes {

namespace {

const ast::Projection* projection_of(const PlanStep& step, const ast::Expression** where) {
  *where = nullptr;
  if (step.clause == nullptr) return nullptr;
  switch (step.kind) {
    case PlanStep::Kind::Return: return &step.clause->return_().projection;
    case PlanStep::Kind::With:
    case PlanStep::Kind::Eager:
      // An Eager step may hold another kind of clause, and with() fits only a WITH.
      if (step.clause->kind() != ast::Clause::Kind::With) return nullptr;
      if (step.clause->with().where_clause) *where = &*step.clause->with().where_clause;
      return &step.clause->with().projection;
    default: return nullptr;
  }
}

}  // namespace

void choose_for_projections(ClausePlan& plan, PlanRule rule, bool ProjectionChoices::* choice,
                            bool (*applies)(const ProjectionStep&)) {
  for (PlanStep& step : plan.steps) {
    const ast::Expression* where = nullptr;
    const ast::Projection* p = projection_of(step, &where);
    if (p == nullptr) continue;
    ProjectionStep facts{*p, step.kind};
    facts.where = where != nullptr;
    facts.star = p->items.star || p->items.items.empty();
    const auto aggregates = [](const ast::ProjectionItem& i) { return contains_aggregate(i.expression); };
    // `n.a, count(*)` is aggregating and grouping, `count(*)` only aggregating, `n.a` only
    // grouping.
    facts.aggregating = !p->items.is_all() && std::ranges::any_of(p->items.items, aggregates);
    facts.grouping = facts.star || !std::ranges::all_of(p->items.items, aggregates);
    if (!applies(facts)) continue;
    // Switch, rule list and note are set together, so the step's record of rules matches its
    // choices.
    step.projection.*choice = true;
    step.rules.push_back(rule);
    step.projection_rules.note(choice, rule);
  }
}

}  // namespace vyn::passes
