// UNWIND list AS variable: one output row per list element per input row;
// Null yields nothing; any other value fails with "UNWIND requires a list,
// got {}". Part of the clause loop.
#pragma once

#include <algorithm>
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
  RowScope row_scope(scope);
  for (Record& row : rows) {
    auto v = evaluate_expression(env, clause.expression, row_scope.bind(row));
    if (!v) return std::unexpected(std::move(v.error()));
    if (v->is_null()) continue;
    if (!v->is_list()) {
      return std::unexpected(QueryError::type(std::format("UNWIND requires a list, got {}", v->type_name())));
    }
    const ValueList& items = v->as_list();
    if (out.capacity() - out.size() < items.size()) out.reserve(std::max(out.size() + items.size(), 2 * out.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      // The last element may take the row itself instead of a copy.
      if (i + 1 == items.size()) {
        row.insert(clause.variable, items[i]);
        out.push_back(std::move(row));
      } else {
        out.push_back(row.with(clause.variable, items[i]));
      }
    }
  }
  return out;
}

}  // namespace vyn
