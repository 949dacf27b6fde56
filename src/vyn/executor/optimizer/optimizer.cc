/*
 * Turns a plain ClausePlan into an optimized one by working through three constant tables. Clause
 * rewrites come first and repeat until none applies; then the step passes run in table order, then
 * the passes that fill the choices for the whole statement. Rows whose rule is disabled are
 * skipped. The tables share nothing but the plan itself, so whatever one pass leaves on the steps
 * is what a later one can read. A plan with no clauses can go through the last table alone, which
 * is how the choices are had without a statement.
 */
#include "vyn/executor/optimizer/optimizer.h"

#include <algorithm>
#include <iterator>

#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn {

namespace {

// At one clause position the first enabled row that applies wins, so the order here sets the
// priority. Position counts more than order: a later row that applies at clause 0 runs before an
// earlier row that would apply at clause 1.
constexpr ClauseRewrite kRewrites[] = {
    {PlanRule::WhereIntoMatch, passes::where_into_match},
    {PlanRule::InlineProjections, passes::inline_projections},
    {PlanRule::MergeProjections, passes::merge_projections},
    {PlanRule::DistinctBeforeOrder, passes::distinct_before_order},
    {PlanRule::NodeIntoMatch, passes::node_into_match},
    {PlanRule::CountFromBoundEnd, passes::count_from_bound_end},
    {PlanRule::ExistsFromBoundEnd, passes::exists_from_bound_end},
};

// A rule may own several rows: StreamRows stands here twice with different functions, and
// disabling it drops both. stream_rows must stay ahead of limit_stops, which does nothing unless
// plan.stream is set.
constexpr OptimizerPass kPasses[] = {
    {PlanRule::StreamRows, passes::stream_rows},
    {PlanRule::LimitStops, passes::limit_stops},
    {PlanRule::CountOnly, passes::count_only},
    {PlanRule::CountPatternVariables, passes::count_pattern_variables},
    {PlanRule::EntityReads, passes::entity_reads},
    {PlanRule::ThinStarts, passes::thin_starts},
    {PlanRule::DeleteRecords, passes::delete_records},
    {PlanRule::SetRecords, passes::set_records},
    {PlanRule::OptionalThin, passes::optional_thin},
    {PlanRule::ThinThroughWith, passes::thin_through_with},
    {PlanRule::ThinComputingWith, passes::thin_computing_with},
    {PlanRule::ThinWindows, passes::thin_windows},
    {PlanRule::ThinGroupKeys, passes::thin_group_keys},
    {PlanRule::UnwindCounts, passes::unwind_counts},
    {PlanRule::TestBeforeHandOn, passes::test_before_hand_on},
    {PlanRule::UnreadUpdateRows, passes::unread_update_rows},
    {PlanRule::StreamRows, passes::stream_rows_projection},
    {PlanRule::WorkingBindings, passes::working_bindings_sort_keys},
    {PlanRule::DistinctGroups, passes::distinct_groups},
    {PlanRule::ScanFolds, passes::scan_folds},
    {PlanRule::CountsPerNode, passes::counts_per_node},
    {PlanRule::ReleaseGroups, passes::release_groups},
    {PlanRule::RepeatedGroups, passes::repeated_groups},
    {PlanRule::GroupKeys, passes::group_keys},
    {PlanRule::StoredGroupKeys, passes::stored_group_keys},
    {PlanRule::ComputedGroupKeys, passes::computed_group_keys},
    {PlanRule::StoredKeyTexts, passes::stored_key_texts},
    {PlanRule::MixedGroupKeys, passes::mixed_group_keys},
    {PlanRule::TopK, passes::top_k_projection},
    {PlanRule::StoredSortKeys, passes::stored_sort_keys},
    {PlanRule::IndexOrder, passes::index_order},
};

// The passes that make the choices for the whole statement (EngineChoices):
// they read no step, so they run in any order, and on a plan of no clauses.
constexpr OptimizerPass kChoicePasses[] = {
    {PlanRule::IndexSeek, passes::index_seek},
    {PlanRule::ComputedPins, passes::computed_pins},
    {PlanRule::ChainWalk, passes::chain_walk},
    {PlanRule::ExpandInto, passes::expand_into},
    {PlanRule::StartFilters, passes::start_filters},
    {PlanRule::StartVerdicts, passes::start_verdicts},
    {PlanRule::OperandFilters, passes::operand_filters},
    {PlanRule::FilteredNodeSets, passes::filtered_node_sets},
    {PlanRule::FarEndStarts, passes::far_end_starts},
    {PlanRule::BoundEndStarts, passes::bound_end_starts},
    {PlanRule::SlotPartJoin, passes::slot_part_join},
    {PlanRule::UniversalLabels, passes::universal_labels},
    {PlanRule::HopCounts, passes::hop_counts},
    {PlanRule::TypeCounts, passes::type_counts},
    {PlanRule::LoneNodeScan, passes::lone_node_scan},
    {PlanRule::BoundChainWalk, passes::bound_chain_walk},
    {PlanRule::HashJoin, passes::hash_join},
    {PlanRule::EqualityJoin, passes::equality_join},
    {PlanRule::PartFilters, passes::part_filters},
    {PlanRule::MatchOnce, passes::match_once},
    {PlanRule::MatchHashJoin, passes::match_hash_join},
    {PlanRule::WorkingBindings, passes::working_bindings_matcher},
    {PlanRule::EntityReads, passes::comprehension_reads},
    {PlanRule::OptionalThin, passes::optional_thin_reads},
    {PlanRule::ThinGroupKeys, passes::thin_group_key_reads},
    {PlanRule::TopKRecords, passes::top_k_records},
    {PlanRule::EntityFunctions, passes::entity_functions},
    {PlanRule::UnshadowedColumns, passes::unshadowed_columns},
    {PlanRule::CountBound, passes::count_bound},
    {PlanRule::CountDistinctRecords, passes::count_distinct_records},
    {PlanRule::ItemReads, passes::item_reads},
    {PlanRule::ThinPredicateEnds, passes::thin_predicate_ends},
    {PlanRule::ThinExistsStarts, passes::thin_exists_starts},
    {PlanRule::ThinComprehensionStarts, passes::thin_comprehension_starts},
    {PlanRule::DeleteRecords, passes::delete_record_labels},
    {PlanRule::ExistsFirstMatch, passes::exists_first_match},
    {PlanRule::BoundHopProbe, passes::bound_hop_probe},
    {PlanRule::ComprehensionWalk, passes::comprehension_walk},
    {PlanRule::ComprehensionCount, passes::comprehension_count},
    {PlanRule::ComprehensionSizes, passes::comprehension_sizes},
    {PlanRule::UnwindRange, passes::unwind_range},
    {PlanRule::MergeLookup, passes::merge_lookup},
    {PlanRule::MergeBoundHop, passes::merge_bound_hop},
    {PlanRule::CompiledExpressions, passes::compiled_expressions},
    {PlanRule::ConstantCalls, passes::constant_calls},
    {PlanRule::ConstantInSets, passes::constant_in_sets},
};

// The clause rewrites until none applies (clause_rewrites.h); the steps
// planned again from the rewritten clauses.
void rewrite_clauses(ClausePlan& plan) {
  using ast::Clause;
  // A lone clause has no neighbour to merge with. In each of these cases the clauses and the steps
  // already planned from them stay as they are.
  if (plan.clauses.size() <= 1 || plan.clauses.size() > passes::kMaxStreamedClauses ||
      !rule_enabled(PlanRule::StreamRows)) {
    return;
  }
  // The switches are read once, so all rounds below work with the same set of rewrites, still in
  // table order.
  std::vector<const ClauseRewrite*> enabled;
  for (const ClauseRewrite& rewrite : kRewrites) {
    if (rule_enabled(rewrite.rule)) enabled.push_back(&rewrite);
  }
  if (enabled.empty()) return;
  // One rewrite may apply in many rounds; its rule is noted once, in the order of first use.
  auto note = [&](PlanRule rule) {
    if (std::ranges::find(plan.rewrites, rule) == plan.rewrites.end()) plan.rewrites.push_back(rule);
  };
  // Each round walks from clause 0 and ends at the first change; the loop ends after a full round
  // without one. A rewrite must therefore report true only if it changed something, and no two may
  // undo each other, or this never ends.
  for (bool changed = true; changed;) {
    changed = false;
    // Taken anew each round, because a rewrite may shorten the rewritten list (merge_projections
    // erases a clause) and an older span would keep the old length.
    const std::span<const Clause> now = plan.rewritten ? std::span<const Clause>(*plan.rewritten) : plan.clauses;
    Names entities;  // entity variables the rows reaching clause `at` carry
    // Once false it stays false for the rest of the round. Later clauses are still offered to the
    // rewrites, and those that need an unchanged graph, such as merge_projections, decline.
    bool read_only = true;
    for (std::size_t at = 0; at < now.size() && !changed; ++at) {
      passes::ClauseEdit edit(now, plan.rewritten, at, entities, read_only);
      for (const ClauseRewrite* rewrite : enabled) {
        if (rewrite->apply(edit)) {
          note(rewrite->rule);
          changed = true;
          break;
        }
      }
      // Leaves before now[at] is read: after a change the span may no longer match the list.
      if (changed) break;
      // The entity variables after this clause.
      const Clause& c = now[at];
      switch (c.kind()) {
        // An OPTIONAL MATCH may leave a new variable unbound (a part without
        // matches), so only a MATCH's are sure to be bound.
        case Clause::Kind::Match: add_entity_variables(c.match().pattern, entities); break;
        case Clause::Kind::OptionalMatch: break;
        // Only variables passed on under their own name survive a WITH. With entities {a, b},
        // `WITH a, b AS c, a.age AS n` leaves {a}: c is dropped although it holds the same node,
        // and n is not a bare variable.
        case Clause::Kind::With: {
          const ast::Projection& p = c.with().projection;
          if (p.items.star) {
            read_only = false;  // not followed further
            break;
          }
          Names kept;
          for (const ast::ProjectionItem& item : p.items.items) {
            const auto* v = item.expression.get_if<ast::Variable>();
            if (v != nullptr && has_name(entities, v->name) && projection_column_name(item) == v->name) {
              kept.push_back(v->name);
            }
          }
          entities = std::move(kept);
          break;
        }
        // The name now stands for a list element, which is not known to be an entity.
        case Clause::Kind::Unwind: std::erase(entities, c.unwind().variable); break;
        // Updating clauses end up here, but so does any other kind not listed, RETURN included.
        default: read_only = false; break;
      }
    }
  }
  // Steps point at their clauses, so they are planned again from the final list, once after the
  // last round rather than after each rewrite.
  if (plan.rewritten) {
    plan.clauses = *plan.rewritten;
    plan.plan_plain_steps();
  }
}

void choose_techniques(ClausePlan& plan) {
  for (const OptimizerPass& pass : kChoicePasses) {
    if (rule_enabled(pass.rule)) pass.apply(plan);
  }
  // Sorted by rule, so the list of techniques does not depend on the order of the table.
  std::ranges::sort(plan.techniques);
}

}  // namespace

// Rewriting has to come before the passes: it plans the steps again, and marks such as
// stop_at_limit set on the old steps would be lost.
void optimize(ClausePlan& plan) {
  // A subquery's clauses stay as written (plan_subquery).
  if (!plan.subquery) rewrite_clauses(plan);
  for (const OptimizerPass& pass : kPasses) {
    if (rule_enabled(pass.rule)) pass.apply(plan);
  }
  choose_techniques(plan);
}

// An empty plan is enough because the choice passes look at no step. The plan is built on each
// call, so the result follows the rules enabled at that moment.
EngineChoices statement_choices() {
  ClausePlan plan;
  choose_techniques(plan);
  return plan.choices;
}

}  // namespace vyn
