// ExistsFromBoundEnd: an EXISTS subquery or a pattern predicate in a
// MATCH's WHERE whose one chain runs from a new start to a node the row
// binds is written the other way round, from the bound node:
// `MATCH (a:Person) WHERE EXISTS { MATCH (b:Person)-[:K]->(c)-[:K]->(a)
// WHERE b.age = 20 }` walks back from each a until a match turns up,
// instead of from every b the index finds for each a. A chain and its
// reverse have the same matches (clause_rewrites.h), and whether there is
// one, which is all the test asks, does not depend on their order; the
// subquery's WHERE is asked of the same matches, and where it may fail the
// matches are all asked either way (the first-match walk and the early
// stop only serve a WHERE that cannot fail).
//
// The bound node must surely hold a node when the WHERE runs: a node of
// the MATCH itself that no clause before binds, or one an earlier MATCH
// bound and nothing rebound (a row binding it to another value matches the
// chain as if it were new, a start bound so matches nothing). Only the
// tests the WHERE combines with AND, OR, XOR and NOT are looked at, not
// those inside expressions that bind names of their own. The subquery is
// one MATCH of one chain (reversible), optionally with RETURN * or a
// RETURN of literals; its start and every other variable of the chain are
// new.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;

// The names the WHERE of the clause at `at` of `clauses` sees, and which of
// them surely hold nodes.
struct WhereNames {
  std::vector<std::string> bound;
  std::vector<std::string> nodes;
};

// Turns the chain of `query` where it is one MATCH that may be turned;
// whether it did.
bool turn_subquery(ast::Query& query, const WhereNames& names) {
  if (query.parts.size() != 1) return false;
  std::vector<Clause>& clauses = query.parts.front().clauses;
  if (clauses.empty() || clauses.size() > 2 || clauses.front().kind() != Clause::Kind::Match) return false;
  if (clauses.size() == 2) {
    if (clauses.back().kind() != Clause::Kind::Return) return false;
    const ast::Projection& p = clauses.back().return_().projection;
    const bool plain = p.items.star ? p.items.items.empty()
                                    : std::ranges::all_of(p.items.items, [](const ast::ProjectionItem& item) {
                                        return item.expression.is<ast::Literal>();
                                      });
    if (!plain || p.distinct || p.order_by || p.skip || p.limit) return false;
  }
  ast::MatchClause match = clauses.front().match();
  if (match.pattern.parts.size() != 1 || !match.hints.empty() || !turns_to_bound_end(match.pattern.parts.front(), names.bound, names.nodes)) {
    return false;
  }
  turn_to_bound_end(match.pattern.parts.front());
  clauses.front() = Clause::match(std::move(match));
  return true;
}

// Turns the subqueries and pattern predicates among the tests `e` combines
// with AND, OR, XOR and NOT; whether any turned.
bool turn_tests(ast::Expression& e, const WhereNames& names, int depth = 0) {
  if (depth > 64) return false;
  if (auto* p = std::get_if<ast::Parenthesized>(&e.node)) return turn_tests(*p->inner, names, depth + 1);
  if (auto* u = std::get_if<ast::UnaryOp>(&e.node)) {
    return u->op == ast::UnaryOperator::Not && turn_tests(*u->operand, names, depth + 1);
  }
  if (auto* b = std::get_if<ast::BinaryOp>(&e.node)) {
    using O = ast::BinaryOperator;
    if (b->op != O::And && b->op != O::Or && b->op != O::Xor) return false;
    const bool left = turn_tests(*b->left, names, depth + 1);
    const bool right = turn_tests(*b->right, names, depth + 1);
    return left || right;
  }
  if (auto* s = std::get_if<ast::ExistsSubquery>(&e.node)) return turn_subquery(*s->query, names);
  if (auto* p = std::get_if<ast::PatternPredicate>(&e.node)) {
    if (p->pattern.parts.size() != 1 || !turns_to_bound_end(p->pattern.parts.front(), names.bound, names.nodes)) return false;
    turn_to_bound_end(p->pattern.parts.front());
    return true;
  }
  return false;
}

}  // namespace

bool exists_from_bound_end(ClauseEdit& edit) {
  const std::span<const Clause> clauses = edit.clauses();
  const std::size_t at = edit.at();
  const Clause& clause = clauses[at];
  if ((clause.kind() != Clause::Kind::Match && clause.kind() != Clause::Kind::OptionalMatch) ||
      !clause.match().where_clause) {
    return false;
  }
  WhereNames names;
  for (std::size_t i = 0; i < at; ++i) {
    if (!names_after(clauses[i], names.bound)) return false;
  }
  // Nodes bound before and not rebound, and the MATCH's own new nodes.
  for (const std::string& name : edit.entities()) {
    if (bound_as_node(clauses.first(at), name)) names.nodes.push_back(name);
  }
  const std::vector<std::string> before = names.bound;
  if (!names_after(clause, names.bound)) return false;
  for (const std::string& name : names.bound) {
    if (has_name(before, name) || has_name(names.nodes, name)) continue;
    if (bound_as_node(clauses.first(at + 1), name, /*optional_binds=*/true)) names.nodes.push_back(name);
  }
  ast::Expression where = *clause.match().where_clause;
  if (!turn_tests(where, names)) return false;
  ast::MatchClause turned = clause.match();
  turned.where_clause = std::move(where);
  edit.change()[at] = clause.kind() == Clause::Kind::Match ? Clause::match(std::move(turned))
                                                           : Clause::optional_match(std::move(turned));
  return true;
}

}  // namespace vyn::passes
