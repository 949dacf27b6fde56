// The optimizer's passes (optimizer.h), one a file in this folder, each
// named after the rule it applies.
#pragma once

#include "vyn/executor/plan/clause_plan.h"

namespace vyn::passes {

void unread_update_rows(ClausePlan& plan);
void stream_rows_projection(ClausePlan& plan);
void working_bindings_sort_keys(ClausePlan& plan);
void distinct_groups(ClausePlan& plan);
void single_group(ClausePlan& plan);
void stored_folds(ClausePlan& plan);
void scan_folds_projection(ClausePlan& plan);
void release_groups(ClausePlan& plan);
void repeated_groups(ClausePlan& plan);
void group_templates(ClausePlan& plan);
void group_keys(ClausePlan& plan);
void stored_group_keys(ClausePlan& plan);
void computed_group_keys(ClausePlan& plan);
void stored_key_texts(ClausePlan& plan);
void sort_in_place(ClausePlan& plan);
void top_k_projection(ClausePlan& plan);
void stored_sort_keys(ClausePlan& plan);

}  // namespace vyn::passes
