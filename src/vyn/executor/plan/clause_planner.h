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

#include <cstdint>
#include <span>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/plan/clause_plan.h"

namespace vyn {

// The plan of `clauses` (held by the caller, as long as the plan), with
// the plans of the EXISTS subqueries its clauses hold.
ClausePlan plan_clauses(std::span<const ast::Clause> clauses);

// The plan of one part of an EXISTS subquery, run by the operators from the
// expression evaluator: the clauses up to its first RETURN (which ends the
// part), planned as a query's are, except that no clause is rewritten (the
// rewrites take a name no clause binds as unbound, while the subquery sees
// the row it is evaluated on), with what differs inside EXISTS marked on
// its steps (PlanStep::imports_row, first_row). `outer`: the names the row
// it is evaluated on binds, where the statement's plan knows them. Its own
// subqueries are not planned here.
ClausePlan plan_subquery(std::span<const ast::Clause> clauses, BoundNamesList outer = nullptr);

// The plans of a script's statements, made under the rule switches of one
// generation (optimizer/plan_rules.h rule_switches_generation): for each statement
// a plan per part of its query (one without UNION), none for a schema
// command. Kept with the script (lib/statement_cache.h), which holds the
// clauses the plans point into.
struct ScriptPlans {
  std::uint64_t generation = 0;
  std::vector<std::vector<ClausePlan>> statements;
};

ScriptPlans plan_script(std::span<const ast::Statement> statements, std::uint64_t generation);

}  // namespace vyn
