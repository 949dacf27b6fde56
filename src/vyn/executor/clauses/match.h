// MATCH and OPTIONAL MATCH: every input row extended by every match of the
// clause's pattern (matched with the row's variables taken as bound), kept
// when the WHERE is truthy; OPTIONAL MATCH passes a row without surviving
// match on with Null bound to each pattern variable it lacks.
//
// execute_match_with works over any MatchEnv; execute_match_clause is the
// clause loop's entry (an ExecutionContext with env()). The matcher's
// hidden bindings ("__last_node__" ...) are merged into the rows like any
// other binding. USING hints are never consulted; equalities of the WHERE
// may serve as property index lookups of start nodes (where_pins.h).
//
// The read-only twin inside EXISTS subqueries is execute_exists_match
// (vyn/executor/exists/exists_clauses.h).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "vyn/executor/pattern_matcher/pattern_matcher.h"
#include "vyn/executor/pattern_matcher/where_pins.h"

namespace vyn {

template <MatchEnv E>
QueryResultOr<Records> execute_match_with(const E& env, const ast::MatchClause& clause, const Scope& scope,
                                          bool optional, Records records) {
  Records out;
  if (records.empty()) return out;
  const std::vector<std::string> variables = optional ? pattern_variables(clause.pattern) : std::vector<std::string>{};
  for (Record& row : records) {
    Scope row_scope = scope.for_row(row);
    const auto pins = clause.where_clause ? where_pins(env.graph(), *clause.where_clause, clause.pattern, row_scope)
                                          : std::vector<StartNodePin>{};
    auto matches = match_pattern_with(env, clause.pattern, row_scope, optional, pins);
    if (!matches) return std::unexpected(std::move(matches.error()));
    const bool any = std::ranges::any_of(*matches, [](const Record& m) { return !m.empty(); });
    bool kept = false;
    if (any) {
      for (Record& match : *matches) {
        Record merged;
        if (row.empty()) {
          merged = std::move(match);  // the common first MATCH: nothing to merge into
        } else {
          merged = row;
          merged.merge(std::move(match));
        }
        if (clause.where_clause) {
          // Matches of one row share the row scope: each binds over the last.
          row_scope.bind_record(merged);
          auto keep = env.evaluate(*clause.where_clause, row_scope);
          if (!keep) return std::unexpected(std::move(keep.error()));
          if (!is_truthy(*keep)) continue;
        }
        out.push_back(std::move(merged));
        kept = true;
      }
    }
    if (optional && !kept) {
      for (const std::string& name : variables) {
        if (row.get(name) == nullptr) row.insert(name, Value());
      }
      out.push_back(std::move(row));
    }
  }
  return out;
}

// The clause loop's MATCH (optional false) and OPTIONAL MATCH (optional true).
template <class Ctx>
QueryResultOr<Records> execute_match_clause(Ctx& ctx, const ast::MatchClause& clause, const Scope& scope,
                                            bool optional, Records records) {
  const auto env = ctx.env();
  return execute_match_with(match_env_of(env), clause, scope, optional, std::move(records));
}

}  // namespace vyn
