// CountFromBoundEnd: a MATCH whose matches are only counted by the
// projection right after it (`RETURN count(*)`, `WITH a, count(b) AS n`,
// ...), of one chain from a new start to a node the rows bind, is written
// the other way round, from the bound node back to the start:
// `MATCH (a) ... MATCH (b)-[:K]->(c)-[:K]->(a) RETURN count(*)` walks from
// each a instead of from every b that reaches it. A chain and its reverse
// have the same matches (the same nodes and relationships for each
// variable, a relationship no more than once either way), so the WHERE is
// asked of the same matches; only the order of one row's matches differs.
// The projection cannot show it: each item counts, or is a grouping key
// that reads only names bound before the MATCH (the same for every match
// of a row, so the groups still come in the order of the rows that first
// reach them). Where the WHERE or a count's argument fails on more than one
// match, which failure is reported may change.
//
// The bound node must surely hold a node or Null (a variable an earlier
// MATCH bound as a node and nothing rebound): a row binding it to another
// value matches the chain as if it were new, while a start bound to one
// matches nothing. Not with a path variable (its path would run
// backwards), variable-length steps (their lists would), property maps
// other than literals (one could read a variable the reverse binds later),
// hints, an OPTIONAL MATCH, after a clause that may change the store or
// where a variable of the chain other than the end is bound before.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/pass_support.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;

// Whether the rows of `p` do not depend on the order of the matches of
// one input row (see the file comment); `before`: the names bound before
// the MATCH.
bool blind_to_match_order(const ast::Projection& p, const std::vector<std::string>& before) {
  if (p.items.star || std::ranges::none_of(p.items.items, is_count)) return false;
  return std::ranges::all_of(p.items.items, [&](const ast::ProjectionItem& item) {
    if (is_count(item)) return true;
    const ast::Expression& e = item.expression;
    if (contains_aggregate(e) || !repeatable(e) || !plain_parts(e)) return false;
    return std::ranges::all_of(collect_variables(e), [&](const std::string& v) { return has_name(before, v); });
  });
}

}  // namespace

bool count_from_bound_end(ClauseEdit& edit) {
  const std::span<const Clause> clauses = edit.clauses();
  const std::size_t at = edit.at();
  if (!edit.read_only() || at == 0 || at + 1 >= clauses.size() || clauses[at].kind() != Clause::Kind::Match) {
    return false;
  }
  const Clause& next = clauses[at + 1];
  if (next.kind() != Clause::Kind::Return && next.kind() != Clause::Kind::With) return false;
  const ast::MatchClause& match = clauses[at].match();
  if (match.pattern.parts.size() != 1 || !match.hints.empty()) return false;
  Names nodes;  // bound before as nodes, not rebound
  for (const std::string& name : edit.entities()) {
    if (bound_as_node(clauses.first(at), name)) nodes.push_back(name);
  }
  std::vector<std::string> before;
  for (std::size_t i = 0; i < at; ++i) {
    if (!names_after(clauses[i], before)) return false;
  }
  if (!blind_to_match_order(next.kind() == Clause::Kind::Return ? next.return_().projection : next.with().projection,
                            before)) {
    return false;
  }
  if (!turns_to_bound_end(match.pattern.parts[0], before, nodes)) return false;
  ast::MatchClause turned = match;
  turn_to_bound_end(turned.pattern.parts[0]);
  edit.change()[at] = Clause::match(std::move(turned));
  return true;
}

}  // namespace vyn::passes
