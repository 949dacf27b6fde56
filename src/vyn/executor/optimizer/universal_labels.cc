// UniversalLabels: Label tests are skipped while every node of the store has
// the label. Chosen for the whole statement (EngineChoices::universal_labels).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void universal_labels(ClausePlan& plan) {
  choose(plan, &EngineChoices::universal_labels, PlanRule::UniversalLabels);
}

}  // namespace vyn::passes
