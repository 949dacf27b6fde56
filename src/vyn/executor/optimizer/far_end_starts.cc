// FarEndStarts: a chain walk whose WHERE finds few nodes for a later node
// of the chain (the node sets of FilteredNodeSets) walks only from the
// starts that reach one of them, found by walking back from those nodes;
// the starts are still scanned in order, so the matches keep it, and a
// walk reaching those nodes takes the entries walked back over instead of
// reading its node's lists (an undirected step from the far end costs what
// it costs from the near end). A choice
// for the whole statement (EngineChoices::far_end_starts), which the
// matcher reads; it applies only with FilteredNodeSets, whose sets it
// walks back from, and decides by the sets' sizes whether that pays.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void far_end_starts(ClausePlan& plan) {
  if (!rule_enabled(PlanRule::FilteredNodeSets)) return;
  choose(plan, &EngineChoices::far_end_starts, PlanRule::FarEndStarts);
}

}  // namespace vyn::passes
