// CompiledExpressions: Expressions are compiled once per row layout. A
// choice for the whole statement (EngineChoices::compiled_expressions),
// which the matcher and the evaluator read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void compiled_expressions(ClausePlan& plan) {
  choose(plan, &EngineChoices::compiled_expressions, PlanRule::CompiledExpressions);
}

}  // namespace vyn::passes
