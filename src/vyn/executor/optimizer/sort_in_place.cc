// SortInPlace: ORDER BY makes its rows without room for their sort keys and lets go of
// the keys once the rows are sorted.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void sort_in_place(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::SortInPlace, &ProjectionChoices::sort_in_place, [](const ProjectionStep& s) {
    return s.projection.order_by.has_value();
  });
}

}  // namespace vyn::passes
