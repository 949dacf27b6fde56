// WorkingBindings: The chain walker's rows carry the matcher's working bindings
// only where the statement can read them. Chosen for the whole statement
// (EngineChoices::working_bindings).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void working_bindings_matcher(ClausePlan& plan) {
  choose(plan, &EngineChoices::working_bindings, PlanRule::WorkingBindings);
}

}  // namespace vyn::passes
