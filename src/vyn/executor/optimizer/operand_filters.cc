// OperandFilters: Leading comparisons over arithmetic of stored values, or of
// two thin variables, filter records. Chosen for the whole statement
// (EngineChoices::operand_filters).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void operand_filters(ClausePlan& plan) {
  choose(plan, &EngineChoices::operand_filters, PlanRule::OperandFilters);
}

}  // namespace vyn::passes
