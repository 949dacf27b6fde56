// IndexSeek: Start nodes come from a property index or the relationship-type
// index. Chosen for the whole statement (EngineChoices::index_seek).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void index_seek(ClausePlan& plan) {
  choose(plan, &EngineChoices::index_seek, PlanRule::IndexSeek);
}

}  // namespace vyn::passes
