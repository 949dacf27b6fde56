// rewrite_with_clauses: a single query's clauses with WITH clauses that only
// hand rows on, or only rename what they read, folded into their neighbours,
// so the rows stay store records and a filter runs where the rows are made;
// and a sorted DISTINCT split so that its repeats go before the sort.
//
// Three rewrites, each a planner rule (plan_rules.h):
//
// - WhereIntoMatch. `MATCH p WITH a, b WHERE w` (a WITH that passes pattern
//   variables of the MATCH on as they are, its WHERE reading only those)
//   becomes `MATCH p WHERE w WITH a, b`. Where the MATCH has a WHERE of its
//   own, w joins it as `(w0) AND (w)` only when w cannot fail (comparisons,
//   logic and null tests of literals, parameters, variables and `v.key`): the
//   AND then drops exactly the rows the two filters dropped one after the
//   other, and raises nothing new.
// - InlineProjections. `WITH a.x AS x, b WHERE w1` followed by a WITH or
//   RETURN that reads only x and b becomes `WITH a, b WHERE w1'` followed by
//   that projection with x read as a.x (w1' likewise). It applies where a
//   and b are node or relationship variables of an earlier MATCH, carried
//   by name through the clauses between, and the query changes nothing before the WITH: then
//   `a.x` cannot fail and reads the same value in the later clause. Items
//   the later projection leaves unnamed keep their column names. A WITH
//   that then only passes entity variables on, without a WHERE, to a WITH
//   or RETURN reading nothing else of its rows goes (the projection after it
//   is a scope of its own).
//
// - DistinctBeforeOrder. `RETURN DISTINCT a.city AS c ORDER BY c` becomes
//   `WITH DISTINCT a.city AS c RETURN c ORDER BY c` (likewise for a WITH,
//   its WHERE going with the ORDER BY), where the ORDER BY, the WHERE, SKIP
//   and LIMIT read nothing but the columns: the DISTINCT then drops repeats
//   as they come and the sort takes only the rows kept.
//
// Each rewrite gives the same rows in the same order, and the same errors:
// a name that no clause binds is still reported where a row reaches it,
// and nothing that was evaluated before is skipped.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/plan_rules.h"

namespace vyn {

// The rewritten clauses, or none where no rewrite applies (or the rules are
// off). `applied`, when given, receives each rule that rewrote, once, in the
// order they first applied.
std::optional<std::vector<ast::Clause>> rewrite_with_clauses(std::span<const ast::Clause> clauses,
                                                             std::vector<PlanRule>* applied = nullptr);

}  // namespace vyn
