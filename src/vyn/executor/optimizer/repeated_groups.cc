// RepeatedGroups: A grouped row whose key is the previous row's key folds into that row's
// group without hashing the key; so does every row of aggregates without a grouping item.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void repeated_groups(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::RepeatedGroups, &ProjectionChoices::repeated_groups, [](const ProjectionStep& s) {
    return s.aggregating || s.keyed_groups();
  });
}

}  // namespace vyn::passes
