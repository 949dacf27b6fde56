#include "vyn/executor/plan/clause_plan.h"

#include <string_view>

#include "vyn/executor/expression_text.h"

namespace vyn {

namespace {

void render_node(const ast::NodePattern& n, std::string& out) {
  out += '(';
  if (n.variable) out += *n.variable;
  for (const std::string& label : n.labels) (out += ':') += label;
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

void render_projection(const ast::Projection& p, std::string& out) {
  if (p.distinct) out += "DISTINCT ";
  if (p.items.star) out += p.items.items.empty() ? "*" : "*, ";
  for (std::size_t i = 0; i < p.items.items.size(); ++i) {
    if (i != 0) out += ", ";
    const ast::ProjectionItem& item = p.items.items[i];
    if (item.alias) {
      out += render_expression(item.expression);
      (out += " AS ") += *item.alias;
    } else {
      out += projection_column_name(item);
    }
  }
  if (p.order_by) {
    out += " ORDER BY ";
    for (std::size_t i = 0; i < p.order_by->size(); ++i) {
      if (i != 0) out += ", ";
      const ast::OrderItem& o = (*p.order_by)[i];
      out += render_expression(o.expression);
      if (o.direction == ast::SortDirection::Descending) out += " DESC";
    }
  }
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
    case K::Call: out = "Call " + qualified_name(c.call().procedure); break;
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
  if (rules.empty()) return;
  out += "  [";
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i != 0) out += ", ";
    out += rule_name(rules[i]);
  }
  out += ']';
}

}  // namespace

void ClausePlan::plan_plain_steps() {
  using K = ast::Clause::Kind;
  steps.clear();
  const bool returns = !clauses.empty() && clauses.back().kind() == K::Return;
  const std::size_t body = returns ? clauses.size() - 1 : clauses.size();
  steps.reserve(body + 1);
  for (std::size_t at = 0; at < body; ++at) {
    PlanStep& step = steps.emplace_back();
    step.clause = &clauses[at];
  }
  PlanStep& end = steps.emplace_back();
  if (returns) {
    end.kind = PlanStep::Kind::Return;
    end.clause = &clauses.back();
  } else {
    end.kind = PlanStep::Kind::Drop;
    end.lone_call = clauses.size() == 1 && clauses[0].kind() == K::Call;
  }
}

std::string explain_plan(const ClausePlan& plan) {
  std::string out;
  if (!plan.techniques.empty()) {
    out += "Techniques";
    render_rules(plan.techniques, out);
    out += '\n';
  }
  if (!plan.rewrites.empty()) {
    out += "Rewritten";
    render_rules(plan.rewrites, out);
    out += '\n';
  }
  const std::size_t base = plan.rewrites.empty() ? 0 : 1;
  std::size_t depth = base;
  // The end first, each input one level deeper.
  for (std::size_t i = plan.steps.size(); i-- > 0;) {
    const PlanStep& step = plan.steps[i];
    out.append(2 * depth, ' ');
    if (step.kind == PlanStep::Kind::Drop) {
      out += step.lone_call ? "Results of the CALL" : "Drop";
    } else {
      out += render_clause(*step.clause);
    }
    out += " (";
    out += kind_name(step.kind);
    out += ')';
    if (step.counted) out += " counted";
    if (step.thin_for) render_chain(*step.thin_for, out);
    if (step.deleting != nullptr) out += " ids to the Delete";
    if (step.carries) out += " walks from records";
    if (!step.unbuilt.empty()) out += " unbuilt groups";
    if (step.stop_at_limit) out += " stops its input at the limit";
    render_rules(step.rules, out);
    out += '\n';
    ++depth;
  }
  out.append(2 * depth, ' ');
  out += "Start\n";
  return out;
}

}  // namespace vyn
