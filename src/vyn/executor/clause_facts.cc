/*
 * Judges from the syntax tree alone, before any row is made, what clauses and expressions can do,
 * above all whether they could raise an error. limit_stops_early and first_row_stops_early start
 * with two empty name sets and hand them to read_without_failing, which passes them through the
 * clauses in order. Each clause is checked against the names left by the one before, with
 * cannot_fail judging its expressions, and then updates the sets: `bound` holds the names a row
 * has, `entities` those that pattern elements gave it. In these checks false means "not shown", so
 * an unfamiliar form is refused rather than guessed at.
 */
#include "vyn/executor/clause_facts.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "vyn/ast/children.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/functions/function_support.h"
#include "vyn/executor/functions/registry.h"

namespace vyn {

namespace {

using ast::Clause;
using ast::Expression;
using K = Expression::Kind;

// Deeper expressions are left as they are: plain_parts_at recurses.
constexpr int kMaxDepth = 64;

// Refuses an expression if it or something nested in it is one of the listed kinds, or an
// aggregate call with more than one argument. The root is depth 0, so parts at depth 64 are still
// looked at and one at 65 makes the whole answer false.
bool plain_parts_at(const Expression& e, int depth) {
  if (depth > kMaxDepth) return false;
  switch (e.kind()) {
    case K::ListComprehension:
    case K::PatternComprehension:
    case K::ExistsSubquery:
    case K::Reduce:
    case K::Quantifier:
    case K::PatternPredicate:
      return false;
    case K::FunctionCall: {
      const auto& call = e.as<ast::FunctionCall>();
      if (call.arguments.size() > 1 && is_aggregate_function(call.qualified_name())) return false;
      break;
    }
    default: break;
  }
  bool ok = true;
  // Once `ok` is false the && stops further recursion, though the remaining children are still
  // visited.
  ast::for_each_child(e.node, [&](const Expression& child) { ok = ok && plain_parts_at(child, depth + 1); });
  return ok;
}

// Whether `name` is "variable.key".
bool is_dotted(std::string_view name, std::string_view variable, std::string_view key) {
  // The size test comes first: it keeps the index of the dot in range and stops prefix and suffix
  // from overlapping. For variable "n" and key "age" the name must have 1 + 1 + 3 = 5 characters,
  // as "n.age" has.
  return name.size() == variable.size() + 1 + key.size() && name.starts_with(variable) &&
         name[variable.size()] == '.' && name.ends_with(key);
}

// Whether UNWIND of `e` can never fail: a list of expressions that cannot
// fail, or range() of Integer literals with a step that is not zero and no
// more elements than range() makes.
bool unwinds_safely(const Expression& e, const Names& bound, const Names& entities) {
  if (const auto* list = e.get_if<ast::List>()) {
    // An empty list passes, since all_of holds over no elements.
    return std::ranges::all_of(list->elements,
                               [&](const Expression& x) { return cannot_fail(x, bound, entities, /*exact=*/true); });
  }
  const ast::FunctionCall* call = range_call(e);
  if (call == nullptr) return false;
  // The third entry is the step used when range() has two arguments. range_call admits two or
  // three arguments, so the index below stays inside the array.
  std::int64_t bounds[3] = {0, 0, 1};
  for (std::size_t i = 0; i < call->arguments.size(); ++i) {
    const auto* literal = call->arguments[i].get_if<ast::Literal>();
    if (literal == nullptr || literal->kind() != ast::Literal::Kind::Integer) return false;
    bounds[i] = std::get<std::int64_t>(literal->value);
  }
  return integer_range(bounds).has_value();
}

// Whether a MATCH of `pattern` over rows binding `bound` cannot fail: chains
// only, property maps of literals, and every name it reuses a node it
// surely holds. Adds its names to `bound` and `entities`.
bool matches_safely(const ast::MatchClause& match, Names& bound, Names& entities) {
  if (!match.hints.empty()) return false;
  // Names new in this pattern wait here, so that `bound` still means the incoming row while the
  // parts are checked.
  Names added;
  auto name = [&](const std::optional<std::string>& v, bool node) {
    if (!v) return true;
    if (has_name(bound, *v)) return node && has_name(entities, *v);
    added.push_back(*v);
    return true;
  };
  for (const ast::PatternPart& part : match.pattern.parts) {
    // A path variable is passed as no node, so one that is already bound refuses the MATCH.
    if (part.element.kind() != ast::PatternElement::Kind::Chain || !name(part.variable, false)) return false;
    const auto& chain = std::get<ast::PatternChain>(part.element.node);
    if (!name(chain.start.variable, true) || !ast::literal_property_map(chain.start.properties)) return false;
    for (const ast::PatternStep& step : chain.chain) {
      if (!name(step.relationship.variable, false) || !ast::literal_property_map(step.relationship.properties) ||
          !name(step.node.variable, true) || !ast::literal_property_map(step.node.properties)) {
        return false;
      }
    }
  }
  for (std::string& n : added) {
    // `(a)-->(a)` puts "a" in `added` twice; this test keeps it once in `bound`.
    if (!has_name(bound, n)) bound.push_back(std::move(n));
  }
  // Must come before the WHERE is judged, so that a property read such as `a.x` on a variable of
  // this very pattern counts as an entity read. If the WHERE then refuses, both sets have already
  // changed, so a caller must not use them after false.
  add_entity_variables(match.pattern, entities);
  return !match.where_clause || cannot_fail(*match.where_clause, bound, entities, /*exact=*/true);
}

// Whether a WITH that hands each row on as one row cannot fail over rows
// binding `bound`; `bound` and `entities` become its columns then.
bool projects_safely(const ast::WithClause& with, Names& bound, Names& entities) {
  const ast::Projection& p = with.projection;
  if (p.distinct || p.order_by || p.skip || p.limit || p.items.star || p.items.items.empty()) return false;
  Names columns, kept;
  for (const ast::ProjectionItem& item : p.items.items) {
    // Each item is judged against the incoming names; a column made by an earlier item of the same
    // WITH is not visible to it.
    if (contains_aggregate(item.expression) || !cannot_fail(item.expression, bound, entities, /*exact=*/true)) {
      return false;
    }
    std::string column = projection_column_name(item);
    const auto* v = item.expression.get_if<ast::Variable>();
    // An entity stays one only when handed on under its own name: `WITH n` keeps it, while `WITH n
    // AS m` makes m a plain bound name, whose properties are then not accepted.
    if (v != nullptr && v->name == column && has_name(entities, column)) kept.push_back(column);
    columns.push_back(std::move(column));
  }
  // The WHERE sees the columns over the row they were made from.
  Names visible = bound;
  for (const std::string& c : columns) {
    if (!has_name(visible, c)) visible.push_back(c);
  }
  // Uses `kept`, not `entities`: after `WITH 1 AS n` the name n hides the incoming node, so `n.x`
  // in the WHERE must not pass as an entity read.
  if (with.where_clause && !cannot_fail(*with.where_clause, visible, kept, /*exact=*/true)) return false;
  // Replaces the set instead of adding to it, because names the WITH does not project are gone for
  // later clauses.
  bound = std::move(columns);
  entities = std::move(kept);
  return true;
}

// Whether the clauses, a MATCH, UNWIND or WITH each, read from the one empty
// row without failing on any row (matches_safely, unwinds_safely,
// projects_safely); `bound` and `entities` become the names of their rows.
bool read_without_failing(std::span<const Clause> clauses, Names& bound, Names& entities) {
  for (const Clause& before : clauses) {
    switch (before.kind()) {
      case Clause::Kind::Match:
        if (!matches_safely(before.match(), bound, entities)) return false;
        break;
      case Clause::Kind::Unwind: {
        const ast::UnwindClause& u = before.unwind();
        // The list is checked before the variable is bound, so it cannot refer to its own
        // variable. The variable joins `bound` but not `entities`, as an element may be any value.
        if (has_name(bound, u.variable) || !unwinds_safely(u.expression, bound, entities)) return false;
        bound.push_back(u.variable);
        break;
      }
      case Clause::Kind::With:
        if (!projects_safely(before.with(), bound, entities)) return false;
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

bool has_name(const Names& names, std::string_view name) { return std::ranges::find(names, name) != names.end(); }

void add_entity_variables(const ast::Pattern& pattern, Names& out) {
  for (const ast::PatternPart& part : pattern.parts) {
    const ast::PatternChain& chain = part.element.innermost_chain();
    if (chain.start.variable) out.push_back(*chain.start.variable);
    for (const ast::PatternStep& step : chain.chain) {
      // A relationship with a length is left out: its variable stands for a list of relationships,
      // not for one entity.
      if (step.relationship.variable && !step.relationship.length) out.push_back(*step.relationship.variable);
      if (step.node.variable) out.push_back(*step.node.variable);
    }
  }
}

// Returns the call if `e` is range() without a namespace or DISTINCT and with two or three
// arguments, in any letter case; otherwise null. The argument values are not looked at.
const ast::FunctionCall* range_call(const Expression& e) {
  const auto* call = e.get_if<ast::FunctionCall>();
  if (call == nullptr || !call->namespace_.empty() || call->distinct ||
      (call->arguments.size() != 2 && call->arguments.size() != 3) || !equals_ascii_lower(call->name, "range")) {
    return nullptr;
  }
  return call;
}

// No value means a zero step or too many elements; an empty range is a valid result with count 0.
std::optional<IntegerRange> integer_range(const std::int64_t (&bounds)[3]) {
  const auto [start, end, step] = bounds;
  if (step == 0) return std::nullopt;
  IntegerRange out{start, step, 0};
  // Start equal to end is not caught here and goes on to give a count of 1.
  if ((step > 0 && start > end) || (step < 0 && start < end)) return out;
  // Division truncates, so an end that is not hit exactly is left out: 1 to 9 by 3 gives 8 / 3 + 1
  // = 3 (1, 4, 7). Going down, 5 to 1 by -2 gives -4 / -2 + 1 = 3. The 128-bit type is needed
  // because end - start can overflow 64 bits.
  const __int128 count = (static_cast<__int128>(end) - start) / step + 1;
  if (count > static_cast<__int128>(fn::kMaxListResult)) return std::nullopt;
  out.count = static_cast<std::uint64_t>(count);
  return out;
}

bool plain_parts(const Expression& e) { return plain_parts_at(e, 0); }

// The pointer returned points into `e` and lives no longer than it does.
const ast::Variable* entity_read(const Expression& e, const Names& entities) {
  const auto* p = e.get_if<ast::PropertyAccess>();
  if (p == nullptr || !p->column_free) return nullptr;
  const auto* v = p->object->get_if<ast::Variable>();
  return v != nullptr && has_name(entities, v->name) ? v : nullptr;
}

// False as soon as some part, at whatever depth, is a pattern form, an EXISTS subquery, or a call
// of rand or randomUUID without a namespace.
bool repeatable(const Expression& e) {
  return !ast::any_subexpression(e, [](const Expression& part) {
    using K = Expression::Kind;
    if (part.kind() == K::PatternComprehension || part.kind() == K::PatternPredicate ||
        part.kind() == K::ExistsSubquery) {
      return true;
    }
    const auto* call = part.get_if<ast::FunctionCall>();
    if (call == nullptr || !call->namespace_.empty()) return false;
    return equals_ascii_lower(call->name, "rand") || equals_ascii_lower(call->name, "randomuuid");
  });
}

// An expression that reads no variable, such as `1 + 2`, passes too.
bool reads_only_variable(const Expression& e, std::string_view name) {
  return !ast::any_subexpression(e, [&](const Expression& part) {
    const auto* v = part.get_if<ast::Variable>();
    return v != nullptr && v->name != name;
  });
}

// `operand` judges the leaves and boolean_of_safe_parts the logic that joins them; the second
// callback refuses every IN. `exact` says that `bound` lists all the columns of the row, so a
// name's absence from it proves something.
bool cannot_fail(const Expression& e, const Names& bound, const Names& entities, bool exact) {
  auto operand = [&](const Expression& x) {
    switch (x.kind()) {
      case K::Literal:
      case K::Parameter: return true;
      case K::Variable: return has_name(bound, x.as<ast::Variable>().name);
      case K::PropertyAccess: {
        if (entity_read(x, entities) != nullptr) return true;
        const auto& p = x.as<ast::PropertyAccess>();
        const auto* v = p.object->get_if<ast::Variable>();
        // Without column_free, `n.age` might mean a column with that dotted name. It is accepted
        // only when `bound` is complete and holds no "n.age".
        return exact && v != nullptr && has_name(entities, v->name) &&
               std::ranges::none_of(bound, [&](const std::string& n) { return is_dotted(n, v->name, p.key); });
      }
      case K::UnaryOp: {
        // A sign on a number written out (`-1`, `-0.5`), but for the one
        // Integer whose negation overflows (NOT is the walk's).
        const auto* literal = x.as<ast::UnaryOp>().operand->get_if<ast::Literal>();
        if (literal == nullptr) return false;
        if (literal->kind() == ast::Literal::Kind::Float) return true;
        return literal->kind() == ast::Literal::Kind::Integer &&
               std::get<std::int64_t>(literal->value) != std::numeric_limits<std::int64_t>::min();
      }
      default: return false;
    }
  };
  return boolean_of_safe_parts(e, operand, [](const ast::InPredicate&) { return false; }, /*nested=*/true);
}

// True if the WITH or RETURN at `at` has a LIMIT and neither it nor the clauses before it can
// fail, so rows left unread would not have raised an error. ORDER BY rules this out unless the
// caller passes `sorted`.
bool limit_stops_early(std::span<const Clause> clauses, std::size_t at, bool sorted) {
  const Clause& c = clauses[at];
  const ast::Projection* p = c.kind() == Clause::Kind::With     ? &c.with().projection
                             : c.kind() == Clause::Kind::Return ? &c.return_().projection
                                                                : nullptr;
  if (p == nullptr || !p->limit || (p->order_by && !sorted) || p->distinct || p->items.star || p->items.items.empty() ||
      (c.kind() == Clause::Kind::With && c.with().where_clause)) {
    return false;
  }
  // SKIP and LIMIT must name no variable, so that their values do not depend on a row.
  for (const Expression* e : {p->skip ? &*p->skip : nullptr, &*p->limit}) {
    if (e != nullptr && !collect_variables(*e).empty()) return false;
  }
  // The rows the clauses before hand on, from the one empty row.
  Names bound, entities;
  // Takes the clauses before `at`, not the one at it; with `at` 0 there are none and the check
  // holds.
  if (!read_without_failing(clauses.first(at), bound, entities)) return false;
  return std::ranges::all_of(p->items.items, [&](const ast::ProjectionItem& item) {
    return !contains_aggregate(item.expression) && cannot_fail(item.expression, bound, entities, /*exact=*/true);
  });
}

// Holds for an empty span as well.
bool first_row_stops_early(std::span<const Clause> clauses) {
  Names bound, entities;
  return read_without_failing(clauses, bound, entities);
}

}  // namespace vyn
