// MatchOnce: A MATCH sharing no variable with its input rows matches its
// pattern once. Chosen for the whole statement (EngineChoices::match_once).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void match_once(ClausePlan& plan) {
  choose(plan, &EngineChoices::match_once, PlanRule::MatchOnce);
}

}  // namespace vyn::passes
