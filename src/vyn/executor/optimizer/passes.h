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
void scan_folds(ClausePlan& plan);

}  // namespace vyn::passes
