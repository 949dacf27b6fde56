/*
 * Two checks by kind that decide whether grouping keys can be found by stored values: one on a
 * value already read, one on an expression before rows arrive.
 */
#include "vyn/executor/operators/aggregate.h"

#include "vyn/ast/children.h"

namespace vyn::ops {

bool is_plain_group_key(const PropertyValue& v) noexcept {
  using K = PropertyKind;
  switch (v.kind()) {
    case K::Null:
    case K::Bool:
    case K::Integer:
    case K::Float:
    case K::String: return true;
    // For other kinds stored_group gives up, and the row's key is built from evaluated values.
    default: return false;
  }
}

bool collect_stored_inputs(const ast::Expression& e, std::vector<const ast::PropertyAccess*>& reads) {
  using K = ast::Expression::Kind;
  // Reads appended before a Stop stay in `reads`; on false the Aggregate constructor cuts them
  // off.
  return ast::walk_subexpressions(e, [&](const ast::Expression& x) {
    switch (x.kind()) {
      case K::PropertyAccess: {
        const auto& read = x.as<ast::PropertyAccess>();
        // In a.b.c the object is itself a property access, so the walk stops.
        if (!read.object || read.object->get_if<ast::Variable>() == nullptr) return ast::Walk::Stop;
        reads.push_back(&read);
        return ast::Walk::Past;  // the variable itself is not read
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
      case K::Parenthesized: return ast::Walk::Into;
      default: return ast::Walk::Stop;  // reads the row otherwise, calls, binds names
    }
  });
}

}  // namespace vyn::ops
