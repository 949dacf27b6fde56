// LeafVerdicts: A chain walk keeps the WHERE's verdict on its last node by
// slot. Chosen for the whole statement (EngineChoices::leaf_verdicts).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void leaf_verdicts(ClausePlan& plan) {
  choose(plan, &EngineChoices::leaf_verdicts, PlanRule::LeafVerdicts);
}

}  // namespace vyn::passes
