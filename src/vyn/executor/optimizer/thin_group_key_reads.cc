// ThinGroupKeys: A node variable grouped as it is stays a store record in the
// MATCH's rows. Chosen for the whole statement
// (EngineChoices::thin_group_keys).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void thin_group_key_reads(ClausePlan& plan) {
  choose(plan, &EngineChoices::thin_group_keys, PlanRule::ThinGroupKeys);
}

}  // namespace vyn::passes
