// MergeLookup: MERGE of one labelled node finds it through a table built once
// per clause. Chosen for the whole statement (EngineChoices::merge_lookup).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void merge_lookup(ClausePlan& plan) {
  choose(plan, &EngineChoices::merge_lookup, PlanRule::MergeLookup);
}

}  // namespace vyn::passes
