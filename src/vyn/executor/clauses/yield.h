// The YIELD step of CALL: turns a procedure's result records into the rows
// the clause passes on. YIELD * keeps each record whole; explicit items copy
// each named column under its alias (else its name), in item order, a
// missing column failing with VariableNotFound naming it. The WHERE is then
// evaluated with the yielded names bound over the given scope and keeps a
// row only when it is the Boolean true (stricter than MATCH's truthiness).
// Works over any MatchEnv (CALL passes its context's).
#pragma once

#include "vyn/runtime/interrupt.h"

#include "vyn/executor/pattern_matcher/pattern_matcher.h"

namespace vyn {

template <MatchEnv E>
QueryResultOr<Records> apply_yield_with(const E& env, Records records, const ast::YieldClause& clause,
                                        const Scope& scope) {
  Records out;
  out.reserve(records.size());
  for (Record& record : records) {
    if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
    Record yielded;
    if (clause.items.all) {
      yielded = std::move(record);
    } else {
      yielded.reserve(clause.items.items.size());
      for (const ast::YieldItem& item : clause.items.items) {
        const Value* v = record.get(item.name);
        if (v == nullptr) return std::unexpected(QueryError::variable_not_found(item.name));
        yielded.insert(item.alias ? *item.alias : item.name, *v);
      }
    }
    if (clause.where_clause) {
      auto keep = env.evaluate(*clause.where_clause, scope.for_row(yielded));
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!(keep->is_bool() && keep->as_bool())) continue;
    }
    out.push_back(std::move(yielded));
  }
  return out;
}

}  // namespace vyn
