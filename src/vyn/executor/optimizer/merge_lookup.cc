// MergeLookup: MERGE of one labelled node finds it through a table built
// once per clause. A choice for the whole statement
// (EngineChoices::merge_lookup), which the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void merge_lookup(ClausePlan& plan) {
  choose(plan, &EngineChoices::merge_lookup, PlanRule::MergeLookup);
}

}  // namespace vyn::passes
