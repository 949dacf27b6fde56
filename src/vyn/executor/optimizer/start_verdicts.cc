// StartVerdicts: A lone node the start filters show passing is kept without the
// WHERE evaluated again. Chosen for the whole statement
// (EngineChoices::start_verdicts).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void start_verdicts(ClausePlan& plan) {
  choose(plan, &EngineChoices::start_verdicts, PlanRule::StartVerdicts);
}

}  // namespace vyn::passes
