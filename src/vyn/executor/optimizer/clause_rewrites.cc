#include "vyn/executor/optimizer/clause_rewrites.h"

#include "vyn/ast/children.h"

namespace vyn::passes {

ast::Expression parenthesized(ast::Expression e) {
  return ast::Parenthesized{ast::Box<ast::Expression>(std::move(e))};
}

void substitute(ast::Expression& e, const std::unordered_map<std::string, const ast::Expression*>& with) {
  if (const auto* v = e.get_if<ast::Variable>()) {
    if (auto it = with.find(v->name); it != with.end()) e = *it->second;
    return;
  }
  ast::for_each_child(e.node, [&](ast::Expression& child) { substitute(child, with); });
}

ast::ProjectionItem passed_variable(const std::string& name) {
  ast::ProjectionItem item;
  item.expression = ast::Variable{name};
  item.original_text = name;
  return item;
}

}  // namespace vyn::passes
