// ComputedPins: Start nodes are pinned through an index by values computed
// outside the match without function calls (`i * 2`, `$x + 1`, `row.id`).
// Chosen for the whole statement (EngineChoices::computed_pins).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void computed_pins(ClausePlan& plan) {
  choose(plan, &EngineChoices::computed_pins, PlanRule::ComputedPins);
}

}  // namespace vyn::passes
