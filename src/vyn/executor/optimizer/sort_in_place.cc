// SortInPlace: ORDER BY sorts positions and moves the rows along the order's cycles, and
// lets go of the rows' sort keys once they are sorted.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void sort_in_place(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::SortInPlace, &ProjectionChoices::sort_in_place, [](const ProjectionStep& s) {
    return s.projection.order_by.has_value();
  });
}

}  // namespace vyn::passes
