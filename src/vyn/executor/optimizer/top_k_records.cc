// TopKRecords: Variables a plain ORDER BY ... LIMIT returns as they are stay
// store records (only with TopK). Chosen for the whole statement
// (EngineChoices::top_k_records).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void top_k_records(ClausePlan& plan) {
  if (rule_enabled(PlanRule::TopK)) choose(plan, &EngineChoices::top_k_records, PlanRule::TopKRecords);
}

}  // namespace vyn::passes
