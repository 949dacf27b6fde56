// CountDistinctRecords: count(DISTINCT v) of such a variable counts distinct
// store records. Chosen for the whole statement
// (EngineChoices::count_distinct_records).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void count_distinct_records(ClausePlan& plan) {
  choose(plan, &EngineChoices::count_distinct_records, PlanRule::CountDistinctRecords);
}

}  // namespace vyn::passes
