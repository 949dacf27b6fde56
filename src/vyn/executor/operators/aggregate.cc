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
