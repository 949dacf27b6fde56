// UnshadowedColumns: An item column named like a variable shadows it only where
// names are read over the columns. Chosen for the whole statement
// (EngineChoices::unshadowed_columns).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void unshadowed_columns(ClausePlan& plan) {
  choose(plan, &EngineChoices::unshadowed_columns, PlanRule::UnshadowedColumns);
}

}  // namespace vyn::passes
