#include "vyn/executor/with_rewrite.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "vyn/ast/children.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/plan_rules.h"

namespace vyn {

namespace {

using ast::Clause;
using ast::Expression;

// Replaces every variable named in `with` by a copy of its expression (all
// at once: a copy is not rewritten again).
void substitute(Expression& e, const std::unordered_map<std::string, const Expression*>& with) {
  if (const auto* v = e.get_if<ast::Variable>()) {
    if (auto it = with.find(v->name); it != with.end()) e = *it->second;
    return;
  }
  ast::for_each_child(e.node, [&](Expression& child) { substitute(child, with); });
}

Expression parenthesized(Expression e) { return ast::Parenthesized{ast::Box<Expression>(std::move(e))}; }

ast::ProjectionItem passed_variable(const std::string& name) {
  ast::ProjectionItem item;
  item.expression = ast::Variable{name};
  item.original_text = name;
  return item;
}

using Rewritten = std::optional<std::pair<Clause, Clause>>;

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

// InlineProjections at `at` (a WITH followed by a WITH or RETURN), given the
// entity variables its input rows carry: the two clauses rewritten, or none.
Rewritten inline_projection(std::span<const Clause> clauses, std::size_t at, const Names& entities) {
  if (at + 1 >= clauses.size() || clauses[at].kind() != Clause::Kind::With) return std::nullopt;
  const Clause& next = clauses[at + 1];
  if (next.kind() != Clause::Kind::With && next.kind() != Clause::Kind::Return) return std::nullopt;
  const ast::WithClause& with = clauses[at].with();
  const ast::Projection& p = with.projection;
  if (p.items.star || p.items.items.empty() || p.distinct || p.order_by || p.skip || p.limit) return std::nullopt;

  // What each output name stands for, and the entity variables read.
  std::unordered_map<std::string, const Expression*> meaning;
  Names reads;
  bool renames = false;
  for (const ast::ProjectionItem& item : p.items.items) {
    const std::string column = projection_column_name(item);
    const ast::Variable* v = item.expression.get_if<ast::Variable>();
    if (v != nullptr) {
      if (v->name != column || !has_name(entities, v->name)) return std::nullopt;
    } else {
      v = entity_read(item.expression, entities);
      if (v == nullptr || !item.alias || column.find('.') != std::string::npos) return std::nullopt;
      renames = true;
    }
    if (!meaning.emplace(column, &item.expression).second) return std::nullopt;
    if (!has_name(reads, v->name)) reads.push_back(v->name);
  }
  if (!renames) return std::nullopt;
  auto reads_only_outputs = [&](const Expression& e) {
    if (!plain_parts(e)) return false;
    return std::ranges::all_of(collect_variables(e), [&](const std::string& n) { return meaning.contains(n); });
  };
  if (with.where_clause && !reads_only_outputs(*with.where_clause)) return std::nullopt;

  const ast::Projection& q =
      next.kind() == Clause::Kind::With ? next.with().projection : next.return_().projection;
  if (q.items.star || q.items.items.empty() || q.order_by) return std::nullopt;
  for (const Expression* e : {q.skip ? &*q.skip : nullptr, q.limit ? &*q.limit : nullptr}) {
    if (e != nullptr && !collect_variables(*e).empty()) return std::nullopt;
  }
  Names columns;
  for (const ast::ProjectionItem& item : q.items.items) {
    if (!reads_only_outputs(item.expression)) return std::nullopt;
    columns.push_back(projection_column_name(item));
  }
  // The later WITH's WHERE reads its own columns, which keep their names.
  if (next.kind() == Clause::Kind::With && next.with().where_clause) {
    const Expression& w = *next.with().where_clause;
    if (!plain_parts(w)) return std::nullopt;
    for (const std::string& n : collect_variables(w)) {
      if (!has_name(columns, n)) return std::nullopt;
    }
  }

  ast::WithClause passing;
  for (const std::string& name : reads) passing.projection.items.items.push_back(passed_variable(name));
  passing.projection.items.star = false;
  if (with.where_clause) {
    passing.where_clause = *with.where_clause;
    substitute(*passing.where_clause, meaning);
  }
  ast::Projection inlined = q;
  for (std::size_t i = 0; i < inlined.items.items.size(); ++i) {
    ast::ProjectionItem& item = inlined.items.items[i];
    if (!item.alias) item.alias = columns[i];
    substitute(item.expression, meaning);
  }
  Clause after = next.kind() == Clause::Kind::With
                     ? Clause::with(ast::WithClause{std::move(inlined), next.with().where_clause})
                     : Clause::return_(ast::ReturnClause{std::move(inlined)});
  return std::pair(Clause::with(std::move(passing)), std::move(after));
}

// Whether the WITH at `at` only passes entity variables on, unfiltered, to a
// WITH or RETURN that reads nothing else of its rows (InlineProjections): it
// can go, the later projection being a scope of its own.
bool passes_to_projection(std::span<const Clause> clauses, std::size_t at, const Names& entities) {
  if (at + 1 >= clauses.size() || clauses[at].kind() != Clause::Kind::With) return false;
  const Clause& next = clauses[at + 1];
  if (next.kind() != Clause::Kind::With && next.kind() != Clause::Kind::Return) return false;
  const ast::WithClause& with = clauses[at].with();
  const ast::Projection& p = with.projection;
  if (with.where_clause || p.items.star || p.items.items.empty() || p.distinct || p.order_by || p.skip || p.limit) {
    return false;
  }
  Names passed;
  for (const ast::ProjectionItem& item : p.items.items) {
    const auto* v = item.expression.get_if<ast::Variable>();
    if (v == nullptr || projection_column_name(item) != v->name || !has_name(entities, v->name)) return false;
    passed.push_back(v->name);
  }
  const ast::Projection& q =
      next.kind() == Clause::Kind::With ? next.with().projection : next.return_().projection;
  if (q.items.star || q.items.items.empty()) return false;
  Names columns;
  for (const ast::ProjectionItem& item : q.items.items) columns.push_back(projection_column_name(item));
  // Items read the rows; a WHERE and an ORDER BY may also read the columns.
  auto reads_only = [&](const Expression& e, bool or_columns) {
    if (!plain_parts(e)) return false;
    return std::ranges::all_of(collect_variables(e), [&](const std::string& n) {
      return has_name(passed, n) || (or_columns && has_name(columns, n));
    });
  };
  for (const ast::ProjectionItem& item : q.items.items) {
    if (!reads_only(item.expression, false)) return false;
  }
  if (q.order_by) {
    for (const ast::OrderItem& o : *q.order_by) {
      if (!reads_only(o.expression, true)) return false;
    }
  }
  for (const Expression* e : {q.skip ? &*q.skip : nullptr, q.limit ? &*q.limit : nullptr}) {
    if (e != nullptr && !collect_variables(*e).empty()) return false;
  }
  return next.kind() == Clause::Kind::Return || !next.with().where_clause ||
         reads_only(*next.with().where_clause, true);
}

// DistinctBeforeOrder at `at` (a DISTINCT WITH or RETURN with ORDER BY over
// its own columns only): the projection without its ORDER BY, SKIP and
// LIMIT, then the same clause kind passing its columns on in that order.
Rewritten distinct_before_order(std::span<const Clause> clauses, std::size_t at) {
  const Clause& c = clauses[at];
  if (c.kind() != Clause::Kind::With && c.kind() != Clause::Kind::Return) return std::nullopt;
  const ast::Projection& p = c.kind() == Clause::Kind::With ? c.with().projection : c.return_().projection;
  if (!p.distinct || !p.order_by || p.items.star || p.items.items.empty()) return std::nullopt;
  Names columns;
  for (const ast::ProjectionItem& item : p.items.items) {
    // Each column must be readable as a variable of the rows after.
    const auto* v = item.expression.get_if<ast::Variable>();
    std::string column = projection_column_name(item);
    if ((!item.alias && v == nullptr) || has_name(columns, column) || column.find('.') != std::string::npos) {
      return std::nullopt;
    }
    columns.push_back(std::move(column));
  }
  auto reads_only_columns = [&](const Expression& e) {
    return plain_parts(e) &&
           std::ranges::all_of(collect_variables(e), [&](const std::string& n) { return has_name(columns, n); });
  };
  for (const ast::OrderItem& o : *p.order_by) {
    if (!reads_only_columns(o.expression)) return std::nullopt;
  }
  for (const Expression* e : {p.skip ? &*p.skip : nullptr, p.limit ? &*p.limit : nullptr}) {
    if (e != nullptr && !collect_variables(*e).empty()) return std::nullopt;
  }
  const ast::WithClause* with = c.kind() == Clause::Kind::With ? &c.with() : nullptr;
  if (with != nullptr && with->where_clause && !reads_only_columns(*with->where_clause)) return std::nullopt;

  ast::Projection distinct = p;
  distinct.order_by.reset();
  distinct.skip.reset();
  distinct.limit.reset();
  ast::Projection ordered;
  ordered.items.star = false;
  for (const std::string& column : columns) ordered.items.items.push_back(passed_variable(column));
  ordered.order_by = p.order_by;
  ordered.skip = p.skip;
  ordered.limit = p.limit;
  if (with != nullptr) {
    return std::pair(Clause::with(ast::WithClause{std::move(distinct), std::nullopt}),
                     Clause::with(ast::WithClause{std::move(ordered), with->where_clause}));
  }
  return std::pair(Clause::with(ast::WithClause{std::move(distinct), std::nullopt}),
                   Clause::return_(ast::ReturnClause{std::move(ordered)}));
}

}  // namespace

std::optional<std::vector<Clause>> rewrite_with_clauses(std::span<const Clause> clauses,
                                                        std::vector<PlanRule>* applied) {
  auto note = [&](PlanRule rule) {
    if (applied != nullptr && std::ranges::find(*applied, rule) == applied->end()) applied->push_back(rule);
  };
  const bool into_match = rule_enabled(PlanRule::WhereIntoMatch);
  const bool inline_items = rule_enabled(PlanRule::InlineProjections);
  const bool split_distinct = rule_enabled(PlanRule::DistinctBeforeOrder);
  auto sorts_distinct = [](const Clause& c) {
    const ast::Projection* p = c.kind() == Clause::Kind::With     ? &c.with().projection
                               : c.kind() == Clause::Kind::Return ? &c.return_().projection
                                                                  : nullptr;
    return p != nullptr && p->distinct && p->order_by;
  };
  if ((!into_match && !inline_items && !split_distinct) ||
      std::ranges::none_of(clauses, [&](const Clause& c) {
        return c.kind() == Clause::Kind::With || (split_distinct && sorts_distinct(c));
      })) {
    return std::nullopt;
  }
  std::optional<std::vector<Clause>> out;
  auto own = [&]() -> std::vector<Clause>& {
    if (!out) out.emplace(clauses.begin(), clauses.end());
    return *out;
  };
  // Each pass applies one rewrite; every rewrite takes a WHERE off a WITH,
  // a renaming item out of one, a WITH away, or an ORDER BY off a DISTINCT
  // projection, so the passes end.
  for (bool changed = true; changed;) {
    changed = false;
    std::span<const Clause> now = out ? std::span<const Clause>(*out) : clauses;
    Names entities;  // entity variables the rows reaching clause `at` carry
    bool read_only = true;
    for (std::size_t at = 0; at < now.size(); ++at) {
      const Clause& c = now[at];
      Rewritten two;
      if (into_match) two = where_into_match(now, at);
      if (two) {
        note(PlanRule::WhereIntoMatch);
      } else if (inline_items && read_only) {
        two = inline_projection(now, at, entities);
        if (two) note(PlanRule::InlineProjections);
      }
      if (two) {
        std::vector<Clause>& mine = own();
        mine[at] = std::move(two->first);
        mine[at + 1] = std::move(two->second);
        changed = true;
        break;
      }
      if (split_distinct && sorts_distinct(c)) {
        if (Rewritten split = distinct_before_order(now, at)) {
          note(PlanRule::DistinctBeforeOrder);
          std::vector<Clause>& mine = own();
          mine[at] = std::move(split->first);
          mine.insert(mine.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(split->second));
          changed = true;
          break;
        }
      }
      if (inline_items && read_only && passes_to_projection(now, at, entities)) {
        note(PlanRule::InlineProjections);
        std::vector<Clause>& mine = own();
        mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
        changed = true;
        break;
      }
      // The entity variables after this clause.
      switch (c.kind()) {
        // An OPTIONAL MATCH may leave a new variable unbound (a part without
        // matches), so only a MATCH's are sure to be bound.
        case Clause::Kind::Match: add_entity_variables(c.match().pattern, entities); break;
        case Clause::Kind::OptionalMatch: break;
        case Clause::Kind::With: {
          const ast::Projection& p = c.with().projection;
          if (p.items.star) {
            read_only = false;  // not followed further
            break;
          }
          Names kept;
          for (const ast::ProjectionItem& item : p.items.items) {
            const auto* v = item.expression.get_if<ast::Variable>();
            if (v != nullptr && has_name(entities, v->name) && projection_column_name(item) == v->name) {
              kept.push_back(v->name);
            }
          }
          entities = std::move(kept);
          break;
        }
        case Clause::Kind::Unwind: std::erase(entities, c.unwind().variable); break;
        default: read_only = false; break;
      }
    }
  }
  return out;
}

}  // namespace vyn
