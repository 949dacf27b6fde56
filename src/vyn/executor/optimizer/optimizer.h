// The optimizer: the passes that turn the plain plan of a single query
// (clause_plan.h) into a faster one, each pass the one place where its rule
// (plan_rules.h) is decided. A pass runs only while its rule is enabled;
// under the plain plan none runs. The operators read what the passes
// decided from the plan's steps and never ask whether a rule is enabled.
//
// Passes run in the order of the list in passes.cc. A pass may read what an
// earlier one decided; the list's order is the rules' order wherever a later
// pass does not depend on an earlier one.
//
// Adding a pass: a file of its own in this folder defining the function
// declared in passes.h, and its line in the list.
#pragma once

#include <span>

#include "vyn/executor/plan/clause_plan.h"
#include "vyn/executor/plan_rules.h"

namespace vyn {

struct OptimizerPass {
  PlanRule rule;
  void (*apply)(ClausePlan& plan);
};

// Every pass, in the order they run.
std::span<const OptimizerPass> optimizer_passes() noexcept;

// Runs every pass whose rule is enabled over `plan`, in order.
void optimize(ClausePlan& plan);

}  // namespace vyn
