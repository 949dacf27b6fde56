// DeleteRecords: A DELETE of a thin node takes its labels from the record the
// store hands back. Chosen for the whole statement
// (EngineChoices::delete_records).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void delete_record_labels(ClausePlan& plan) {
  choose(plan, &EngineChoices::delete_records, PlanRule::DeleteRecords);
}

}  // namespace vyn::passes
