// IndexSeek: Start nodes come from a property index or the relationship-type
// index. A choice for the whole statement (EngineChoices::index_seek), which
// the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void index_seek(ClausePlan& plan) {
  choose(plan, &EngineChoices::index_seek, PlanRule::IndexSeek);
}

}  // namespace vyn::passes
