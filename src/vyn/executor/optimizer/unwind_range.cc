// UnwindRange: UNWIND range(...) counts through the integers. A choice for
// the whole statement (EngineChoices::unwind_range), which the matcher and
// the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void unwind_range(ClausePlan& plan) {
  choose(plan, &EngineChoices::unwind_range, PlanRule::UnwindRange);
}

}  // namespace vyn::passes
