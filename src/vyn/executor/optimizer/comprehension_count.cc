// ComprehensionCount: size() of a comprehension of entities or literals
// counts the walk's matches. A choice for the whole statement
// (EngineChoices::comprehension_count), which the matcher and the evaluator
// read.
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void comprehension_count(ClausePlan& plan) {
  choose(plan, &EngineChoices::comprehension_count, PlanRule::ComprehensionCount);
}

}  // namespace vyn::passes
