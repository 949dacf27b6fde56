// FilteredNodeSets: a chain walk finds the nodes of a step that pass the
// WHERE's comparisons on that node alone in one pass, once the walk has
// reached the step often enough that the pass costs less than going on
// testing each node it reaches. A choice for the whole statement
// (EngineChoices::filtered_node_sets), which the matcher reads.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void filtered_node_sets(ClausePlan& plan) {
  choose(plan, &EngineChoices::filtered_node_sets, PlanRule::FilteredNodeSets);
}

}  // namespace vyn::passes
