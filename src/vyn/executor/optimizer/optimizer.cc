#include "vyn/executor/optimizer/optimizer.h"

#include <iterator>

#include "vyn/executor/optimizer/passes.h"

namespace vyn {

namespace {

constexpr OptimizerPass kPasses[] = {
    {PlanRule::UnreadUpdateRows, passes::unread_update_rows},
};

}  // namespace

std::span<const OptimizerPass> optimizer_passes() noexcept { return kPasses; }

void optimize(ClausePlan& plan) {
  for (const OptimizerPass& pass : kPasses) {
    if (rule_enabled(pass.rule)) pass.apply(plan);
  }
}

}  // namespace vyn
