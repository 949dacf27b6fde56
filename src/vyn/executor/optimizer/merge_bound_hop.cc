// MergeBoundHop: MERGE of a hop between bound nodes, only counted, counts on
// adjacency lists. Chosen for the whole statement
// (EngineChoices::merge_bound_hop).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void merge_bound_hop(ClausePlan& plan) {
  choose(plan, &EngineChoices::merge_bound_hop, PlanRule::MergeBoundHop);
}

}  // namespace vyn::passes
