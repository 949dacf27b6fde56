// EntityFunctions: id(v), type(v) and labels(v) of a thin variable are answered
// from its record. Chosen for the whole statement
// (EngineChoices::entity_functions).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void entity_functions(ClausePlan& plan) {
  choose(plan, &EngineChoices::entity_functions, PlanRule::EntityFunctions);
}

}  // namespace vyn::passes
