// GroupKeys: A group keeps its first row only where an aggregate item reads the row
// outside its aggregate calls.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void group_keys(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::GroupKeys, &ProjectionChoices::group_keys, [](const ProjectionStep& s) {
    return s.aggregating && !s.star;
  });
}

}  // namespace vyn::passes
