// ThinExistsStarts: The start of an EXISTS answered by its first match may stay
// a store record. Chosen for the whole statement
// (EngineChoices::thin_exists_starts).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_exists_starts(ClausePlan& plan) {
  choose(plan, &EngineChoices::thin_exists_starts, PlanRule::ThinExistsStarts);
}

}  // namespace vyn::passes
