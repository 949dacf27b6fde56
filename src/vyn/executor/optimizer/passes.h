// The optimizer's passes (optimizer.h), one a file in this folder, each
// named after the rule it applies.
#pragma once

#include "vyn/executor/plan/clause_plan.h"

namespace vyn::passes {

// A forward declaration is enough here, since the rewrites take the edit by reference; code that
// uses its members needs the full type.
class ClauseEdit;

// Clause rewrites (clause_rewrites.h): whether the clauses changed.
bool where_into_match(ClauseEdit& edit);
bool inline_projections(ClauseEdit& edit);
bool merge_projections(ClauseEdit& edit);
bool distinct_before_order(ClauseEdit& edit);
bool node_into_match(ClauseEdit& edit);
bool count_from_bound_end(ClauseEdit& edit);
bool exists_from_bound_end(ClauseEdit& edit);

// Step passes return nothing. Those such as set_records, scan_folds and release_groups leave their
// decision on plan.steps and add the rule to that step's rules.
void stream_rows(ClausePlan& plan);
void limit_stops(ClausePlan& plan);
void count_only(ClausePlan& plan);
void count_pattern_variables(ClausePlan& plan);
void entity_reads(ClausePlan& plan);
void thin_starts(ClausePlan& plan);
void delete_records(ClausePlan& plan);
// Needs a plan with at least one step. For MATCH, SET, RETURN there are 3 clauses, so the SET is
// clause 1 and step 0 gets `updating`. That pointer leads into plan.clauses, which must stay in
// place afterwards. A MATCH already marked thin_for or counted is left alone.
void set_records(ClausePlan& plan);
void optional_thin(ClausePlan& plan);
void thin_through_with(ClausePlan& plan);
void thin_computing_with(ClausePlan& plan);
void thin_windows(ClausePlan& plan);
void thin_group_keys(ClausePlan& plan);
void unwind_counts(ClausePlan& plan);
void test_before_hand_on(ClausePlan& plan);
void unread_update_rows(ClausePlan& plan);
void stream_rows_projection(ClausePlan& plan);
void working_bindings_sort_keys(ClausePlan& plan);
void distinct_groups(ClausePlan& plan);
// Reads thin_for and carries of the step before the final RETURN, so passes that set these have to
// run earlier.
void scan_folds(ClausePlan& plan);
void counts_per_node(ClausePlan& plan);
void release_groups(ClausePlan& plan);
// Accepts the same projections as release_groups: keyed_groups() adds only a DISTINCT of items to
// the aggregating ones.
void repeated_groups(ClausePlan& plan);
void group_keys(ClausePlan& plan);
// Takes `n.a, count(*)`, which has a grouping item, but not `count(*)` alone, which has no key to
// find a group by.
void stored_group_keys(ClausePlan& plan);
void computed_group_keys(ClausePlan& plan);
void stored_key_texts(ClausePlan& plan);
void mixed_group_keys(ClausePlan& plan);
void top_k_projection(ClausePlan& plan);
// Asks for both ORDER BY and LIMIT, as without a limit there is no last kept row to compare with.
// DISTINCT and aggregates rule it out.
void stored_sort_keys(ClausePlan& plan);
void index_order(ClausePlan& plan);

// The choices for the whole statement (EngineChoices), one a rule.
void index_seek(ClausePlan& plan);
void computed_pins(ClausePlan& plan);
void chain_walk(ClausePlan& plan);
void expand_into(ClausePlan& plan);
// Like start_verdicts and slot_part_join, this looks at nothing in the plan and does not ask
// rule_enabled; the call itself is the decision, and a second call would list the rule twice.
void start_filters(ClausePlan& plan);
void start_verdicts(ClausePlan& plan);
void operand_filters(ClausePlan& plan);
void universal_labels(ClausePlan& plan);
void hop_counts(ClausePlan& plan);
void type_counts(ClausePlan& plan);
void lone_node_scan(ClausePlan& plan);
void bound_chain_walk(ClausePlan& plan);
void hash_join(ClausePlan& plan);
void equality_join(ClausePlan& plan);
void part_filters(ClausePlan& plan);
void match_once(ClausePlan& plan);
void match_hash_join(ClausePlan& plan);
void filtered_node_sets(ClausePlan& plan);
void far_end_starts(ClausePlan& plan);
void bound_end_starts(ClausePlan& plan);
void slot_part_join(ClausePlan& plan);
void working_bindings_matcher(ClausePlan& plan);
void comprehension_reads(ClausePlan& plan);
void optional_thin_reads(ClausePlan& plan);
void thin_group_key_reads(ClausePlan& plan);
void top_k_records(ClausePlan& plan);
void entity_functions(ClausePlan& plan);
void unshadowed_columns(ClausePlan& plan);
void count_bound(ClausePlan& plan);
void count_distinct_records(ClausePlan& plan);
void item_reads(ClausePlan& plan);
void thin_predicate_ends(ClausePlan& plan);
void thin_exists_starts(ClausePlan& plan);
void thin_comprehension_starts(ClausePlan& plan);
void delete_record_labels(ClausePlan& plan);
void exists_first_match(ClausePlan& plan);
void bound_hop_probe(ClausePlan& plan);
void comprehension_walk(ClausePlan& plan);
void comprehension_count(ClausePlan& plan);
void comprehension_sizes(ClausePlan& plan);
void unwind_range(ClausePlan& plan);
void merge_lookup(ClausePlan& plan);
void merge_bound_hop(ClausePlan& plan);
void compiled_expressions(ClausePlan& plan);
void constant_calls(ClausePlan& plan);
void constant_in_sets(ClausePlan& plan);

}  // namespace vyn::passes
