// The optimizer's passes (optimizer.h), one a file in this folder, each
// named after the rule it applies.
#pragma once

#include "vyn/executor/plan/clause_plan.h"

namespace vyn::passes {

class ClauseEdit;

// Clause rewrites (clause_rewrites.h): whether the clauses changed.
bool where_into_match(ClauseEdit& edit);
bool inline_projections(ClauseEdit& edit);
bool distinct_before_order(ClauseEdit& edit);

void stream_rows(ClausePlan& plan);
void limit_stops(ClausePlan& plan);
void count_only(ClausePlan& plan);
void count_pattern_variables(ClausePlan& plan);
void entity_reads(ClausePlan& plan);
void thin_starts(ClausePlan& plan);
void delete_records(ClausePlan& plan);
void optional_thin(ClausePlan& plan);
void thin_through_with(ClausePlan& plan);
void thin_windows(ClausePlan& plan);
void thin_group_keys(ClausePlan& plan);
void unwind_counts(ClausePlan& plan);
void test_before_hand_on(ClausePlan& plan);
void unread_update_rows(ClausePlan& plan);
void stream_rows_projection(ClausePlan& plan);
void working_bindings_sort_keys(ClausePlan& plan);
void distinct_groups(ClausePlan& plan);
void single_group(ClausePlan& plan);
void stored_folds(ClausePlan& plan);
void scan_folds(ClausePlan& plan);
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
