// StoredGroupKeys: Groups keyed by stored property values are found by those values.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void stored_group_keys(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::StoredGroupKeys, &ProjectionChoices::stored_group_keys, [](const ProjectionStep& s) {
    return s.keyed_groups();
  });
}

}  // namespace vyn::passes
