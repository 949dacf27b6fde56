// explain_plan: a plan as text (clause_plan.h). Each step shows the clause
// it runs and what the planner decided for it, and below it the operators
// that run it, nested by indentation, each with the rules that chose it:
// how a MATCH starts and walks its pattern, joins its parts, filters and
// whether it is matched once; the projection's operators; the updating
// clauses; and the Apply of every EXISTS, pattern predicate, pattern
// comprehension and FOREACH body with its inner plan nested below it.
//
// The lines are printed from the decisions the operators are made from: the
// plan's steps and choices, and the same planning functions the operators
// call (MatchOnce::plan, plan_exists_walk, plan_comprehension_walk, ...),
// asked over a scope that binds the names the rows bind there (to Null)
// and a name table of the names the query writes. What the operators only
// decide once rows and the store are seen (whether an index exists, which
// part the estimates start from, whether a hash join has rows enough) is
// written as the alternatives the operator chooses between. Nothing runs
// and no store is read.
//
// Printed without recursion: a plan nested in an expression, a FOREACH
// body or a subquery is a task on a work list, so any depth of nesting the
// parser accepts prints.
#include <algorithm>
#include <functional>
#include <memory>
#include <ranges>
#include <string_view>
#include <variant>

#include "vyn/ast/children.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/clauses/merge.h"
#include "vyn/executor/clauses/unwind.h"
#include "vyn/executor/exists/exists_subquery.h"
#include "vyn/executor/expression_text.h"
#include "vyn/executor/operators/match_once.h"
#include "vyn/executor/pattern_matcher/pattern_comprehension.h"
#include "vyn/executor/plan/clause_plan.h"
#include "vyn/graph/stores.h"

namespace vyn {

namespace {

// The texts `text` gives the items of `items`, joined by `separator`.
template <class Items, class Text = std::identity>
std::string joined(const Items& items, std::string_view separator = ", ", Text text = {}) {
  return items | std::views::transform(text) | std::views::join_with(separator) | std::ranges::to<std::string>();
}

// The addresses of the expressions `expression` gives the items of `items`.
template <class Items, class Expression = std::identity>
std::vector<const ast::Expression*> addresses(const Items& items, Expression expression = {}) {
  auto address = [&](const auto& item) -> const ast::Expression* { return &std::invoke(expression, item); };
  return items | std::views::transform(address) | std::ranges::to<std::vector>();
}

// `variable:Label1:Label2`.
std::string labels_text(std::string_view variable, const std::vector<std::string>& labels) {
  std::string out(variable);
  for (const std::string& label : labels) (out += ':') += label;
  return out;
}

void render_node(const ast::NodePattern& n, std::string& out) {
  (out += '(') += labels_text(n.variable.value_or(""), n.labels);
  if (n.properties) out += " {...}";
  out += ')';
}

void render_relationship(const ast::RelationshipPattern& r, std::string& out) {
  out += r.direction == ast::RelationshipDirection::Incoming ? "<-[" : "-[";
  if (r.variable) out += *r.variable;
  for (std::size_t i = 0; i < r.types.size(); ++i) (out += i == 0 ? ":" : "|") += r.types[i];
  if (r.length) {
    out += '*';
    if (r.length->min) out += std::to_string(*r.length->min);
    if (r.length->max != r.length->min || !r.length->min_explicit) {
      out += "..";
      if (r.length->max) out += std::to_string(*r.length->max);
    }
  }
  if (r.properties) out += " {...}";
  out += r.direction == ast::RelationshipDirection::Outgoing ? "]->" : "]-";
}

void render_element(const ast::PatternElement& e, std::string& out) {
  switch (e.kind()) {
    case ast::PatternElement::Kind::ShortestPath:
      out += "shortestPath(";
      render_element(*std::get<ast::ShortestPath>(e.node).element, out);
      out += ')';
      return;
    case ast::PatternElement::Kind::AllShortestPaths:
      out += "allShortestPaths(";
      render_element(*std::get<ast::AllShortestPaths>(e.node).element, out);
      out += ')';
      return;
    case ast::PatternElement::Kind::Chain: break;
  }
  const auto& chain = std::get<ast::PatternChain>(e.node);
  render_node(chain.start, out);
  for (const ast::PatternStep& step : chain.chain) {
    render_relationship(step.relationship, out);
    render_node(step.node, out);
  }
}

void render_pattern(const ast::Pattern& pattern, std::string& out) {
  for (std::size_t i = 0; i < pattern.parts.size(); ++i) {
    if (i != 0) out += ", ";
    const ast::PatternPart& part = pattern.parts[i];
    if (part.variable) (out += *part.variable) += " = ";
    render_element(part.element, out);
  }
}

// An ORDER BY key: `expression` or `expression DESC`.
std::string order_text(const ast::OrderItem& o) {
  return render_expression(o.expression) + (o.direction == ast::SortDirection::Descending ? " DESC" : "");
}

void render_projection(const ast::Projection& p, std::string& out) {
  if (p.distinct) out += "DISTINCT ";
  if (p.items.star) out += p.items.items.empty() ? "*" : "*, ";
  out += joined(p.items.items, ", ", [](const ast::ProjectionItem& item) {
    return item.alias ? render_expression(item.expression) + " AS " + *item.alias : projection_column_name(item);
  });
  if (p.order_by) out += " ORDER BY " + joined(*p.order_by, ", ", order_text);
  if (p.skip) (out += " SKIP ") += render_expression(*p.skip);
  if (p.limit) (out += " LIMIT ") += render_expression(*p.limit);
}

// The clause, shortly: its keyword and what it names.
std::string render_clause(const ast::Clause& c) {
  using K = ast::Clause::Kind;
  std::string out;
  switch (c.kind()) {
    case K::Match:
    case K::OptionalMatch:
      out = c.kind() == K::Match ? "Match " : "OptionalMatch ";
      render_pattern(c.match().pattern, out);
      if (c.match().where_clause) (out += " WHERE ") += render_expression(*c.match().where_clause);
      break;
    case K::Create:
      out = "Create ";
      render_pattern(c.create().pattern, out);
      break;
    case K::Merge:
      out = "Merge ";
      if (c.merge().pattern.variable) (out += *c.merge().pattern.variable) += " = ";
      render_element(c.merge().pattern.element, out);
      break;
    case K::Delete: out = c.delete_().detach ? "DetachDelete" : "Delete"; break;
    case K::Set: out = "Set"; break;
    case K::Remove: out = "Remove"; break;
    case K::With:
      out = "With ";
      render_projection(c.with().projection, out);
      if (c.with().where_clause) (out += " WHERE ") += render_expression(*c.with().where_clause);
      break;
    case K::Return:
      out = "Return ";
      render_projection(c.return_().projection, out);
      break;
    case K::Unwind:
      out = "Unwind " + render_expression(c.unwind().expression) + " AS " + c.unwind().variable;
      break;
    case K::Foreach: out = "Foreach " + c.foreach().variable; break;
    case K::Call: out = "Call " + c.call().procedure.qualified_name(); break;
  }
  return out;
}

std::string_view kind_name(PlanStep::Kind kind) {
  switch (kind) {
    case PlanStep::Kind::Match: return "stream";
    case PlanStep::Kind::Unwind: return "stream";
    case PlanStep::Kind::With: return "stream";
    case PlanStep::Kind::Eager: return "eager";
    case PlanStep::Kind::Return: return "end";
    case PlanStep::Kind::Drop: return "end";
  }
  return "";
}

// Where a MATCH's store records go: the MATCH clauses that walk from them,
// the WITH clauses that pass them on, then the projection that reads them.
void render_chain(const ops::ThinChain& chain, std::string& out) {
  out += " records";
  for (const ast::MatchClause* m : chain.matches) {
    out += " -> Match ";
    render_pattern(m->pattern, out);
  }
  if (!chain.passes.empty()) out += " -> " + std::to_string(chain.passes.size()) + " With";
  if (chain.target != nullptr) out += " -> projection";
}

void render_rules(const std::vector<PlanRule>& rules, std::string& out) {
  if (!rules.empty()) out += "  [" + joined(rules, ", ", rule_name) + ']';
}

using NamesPtr = std::shared_ptr<const Names>;
// The match environment the operators plan with; its planning functions
// read no store.
using PlanEnv = EvaluatorMatchEnv<PropertyGraph>;

NamesPtr with_names(const NamesPtr& base, const Names& more) {
  auto out = std::make_shared<Names>(*base);
  for (const std::string& name : more) {
    if (!has_name(*out, name)) out->push_back(name);
  }
  return out;
}

// The names the rows bind, as the planners that ask only whether a name is
// bound read them (BoundNames).
class SortedNames {
 public:
  explicit SortedNames(const Names& names) : sorted_(names) { std::ranges::sort(sorted_); }
  BoundNames bound() const {
    static const Scope no_values;
    return BoundNames(no_values, &sorted_);
  }

 private:
  Names sorted_;
};

// A scope binding `names` (to Null), as the rows bind them there: for the
// planners that take the values of a row's names (the slot joins' bound
// columns and compiled checks, the pins' operands).
Scope scope_of(const Names& names) {
  Scope scope;
  for (const std::string& name : names) scope.bind(name, Value());
  return scope;
}

// The names the rows bind after `clause`, given `before`.
NamesPtr names_after(const ast::Clause& clause, const NamesPtr& before) {
  auto after = std::make_shared<Names>(*before);
  vyn::names_after(clause, *after);
  return after;
}

std::string_view arrow_direction(ast::RelationshipDirection d) {
  switch (d) {
    case ast::RelationshipDirection::Outgoing: return "out";
    case ast::RelationshipDirection::Incoming: return "in";
    default: return "both";
  }
}

std::string node_text(const ast::NodePattern& n) {
  std::string out;
  render_node(n, out);
  return out;
}

std::string hop_text(const ast::NodePattern& from, const ast::PatternStep& step) {
  std::string out;
  render_node(from, out);
  render_relationship(step.relationship, out);
  render_node(step.node, out);
  return out;
}

// One piece of the text: a line, or what prints in its place (a plan, the
// plans of a subquery, a FOREACH body, the Applies of some expressions).
struct Task {
  enum class Kind : std::uint8_t { Line, Plan, Query, Body, Applies };
  Kind kind = Kind::Line;
  std::size_t depth = 0;
  std::string text;
  const ClausePlan* plan = nullptr;
  const ast::Query* query = nullptr;
  const std::vector<ast::UpdateClause>* body = nullptr;
  std::vector<const ast::Expression*> expressions;
  NamesPtr names;
};

class PlanPrinter {
 public:
  explicit PlanPrinter(const ClausePlan& root) : root_(root), choices_(root.choices) {}

  std::string print() {
    std::vector<Task> pending;
    pending.push_back(Task{Task::Kind::Plan, 0, {}, &root_, nullptr, nullptr, {}, std::make_shared<Names>()});
    std::string out;
    std::vector<Task> made;
    while (!pending.empty()) {
      Task task = std::move(pending.back());
      pending.pop_back();
      if (task.kind == Task::Kind::Line) {
        out.append(2 * task.depth, ' ');
        (out += task.text) += '\n';
        continue;
      }
      made.clear();
      switch (task.kind) {
        case Task::Kind::Plan: plan_lines(*task.plan, task.depth, task.names, made); break;
        case Task::Kind::Query: query_lines(*task.query, task.depth, task.names, made); break;
        case Task::Kind::Body: body_lines(*task.body, task.depth, task.names, made); break;
        case Task::Kind::Applies: apply_lines(task.expressions, task.depth, task.names, made); break;
        case Task::Kind::Line: break;
      }
      for (auto it = made.rbegin(); it != made.rend(); ++it) pending.push_back(std::move(*it));
    }
    return out;
  }

 private:
  static void line(std::vector<Task>& out, std::size_t depth, std::string text,
                   const std::vector<PlanRule>& rules = {}) {
    render_rules(rules, text);
    out.push_back(Task{Task::Kind::Line, depth, std::move(text), nullptr, nullptr, nullptr, {}, nullptr});
  }
  // The rule the passes noted for the statement's `choice`, added to
  // `rules` (nothing while the choice is off).
  void add_rule(bool EngineChoices::* choice, std::vector<PlanRule>& rules) const {
    root_.choice_rules.add(choice, rules);
  }
  std::vector<PlanRule> rules_of(bool EngineChoices::* choice) const {
    std::vector<PlanRule> rules;
    add_rule(choice, rules);
    return rules;
  }
  static void applies(std::vector<Task>& out, std::size_t depth, std::vector<const ast::Expression*> expressions,
                      const NamesPtr& names) {
    std::erase(expressions, nullptr);
    if (expressions.empty()) return;
    out.push_back(Task{Task::Kind::Applies, depth, {}, nullptr, nullptr, nullptr, std::move(expressions), names});
  }

  // The plan: its steps, the end first, each step's operators below it and
  // its input one level deeper, down to the start.
  void plan_lines(const ClausePlan& plan, std::size_t depth, const NamesPtr& outer, std::vector<Task>& out) {
    // The techniques of the statement's plan serve its subqueries too.
    if (!plan.techniques.empty() && &plan == &root_) line(out, depth, "Techniques", plan.techniques);
    if (!plan.rewrites.empty()) line(out, depth, "Rewritten", plan.rewrites);
    std::size_t d = depth + (plan.rewrites.empty() ? 0 : 1);
    std::vector<NamesPtr> before;
    before.reserve(plan.steps.size());
    NamesPtr names = outer;
    for (const PlanStep& step : plan.steps) {
      before.push_back(names);
      if (step.clause != nullptr) names = names_after(*step.clause, names);
    }
    for (std::size_t i = plan.steps.size(); i-- > 0;) {
      line(out, d, step_text(plan.steps[i]), plan.steps[i].rules);
      step_operators(plan.steps[i], i, d + 1, before[i], out);
      ++d;
    }
    line(out, d, "Start");
  }

  static std::string step_text(const PlanStep& step) {
    std::string out;
    if (step.kind == PlanStep::Kind::Drop) {
      out = step.lone_call ? "Results of the CALL" : "Drop";
    } else {
      out = render_clause(*step.clause);
    }
    out += " (";
    out += kind_name(step.kind);
    out += ')';
    if (step.counted) out += " counted";
    if (step.thin_for) render_chain(*step.thin_for, out);
    if (step.updating != nullptr) {
      out += step.updating->kind() == ast::Clause::Kind::Set ? " ids to the Set" : " ids to the Delete";
    }
    if (step.carries) out += " walks from records";
    if (!step.unbuilt.empty()) out += " unbuilt groups";
    if (step.stop_at_limit) out += " stops its input at the limit";
    if (step.order_start != nullptr) {
      out += " in the order of " + *step.order_start->variable + "." + step.order_key;
      if (step.order_descending) out += " descending";
    }
    if (step.stop_when_ordered) out += " stops its ordered input at the limit";
    return out;
  }

  // The plans of an EXISTS subquery's parts (made with the statement's).
  void query_lines(const ast::Query& query, std::size_t depth, const NamesPtr& names, std::vector<Task>& out) {
    const std::vector<ClausePlan>* parts = root_.subqueries ? root_.subqueries->find(query) : nullptr;
    if (parts == nullptr) {
      line(out, depth, "(planned as it runs)");
      return;
    }
    if (parts->size() > 1) line(out, depth++, query.union_all ? "Union all" : "Union");
    for (const ClausePlan& part : *parts) {
      out.push_back(Task{Task::Kind::Plan, depth, {}, &part, nullptr, nullptr, {}, names});
    }
  }

  void step_operators(const PlanStep& step, std::size_t at, std::size_t d, const NamesPtr& before,
                      std::vector<Task>& out) {
    using K = ast::Clause::Kind;
    if (step.kind == PlanStep::Kind::Drop) return;
    if (step.kind == PlanStep::Kind::Eager) line(out, d++, "Eager");
    const ast::Clause& c = *step.clause;
    switch (c.kind()) {
      case K::Match:
      case K::OptionalMatch: match_lines(step, at, d, before, out); return;
      case K::Unwind: {
        const ast::UnwindClause& u = c.unwind();
        const bool range = choices_.unwind_range && range_call(u.expression) != nullptr;
        line(out, d, std::format("Unwind {} AS {}{}", render_expression(u.expression), u.variable,
                                 range ? " counting through the range where its bounds are integers" : ""),
             range ? rules_of(&EngineChoices::unwind_range) : std::vector<PlanRule>{});
        applies(out, d + 1, {&u.expression}, before);
        return;
      }
      case K::With:
        projection_lines(step, c.with().projection, c.with().where_clause ? &*c.with().where_clause : nullptr, d,
                         before, names_after(c, before), out);
        return;
      case K::Return: projection_lines(step, c.return_().projection, nullptr, d, before, before, out); return;
      case K::Call:
        line(out, d, "ProcedureCall " + c.call().procedure.qualified_name());
        applies(out, d + 1, addresses(c.call().procedure.arguments), before);
        return;
      default: std::visit([&](const auto& clause) { update_lines(clause, d, before, out); }, c.node); return;
    }
  }

  // MATCH: the optional wrapper, the count, the match made once, the
  // WHERE, then the pattern's operators.
  void match_lines(const PlanStep& step, std::size_t at, std::size_t d, const NamesPtr& before,
                   std::vector<Task>& out) {
    const ast::MatchClause& m = step.clause->match();
    const bool optional = step.clause->kind() == ast::Clause::Kind::OptionalMatch;
    if (optional) line(out, d++, "Optional: one row of Nulls where nothing matches");
    if (step.counted) line(out, d++, "CountMatches: only the number of matches goes to the RETURN");
    if (!step.counted_by.empty()) {
      line(out, d++, "CountsPerNode: one row per " + step.counted_by + ", standing for its matches, to the grouping that only counts them");
    }
    const ops::MatchOnce<PlanEnv>* once = nullptr;
    const auto shares = [&](const std::string& v) { return has_name(*before, v); };
    if (step.kind == PlanStep::Kind::Match && at != 0 && std::ranges::none_of(pattern_variables(m.pattern), shares)) {
      // As MatchOp makes it: the plan MatchOnce gives the clause, which
      // matches its own clause in the loop's scope (and drops where the
      // rows bind one of its variables).
      // Kept while the text is made: the tasks below point into its clause.
      auto made = ops::MatchOnce<PlanEnv>::plan(m, choices_, optional, step.counted);
      if (made) once = once_plans_.emplace_back(std::move(made)).get();
      if (once != nullptr) {
        std::vector<PlanRule> rules = rules_of(&EngineChoices::match_once);
        std::string text = "MatchOnce: the pattern matched once and paired with every row that binds none of it";
        if (once->hash_keys() != 0) {
          text += std::format(", through a hash table on {} key{}", once->hash_keys(),
                              once->hash_keys() == 1 ? "" : "s");
          add_rule(&EngineChoices::match_hash_join, rules);
        }
        if (choices_.index_seek && once->seeks_starts([](const std::string&, const std::string&) { return true; })) {
          text += ", past the rows whose starts an index on a start's key finds for less";
        }
        line(out, d++, std::move(text), rules);
      }
    }
    const NamesPtr inside = names_after(*step.clause, before);
    const ast::MatchClause& matched = once != nullptr ? once->own() : m;
    const NamesPtr outside = once != nullptr ? std::make_shared<Names>() : before;
    const ast::Expression* where = matched.where_clause ? &*matched.where_clause : nullptr;
    if (where != nullptr) {
      line(out, d, "Filter " + render_expression(*where));
      applies(out, ++d, {where}, inside);
    }
    // The parts the WHERE's first equality pairs: the plan's, where it
    // decided them for the clause it runs.
    std::optional<EqualityJoinPlan> equality;
    if (step.equality_planned && once == nullptr) {
      if (step.equality) equality = *step.equality;
    } else if (where != nullptr) {
      equality = plan_equality_join(*where, matched.pattern, SortedNames(*outside).bound(), choices_);
    }
    pattern_lines(matched.pattern, where, d, outside, out, equality);
  }

  // The parts of a pattern, joined left-deep: each join over the join of
  // the parts before it and the part's own operators.
  void pattern_lines(const ast::Pattern& pattern, const ast::Expression* where, std::size_t d,
                     const NamesPtr& before, std::vector<Task>& out,
                     const std::optional<EqualityJoinPlan>& equality = std::nullopt) {
    const Scope scope = scope_of(*before);
    std::vector<StartNodePin> pins;
    if (where != nullptr && choices_.index_seek) pins = match_detail::WherePinFinder(pattern, scope, choices_).find(*where);
    const std::size_t n = pattern.parts.size();
    if (n == 0) return;
    const auto slot_joins = match_detail::slot_join_texts<PlanEnv>(match_detail::SlotPlanEnv{&choices_}, symbols_,
                                                                   pattern, where, scope);
    // The joins, the last part's first (match_pattern_into).
    Names earlier;  // the names the parts so far bind
    std::vector<std::string> joins(n);

    std::vector<std::vector<PlanRule>> join_rules(n);
    for (std::size_t k = 0; k < n; ++k) {
      const ast::PatternPart& part = pattern.parts[k];
      const std::vector<std::string> names = pattern_variables(ast::Pattern{{part}});
      if (k != 0) {
        Names shared;
        for (const std::string& v : names) {
          if (has_name(earlier, v) && !has_name(*before, v) && !has_name(shared, v)) shared.push_back(v);
        }
        std::string& text = joins[k];
        std::vector<PlanRule>& rules = join_rules[k];
        if (slot_joins) {
          text = (*slot_joins)[k];
          add_rule(&EngineChoices::slot_part_join, rules);
        } else if (equality && equality->part == k) {
          text = "HashJoin on " + joined(std::views::zip(equality->earlier, equality->later), " AND ",
                                         [](const auto& pair) {
                                           const auto& [a, b] = pair;
                                           return std::format("{}.{} = {}.{}", a.variable, a.key, b.variable, b.key);
                                         });
          add_rule(&EngineChoices::equality_join, rules);
        } else if (shared.empty()) {
          text = "CartesianProduct";
        } else {
          const std::string on = "(" + joined(shared) + ")";
          text = choices_.hash_join ? "HashJoin on " + on + " where both sides have rows enough, else NestedLoopJoin"
                                    : "NestedLoopJoin on " + on;
          add_rule(&EngineChoices::hash_join, rules);
        }
      }
      earlier.insert(earlier.end(), names.begin(), names.end());
    }
    for (std::size_t k = n; k-- > 1;) line(out, d + (n - 1 - k), joins[k], join_rules[k]);
    part_lines(pattern.parts[0], pins, d + n - 1, scope, *before, out);
    for (std::size_t k = 1; k < n; ++k) part_lines(pattern.parts[k], pins, d + n - k, scope, *before, out);
  }

  // One part: a shortest path over its ends, or the chain's expands, the
  // last first, over the scan of its start.
  // Each part is matched on its own in the rows' scope (`before`), then
  // joined.
  void part_lines(const ast::PatternPart& part, std::span<const StartNodePin> pins, std::size_t d,
                  const Scope& scope, const Names& before, std::vector<Task>& out) {
    const ast::PatternChain& chain = part.element.innermost_chain();
    const auto kind = part.element.kind();
    if (kind != ast::PatternElement::Kind::Chain) {
      std::string text = kind == ast::PatternElement::Kind::ShortestPath ? "ShortestPath " : "AllShortestPaths ";
      if (part.variable) (text += *part.variable) += " = ";
      render_element(part.element, text);
      line(out, d, std::move(text));
      line(out, d + 1, start_text(chain.start, chain, pins, before, nullptr));
      if (!chain.chain.empty()) line(out, d + 1, start_text(chain.chain.back().node, chain, pins, before, nullptr));
      return;
    }
    // Walked on store slots where the chain walker takes the chain.
    const bool walked = match_detail::ChainWalker<PlanEnv>::applies(choices_, chain, scope, true);
    std::vector<const ast::NodePattern*> nodes{&chain.start};
    for (const ast::PatternStep& step : chain.chain) nodes.push_back(&step.node);
    for (std::size_t i = chain.chain.size(); i-- > 0;) {
      const ast::PatternStep& step = chain.chain[i];
      const ast::RelationshipPattern& rel = step.relationship;
      const std::string direction(arrow_direction(rel.direction));
      // The far end named before in the chain, or bound by the rows.
      const auto& far = step.node.variable;
      const bool closes = far && (has_name(before, *far) || std::ranges::any_of(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1, [&](const ast::NodePattern* n) { return n->variable == far; }));
      const bool walks_here = walked && i + 1 == chain.chain.size();
      std::vector<PlanRule> rules = walks_here ? rules_of(&EngineChoices::chain_walk) : std::vector<PlanRule>{};
      std::string text;
      if (rel.length) {
        text = std::format("VarExpand({}) {}", direction, hop_text(*nodes[i], step));
        if (closes) text += " then Filter on the bound " + *far;
      } else if (closes && match_detail::expands_into(rel, step.node, choices_)) {
        text = std::format("ExpandInto({}) {}", direction, hop_text(*nodes[i], step));
        add_rule(&EngineChoices::expand_into, rules);
      } else {
        text = std::format("Expand({}) {}", direction, hop_text(*nodes[i], step));
        if (closes) text += " then Filter on the bound " + *far;
      }
      if (walks_here) text += ", the chain walked on store slots";
      line(out, d++, std::move(text), rules);
    }
    std::vector<PlanRule> rules;
    std::string start = start_text(chain.start, chain, pins, before, &rules);
    line(out, d, std::move(start), rules);
  }

  // How the start nodes come: the row's node, an index seek, a label scan
  // or a scan of every node.
  std::string start_text(const ast::NodePattern& node, const ast::PatternChain& chain,
                         std::span<const StartNodePin> pins, const Names& before, std::vector<PlanRule>* rules) const {
    if (node.variable && has_name(before, *node.variable)) return "Argument " + node_text(node);
    if (node.labels.empty()) {
      std::string text = "NodeScan " + node_text(node);
      if (rules != nullptr && &node == &chain.start && !chain.chain.empty() &&
          !chain.chain.front().relationship.types.empty()) {
        text += ", or the relationship-type index where the first hop's types are rare";
      }
      return text;
    }
    std::vector<std::string> seeks;
    if (choices_.index_seek) {
      if (node.properties && node.properties->is_map()) {
        for (const auto& [key, value] : node.properties->map().entries) {
          seeks.push_back(std::format("{} = {}", key, render_expression(value)));
        }
      }
      for (const StartNodePin& pin : pins) {
        if (!node.variable || pin.variable != *node.variable) continue;
        std::string_view op = pin.any_of ? "IN" : binary_operator_text(pin.compare);
        seeks.push_back(std::format("{} {} {}", pin.key, op, render_expression(*pin.value)));
      }
    }
    const std::string labels = node_text(node);
    if (seeks.empty()) return "LabelScan " + labels;
    if (rules != nullptr) add_rule(&EngineChoices::index_seek, *rules);
    const std::string indexed = joined(seeks, " or ", [&](const std::string& seek) {
      return std::format(":{}({})", node.labels.front(), seek);
    });
    return std::format("IndexSeek {} on {} where indexed, else LabelScan", labels, indexed);
  }

  // WITH and RETURN: Filter over Limit over Skip over Sort or TopK over
  // Distinct over Aggregate or Project.
  void projection_lines(const PlanStep& step, const ast::Projection& p, const ast::Expression* where,
                        std::size_t d, const NamesPtr& before, const NamesPtr& after, std::vector<Task>& out) {
    const ProjectionChoices& pc = step.projection;
    if (where != nullptr) {
      line(out, d, "Filter " + render_expression(*where));
      applies(out, ++d, {where}, after);
    }
    if (p.limit) line(out, d++, "Limit " + render_expression(*p.limit));
    if (p.skip) line(out, d++, "Skip " + render_expression(*p.skip));
    if (p.order_by) {
      const std::string keys = joined(*p.order_by, ", ", order_text);
      std::vector<PlanRule> rules;
      std::string text;
      if (p.limit && pc.top_k) {
        text = "TopK by " + keys + ", keeping SKIP + LIMIT rows";
        step.projection_rules.add(&ProjectionChoices::top_k, rules);
      } else {
        text = "Sort by " + keys;
      }
      line(out, d, std::move(text), rules);
      applies(out, ++d, addresses(*p.order_by, &ast::OrderItem::expression), after);
    }
    if (p.distinct) {
      std::vector<PlanRule> rules;
      step.projection_rules.add(&ProjectionChoices::distinct_groups, rules);
      line(out, d++, "Distinct", rules);
    }
    std::vector<std::string> keys, aggregates;
    if (p.items.star) keys.push_back("*");
    for (const ast::ProjectionItem& item : p.items.items) {
      std::string text = render_expression(item.expression);
      if (item.alias) (text += " AS ") += *item.alias;
      (contains_aggregate(item.expression) ? aggregates : keys).push_back(std::move(text));
    }
    if (aggregates.empty()) {
      line(out, d, "Project " + joined(keys));
    } else {
      line(out, d, std::format("Aggregate keys [{}] aggregates [{}]", joined(keys), joined(aggregates)));
    }
    applies(out, d + 1, addresses(p.items.items, &ast::ProjectionItem::expression), before);
  }

  // The updating clauses, in a query or a FOREACH body.
  void update_lines(const ast::CreateClause& c, std::size_t d, const NamesPtr&, std::vector<Task>& out) {
    std::string text = "Create ";
    render_pattern(c.pattern, text);
    line(out, d, std::move(text));
  }
  void update_lines(const ast::MergeClause& c, std::size_t d, const NamesPtr& names, std::vector<Task>& out) {
    std::string text = "Merge ";
    if (c.pattern.variable) (text += *c.pattern.variable) += " = ";
    render_element(c.pattern.element, text);
    std::vector<PlanRule> rules;
    if (merge_detail::MergeLookup<PropertyGraph>::applies(c, choices_)) {
      text += ", found through a table of the values merged";
      add_rule(&EngineChoices::merge_lookup, rules);
    } else if (merge_detail::BoundHop<PropertyGraph>::applies(c, choices_)) {
      text += ", counted on the adjacency lists where only the number of rows is read";
      add_rule(&EngineChoices::merge_bound_hop, rules);
    }
    line(out, d, std::move(text), rules);
    const NamesPtr inside = with_names(names, pattern_variables(ast::Pattern{{c.pattern}}));
    if (c.on_match) {
      line(out, d + 1, "OnMatch");
      update_lines(*c.on_match, d + 2, inside, out);
    }
    if (c.on_create) {
      line(out, d + 1, "OnCreate");
      update_lines(*c.on_create, d + 2, inside, out);
    }
  }
  void update_lines(const ast::SetClause& c, std::size_t d, const NamesPtr& names, std::vector<Task>& out) {
    std::vector<std::string> items;
    std::vector<const ast::Expression*> values;
    for (const ast::SetItem& item : c.items) {
      std::visit(
          [&](const auto& x) {
            using T = std::remove_cvref_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ast::SetLabels>) {
              items.push_back(labels_text(x.variable, x.labels));
            } else if constexpr (std::is_same_v<T, ast::SetProperty>) {
              items.push_back(std::format("{}.{} = {}", render_expression(x.target), x.key,
                                          render_expression(x.value)));
              values.push_back(&x.value);
            } else {
              const std::string_view op = std::is_same_v<T, ast::SetAllProperties> ? "=" : "+=";
              items.push_back(std::format("{} {} {}", x.variable, op, render_expression(x.value)));
              values.push_back(&x.value);
            }
          },
          item.node);
    }
    line(out, d, "Set " + joined(items));
    applies(out, d + 1, std::move(values), names);
  }
  void update_lines(const ast::DeleteClause& c, std::size_t d, const NamesPtr& names, std::vector<Task>& out) {
    line(out, d, (c.detach ? "DetachDelete " : "Delete ") + joined(c.expressions, ", ", render_expression));
    applies(out, d + 1, addresses(c.expressions), names);
  }
  void update_lines(const ast::RemoveClause& c, std::size_t d, const NamesPtr&, std::vector<Task>& out) {
    line(out, d, "Remove " + joined(c.items, ", ", [](const ast::RemoveItem& item) {
      if (const auto* p = std::get_if<ast::RemoveProperty>(&item.node)) {
        return std::format("{}.{}", render_expression(p->target), p->key);
      }
      const auto& l = std::get<ast::RemoveLabels>(item.node);
      return labels_text(l.variable, l.labels);
    }));
  }
  void update_lines(const ast::ForeachClause& c, std::size_t d, const NamesPtr& names, std::vector<Task>& out) {
    line(out, d, std::format("Foreach {} IN {}", c.variable, render_expression(c.expression)));
    applies(out, d + 1, {&c.expression}, names);
    line(out, d + 1, "Apply: the body once per element");
    out.push_back(Task{Task::Kind::Body, d + 2, {}, nullptr, nullptr, &c.clauses, {}, with_names(names, {c.variable})});
  }
  // Clauses the pipeline runs that no updating clause is: never in a body.
  template <class C>
  void update_lines(const C&, std::size_t, const NamesPtr&, std::vector<Task>&) {}

  void body_lines(const std::vector<ast::UpdateClause>& body, std::size_t d, const NamesPtr& names,
                  std::vector<Task>& out) {
    NamesPtr inside = names;
    for (const ast::UpdateClause& c : body) {
      std::visit([&](const auto& clause) { update_lines(clause, d, inside, out); }, c.node);
      if (const auto* create = std::get_if<ast::CreateClause>(&c.node)) {
        inside = with_names(inside, pattern_variables(create->pattern));
      } else if (const auto* merge = std::get_if<ast::MergeClause>(&c.node)) {
        inside = with_names(inside, pattern_variables(ast::Pattern{{merge->pattern}}));
      }
    }
  }

  // The subqueries of some expressions, in written order: each the Apply
  // that runs its inner plan, which is printed below it. Expressions
  // nested in a comprehension come below that comprehension.
  void apply_lines(const std::vector<const ast::Expression*>& roots, std::size_t d, const NamesPtr& names,
                   std::vector<Task>& out) {
    struct Visit {
      const ast::Expression* e;
      bool anti;      // under NOT
      bool counting;  // the argument of size()
      NamesPtr names;  // with the variables of the comprehensions around it
    };
    std::vector<Visit> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, false, false, names});
    std::vector<const ast::Expression*> children;
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const ast::Expression& e = *v.e;
      if (const auto* exists = e.get_if<ast::ExistsSubquery>()) {
        if (exists->query) exists_lines(*exists->query, v.anti, d, v.names, out);
        continue;
      }
      if (const auto* predicate = e.get_if<ast::PatternPredicate>()) {
        predicate_lines(predicate->pattern, v.anti, d, v.names, out);
        continue;
      }
      if (const auto* comprehension = e.get_if<ast::PatternComprehension>()) {
        comprehension_lines(*comprehension, v.counting, d, v.names, out);
        continue;
      }
      bool anti = false;
      bool counting = false;
      if (const auto* u = e.get_if<ast::UnaryOp>(); u != nullptr && u->op == ast::UnaryOperator::Not) {
        const ast::Expression& operand = ast::unparenthesized(*u->operand);
        anti = operand.is<ast::ExistsSubquery>() || operand.is<ast::PatternPredicate>();
      }
      if (const auto* call = e.get_if<ast::FunctionCall>(); call != nullptr && call->arguments.size() == 1) {
        counting = call->qualified_name() == "size" && call->arguments.front().is<ast::PatternComprehension>();
      }
      // A list comprehension, a quantifier or reduce() binds its variable
      // for the parts below it.
      NamesPtr inner = v.names;
      if (const auto* lc = e.get_if<ast::ListComprehension>()) inner = with_names(v.names, {lc->variable});
      if (const auto* q = e.get_if<ast::QuantifierExpression>()) inner = with_names(v.names, {q->variable});
      if (const auto* r = e.get_if<ast::ReduceExpression>()) inner = with_names(v.names, {r->accumulator, r->variable});
      children.clear();
      ast::for_each_child(e.node, [&](const ast::Expression& child) { children.push_back(&child); });
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        // NOT's operand is the subquery it negates, parentheses aside.
        stack.push_back({anti ? &ast::unparenthesized(**it) : *it, anti, counting, inner});
      }
    }
  }

  // Makes the names a plan reads known to the name table the planning
  // functions resolve them in, as a store that holds them would.
  void learn(const ast::PatternChain& chain, std::initializer_list<const ast::Expression*> reading) {
    auto node = [&](const ast::NodePattern& n) {
      for (const std::string& label : n.labels) symbols_.intern(label);
      if (n.properties && n.properties->is_map()) {
        for (const auto& entry : n.properties->map().entries) symbols_.intern(entry.first);
      }
    };
    node(chain.start);
    for (const ast::PatternStep& step : chain.chain) {
      for (const std::string& type : step.relationship.types) symbols_.intern(type);
      node(step.node);
    }
    for (const ast::Expression* root : reading) {
      if (root == nullptr) continue;
      ast::walk_subexpressions(*root, [&](const ast::Expression& e) {
        if (const auto* p = e.get_if<ast::PropertyAccess>()) symbols_.intern(p->key);
        if (const auto* l = e.get_if<ast::LabelCheck>()) {
          for (const std::string& label : l->labels) symbols_.intern(label);
        }
        return ast::Walk::Into;
      });
    }
  }

  // How a first-match plan (ExistsWalkPlan) answers, or empty where the
  // clause operators (or the counted matches) do.
  std::string walk_text(const ExistsWalkPlan& plan, const ast::PatternChain& chain,
                        std::vector<PlanRule>& rules) const {
    if (plan.probe) {
      rules = rules_of(&EngineChoices::exists_first_match);
      add_rule(&EngineChoices::bound_hop_probe, rules);
      return std::format(": a hop probe between the bound {} and {} on the shorter adjacency list",
                         chain.start.variable.value_or(""), chain.chain.front().node.variable.value_or(""));
    }
    if (plan.walk) {
      rules = rules_of(&EngineChoices::exists_first_match);
      return std::string(": the chain walk, stopping at the first match") +
             (plan.filter ? ", its WHERE tested on the store records" : "");
    }
    return {};
  }

  void exists_lines(const ast::Query& query, bool anti, std::size_t d, const NamesPtr& names,
                    std::vector<Task>& out) {
    std::string text = anti ? "AntiSemiApply EXISTS" : "SemiApply EXISTS";
    std::vector<PlanRule> rules;
    if (choices_.exists_first_match) {
      // As exists_rows asks it.
      const SortedNames bound(*names);
      if (query.parts.size() == 1 && !query.parts.front().clauses.empty() &&
          query.parts.front().clauses.front().kind() == ast::Clause::Kind::Match) {
        const ast::MatchClause& m = query.parts.front().clauses.front().match();
        for (const ast::PatternPart& part : m.pattern.parts) {
          learn(part.element.innermost_chain(), {m.where_clause ? &*m.where_clause : nullptr});
        }
      }
      const ExistsWalkPlan plan = plan_exists_walk<PlanEnv>(symbols_, choices_, query, bound.bound());
      if (plan.walk || plan.probe) {
        text += walk_text(plan, exists_walk_chain(query), rules);
        text += ", else the plan below";
      }
    }
    line(out, d, std::move(text), rules);
    out.push_back(Task{Task::Kind::Query, d + 1, {}, nullptr, &query, nullptr, {}, names});
  }

  void predicate_lines(const ast::Pattern& pattern, bool anti, std::size_t d, const NamesPtr& names,
                       std::vector<Task>& out) {
    std::string text = anti ? "AntiSemiApply pattern " : "SemiApply pattern ";
    render_pattern(pattern, text);
    std::vector<PlanRule> rules;
    bool walks = false;
    if (choices_.exists_first_match && pattern.parts.size() == 1) {
      // As pattern_rows asks it.
      const SortedNames bound(*names);
      learn(pattern.parts.front().element.innermost_chain(), {});
      const ExistsWalkPlan plan =
          plan_chain_walk<PlanEnv>(symbols_, choices_, pattern.parts.front(), nullptr, bound.bound());
      if (plan.walk || plan.probe) {
        text += walk_text(plan, pattern.parts.front().element.innermost_chain(), rules);
        walks = true;
      }
    }
    if (!walks) text += ": the matches counted";
    line(out, d, std::move(text), rules);
    if (!walks) pattern_lines(pattern, nullptr, d + 1, names, out);
  }

  void comprehension_lines(const ast::PatternComprehension& c, bool counting, std::size_t d, const NamesPtr& names,
                           std::vector<Task>& out) {
    std::string text = "Apply collect [";
    if (c.variable) (text += *c.variable) += " = ";
    render_pattern(c.pattern, text);
    if (c.filter) (text += " WHERE ") += render_expression(*c.filter);
    if (c.projection) (text += " | ") += render_expression(*c.projection);
    text += ']';
    std::vector<PlanRule> rules;
    // As count_pattern_comprehension and walk_comprehension ask it.
    bool count = false;
    bool sized = false;
    if (counting && choices_.comprehension_count) {
      count = comprehension_counts(c, choices_);
      sized = !count && choices_.comprehension_sizes;
    }
    if (choices_.comprehension_walk && c.pattern.parts.size() == 1) {
      const SortedNames bound(*names);
      learn(c.pattern.parts.front().element.innermost_chain(), {c.filter.get(), c.projection.get()});
      const ComprehensionWalkPlan plan = plan_comprehension_walk<PlanEnv>(symbols_, choices_, c, bound.bound(), count);
      if (plan.walk) {
        text += ": the chain walked on store slots";
        add_rule(&EngineChoices::comprehension_walk, rules);
        if (count) {
          text += ", only the matches counted for size()";
          add_rule(&EngineChoices::comprehension_count, rules);
        } else if (sized) {
          text += ", size() weighing the items unbuilt";
          add_rule(&EngineChoices::comprehension_count, rules);
          add_rule(&EngineChoices::comprehension_sizes, rules);
        }
        // As walk_comprehension keeps them, over a store the statement leaves as it is.
        if (root_.changes_nothing && plan.reads && !plan.reads->filters.empty() && choices_.filtered_node_sets) {
          text += ", the WHERE's verdicts on the nodes kept from row to row";
          add_rule(&EngineChoices::filtered_node_sets, rules);
        }
      }
    }
    line(out, d, std::move(text), rules);
    NamesPtr inside = with_names(names, pattern_variables(c.pattern));
    if (c.variable) inside = with_names(inside, {*c.variable});
    std::size_t at = d + 1;
    if (c.projection) {
      line(out, at, "Project " + render_expression(*c.projection));
      applies(out, ++at, {c.projection.get()}, inside);
    }
    if (c.filter) {
      line(out, at, "Filter " + render_expression(*c.filter));
      applies(out, ++at, {c.filter.get()}, inside);
    }
    pattern_lines(c.pattern, nullptr, at, names, out);
  }

  const ClausePlan& root_;
  const EngineChoices& choices_;
  Symbols symbols_;
  std::vector<std::unique_ptr<ops::MatchOnce<PlanEnv>>> once_plans_;
};

}  // namespace

std::string explain_plan(const ClausePlan& plan) { return PlanPrinter(plan).print(); }

}  // namespace vyn
