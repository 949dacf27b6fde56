// TypeCounts: a counted hop along given types, between nodes whose labels
// the store's counts of each type's end labels tell, is answered from those
// counts without visiting a node (stored_hop_count). Chosen for the whole
// statement (EngineChoices::type_counts).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void type_counts(ClausePlan& plan) {
  choose(plan, &EngineChoices::type_counts, PlanRule::TypeCounts);
}

}  // namespace vyn::passes
