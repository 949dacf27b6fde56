/*
 * Turns a query text into readable plans without running it. The script and its plans come from
 * the same cached preparation the pipeline uses, each statement is rendered on its own, and the
 * pieces are joined in script order. Schema statements are formatted directly from their AST node,
 * while queries go through explain_plan for each part.
 */
#include "vyn/lib/explain.h"

#include <format>
#include <memory>
#include <new>

#include "vyn/executor/plan/clause_planner.h"
#include "vyn/lib/statement_cache.h"

namespace vyn {

namespace {

// Cuts after each newline, so a last line without one stays without one: "a\nb" becomes "  a\n
// b". Empty text adds nothing.
void indent_lines(std::string_view text, std::string& out) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out += "  ";
    out += text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

std::string explain_statement(const ast::Statement& statement, const std::vector<ClausePlan>& plans) {
  using K = ast::Statement::Kind;
  switch (statement.kind()) {
    case K::CreateIndex: {
      const auto& s = std::get<ast::CreateIndex>(statement.node);
      return std::format("CreateIndex :{}({})\n", s.label, s.property);
    }
    case K::DropIndex: {
      const auto& s = std::get<ast::DropIndex>(statement.node);
      return std::format("DropIndex :{}({})\n", s.label, s.property);
    }
    case K::CreateConstraint: {
      const auto& s = std::get<ast::CreateConstraint>(statement.node);
      return std::format("CreateConstraint :{}({})\n", s.label, s.property);
    }
    case K::DropConstraint: {
      const auto& s = std::get<ast::DropConstraint>(statement.node);
      return std::format("DropConstraint :{}({})\n", s.label, s.property);
    }
    case K::Query: break;
  }
  const ast::Query& query = std::get<ast::Query>(statement.node);
  // A single part means no UNION, so its plan is printed without heading or indent.
  if (plans.size() == 1) return explain_plan(plans.front());
  std::string out = query.union_all ? "Union all\n" : "Union\n";
  for (const ClausePlan& part : plans) indent_lines(explain_plan(part), out);
  return out;
}

}  // namespace

std::expected<std::string, EngineError> explain_query(std::string_view query, ParameterMap /*params: plans read none*/) {
  try {
    bool cached = false;
    auto script = prepare_script(statement_cache(), query, &cached);
    if (!script) return std::unexpected(std::move(script.error()));
    // Holding the shared pointer keeps the plans alive through the loop, which pairs statement i
    // with plan entry i; both lists must stay in the same order.
    const std::shared_ptr<const ScriptPlans> plans = script_plans(**script);
    std::string out;
    for (std::size_t i = 0; i < (*script)->statements.size(); ++i) {
      out += explain_statement((*script)->statements[i], plans->statements[i]);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(EngineError(QueryError::out_of_memory()));
  }
}

}  // namespace vyn
