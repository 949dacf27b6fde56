// ScanFolds: a streaming MATCH right before the final RETURN that hands store records on (a thin
// chain, or records carried from the first MATCH) may give them straight
// to that projection, which folds them into its one group, or into groups
// keyed by stored values of the records alone, where its aggregates read
// only the records (the projection finds out when rows come).
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void scan_folds(ClausePlan& plan) {
  if (plan.steps.size() < 2 || plan.steps.back().kind != PlanStep::Kind::Return) return;
  PlanStep& step = plan.steps[plan.steps.size() - 2];
  if (step.kind != PlanStep::Kind::Match || (!step.thin_for && !step.carries)) return;
  step.fold_scans = true;
  step.rules.push_back(PlanRule::ScanFolds);
}

}  // namespace vyn::passes
