#include "vyn/executor/optimizer/clause_rewrites.h"

namespace vyn::passes {

ast::Expression parenthesized(ast::Expression e) {
  return ast::Parenthesized{ast::Box<ast::Expression>(std::move(e))};
}

ast::ProjectionItem passed_variable(const std::string& name) {
  ast::ProjectionItem item;
  item.expression = ast::Variable{name};
  item.original_text = name;
  return item;
}

}  // namespace vyn::passes
