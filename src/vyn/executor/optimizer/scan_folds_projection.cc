// ScanFolds: The one group of aggregates without a grouping item folds a row reading
// every stored key once for all its calls.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void scan_folds_projection(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::ScanFolds, &ProjectionChoices::scan_folds, [](const ProjectionStep& s) {
    return s.aggregating && !s.grouping;
  });
}

}  // namespace vyn::passes
