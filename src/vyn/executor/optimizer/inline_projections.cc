// InlineProjections: `WITH a.x AS x, b WHERE w1` followed by a WITH or
// RETURN that reads only x and b becomes `WITH a, b WHERE w1'` followed by
// that projection with x read as a.x (w1' likewise); a renamed entity
// variable (`WITH a AS y`) is read under its own name likewise. It applies where a and
// b are node or relationship variables of an earlier MATCH, carried by name
// through the clauses between, and the query changes nothing before the
// WITH: then `a.x` cannot fail and reads the same value in the later
// clause. Other variables the WITH passes on under their own names (`WITH
// a.x AS x, gap`, gap a column an earlier WITH computed) stay items of the
// passing WITH: passing one cannot fail either, and the later clause reads
// the same column. Items the later projection leaves unnamed keep their
// column names. A WITH that then only passes entity variables on, without a WHERE,
// to a WITH or RETURN reading nothing else of its rows goes (the projection
// after it is a scope of its own).
#include <algorithm>
#include <unordered_map>

#include "vyn/ast/children.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/clause_rewrites.h"
#include "vyn/executor/optimizer/passes.h"

namespace vyn::passes {

namespace {

using ast::Clause;
using ast::Expression;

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
      // A variable under its own name, or an entity variable renamed.
      if (v->name != column) {
        if (!has_name(entities, v->name)) return std::nullopt;
        renames = true;
      }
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

}  // namespace

bool inline_projections(ClauseEdit& edit) {
  if (!edit.read_only()) return false;
  if (Rewritten two = inline_projection(edit.clauses(), edit.at(), edit.entities())) {
    edit.replace_two(std::move(*two));
    return true;
  }
  if (!passes_to_projection(edit.clauses(), edit.at(), edit.entities())) return false;
  std::vector<Clause>& mine = edit.change();
  mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(edit.at()));
  return true;
}

}  // namespace vyn::passes
