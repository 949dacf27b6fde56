#include "vyn/executor/plan/clause_plan.h"

#include <algorithm>
#include <utility>

#include "vyn/executor/expression_text.h"

namespace vyn {

namespace {

void add_name(std::vector<std::string>& names, const std::string& name) {
  if (std::ranges::find(names, name) == names.end()) names.push_back(name);
}

void add_part_names(const ast::PatternPart& part, std::vector<std::string>& names) {
  ast::for_each_part_variable(part, [&](const std::string& name) { add_name(names, name); });
}

void add_pattern_names(const ast::Pattern& pattern, std::vector<std::string>& names) {
  for (const ast::PatternPart& part : pattern.parts) add_part_names(part, names);
}

// The entity variables of `pattern` that rows binding `bound` (or, where
// unknown, any name) may bind. A name of the matcher's hidden bindings
// ("__last_node__" ...) is always among them: the rows carry those too.
std::optional<std::vector<std::string>> may_bind(const ast::Pattern& pattern,
                                                 const std::optional<std::vector<std::string>>& bound) {
  if (!bound) return std::nullopt;
  std::vector<std::string> out;
  for (const ast::PatternPart& part : pattern.parts) {
    // The first name of a part with a path variable is that variable.
    bool path = part.variable.has_value();
    ast::for_each_part_variable(part, [&](const std::string& name) {
      if (!std::exchange(path, false) && (name.starts_with("__") || std::ranges::find(*bound, name) != bound->end())) {
        add_name(out, name);
      }
    });
  }
  return out;
}

}  // namespace

bool names_after(const ast::Clause& clause, std::vector<std::string>& names) {
  using K = ast::Clause::Kind;
  switch (clause.kind()) {
    case K::Match:
    case K::OptionalMatch: add_pattern_names(clause.match().pattern, names); return true;
    case K::Create: add_pattern_names(clause.create().pattern, names); return true;
    case K::Merge: add_part_names(clause.merge().pattern, names); return true;
    case K::Unwind: add_name(names, clause.unwind().variable); return true;
    case K::With: {
      const ast::Projection& p = clause.with().projection;
      if (!p.items.star) names.clear();
      for (const std::string& column : projection_column_names(p.items.items)) add_name(names, column);
      return true;
    }
    case K::Call:
      if (!clause.call().yield_items) return false;
      for (const ast::YieldItem& item : clause.call().yield_items->items.items) {
        add_name(names, item.alias ? *item.alias : item.name);
      }
      return true;
    default: return true;
  }
}

void ClausePlan::plan_plain_steps() {
  using K = ast::Clause::Kind;
  steps.clear();
  const bool returns = !clauses.empty() && clauses.back().kind() == K::Return;
  const std::size_t body = returns ? clauses.size() - 1 : clauses.size();
  steps.reserve(body + 1);
  // The names the rows bind before each clause. A subquery's clauses see
  // the outer row's names (unknown where `outer` is null) up to its first
  // WITH; after it, the names of the scope below that row too (unknown).
  std::optional<std::vector<std::string>> bound;
  if (!subquery) {
    bound.emplace();
  } else if (outer) {
    bound.emplace(*outer);
  }
  BoundNamesList sorted;  // `bound` sorted, shared while it stays the same
  auto bound_now = [&]() -> BoundNamesList {
    if (!bound) return nullptr;
    std::vector<std::string> names = *bound;
    std::ranges::sort(names);
    if (!sorted || *sorted != names) sorted = std::make_shared<const std::vector<std::string>>(std::move(names));
    return sorted;
  };
  for (std::size_t at = 0; at < body; ++at) {
    PlanStep& step = steps.emplace_back();
    step.clause = &clauses[at];
    step.bound_before = bound_now();
    const ast::Clause& c = clauses[at];
    if (c.kind() == K::Match || c.kind() == K::OptionalMatch) step.null_checked = may_bind(c.match().pattern, bound);
    if ((subquery && c.kind() == K::With) || (bound && !names_after(c, *bound))) bound.reset();
  }
  PlanStep& end = steps.emplace_back();
  end.bound_before = bound_now();
  if (returns) {
    end.kind = PlanStep::Kind::Return;
    end.clause = &clauses.back();
  } else {
    end.kind = PlanStep::Kind::Drop;
    end.lone_call = clauses.size() == 1 && clauses[0].kind() == K::Call;
  }
}

}  // namespace vyn
