#include "vyn/executor/operators/aggregate.h"

#include <set>

#include "vyn/ast/children.h"
#include "vyn/executor/functions/registry.h"

namespace vyn::ops {

namespace {

// Whether the parts of an aggregate item outside its aggregate calls may
// read the row (a variable, a pattern, a subquery or a scoped variable): the
// group's first row must then be kept to evaluate them.
bool reads_row_outside_aggregates(const ast::Expression& item) {
  std::vector<const ast::Expression*> stack{&item};
  while (!stack.empty()) {
    const ast::Expression& e = *stack.back();
    stack.pop_back();
    using K = ast::Expression::Kind;
    switch (e.kind()) {
      case K::Literal:
      case K::Parameter:
      case K::CountAll: continue;
      case K::FunctionCall:
        if (is_aggregate_function(qualified_name(e.as<ast::FunctionCall>()))) continue;
        break;
      default:
        if (!ast::computes_from_children(e.kind())) return true;
    }
    ast::for_each_child(e.node, [&](const ast::Expression& child) { stack.push_back(&child); });
  }
  return false;
}

}  // namespace

bool projection_keeps_rows(const ast::Projection& projection, const ProjectionChoices& choices) {
  const auto& items = projection.items.items;
  if (!std::ranges::any_of(items, [](const ast::ProjectionItem& i) { return contains_aggregate(i.expression); })) {
    return false;
  }
  if (projection.items.star || !choices.group_keys) return true;
  return std::ranges::any_of(items, [](const ast::ProjectionItem& i) {
    return contains_aggregate(i.expression) && reads_row_outside_aggregates(i.expression);
  });
}

bool distinct_as_groups(const ast::Projection& projection, const ProjectionChoices& choices) {
  const auto& items = projection.items.items;
  if (!choices.distinct_groups || !projection.distinct || projection.items.star || items.empty() ||
      projection.order_by) {
    return false;
  }
  std::set<std::string> names;
  for (const ast::ProjectionItem& item : items) {
    if (!names.insert(projection_column_name(item)).second) return false;
  }
  return true;
}

bool is_plain_group_key(const PropertyValue& v) noexcept {
  using K = PropertyKind;
  switch (v.kind()) {
    case K::Null:
    case K::Bool:
    case K::Integer:
    case K::Float:
    case K::String: return true;
    default: return false;
  }
}

bool collect_stored_inputs(const ast::Expression& e, std::vector<const ast::PropertyAccess*>& reads) {
  using K = ast::Expression::Kind;
  std::vector<const ast::Expression*> stack{&e};
  while (!stack.empty()) {
    const ast::Expression& x = *stack.back();
    stack.pop_back();
    switch (x.kind()) {
      case K::PropertyAccess: {
        const auto& read = x.as<ast::PropertyAccess>();
        if (!read.object || read.object->get_if<ast::Variable>() == nullptr) return false;
        reads.push_back(&read);
        continue;  // the variable itself is not read
      }
      case K::Literal:
      case K::Parameter:
      case K::BinaryOp:
      case K::UnaryOp:
      case K::Case:
      case K::StringPredicate:
      case K::InPredicate:
      case K::NullPredicate:
      case K::List:
      case K::Map:
      case K::Parenthesized: break;
      default: return false;  // reads the row otherwise, calls, binds names
    }
    ast::for_each_child(x.node, [&](const ast::Expression& child) { stack.push_back(&child); });
  }
  return true;
}

}  // namespace vyn::ops
