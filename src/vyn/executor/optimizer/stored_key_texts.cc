// StoredKeyTexts: Rows grouped by one stored String find their group by the address of the
// stored text where the last row with that text found it.
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

void stored_key_texts(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::StoredKeyTexts, &ProjectionChoices::stored_key_texts, [](const ProjectionStep& s) {
    return s.keyed_groups();
  });
}

}  // namespace vyn::passes
