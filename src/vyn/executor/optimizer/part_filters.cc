// PartFilters: A WHERE's conjuncts over one part's variables are checked on
// that part's matches. Chosen for the whole statement
// (EngineChoices::part_filters).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void part_filters(ClausePlan& plan) {
  choose(plan, &EngineChoices::part_filters, PlanRule::PartFilters);
}

}  // namespace vyn::passes
