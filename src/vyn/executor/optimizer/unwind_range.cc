// UnwindRange: UNWIND range(...) counts through the integers. Chosen for the
// whole statement (EngineChoices::unwind_range).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void unwind_range(ClausePlan& plan) {
  choose(plan, &EngineChoices::unwind_range, PlanRule::UnwindRange);
}

}  // namespace vyn::passes
