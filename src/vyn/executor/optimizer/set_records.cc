// SetRecords: a MATCH whose rows feed nothing but a SET that ends the query,
// or only a count of rows after it, hands the variables the SET's items
// target on as store records: the SET takes their ids from the records and
// serves its values' `v.key` reads from them, without building any value
// (the records are walked and read as EntityReads and ChainWalk allow,
// whose switches go with this one).
#include <algorithm>
#include <string>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

// Whether `e` may read a name of `names`: it mentions one or one of the
// matcher's working bindings ("__last_node__" ...), which only rows it
// builds whole hold, or holds a pattern or subquery (which see the row's
// names without mentioning them).
bool may_read(const ast::Expression& root, const std::vector<std::string>& names) {
  return ast::any_subexpression(root, [&](const ast::Expression& e) {
    using K = ast::Expression::Kind;
    if (e.kind() == K::PatternComprehension || e.kind() == K::PatternPredicate || e.kind() == K::ExistsSubquery) {
      return true;
    }
    const auto* v = e.get_if<ast::Variable>();
    return v != nullptr && (v->name.starts_with("__") || std::ranges::find(names, v->name) != names.end());
  });
}

// Whether the final RETURN reads none of `names` (nor every name, as `*`).
bool reads_none(const ast::Projection& p, const std::vector<std::string>& names) {
  if (p.items.star) return false;
  auto reads = [&](const ast::Expression& e) { return may_read(e, names); };
  if (std::ranges::any_of(p.items.items, [&](const ast::ProjectionItem& i) { return reads(i.expression); })) {
    return false;
  }
  if (p.order_by && std::ranges::any_of(*p.order_by, [&](const ast::OrderItem& o) { return reads(o.expression); })) {
    return false;
  }
  return !(p.skip && reads(*p.skip)) && !(p.limit && reads(*p.limit));
}

}  // namespace

void set_records(ClausePlan& plan) {
  if (!rule_enabled(PlanRule::EntityReads) || !rule_enabled(PlanRule::ChainWalk)) return;
  using K = ast::Clause::Kind;
  const std::size_t n = plan.clauses.size();
  // The SET: the last clause, or the one before a final RETURN.
  std::size_t set_at = n;
  if (plan.steps.back().kind == PlanStep::Kind::Drop && n >= 2) {
    set_at = n - 1;
  } else if (plan.steps.back().kind == PlanStep::Kind::Return && n >= 3) {
    set_at = n - 2;
  }
  if (set_at >= n || set_at == 0 || plan.clauses[set_at].kind() != K::Set) return;
  PlanStep& step = plan.steps[set_at - 1];
  if (step.kind != PlanStep::Kind::Match || step.clause->kind() != K::Match || step.thin_for || step.counted ||
      step.updating != nullptr) {
    return;
  }
  if (set_at + 1 < n) {
    std::vector<std::string> variables;
    ast::for_each_pattern_variable(step.clause->match().pattern,
                                   [&](const std::string& v) { variables.push_back(v); });
    if (!reads_none(plan.clauses[set_at + 1].return_().projection, variables)) return;
  }
  step.updating = &plan.clauses[set_at];
  step.rules.insert(step.rules.end(), {PlanRule::SetRecords, PlanRule::EntityReads, PlanRule::ChainWalk});
}

}  // namespace vyn::passes
