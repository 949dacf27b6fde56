// DistinctGroups: A DISTINCT of items without ORDER BY or aggregates, whose caller reads no
// input positions (a RETURN, a WITH without WHERE in the pipeline), finds
// its repeats as the groups of all its items.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void distinct_groups(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::DistinctGroups, &ProjectionChoices::distinct_groups, [](const ProjectionStep& s) {
    return s.projection.distinct && !s.star && !s.aggregating && !s.projection.order_by &&
         (s.kind == PlanStep::Kind::Return || (s.kind == PlanStep::Kind::With && !s.where));
  });
}

}  // namespace vyn::passes
