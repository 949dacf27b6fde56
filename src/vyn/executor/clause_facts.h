// Facts about a statement's clauses and expressions that the planner rules
// read before a pipeline is planned: which variables surely hold entities,
// which expressions cannot fail, and where a LIMIT may stop the operators
// before it. Pure functions over the syntax tree; none reads a store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vyn/ast/syntax_tree.h"

namespace vyn {

using Names = std::vector<std::string>;

bool has_name(const Names& names, std::string_view name);

// Adds the node and relationship variables of `pattern`: every row a MATCH
// of it makes binds each to an entity, whose `v.key` cannot fail. Path
// variables and variable-length relationships (lists) are left out.
void add_entity_variables(const ast::Pattern& pattern, Names& out);

// The call `e` is where it is `range(start, end[, step])`, or nullptr.
const ast::FunctionCall* range_call(const ast::Expression& e);

// The integers of `range(start, end[, step])`, counted through instead of
// gathered.
struct IntegerRange {
  std::int64_t start = 0;
  std::int64_t step = 1;
  std::uint64_t count = 0;
};

// The range of the integers `bounds` (start, end, step): the list range()
// would return, when they give one (a step other than 0, not too many);
// none otherwise, which the caller leaves to range() itself.
std::optional<IntegerRange> integer_range(const std::int64_t (&bounds)[3]);

// Whether `e` is made only of parts whose meaning does not depend on where
// they are evaluated beyond the names they read: no part binds names of its
// own (comprehensions, REDUCE, quantifiers) or reads the row by name
// (patterns, subqueries), and no aggregate takes a further argument (which
// is evaluated in the clause's scope, not the row's). Deep trees answer
// false.
bool plain_parts(const ast::Expression& e);

// Whether `e` gives the same value each time a row computes it and reads
// nothing of the graph but the properties of what the row binds: no rand()
// or randomUUID(), no pattern, comprehension of one or subquery.
bool repeatable(const ast::Expression& e);

// Whether every variable `e` reads is `name` (it may read none).
bool reads_only_variable(const ast::Expression& e, std::string_view name);

// `v.key` of a variable in `entities`, read from the entity (no column of
// the row can be named "v.key"): the variable, or nullptr.
const ast::Variable* entity_read(const ast::Expression& e, const Names& entities);

// Whether `expr` is made, through AND, OR, XOR and NOT, of comparisons and
// IS [NOT] NULL of operands `operand` accepts, IN predicates `in` accepts
// and such operands alone: then it cannot fail where its operands cannot.
// With `nested`, the operands of the comparisons and of IS [NOT] NULL and
// the value of a label test may be such expressions themselves
// (`(a = b) = c`). Walks with an explicit stack: a WHERE may be a chain of
// thousands of ORs.
template <class Operand, class In>
bool boolean_of_safe_parts(const ast::Expression& expr, Operand&& operand, In&& in, bool nested = false) {
  using Op = ast::BinaryOperator;
  std::vector<const ast::Expression*> pending{&expr};
  // An operand of a comparison or of IS [NOT] NULL.
  auto part = [&](const ast::Expression& x) {
    if (!nested) return operand(x);
    pending.push_back(&x);
    return true;
  };
  while (!pending.empty()) {
    const ast::Expression& e = ast::unparenthesized(*pending.back());
    pending.pop_back();
    if (const auto* b = e.get_if<ast::BinaryOp>()) {
      if (b->op == Op::And || b->op == Op::Or || b->op == Op::Xor) {
        pending.push_back(b->right.get());
        pending.push_back(b->left.get());
        continue;
      }
      if (!ast::is_comparison(b->op) || !part(*b->left) || !part(*b->right)) return false;
      continue;
    }
    if (const auto* u = e.get_if<ast::UnaryOp>(); u != nullptr && u->op == ast::UnaryOperator::Not) {
      pending.push_back(u->operand.get());
      continue;
    }
    if (const auto* n = e.get_if<ast::NullPredicate>()) {
      if (!part(*n->expression)) return false;
      continue;
    }
    if (const auto* l = e.get_if<ast::LabelCheck>(); l != nullptr && nested) {
      pending.push_back(l->expression.get());
      continue;
    }
    if (const auto* i = e.get_if<ast::InPredicate>()) {
      if (!in(*i)) return false;
      continue;
    }
    if (!operand(e)) return false;
  }
  return true;
}

// Whether evaluating `e` over rows that bind `bound` (the entity variables
// among them in `entities`) can never fail: comparisons, logic and null
// tests of literals, parameters, bound variables and entity reads, label
// tests of those, and signed numbers. `exact`: `bound` is every name the
// rows bind, so `v.key` of an entity reads the entity unless a column of
// that name is among them.
bool cannot_fail(const ast::Expression& e, const Names& bound, const Names& entities, bool exact = false);

// Whether the WITH or RETURN at `at`, a LIMIT without ORDER BY, DISTINCT or
// aggregation, may stop the clauses before it once it holds SKIP + LIMIT
// rows: they only read, and nothing they and the projection would do with
// the rows after those can fail, so no error goes unreported. `sorted`:
// its rows come in the order of its ORDER BY, which may then be there (its
// keys are the caller's to check).
bool limit_stops_early(std::span<const ast::Clause> clauses, std::size_t at, bool sorted = false);

// Whether the operators of a subquery's `clauses` (those before its
// RETURN) may stop once a first row comes out of them: they only read, and
// nothing they would do with the rows after it can fail. (The rows the
// subquery is evaluated on are not known here: a name the clauses do not
// bind themselves counts as one that may fail.)
bool first_row_stops_early(std::span<const ast::Clause> clauses);

}  // namespace vyn
