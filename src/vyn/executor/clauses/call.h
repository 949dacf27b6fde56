// CALL: runs a registered procedure, once (standalone: no rows, or the one
// empty row) or once per input row, with its YIELD step. Standalone without
// argument expressions takes implicit arguments from the parameters named by
// the procedure's declared inputs. Part of the clause loop; records nothing
// in the change record.
//
// call_detail::apply_yield: the YIELD step: YIELD * or the named columns under
// their output names, then the WHERE, which keeps a record only when it is
// the Boolean true.
#pragma once

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/execution_context.h"
#include "vyn/executor/expression_text.h"

namespace vyn {

namespace call_detail {

template <class G>
QueryResultOr<Records> apply_yield(ExecutionContext<G>& ctx, Records records, const ast::YieldClause& clause,
                                          const Scope& scope) {
  const auto env = ctx.env();
  Records out;
  for (Record& rec : records) {
    Record yielded;
    if (clause.items.all) {
      yielded = std::move(rec);
    } else {
      for (const auto& item : clause.items.items) {
        const Value* v = rec.get(item.name);
        if (v == nullptr) return std::unexpected(QueryError::variable_not_found(item.name));
        yielded.insert(item.alias ? *item.alias : item.name, *v);
      }
    }
    if (clause.where_clause) {
      auto keep = evaluate_expression(env, *clause.where_clause, scope.for_row(yielded));
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!(keep->is_bool() && keep->as_bool())) continue;
    }
    out.push_back(std::move(yielded));
  }
  return out;
}

// The registry's procedure, else ProcedureNotFound naming the dotted name.
// (No test procedures are registered in vyn, so there is no second lookup.)
template <class G>
QueryResultOr<Records> invoke(ExecutionContext<G>& ctx, const std::string& name, std::vector<Value> arguments) {
  auto rows = ctx.procedures.call(name, std::move(arguments), ctx.graph);
  if (!rows && rows.error().kind() == QueryError::Kind::ProcedureNotFound) {
    return std::unexpected(QueryError::procedure_not_found(name));
  }
  return rows;
}

template <class G>
QueryResultOr<std::vector<Value>> evaluate_arguments(ExecutionContext<G>& ctx, const ast::ProcedureCall& call,
                                                     const Scope& scope) {
  const auto env = ctx.env();
  std::vector<Value> args;
  args.reserve(call.arguments.size());
  for (const auto& a : call.arguments) {
    auto v = evaluate_expression(env, a, scope);
    if (!v) return std::unexpected(std::move(v.error()));
    args.push_back(std::move(*v));
  }
  return args;
}

}  // namespace call_detail

template <class G>
QueryResultOr<Records> execute_call_clause(ExecutionContext<G>& ctx, const ast::CallClause& clause,
                                           const Scope& scope, Records rows) {
  const std::string name = qualified_name(clause.procedure);
  const bool standalone = rows.empty() || (rows.size() == 1 && rows[0].columns.empty());

  if (standalone) {
    auto args = call_detail::evaluate_arguments(ctx, clause.procedure, scope);
    if (!args) return std::unexpected(std::move(args.error()));
    if (clause.procedure.arguments.empty()) {
      if (const Procedure<G>* p = ctx.procedures.find(name)) {
        for (const auto& input : p->signature().inputs) {
          const Value* v = scope.parameter(input.name);
          if (v == nullptr) {
            return std::unexpected(
                QueryError::invalid_argument("Missing parameter for implicit argument resolution"));
          }
          args->push_back(*v);
        }
      }
    }
    auto result = call_detail::invoke(ctx, name, std::move(*args));
    if (!result) return result;
    if (clause.yield_items) return call_detail::apply_yield(ctx, std::move(*result), *clause.yield_items, scope);
    return result;
  }

  Records out;
  for (Record& row : rows) {
    Scope row_scope = scope.for_row(row);
    auto args = call_detail::evaluate_arguments(ctx, clause.procedure, row_scope);
    if (!args) return std::unexpected(std::move(args.error()));
    auto result = call_detail::invoke(ctx, name, std::move(*args));
    if (!result) return result;
    if (clause.yield_items) {
      result = call_detail::apply_yield(ctx, std::move(*result), *clause.yield_items, row_scope);
      if (!result) return result;
    }
    if (result->empty()) {
      out.push_back(std::move(row));
      continue;
    }
    for (std::size_t i = 0; i < result->size(); ++i) {
      Record merged = i + 1 == result->size() ? std::move(row) : row;
      merged.merge(std::move((*result)[i]));
      out.push_back(std::move(merged));
    }
  }
  return out;
}

}  // namespace vyn
