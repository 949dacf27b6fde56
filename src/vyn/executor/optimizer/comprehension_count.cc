// ComprehensionCount: size() of a comprehension whose items are entities of its
// chain or non-string literals counts the walk's matches (the WHERE still
// decides each). Chosen for the whole statement
// (EngineChoices::comprehension_count).
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void comprehension_count(ClausePlan& plan) {
  choose(plan, &EngineChoices::comprehension_count, PlanRule::ComprehensionCount);
}

}  // namespace vyn::passes
