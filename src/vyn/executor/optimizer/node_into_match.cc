// NodeIntoMatch: a query that starts `MATCH (a:L {...}) MATCH (a)-...` (the
// first MATCH one node and nothing else, the second one chain that starts
// at that node as a bare `(a)`) becomes `MATCH (a:L {...})-...`: the chain
// is walked from the scanned nodes at once instead of taking each of them
// through a row of its own. The matches are the same (the first MATCH has
// no relationship the second could not reuse), in the same order (the
// chain's start is scanned as the first MATCH scanned it), and the second
// MATCH's WHERE is asked of the same matches. Not with a WHERE on the first
// MATCH (asked once a node there, it would be asked once a match, and not
// at all of a node without matches), with a path of the lone node, with
// hints, or after clauses that may bind a variable of the chain (the
// chain could then start elsewhere) or names nobody can tell.
#include <algorithm>

#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;

// The one chain of `match`, or null.
const ast::PatternChain* only_chain(const ast::MatchClause& match) {
  if (match.pattern.parts.size() != 1 || !match.hints.empty()) return nullptr;
  const ast::PatternElement& element = match.pattern.parts[0].element;
  if (element.kind() != ast::PatternElement::Kind::Chain) return nullptr;
  return &std::get<ast::PatternChain>(element.node);
}

}  // namespace

bool node_into_match(ClauseEdit& edit) {
  const std::span<const Clause> clauses = edit.clauses();
  const std::size_t at = edit.at();
  if (at + 1 >= clauses.size() || clauses[at].kind() != Clause::Kind::Match ||
      clauses[at + 1].kind() != Clause::Kind::Match) {
    return false;
  }
  const ast::MatchClause& lone = clauses[at].match();
  const ast::MatchClause& next = clauses[at + 1].match();
  const ast::PatternChain* node = only_chain(lone);
  const ast::PatternChain* chain = only_chain(next);
  if (node == nullptr || chain == nullptr || lone.where_clause || lone.pattern.parts[0].variable ||
      !node->chain.empty() || !node->start.variable || chain->chain.empty()) {
    return false;
  }
  const ast::NodePattern& start = chain->start;
  if (start.variable != node->start.variable || !start.labels.empty() || start.properties) return false;
  std::vector<std::string> before;
  for (std::size_t i = 0; i < at; ++i) {
    if (!names_after(clauses[i], before)) return false;
  }
  std::vector<std::string> chain_names;
  names_after(clauses[at + 1], chain_names);
  if (std::ranges::any_of(chain_names, [&](const std::string& n) { return has_name(before, n); })) return false;

  ast::MatchClause merged = next;
  std::get<ast::PatternChain>(merged.pattern.parts[0].element.node).start = node->start;
  edit.replace_two_by_one(Clause::match(std::move(merged)));
  return true;
}

}  // namespace vyn::passes
