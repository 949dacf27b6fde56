// plan_clauses: the plan of one single query (clause_plan.h), made before
// its first row runs: the plain plan, every clause a barrier, which the
// optimizer's passes then refine (optimizer/optimizer.h): whether the read
// clauses stream, the WITH clauses folded into their neighbours, and for
// each operator what the rules decide at the level of clauses: which MATCH
// variables may stay store records and through which clauses, a RETURN
// count(*) that counts a MATCH's matches, a DELETE that takes the ids of a
// MATCH's records, the grouping columns a WITH need not build, and a LIMIT
// that stops the operators before it.
//
// The plan reads the clauses only, never parameters or the graph, so one
// plan serves every run of a statement under the same rule switches.
#pragma once

#include <span>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/plan/clause_plan.h"

namespace vyn {

// The plan of `clauses` (held by the caller, as long as the plan).
ClausePlan plan_clauses(std::span<const ast::Clause> clauses);

}  // namespace vyn
