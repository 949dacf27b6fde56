// StoredKeyTexts: Rows grouped by stored keys holding a String find their group by the
// addresses of the stored texts where the last row with them found it.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void stored_key_texts(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::StoredKeyTexts, &ProjectionChoices::stored_key_texts, [](const ProjectionStep& s) {
    return s.keyed_groups();
  });
}

}  // namespace vyn::passes
