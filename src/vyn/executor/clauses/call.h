// CALL: runs a registered procedure (or, for a name the registry lacks, the
// test procedure of that name) once per input row, with its YIELD step;
// once when standalone (the one empty row a query starts with), and then
// without argument expressions it takes implicit arguments from the
// parameters named by the procedure's declared inputs. Part of the clause loop;
// records nothing in the change record. The YIELD step is apply_yield_with
// (clauses/yield.h).
#pragma once

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clauses/yield.h"
#include "vyn/executor/evaluator/compiled_expression.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/procedures/test_procedures.h"

namespace vyn {

namespace call_detail {

// The registry's procedure, else the test procedure of that name, else
// ProcedureNotFound naming the dotted name.
template <GraphBackend G>
QueryResultOr<Records> invoke(ExecutionContext<G>& ctx, const std::string& name, std::vector<Value> arguments) {
  if (ctx.procedures().find(name) == nullptr) {
    if (auto test = lookup_test_procedure(name)) return run_test_procedure(*test, std::move(arguments));
    return std::unexpected(QueryError::procedure_not_found(name));
  }
  return ctx.procedures().call(name, std::move(arguments), ctx.graph);
}

}  // namespace call_detail

template <GraphBackend G>
QueryResultOr<Records> execute_call_clause(ExecutionContext<G>& ctx, const ast::CallClause& clause,
                                           const Scope& scope, Records rows) {
  const std::string name = clause.procedure.qualified_name();
  const auto env = ctx.env();
  // The one empty row a query starts with: a standalone CALL, run once,
  // whose rows are the procedure's own (none when it answers nothing). No
  // rows: the clauses before left none, and the procedure runs for none.
  const bool standalone = rows.size() == 1 && rows[0].empty();
  Records out;
  // The arguments, read from the row by slot where they compile (rule
  // CompiledExpressions).
  std::vector<LayoutCompiled<G>> arguments;
  for (const ast::Expression& a : clause.procedure.arguments) arguments.emplace_back(&a);
  for (Record& row : rows) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    Scope row_scope = scope.for_row(row);
    std::vector<Value> args;
    for (LayoutCompiled<G>& a : arguments) {
      auto v = a.evaluate(env, row, scope, [&]() -> const Scope& { return row_scope; });
      if (!v) return std::unexpected(std::move(v.error()));
      args.push_back(std::move(*v));
    }
    if (standalone && clause.procedure.arguments.empty()) {
      std::vector<std::string> inputs;
      if (const Procedure<G>* p = ctx.procedures().find(name)) {
        for (auto& input : p->signature().inputs) inputs.push_back(std::move(input.name));
      } else if (auto test = lookup_test_procedure(name)) {
        for (auto& input : test->inputs) inputs.push_back(std::move(input.name));
      }
      for (const std::string& input : inputs) {
        const Value* v = scope.parameter(input);
        if (v == nullptr) {
          return std::unexpected(QueryError::invalid_argument("Missing parameter for implicit argument resolution"));
        }
        args.push_back(*v);
      }
    }
    auto result = call_detail::invoke(ctx, name, std::move(args));
    if (!result) return result;
    if (clause.yield_items) {
      result = apply_yield_with(match_env_of(env), std::move(*result), *clause.yield_items, row_scope);
      if (!result) return result;
    }
    // A procedure that answers nothing for the row of a later clause leaves
    // it as it was, unless the clause YIELDs: then the row had no answer to
    // yield (or YIELD's WHERE kept none), and it goes, as a join drops a
    // row with no partner.
    if (result->empty()) {
      if (!clause.yield_items && !standalone) out.push_back(std::move(row));
      continue;
    }
    for (std::size_t i = 0; i < result->size(); ++i) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      Record merged = i + 1 == result->size() ? std::move(row) : row;
      merged.merge(std::move((*result)[i]));
      out.push_back(std::move(merged));
    }
  }
  return out;
}

}  // namespace vyn
