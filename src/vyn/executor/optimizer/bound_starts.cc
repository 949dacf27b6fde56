// BoundStarts: A later part starting at a node an earlier part binds is
// matched from that node. A choice for the whole statement
// (EngineChoices::bound_starts), which the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void bound_starts(ClausePlan& plan) {
  choose(plan, &EngineChoices::bound_starts, PlanRule::BoundStarts);
}

}  // namespace vyn::passes
