// StoredSortKeys: Under top-k, a row whose sort keys are direct reads of store records is
// compared with the last row kept on the stored values.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void stored_sort_keys(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::StoredSortKeys, &ProjectionChoices::stored_sort_keys, [](const ProjectionStep& s) {
    return s.projection.order_by && s.projection.limit && !s.projection.distinct && !s.aggregating;
  });
}

}  // namespace vyn::passes
