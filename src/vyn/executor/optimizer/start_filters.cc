// StartFilters: Leading WHERE comparisons on a new start variable drop start
// nodes before matching from them. Chosen for the whole statement
// (EngineChoices::start_filters).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void start_filters(ClausePlan& plan) {
  choose(plan, &EngineChoices::start_filters, PlanRule::StartFilters);
}

}  // namespace vyn::passes
