// UnreadUpdateRows: an updating clause may leave the rows it makes unread
// where nothing after it reads them; the clause itself finds out whether
// that holds once it sees the operators after it.
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

void unread_update_rows(ClausePlan& plan) {
  using K = ast::Clause::Kind;
  for (PlanStep& step : plan.steps) {
    if (step.kind != PlanStep::Kind::Eager || step.clause == nullptr) continue;
    const K kind = step.clause->kind();
    if (kind == K::Create || kind == K::Merge || kind == K::Set || kind == K::Remove || kind == K::Foreach) {
      step.may_skip_reads = true;
      step.rules.push_back(PlanRule::UnreadUpdateRows);
    }
  }
}

}  // namespace vyn::passes
