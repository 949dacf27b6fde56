// ReleaseGroups: A grouped projection lets go of its key index once every row is in, and
// of each group's state once its output row is made.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void release_groups(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::ReleaseGroups, &ProjectionChoices::release_groups, [](const ProjectionStep& s) {
    return s.aggregating || (s.projection.distinct && !s.star);
  });
}

}  // namespace vyn::passes
