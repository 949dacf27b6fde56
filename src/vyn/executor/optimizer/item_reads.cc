// ItemReads: A v.key of a thin variable in the items or the MATCH's WHERE is
// read from the record. Chosen for the whole statement
// (EngineChoices::item_reads).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void item_reads(ClausePlan& plan) {
  choose(plan, &EngineChoices::item_reads, PlanRule::ItemReads);
}

}  // namespace vyn::passes
