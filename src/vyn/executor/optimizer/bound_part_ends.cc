// BoundPartEnds: A later part whose ends the parts before bind is matched
// with them bound. A choice for the whole statement
// (EngineChoices::bound_part_ends), which the matcher and the evaluator
// read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void bound_part_ends(ClausePlan& plan) {
  choose(plan, &EngineChoices::bound_part_ends, PlanRule::BoundPartEnds);
}

}  // namespace vyn::passes
