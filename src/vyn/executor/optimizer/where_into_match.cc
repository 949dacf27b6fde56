// WhereIntoMatch: `MATCH p WITH a, b, e AS c WHERE w` (a WITH that passes
// pattern variables of the MATCH on as they are and computes items, its
// WHERE reading only its own columns) becomes `MATCH p WHERE w' WITH a, b,
// e AS c`, w' being w with each computed column read as its expression:
// the rows the WHERE drops are never made, nor their items computed. The
// items computed must give the same value each time (no rand(), pattern or
// subquery), and every one that may fail must be read by w whenever w is
// evaluated (an operand of its comparisons and arithmetic, not behind an
// AND, OR or CASE): a row whose item fails then fails w' as it failed the
// WITH (the item failing first may be another). Where the MATCH has a WHERE
// of its own, w' joins it as `(w0) AND (w')` only when w' cannot fail
// (comparisons, logic and null tests of literals, parameters, variables
// and `v.key`): the AND then drops exactly the rows the two filters dropped
// one after the other, and raises nothing new.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "vyn/ast/children.h"

#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;
using ast::Expression;
using K = ast::Expression::Kind;

// Adds the names `e` reads whenever it is evaluated: the operands of its
// operators, predicates and property reads, down to the first AND, OR or
// XOR (of which only the left side) and the first part of any other kind
// (a call, CASE, an index: not followed).
void add_sure_reads(const Expression& e, Names& out) {
  std::vector<const Expression*> todo{&e};
  while (!todo.empty()) {
    const Expression* x = todo.back();
    todo.pop_back();
    switch (x->kind()) {
      case K::Variable: out.push_back(x->as<ast::Variable>().name); break;
      case K::BinaryOp: {
        const auto& b = x->as<ast::BinaryOp>();
        todo.push_back(&*b.left);
        using Op = ast::BinaryOperator;
        if (b.op != Op::And && b.op != Op::Or && b.op != Op::Xor) todo.push_back(&*b.right);
        break;
      }
      case K::UnaryOp:
      case K::Parenthesized:
      case K::PropertyAccess:
      case K::NullPredicate:
      case K::StringPredicate:
      case K::InPredicate:
        ast::for_each_child(x->node, [&](const Expression& child) { todo.push_back(&child); });
        break;
      default: break;
    }
  }
}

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
  // The WITH's columns; the computed ones with their expressions.
  Names columns;
  std::unordered_map<std::string, const Expression*> computed;
  for (const ast::ProjectionItem& item : p.items.items) {
    std::string column = projection_column_name(item);
    // No working name of the matcher, no column a `v.key` read could
    // mean, no name given twice.
    if (column.starts_with("__") || column.find('.') != std::string::npos || has_name(columns, column)) {
      return std::nullopt;
    }
    const auto* v = item.expression.get_if<ast::Variable>();
    if (v != nullptr && v->name == column) {
      // Every passed name is one the MATCH binds (else the WITH fails on
      // every row, which the filter must not get to hide).
      if (!has_name(bound, v->name)) return std::nullopt;
    } else {
      if (contains_aggregate(item.expression) || !plain_parts(item.expression) || !repeatable(item.expression)) {
        return std::nullopt;
      }
      computed.emplace(column, &item.expression);
    }
    columns.push_back(std::move(column));
  }
  const Expression& where = *with.where_clause;
  if (!plain_parts(where)) return std::nullopt;
  for (const std::string& n : collect_variables(where)) {
    if (!has_name(columns, n)) return std::nullopt;
  }
  Names sure;
  add_sure_reads(where, sure);
  for (const auto& [column, e] : computed) {
    if (!has_name(sure, column) && !cannot_fail(*e, bound, entities)) return std::nullopt;
  }
  Expression filter = where;
  substitute(filter, computed);
  if (match.where_clause && !cannot_fail(filter, bound, entities)) return std::nullopt;

  ast::MatchClause moved = match;
  if (moved.where_clause) {
    moved.where_clause = ast::make_binary(parenthesized(std::move(*moved.where_clause)), ast::BinaryOperator::And,
                                          parenthesized(std::move(filter)));
  } else {
    moved.where_clause = std::move(filter);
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
