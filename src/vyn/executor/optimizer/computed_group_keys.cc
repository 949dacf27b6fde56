// ComputedGroupKeys: Grouping items computed only from stored properties find their group by
// the stored values they read.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void computed_group_keys(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::ComputedGroupKeys, &ProjectionChoices::computed_group_keys, [](const ProjectionStep& s) {
    return s.keyed_groups();
  });
}

}  // namespace vyn::passes
