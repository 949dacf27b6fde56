// ExpandInto: A hop whose far node is bound looks for it on the shorter
// adjacency list, and on the far node's own where that is short, without
// reading the near node's. Chosen for the whole statement
// (EngineChoices::expand_into).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void expand_into(ClausePlan& plan) {
  choose(plan, &EngineChoices::expand_into, PlanRule::ExpandInto);
}

}  // namespace vyn::passes
