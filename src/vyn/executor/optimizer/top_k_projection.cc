// TopK: ORDER BY ... LIMIT without DISTINCT keeps only the rows that can still be
// among the first SKIP + LIMIT.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void top_k_projection(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::TopK, &ProjectionChoices::top_k, [](const ProjectionStep& s) {
    return s.projection.order_by && s.projection.limit && !s.projection.distinct;
  });
}

}  // namespace vyn::passes
