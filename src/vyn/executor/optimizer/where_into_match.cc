// WhereIntoMatch: `MATCH p WITH a, b WHERE w` (a WITH that passes pattern
// variables of the MATCH on as they are, its WHERE reading only those)
// becomes `MATCH p WHERE w WITH a, b`. Where the MATCH has a WHERE of its
// own, w joins it as `(w0) AND (w)` only when w cannot fail (comparisons,
// logic and null tests of literals, parameters, variables and `v.key`): the
// AND then drops exactly the rows the two filters dropped one after the
// other, and raises nothing new.
#include <algorithm>

#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;
using ast::Expression;

// WhereIntoMatch at `at` (a MATCH followed by a WITH): the two clauses
// rewritten, or none.
Rewritten where_into_match(std::span<const Clause> clauses, std::size_t at) {
  if (at + 1 >= clauses.size() || clauses[at].kind() != Clause::Kind::Match ||
      clauses[at + 1].kind() != Clause::Kind::With) {
    return std::nullopt;
  }
  const ast::WithClause& with = clauses[at + 1].with();
  const ast::Projection& p = with.projection;
  if (!with.where_clause || p.items.star || p.items.items.empty() || p.distinct || p.order_by || p.skip || p.limit) {
    return std::nullopt;
  }
  const ast::MatchClause& match = clauses[at].match();
  Names bound;
  for (const ast::PatternPart& part : match.pattern.parts) {
    if (part.variable) bound.push_back(*part.variable);
  }
  add_entity_variables(match.pattern, bound);
  Names entities;
  add_entity_variables(match.pattern, entities);
  Names passed;
  for (const ast::ProjectionItem& item : p.items.items) {
    const auto* v = item.expression.get_if<ast::Variable>();
    // Every passed name is one the MATCH binds (else the WITH fails on
    // every row, which the filter must not get to hide), none of the
    // matcher's working names.
    if (v == nullptr || projection_column_name(item) != v->name || !has_name(bound, v->name) || v->name.starts_with("__")) {
      return std::nullopt;
    }
    passed.push_back(v->name);
  }
  const Expression& where = *with.where_clause;
  if (!plain_parts(where)) return std::nullopt;
  for (const std::string& n : collect_variables(where)) {
    if (!has_name(passed, n)) return std::nullopt;
  }
  if (match.where_clause && !cannot_fail(where, passed, entities)) return std::nullopt;

  ast::MatchClause moved = match;
  if (moved.where_clause) {
    moved.where_clause = ast::make_binary(parenthesized(std::move(*moved.where_clause)), ast::BinaryOperator::And,
                                          parenthesized(where));
  } else {
    moved.where_clause = where;
  }
  ast::WithClause passing = with;
  passing.where_clause.reset();
  return std::pair(Clause::match(std::move(moved)), Clause::with(std::move(passing)));
}

}  // namespace

bool where_into_match(ClauseEdit& edit) {
  Rewritten two = where_into_match(edit.clauses(), edit.at());
  if (!two) return false;
  edit.replace_two(std::move(*two));
  return true;
}

}  // namespace vyn::passes
