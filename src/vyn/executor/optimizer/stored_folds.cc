// StoredFolds: Aggregate arguments that are direct reads of store records fold from the
// record, and a row's scope is bound only for an argument evaluated.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void stored_folds(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::StoredFolds, &ProjectionChoices::stored_folds, [](const ProjectionStep& s) {
    return s.aggregating;
  });
}

}  // namespace vyn::passes
