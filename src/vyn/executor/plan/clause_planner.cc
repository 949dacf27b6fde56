#include "vyn/executor/plan/clause_planner.h"

#include <algorithm>
#include <variant>

#include "vyn/ast/children.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/entity_row.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/optimizer/optimizer.h"
#include "vyn/executor/pattern_matcher/equality_join.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/executor/projection/projection_shape.h"
#include "vyn/executor/record.h"
#include "vyn/executor/scope.h"
#include "vyn/graph/storage/symbols.h"

namespace vyn {

namespace {

// The rules of each step in rule order, each once.
void tidy_rules(ClausePlan& plan) {
  for (PlanStep& step : plan.steps) {
    std::ranges::sort(step.rules);
    step.rules.erase(std::ranges::unique(step.rules).begin(), step.rules.end());
  }
}

// Decides for each Match step what its operator would decide before its
// first row (PlanStep::thin_fit), with no store names (they only number
// the reads), no values, and the names bound before it (none if unknown).
void plan_match_reads(ClausePlan& plan) {
  const Symbols no_names;
  const Scope no_scope;
  const Records no_rows;
  for (PlanStep& step : plan.steps) {
    if (step.kind != PlanStep::Kind::Match) continue;
    const ast::MatchClause& clause = step.clause->match();
    const RowNames bound{no_scope, no_rows, step.bound_before.get()};
    step.updating_fits = step.updating != nullptr &&
                         plan_update_reads(no_names, plan.choices, clause, *step.updating, bound);
    const bool optional = step.clause->kind() == ast::Clause::Kind::OptionalMatch;
    // Known names and no hidden binding: the equality join is the clause's.
    std::vector<std::string> own;
    names_after(*step.clause, own);
    if (step.bound_before && clause.where_clause && !optional &&
        std::ranges::none_of(own, [](const std::string& n) { return n.starts_with("__"); })) {
      step.equality_planned = true;
      if (auto equality = plan_equality_join(*clause.where_clause, clause.pattern,
                                             BoundNames(no_scope, bound.known), plan.choices)) {
        step.equality = std::make_shared<const EqualityJoinPlan>(std::move(*equality));
      }
    }
    // A chain through WITHs that compute items whose records do not fit is
    // cut before the last of them, its target then, until one fits.
    for (std::optional<ops::ThinChain> chain = step.thin_for; chain; chain = chain->shortened()) {
      std::vector<const ast::Expression*> reads = chain->also_read();
      auto shape = shape_entity_reads(plan.choices, clause, *chain->target, bound, reads, /*bound_start=*/true,
                                      {chain->matches});
      if (shape && chain->fits(finish_entity_reads(*shape, no_names, plan.choices, clause, *chain->target, bound))) {
        step.thin_fit = std::move(chain);
        step.thin_fit_reads = std::move(reads);
        step.thin_shape = std::make_shared<const EntityReadsShape>(std::move(*shape));
        break;
      }
    }
  }
}

// Plans every EXISTS subquery of a plan's clauses, nested ones included:
// each part by plan_subquery, with the names the row it is evaluated on
// binds where they are known, and its clauses walked in turn. Known are
// the names of a MATCH's WHERE, of an UNWIND's list and of a projection's
// items in a step whose names the plan knows, with the variables of the
// comprehensions, quantifiers and reduce() around the subquery. Walks with
// work lists, so deep nesting takes no stack.
class SubqueryWalk {
 public:
  explicit SubqueryWalk(SubqueryClausePlans& out) : out_(out) {}

  void walk(const ClausePlan& plan) {
    add_plan(plan);
    while (!expressions_.empty() || !queries_.empty()) {
      while (!expressions_.empty()) {
        const auto [e, names] = std::move(expressions_.back());
        expressions_.pop_back();
        add_inside(*e, names);
      }
      if (queries_.empty()) break;
      const auto [query, names] = std::move(queries_.back());
      queries_.pop_back();
      std::vector<ClausePlan> parts;
      parts.reserve(query->parts.size());
      for (const ast::SingleQuery& part : query->parts) parts.push_back(plan_subquery(part.clauses, names));
      for (const ClausePlan& part : parts) add_plan(part);
      out_.add(*query, std::move(parts));
    }
  }

 private:
  // `names` with `more`, sorted; null where `names` is.
  static BoundNamesList with(const BoundNamesList& names, const std::vector<std::string>& more) {
    if (!names) return nullptr;
    auto out = std::make_shared<std::vector<std::string>>(*names);
    out->insert(out->end(), more.begin(), more.end());
    std::ranges::sort(*out);
    out->erase(std::ranges::unique(*out).begin(), out->end());
    return out;
  }

  void add_plan(const ClausePlan& plan) {
    for (const ast::Clause& clause : plan.clauses) {
      const auto step = std::ranges::find(plan.steps, &clause, &PlanStep::clause);
      before_ = step != plan.steps.end() ? step->bound_before : nullptr;
      names_ = nullptr;
      std::visit([&](const auto& c) { add(c); }, clause.node);
    }
  }

  // The subqueries in `e` and below it, which see `names` (those in a
  // pattern's property maps: unknown).
  void add_inside(const ast::Expression& e, const BoundNamesList& names) {
    names_ = nullptr;
    auto push = [&](const ast::Box<ast::Expression>& child, const BoundNamesList& seen) {
      if (child) expressions_.emplace_back(&*child, seen);
    };
    if (const auto* exists = e.get_if<ast::ExistsSubquery>()) {
      if (exists->query) queries_.emplace_back(&*exists->query, names);
    } else if (const auto* c = e.get_if<ast::PatternComprehension>()) {
      std::vector<std::string> inside = pattern_variables(c->pattern);
      if (c->variable) inside.push_back(*c->variable);
      add(c->pattern);
      push(c->filter, with(names, inside));
      push(c->projection, with(names, inside));
    } else if (const auto* predicate = e.get_if<ast::PatternPredicate>()) {
      add(predicate->pattern);
    } else if (const auto* l = e.get_if<ast::ListComprehension>()) {
      push(l->list, names);
      push(l->filter, with(names, {l->variable}));
      push(l->projection, with(names, {l->variable}));
    } else if (const auto* q = e.get_if<ast::QuantifierExpression>()) {
      push(q->list, names);
      push(q->condition, with(names, {q->variable}));
    } else if (const auto* r = e.get_if<ast::ReduceExpression>()) {
      push(r->init, names);
      push(r->list, names);
      push(r->expression, with(names, {r->accumulator, r->variable}));
    } else {
      ast::for_each_child(e.node, [&](const ast::Expression& child) { expressions_.emplace_back(&child, names); });
    }
  }

  // An expression of the clause at hand, which sees `names_`.
  void add(const ast::Expression& e) { expressions_.emplace_back(&e, names_); }
  void add(const std::optional<ast::Expression>& e) {
    if (e) add(*e);
  }
  void add(const std::optional<ast::PatternProperties>& properties) {
    if (!properties) return;
    if (const auto* map = std::get_if<ast::ExpressionMap>(&properties->value)) {
      for (const auto& entry : map->entries) add(entry.second);
    }
  }
  void add(const ast::PatternElement& element) {
    const ast::PatternChain& chain = element.innermost_chain();
    add(chain.start.properties);
    for (const ast::PatternStep& step : chain.chain) {
      add(step.relationship.properties);
      add(step.node.properties);
    }
  }
  void add(const ast::PatternPart& part) { add(part.element); }
  void add(const ast::Pattern& pattern) {
    for (const ast::PatternPart& part : pattern.parts) add(part);
  }
  void add(const ast::MatchClause& c) {
    add(c.pattern);
    names_ = with(before_, pattern_variables(c.pattern));
    add(c.where_clause);
  }
  void add(const ast::CreateClause& c) { add(c.pattern); }
  void add(const ast::MergeClause& c) {
    add(c.pattern);
    if (c.on_create) add(*c.on_create);
    if (c.on_match) add(*c.on_match);
  }
  void add(const ast::DeleteClause& c) {
    for (const ast::Expression& e : c.expressions) add(e);
  }
  void add(const ast::SetClause& c) {
    for (const ast::SetItem& item : c.items) {
      std::visit(
          [&](const auto& x) {
            using T = std::remove_cvref_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ast::SetProperty>) add(x.target);
            if constexpr (!std::is_same_v<T, ast::SetLabels>) add(x.value);
          },
          item.node);
    }
  }
  void add(const ast::RemoveClause& c) {
    for (const ast::RemoveItem& item : c.items) {
      if (const auto* property = std::get_if<ast::RemoveProperty>(&item.node)) add(property->target);
    }
  }
  void add(const ast::Projection& p) {
    names_ = before_;
    for (const ast::ProjectionItem& item : p.items.items) add(item.expression);
    names_ = nullptr;
    if (p.order_by) {
      for (const ast::OrderItem& item : *p.order_by) add(item.expression);
    }
    add(p.skip);
    add(p.limit);
  }
  void add(const ast::WithClause& c) {
    add(c.projection);
    add(c.where_clause);
  }
  void add(const ast::ReturnClause& c) { add(c.projection); }
  void add(const ast::UnwindClause& c) {
    names_ = before_;
    add(c.expression);
  }
  void add(const ast::ForeachClause& c) {
    add(c.expression);
    for (const ast::UpdateClause& inner : c.clauses) {
      std::visit([&](const auto& x) { add(x); }, inner.node);
    }
  }
  void add(const ast::CallClause& c) {
    for (const ast::Expression& e : c.procedure.arguments) add(e);
    if (c.yield_items) add(c.yield_items->where_clause);
  }

  SubqueryClausePlans& out_;
  std::vector<std::pair<const ast::Expression*, BoundNamesList>> expressions_;
  std::vector<std::pair<const ast::Query*, BoundNamesList>> queries_;
  BoundNamesList before_;  // the names bound before the clause at hand
  BoundNamesList names_;   // those its expression at hand sees (null: unknown)
};

// The plain steps of the plan's clauses, as the enabled rules make them
// faster, with what their operators would decide before their first row.
void plan_steps(ClausePlan& plan) {
  plan.plan_plain_steps();
  optimize(plan);
  tidy_rules(plan);
  plan_match_reads(plan);
  shape_projections(plan);
}

}  // namespace

ClausePlan plan_clauses(std::span<const ast::Clause> clauses) {
  ClausePlan plan;
  plan.clauses = clauses;
  plan.changes_nothing = std::ranges::none_of(clauses, [](const ast::Clause& c) {
    using K = ast::Clause::Kind;
    const K k = c.kind();
    return k == K::Create || k == K::Merge || k == K::Set || k == K::Remove || k == K::Delete || k == K::Foreach;
  });
  plan_steps(plan);
  auto subqueries = std::make_unique<SubqueryClausePlans>();
  SubqueryWalk(*subqueries).walk(plan);
  if (!subqueries->empty()) plan.subqueries = std::move(subqueries);
  return plan;
}

ClausePlan plan_subquery(std::span<const ast::Clause> clauses, BoundNamesList outer) {
  const auto returned = std::ranges::find_if(clauses, [](const ast::Clause& c) {
    return c.kind() == ast::Clause::Kind::Return;
  });
  if (returned != clauses.end()) clauses = clauses.first(static_cast<std::size_t>(returned - clauses.begin()) + 1);
  ClausePlan plan;
  plan.subquery = true;
  plan.outer = std::move(outer);
  plan.clauses = clauses;
  plan_steps(plan);
  bool imports = true;
  for (PlanStep& step : plan.steps) {
    step.imports_row = imports;
    if (step.clause != nullptr && step.clause->kind() == ast::Clause::Kind::With) imports = false;
  }
  PlanStep& last = plan.steps.back();
  const bool barriers_only = std::ranges::all_of(std::span(plan.steps).first(plan.steps.size() - 1), [](const PlanStep& s) {
    return s.kind == PlanStep::Kind::Eager;
  });
  const std::size_t before_end = last.kind == PlanStep::Kind::Return ? clauses.size() - 1 : clauses.size();
  plan.stops_at_first_row = barriers_only || first_row_stops_early(clauses.first(before_end));
  if (last.kind == PlanStep::Kind::Return) {
    const ast::Projection& p = last.clause->return_().projection;
    last.first_row = !p.skip && !p.limit &&
                     std::ranges::none_of(p.items.items, [](const ast::ProjectionItem& item) {
                       return contains_aggregate(item.expression);
                     });
  }
  return plan;
}

ScriptPlans plan_script(std::span<const ast::Statement> statements, std::uint64_t generation) {
  ScriptPlans out;
  out.generation = generation;
  out.statements.resize(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto* query = std::get_if<ast::Query>(&statements[i].node);
    if (query == nullptr) continue;
    out.statements[i].reserve(query->parts.size());
    for (const ast::SingleQuery& part : query->parts) out.statements[i].push_back(plan_clauses(part.clauses));
  }
  return out;
}

}  // namespace vyn
