// MixedGroupKeys: Groups keyed by stored values beside items evaluated to
// Nulls, Booleans, Integers or Floats are found by those values: where the
// grouping items are stored reads (or computed from them) and others.
#include <algorithm>

#include "vyn/executor/operators/aggregate.h"
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/optimizer/projection_steps.h"

namespace vyn::passes {

namespace {

bool mixes_stored_reads(const ProjectionStep& s) {
  if (!s.keyed_groups()) return false;
  bool stored = false, other = false;
  for (const ast::ProjectionItem& item : s.projection.items.items) {
    if (contains_aggregate(item.expression)) continue;
    std::vector<const ast::PropertyAccess*> reads;
    if (item.expression.get_if<ast::PropertyAccess>() != nullptr || ops::collect_stored_inputs(item.expression, reads)) {
      stored = true;
    } else {
      other = true;
    }
  }
  return stored && other;
}

}  // namespace

void mixed_group_keys(ClausePlan& plan) {
  choose_for_projections(plan, PlanRule::MixedGroupKeys, &ProjectionChoices::mixed_group_keys, mixes_stored_reads);
}

}  // namespace vyn::passes
