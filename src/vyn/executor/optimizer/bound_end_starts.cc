// BoundEndStarts: a chain whose start is new and a later node of which the
// row binds walks only from the starts that reach that node, found by
// walking back from it against each step's direction and types; those
// starts are taken in the order the scan would take them, so the matches
// keep it (`MATCH (a) ... MATCH (b:Person)-[:KNOWS]->(a)` reads a's
// in-list instead of scanning every Person for each row). A choice for the
// whole statement (EngineChoices::bound_end_starts), which the matcher
// reads; it decides at each row whether walking back costs less than a
// share of the scan.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void bound_end_starts(ClausePlan& plan) {
  choose(plan, &EngineChoices::bound_end_starts, PlanRule::BoundEndStarts);
}

}  // namespace vyn::passes
