// ComprehensionWalk: Pattern comprehensions over one chain walk it on store
// slots. Chosen for the whole statement (EngineChoices::comprehension_walk).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void comprehension_walk(ClausePlan& plan) {
  choose(plan, &EngineChoices::comprehension_walk, PlanRule::ComprehensionWalk);
}

}  // namespace vyn::passes
