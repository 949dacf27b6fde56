// ThinPredicateEnds: The ends of a one-hop pattern predicate, and the start of
// one that reads no other variable of the rows', may stay store records. Chosen
// for the whole statement (EngineChoices::thin_predicate_ends).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_predicate_ends(ClausePlan& plan) {
  choose(plan, &EngineChoices::thin_predicate_ends, PlanRule::ThinPredicateEnds);
}

}  // namespace vyn::passes
