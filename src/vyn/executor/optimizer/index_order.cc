// IndexOrder: a query that starts with a MATCH of one labelled node whose
// WHERE bounds a property to a range, and goes on to a WITH or RETURN that
// sorts by that property alone under a LIMIT, asks the scan of the node for
// the order of that property, which a property index gives where the store
// keeps one: the projection then stops its input once it holds SKIP +
// LIMIT rows, as no later row sorts before them. Only where nothing the
// clauses would do with the later rows can fail (limit_stops_early).
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

// `node.key` as `e` reads it, or null.
const ast::PropertyAccess* node_read(const ast::Expression& e, const std::string& node) {
  const auto* read = e.get_if<ast::PropertyAccess>();
  const auto* object = read != nullptr ? read->object->get_if<ast::Variable>() : nullptr;
  return object != nullptr && object->name == node ? read : nullptr;
}

// The property of `node` that the projection sorts by alone: its one ORDER
// BY key, `node.key` or the alias of an item that reads it; null otherwise,
// and where an item's column gives the node's name to another value, or
// takes the name `node.key` (written with backticks) for another value,
// which ORDER BY node.key then sorts by.
const ast::PropertyAccess* sort_read(const ast::Projection& p, const std::string& node) {
  if (!p.order_by || p.order_by->size() != 1) return nullptr;
  const ast::Expression* key = &p.order_by->front().expression;
  for (const ast::ProjectionItem& item : p.items.items) {
    const std::string column = item.column_name();
    const auto* named = item.expression.get_if<ast::Variable>();
    if (column == node && (named == nullptr || named->name != node)) return nullptr;
    if (const auto* v = key->get_if<ast::Variable>(); v != nullptr && v->name == column) key = &item.expression;
  }
  const ast::PropertyAccess* read = node_read(*key, node);
  if (read == nullptr) return nullptr;
  const std::string dotted = node + "." + read->key;
  for (const ast::ProjectionItem& item : p.items.items) {
    if (item.column_name() != dotted) continue;
    const ast::PropertyAccess* same = node_read(item.expression, node);
    if (same == nullptr || same->key != read->key) return nullptr;
  }
  return read;
}

}  // namespace

void index_order(ClausePlan& plan) {
  if (!plan.stream || plan.subquery || plan.steps.size() < 2) return;
  PlanStep& match = plan.steps[0];
  PlanStep& next = plan.steps[1];
  if (match.kind != PlanStep::Kind::Match || match.clause->kind() != ast::Clause::Kind::Match) return;
  if (next.kind != PlanStep::Kind::With && next.kind != PlanStep::Kind::Return) return;
  const ast::MatchClause& clause = match.clause->match();
  if (!clause.where_clause || clause.pattern.parts.size() != 1) return;
  const ast::PatternElement& element = clause.pattern.parts[0].element;
  if (element.kind() != ast::PatternElement::Kind::Chain) return;
  const ast::NodePattern& start = std::get<ast::PatternChain>(element.node).start;
  if (!std::get<ast::PatternChain>(element.node).chain.empty() || !start.variable || start.labels.empty()) return;
  const ast::Projection& p =
      next.clause->kind() == ast::Clause::Kind::With ? next.clause->with().projection : next.clause->return_().projection;
  const ast::PropertyAccess* read = sort_read(p, *start.variable);
  if (read == nullptr || !limit_stops_early(plan.clauses, 1, /*sorted=*/true)) return;
  match.order_start = &start;
  match.order_key = read->key;
  match.order_descending = p.order_by->front().direction == ast::SortDirection::Descending;
  match.rules.push_back(PlanRule::IndexOrder);
  next.stop_when_ordered = true;
  next.rules.push_back(PlanRule::IndexOrder);
}

}  // namespace vyn::passes
