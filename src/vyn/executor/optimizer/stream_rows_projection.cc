// StreamRows: A DISTINCT without aggregates drops a repeated row as it comes instead of
// holding every row to the end, and a WITH whose output row is its input
// row hands it on as it is.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void stream_rows_projection(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::StreamRows, &ProjectionChoices::stream_rows, [](const ProjectionStep& s) {
    return !s.aggregating && (s.projection.distinct || s.kind == PlanStep::Kind::With);
  });
}

}  // namespace vyn::passes
