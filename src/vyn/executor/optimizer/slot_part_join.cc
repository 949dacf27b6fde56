// SlotPartJoin: the comma-separated parts of a MATCH whose chains the
// chain walker takes are matched into rows of store slots and joined on
// the slots they share; a part's own conjuncts are tested on the stored
// records, and values are built only for the joined rows. A choice for
// the whole statement (EngineChoices::slot_part_join), which the matcher
// reads.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void slot_part_join(ClausePlan& plan) {
  choose(plan, &EngineChoices::slot_part_join, PlanRule::SlotPartJoin);
}

}  // namespace vyn::passes
