// SingleGroup: Aggregates without a grouping item fold every row into one group, with
// no key built, hashed or looked up.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void single_group(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::SingleGroup, &ProjectionChoices::single_group, [](const ProjectionStep& s) {
    return s.aggregating && !s.grouping;
  });
}

}  // namespace vyn::passes
