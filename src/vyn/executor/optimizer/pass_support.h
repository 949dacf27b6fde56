// What several passes read of a plan's clauses: where a MATCH's store
// records may go (the thin chains of operators/thin_chain.h), and the
// projections of the final RETURN. Pure functions over the clauses; a
// chain goes only through what the enabled rules let it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/operators/thin_chain.h"
#include "vyn/executor/plan/clause_plan.h"
#include "vyn/executor/optimizer/plan_rules.h"

namespace vyn::passes {

// A query of more clauses than this runs as the plain plan, whose calls
// never nest deeper than one operator.
inline constexpr std::size_t kMaxStreamedClauses = 64;

// The clauses after a MATCH at `at` that may read its thin variables: WITHs
// that only pass variables on (ThinThroughWith), or pass a window of them
// under a LIMIT that stops the operators before it (ThinWindows; the WithOp
// checks its counts once rows come, and takes the records as any row
// where they are not usable), then a RETURN, or a WITH that does not
// gather its input; none otherwise.
std::optional<ops::ThinChain> thin_target(std::span<const ast::Clause> clauses, std::size_t at);

// The clauses after the MATCH or OPTIONAL MATCH at `at` that take thin
// variables of the query's first clause, a MATCH, on to the projection
// (ThinStarts): the MATCH and OPTIONAL MATCH clauses up to the first other
// clause, then a projection as thin_target finds it with no WITH passing
// variables on (the last of the matches may only be counted by the
// RETURN). None where that clause is no projection.
std::optional<ops::ThinChain> thin_starts_target(std::span<const ast::Clause> clauses, std::size_t at);

// Adds the rules that carry a MATCH's store records through `chain`.
void add_thin_rules(const ops::ThinChain& chain, std::vector<PlanRule>& rules);

// Whether every item of `p` is a count call (count(*) or count(...)), the
// only items a RETURN that counts rows instead of reading them has.
bool items_are_counts(const ast::Projection& p);
// Whether `item` is such a count call.
bool is_count(const ast::ProjectionItem& item);

// The step of the MATCH right before a final RETURN of counts alone, where
// that MATCH streams into the RETURN and has no WHERE, or one its matches
// may be counted under start by start (counts_from_filtered_starts); else
// nullptr.
PlanStep* counted_match(ClausePlan& plan);

// Whether the matches of `match` may be counted start by start under its
// WHERE: one chain of single hops whose variables are new (`bound`: the
// names bound before it; null where unknown) from a start it names, and a
// WHERE that reads that start alone, the same answer each time it is asked.
bool counts_from_filtered_starts(const ast::MatchClause& match, const std::vector<std::string>* bound);

// Sets the choice `field` for the whole statement, names `rule` among the
// plan's techniques and notes it as the rule of `field` (what the plan's
// text names beside the operators that use the choice).
inline void choose(ClausePlan& plan, bool EngineChoices::*field, PlanRule rule) {
  plan.choices.*field = true;
  plan.techniques.push_back(rule);
  plan.choice_rules.note(field, rule);
}

}  // namespace vyn::passes
