// GroupTemplates: A new group's accumulators are copied empty from ones made once, where
// the calls' further arguments are literals or parameters.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void group_templates(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::GroupTemplates, &ProjectionChoices::group_templates, [](const ProjectionStep& s) {
    return s.aggregating;
  });
}

}  // namespace vyn::passes
