/*
 * Derives everything a projection can know from the syntax of one WITH or RETURN, before a row
 * exists. The constructor names the columns, splits the item positions into aggregating and
 * grouping ones, and ties each ORDER BY key to the item it repeats. The later flags build on those
 * results, and the ones that need a fixed set of columns are worked out only without a star.
 * shape_projections runs this for a whole plan and hangs each shape on its step.
 */
#include "vyn/executor/projection/projection_shape.h"

#include <algorithm>
#include <memory>

#include "vyn/ast/children.h"
#include "vyn/ast/debug_text.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/executor/operators/project.h"
#include "vyn/executor/operators/sort.h"
#include "vyn/executor/plan/clause_plan.h"

namespace vyn {

namespace {

// Whether the parts of an aggregate item outside its aggregate calls may
// read the row (a variable, a pattern, a subquery or a scoped variable): the
// group's first row must then be kept to evaluate them.
bool reads_row_outside_aggregates(const ast::Expression& item) {
  // The walk is cut short at the first part that may read the row, and the negation turns that
  // into true. Arguments of an aggregate are passed over, so 1 + count(n) gives false although n
  // is a variable.
  return !ast::walk_subexpressions(item, [](const ast::Expression& e) {
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Literal:
      case K::Parameter:
      case K::CountAll: return ast::Walk::Past;
      case K::FunctionCall:
        return is_aggregate_function(e.as<ast::FunctionCall>().qualified_name()) ? ast::Walk::Past : ast::Walk::Into;
      default: return ast::computes_from_children(e.kind()) ? ast::Walk::Into : ast::Walk::Stop;
    }
  });
}

// The layout of `names` in their order (none where two repeat).
RowLayoutPtr layout_of(const std::vector<std::string>& names) {
  RowLayoutPtr layout;
  for (const std::string& name : names) {
    // Checked before extending, since a layout may only be extended by a name it does not hold
    // yet.
    if (layout && layout->find(name) != RowLayout::npos) return nullptr;
    layout = RowLayout::extend(layout, name);
  }
  return layout;
}

}  // namespace

ProjectionShape::ProjectionShape(const ast::Projection& projection) {
  const auto& items = projection.items.items;
  names = projection_column_names(items);
  star = projection.items.star || items.empty();
  for (std::size_t i = 0; i < items.size(); ++i) {
    (contains_aggregate(items[i].expression) ? aggregates : grouping).push_back(i);
  }
  if (projection.order_by) {
    for (const ast::ProjectionItem& item : items) {
      item_map.insert_or_assign(ast::debug_string(item.expression), projection_column_name(item));
    }
    // Needs item_map complete: the pointers kept here aim at its mapped strings, which stay in
    // place because the map gets no further entries.
    for (const ast::OrderItem& o : *projection.order_by) {
      sort_keys.push_back(ops::sort_key_name(sort_keys.size()));
      const auto it = item_map.find(ast::debug_string(o.expression));
      sort_columns.push_back(it == item_map.end() ? nullptr : &it->second);
    }
  }
  aggregate_reads_row = std::ranges::any_of(aggregates, [&](std::size_t i) {
    return reads_row_outside_aggregates(items[i].expression);
  });
  // With a star the columns also depend on the input rows, so the layout stays null and the two
  // flags below stay false.
  if (star) return;
  layout = layout_of(names);
  // A null layout here means two items share a name, as in RETURN 1 AS a, 2 AS a, which rules out
  // finding the repeats as groups.
  distinct_groups = !projection.order_by && aggregates.empty() && layout != nullptr;
  identity_items = std::ranges::all_of(items, [](const ast::ProjectionItem& item) {
    const auto* v = item.expression.get_if<ast::Variable>();
    return v != nullptr && (!item.alias || *item.alias == v->name) && !ops::is_internal_name(v->name);
  });
}

void shape_projections(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    if (step.clause == nullptr) continue;
    const ast::Projection* p = step.clause->kind() == ast::Clause::Kind::With     ? &step.clause->with().projection
                               : step.clause->kind() == ast::Clause::Kind::Return ? &step.clause->return_().projection
                                                                                  : nullptr;
    if (p != nullptr) step.projection.shape = std::make_shared<const ProjectionShape>(*p);
  }
}

}  // namespace vyn
