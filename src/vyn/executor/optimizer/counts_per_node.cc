// CountsPerNode: a MATCH as the query's first clause whose matches go
// straight to a grouping by one of its node variables that only counts
// them: `MATCH (a)-[:R]->(b) WITH a, count(b) AS n ...`, or grouped by
// `b.name`. Every item of the grouping is count(*), a count of a variable
// of the pattern (bound in every match, so never Null) or a grouping key
// that is that node variable or a property of it. The MATCH hands the
// grouping one row per node standing for all the matches through it, in the
// order the nodes first come: the matches of a start are counted without
// making them where the walker can (the length of an adjacency list, for
// one hop), under a WHERE too where it reads that start alone; other nodes
// are tallied as the matches come.
#include <algorithm>

#include "vyn/executor/clauses/with.h"
#include "vyn/executor/entity_row.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"

namespace vyn::passes {

namespace {

// Whether `name` is a node variable of `pattern`.
bool node_variable(const ast::Pattern& pattern, const std::string& name) {
  for (const ast::PatternPart& part : pattern.parts) {
    const ast::PatternChain& chain = part.element.innermost_chain();
    if (chain.start.variable == name) return true;
    for (const ast::PatternStep& step : chain.chain) {
      if (step.node.variable == name) return true;
    }
  }
  return false;
}

// The node variable every grouping key of `p` reads, where each item of
// `p` counts matches of `match` or is such a key and both kinds come;
// empty otherwise.
std::string counted_by(const ast::Projection& p, const ast::MatchClause& match) {
  if (p.distinct || p.items.star || p.items.items.empty()) return {};
  const std::vector<std::string> bound = pattern_variables(match.pattern);
  std::string node;
  bool counts = false;
  for (const ast::ProjectionItem& item : p.items.items) {
    const ast::Expression& e = ast::unparenthesized(item.expression);
    if (e.kind() == ast::Expression::Kind::CountAll) {
      counts = true;
      continue;
    }
    if (const auto* call = e.get_if<ast::FunctionCall>()) {
      const ast::Variable* v = counted_variable(*call, /*distinct=*/false);
      if (v == nullptr || std::ranges::find(bound, v->name) == bound.end()) return {};
      counts = true;
      continue;
    }
    // A key: the node, or one of its properties.
    const ast::Expression* read = &e;
    if (const auto* access = e.get_if<ast::PropertyAccess>()) read = &ast::unparenthesized(*access->object);
    const auto* v = read->get_if<ast::Variable>();
    if (v == nullptr || (!node.empty() && v->name != node)) return {};
    node = v->name;
  }
  return counts && node_variable(match.pattern, node) ? node : std::string();
}

// Whether the ORDER BY, SKIP and LIMIT of `p` and the WHERE `where` (or
// nullptr) read no variable of `pattern` other than a column of `p`: such a
// read would find the first match in the clause's scope, which the rows
// handed on per node do not hold.
bool reads_no_match(const ast::Projection& p, const ast::Expression* where, const ast::Pattern& pattern) {
  const std::vector<std::string> bound = pattern_variables(pattern);
  const std::vector<std::string> columns = projection_column_names(p.items.items);
  bool reads = false;
  auto check = [&](const ast::Expression& e) {
    if (reads_bindings_by_name(e)) reads = true;
    for (const std::string& name : collect_variables(e)) {
      if (std::ranges::find(bound, name) != bound.end() && std::ranges::find(columns, name) == columns.end()) {
        reads = true;
      }
    }
  };
  if (p.order_by) {
    for (const ast::OrderItem& o : *p.order_by) check(o.expression);
  }
  if (p.skip) check(*p.skip);
  if (p.limit) check(*p.limit);
  if (where != nullptr) check(*where);
  return !reads;
}

// Whether some part of `pattern` has a relationship: a pattern of lone
// nodes has one match per node, nothing to count.
bool has_steps(const ast::Pattern& pattern) {
  return std::ranges::any_of(pattern.parts, [](const ast::PatternPart& part) {
    return !part.element.innermost_chain().chain.empty();
  });
}

}  // namespace

void counts_per_node(ClausePlan& plan) {
  if (plan.subquery || plan.steps.size() < 2) return;
  PlanStep& step = plan.steps[0];
  if (step.kind != PlanStep::Kind::Match || step.clause->kind() != ast::Clause::Kind::Match || !step.thin_for ||
      step.counted || step.order_start != nullptr || step.imports_row) {
    return;
  }
  const PlanStep& next = plan.steps[1];
  if (next.kind != PlanStep::Kind::With && next.kind != PlanStep::Kind::Return) return;
  const bool with = next.clause->kind() == ast::Clause::Kind::With;
  const ast::Projection& p = with ? next.clause->with().projection : next.clause->return_().projection;
  const ast::Expression* where = with && next.clause->with().where_clause ? &*next.clause->with().where_clause : nullptr;
  const ast::MatchClause& match = step.clause->match();
  if (!has_steps(match.pattern) || !reads_no_match(p, where, match.pattern)) return;
  step.counted_by = counted_by(p, match);
  if (step.counted_by.empty()) return;
  step.rules.push_back(PlanRule::CountsPerNode);
  step.counted_start_where = match.where_clause && counts_from_filtered_starts(match, step.bound_before.get());
}

}  // namespace vyn::passes
