// BoundHopProbe: A one-hop predicate between two bound nodes probes the shorter
// adjacency list. Chosen for the whole statement
// (EngineChoices::bound_hop_probe).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void bound_hop_probe(ClausePlan& plan) {
  choose(plan, &EngineChoices::bound_hop_probe, PlanRule::BoundHopProbe);
}

}  // namespace vyn::passes
