// WorkingBindings: The rows of an ORDER BY bind their sort keys ("__sort_0__" ...) by name only
// where the statement can name them; elsewhere they sit beside the row.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void working_bindings_sort_keys(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::WorkingBindings, &ProjectionChoices::lean_sort_keys, [](const ProjectionStep& s) {
    return s.projection.order_by.has_value();
  });
}

}  // namespace vyn::passes
