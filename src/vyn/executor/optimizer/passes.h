// The optimizer's passes (optimizer.h), one a file in this folder, each
// named after the rule it applies.
#pragma once

#include "vyn/executor/plan/clause_plan.h"

namespace vyn::passes {

void unread_update_rows(ClausePlan& plan);

}  // namespace vyn::passes
