// CountsPerStart: a MATCH of one chain, without WHERE, as the query's first
// clause, whose matches go straight to a grouping that only counts them by
// its start: `MATCH (a)-[:R]->(b) WITH a, count(b) AS n ...`. Every item of
// the grouping is count(*), a count of a variable of the chain (bound in
// every match, so never Null) or, for the grouping keys, the start variable
// or a property of it. The MATCH then hands the grouping one row per start
// standing for all its matches, which the walker counts without making them
// (the length of an adjacency list, for one hop).
#include <algorithm>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"

namespace vyn::passes {

namespace {

// The start of the one chain `match` matches, where the chain qualifies: no
// WHERE, hints or path variable, at least one step, a named start.
const ast::NodePattern* counted_start(const ast::MatchClause& match) {
  if (match.where_clause || !match.hints.empty() || match.pattern.parts.size() != 1) return nullptr;
  const ast::PatternPart& part = match.pattern.parts[0];
  if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return nullptr;
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  if (chain.chain.empty() || !chain.start.variable) return nullptr;
  return &chain.start;
}

// Whether every item of `p` counts matches of `match` or reads only the
// start `start`, and one counts.
bool counts_by_start(const ast::Projection& p, const ast::MatchClause& match, const std::string& start) {
  if (p.distinct || p.items.star || p.items.items.empty()) return false;
  const std::vector<std::string> bound = pattern_variables(match.pattern);
  bool counts = false;
  for (const ast::ProjectionItem& item : p.items.items) {
    const ast::Expression& e = ast::unparenthesized(item.expression);
    if (e.kind() == ast::Expression::Kind::CountAll) {
      counts = true;
      continue;
    }
    if (const auto* call = e.get_if<ast::FunctionCall>()) {
      const ast::Variable* v = counted_variable(*call, /*distinct=*/false);
      if (v == nullptr || std::ranges::find(bound, v->name) == bound.end()) return false;
      counts = true;
      continue;
    }
    // A key: the start, or one of its properties.
    const ast::Expression* read = &e;
    if (const auto* access = e.get_if<ast::PropertyAccess>()) read = &ast::unparenthesized(*access->object);
    const auto* v = read->get_if<ast::Variable>();
    if (v == nullptr || v->name != start) return false;
  }
  return counts;
}

}  // namespace

void counts_per_start(ClausePlan& plan) {
  if (plan.subquery || plan.steps.size() < 2) return;
  PlanStep& step = plan.steps[0];
  if (step.kind != PlanStep::Kind::Match || step.clause->kind() != ast::Clause::Kind::Match || !step.thin_for ||
      step.counted || step.order_start != nullptr || step.imports_row) {
    return;
  }
  const PlanStep& next = plan.steps[1];
  if (next.kind != PlanStep::Kind::With && next.kind != PlanStep::Kind::Return) return;
  const ast::Projection& p =
      next.kind == PlanStep::Kind::With ? next.clause->with().projection : next.clause->return_().projection;
  const ast::MatchClause& match = step.clause->match();
  const ast::NodePattern* start = counted_start(match);
  if (start == nullptr || !counts_by_start(p, match, *start->variable)) return;
  step.counts_per_start = true;
  step.rules.push_back(PlanRule::CountsPerStart);
}

}  // namespace vyn::passes
