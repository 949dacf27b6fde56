// UNWIND list AS variable: one output row per list element per input row;
// Null yields nothing; any other value fails with "UNWIND requires a list,
// got {}". Part of the clause loop.
#pragma once

#include <format>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/execution_context.h"
#include "vyn/runtime/interrupt.h"

namespace vyn {

template <GraphBackend G>
QueryResultOr<Records> execute_unwind_clause(ExecutionContext<G>& ctx, const ast::UnwindClause& clause,
                                             const Scope& scope, Records rows) {
  const auto env = ctx.env();
  Records out;
  for (Record& row : rows) {
    auto v = evaluate_expression(env, clause.expression, scope.for_row(row));
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->is_null()) continue;
    if (!v->is_list()) {
      return std::unexpected(QueryError::type(std::format("UNWIND requires a list, got {}", v->type_name())));
    }
    const ValueList& items = v->as_list();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      // The last element may take the row itself instead of a copy.
      Record copy = i + 1 == items.size() ? std::move(row) : row;
      copy.insert(clause.variable, items[i]);
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace vyn
