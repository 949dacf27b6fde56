// HopCounts: A counted one-hop walk counts the start's adjacency entries.
// Chosen for the whole statement (EngineChoices::hop_counts).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void hop_counts(ClausePlan& plan) {
  choose(plan, &EngineChoices::hop_counts, PlanRule::HopCounts);
}

}  // namespace vyn::passes
