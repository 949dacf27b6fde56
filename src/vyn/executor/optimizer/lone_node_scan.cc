// LoneNodeScan: A thin MATCH of one lone node scans its nodes straight into the
// WHERE and the next operator. Chosen for the whole statement
// (EngineChoices::lone_node_scan).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void lone_node_scan(ClausePlan& plan) {
  choose(plan, &EngineChoices::lone_node_scan, PlanRule::LoneNodeScan);
}

}  // namespace vyn::passes
