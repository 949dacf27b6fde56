#include "vyn/executor/optimizer/optimizer.h"

#include <iterator>

#include "vyn/executor/optimizer/passes.h"

namespace vyn {

namespace {

constexpr OptimizerPass kPasses[] = {
    {PlanRule::UnreadUpdateRows, passes::unread_update_rows},
    {PlanRule::StreamRows, passes::stream_rows_projection},
    {PlanRule::WorkingBindings, passes::working_bindings_sort_keys},
    {PlanRule::DistinctGroups, passes::distinct_groups},
    {PlanRule::SingleGroup, passes::single_group},
    {PlanRule::StoredFolds, passes::stored_folds},
    {PlanRule::ScanFolds, passes::scan_folds_projection},
    {PlanRule::ReleaseGroups, passes::release_groups},
    {PlanRule::RepeatedGroups, passes::repeated_groups},
    {PlanRule::GroupTemplates, passes::group_templates},
    {PlanRule::GroupKeys, passes::group_keys},
    {PlanRule::StoredGroupKeys, passes::stored_group_keys},
    {PlanRule::ComputedGroupKeys, passes::computed_group_keys},
    {PlanRule::StoredKeyTexts, passes::stored_key_texts},
    {PlanRule::SortInPlace, passes::sort_in_place},
    {PlanRule::TopK, passes::top_k_projection},
    {PlanRule::StoredSortKeys, passes::stored_sort_keys},
};

}  // namespace

std::span<const OptimizerPass> optimizer_passes() noexcept { return kPasses; }

void optimize(ClausePlan& plan) {
  for (const OptimizerPass& pass : kPasses) {
    if (rule_enabled(pass.rule)) pass.apply(plan);
  }
}

}  // namespace vyn
