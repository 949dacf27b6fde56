/*
 * Answers two questions for the passes: how far the thin records of a MATCH can travel through the
 * clauses after it, and whether a MATCH before the final RETURN needs only to be counted. For the
 * first, a walk over the following clauses yields a ThinChain, which is later turned into the rule
 * names for the step. For the second, the last two steps are checked, with a stricter test if the
 * MATCH has a WHERE. Chains and returned steps are pointers into the clauses and the plan, so they
 * hold only while those stay unchanged.
 */
#include "vyn/executor/optimizer/pass_support.h"

#include <algorithm>

#include "vyn/ast/children.h"
#include "vyn/executor/clause_facts.h"
#include "vyn/executor/expression_text.h"

namespace vyn::passes {

// Collects each WITH that hands records on and stops at the projection that consumes them, a
// RETURN or another WITH. For `MATCH (a) WITH a RETURN a.name`, if passes_on accepts the WITH, it
// goes into passes and the RETURN is the target.
std::optional<ops::ThinChain> thin_target(std::span<const ast::Clause> clauses, std::size_t at) {
  ops::ThinChain chain;
  const bool through_with = rule_enabled(PlanRule::ThinThroughWith);
  for (std::size_t next = at + 1; next < clauses.size(); ++next) {
    const ast::Clause& c = clauses[next];
    if (c.kind() == ast::Clause::Kind::Return) {
      chain.target = &c.return_().projection;
      return chain;
    }
    // Another MATCH, an UNWIND or an updating clause before a target means there is no chain at
    // all, not a shorter one.
    if (c.kind() != ast::Clause::Kind::With) return std::nullopt;
    const ast::WithClause& with = c.with();
    if (ops::ThinChain::passes_on(with) && through_with) {
      chain.passes.push_back(&with);
      continue;
    }
    // WITH a LIMIT n that stops the operators before it passes a window
    // of its rows on as they are (the WithOp counts them).
    if (ops::ThinChain::passes_window(with) && rule_enabled(PlanRule::ThinWindows) &&
        rule_enabled(PlanRule::LimitStops) && limit_stops_early(clauses, next)) {
      chain.passes.push_back(&with);
      continue;
    }
    // A WITH passing variables on beside items it computes hands their
    // records on and computes the rest (ThinComputingWith).
    if (ops::ThinChain::computes_on(with) && rule_enabled(PlanRule::ThinComputingWith)) {
      chain.passes.push_back(&with);
      continue;
    }
    // A WITH with a WHERE, only where it does not gather its input (the
    // gathered rows keep no records) and its WHERE reads nothing of the
    // input rows but what it projects.
    if (with.where_clause && (!through_with || ops::with_gathers(with) || ops::with_where_reads_input(with))) {
      // Only a WITH that has a WHERE is refused here. Without one, a WITH that gathers its input
      // can still be the target, since the chain ends there.
      return std::nullopt;
    }
    chain.target = &with.projection;
    chain.target_where = with.where_clause ? &*with.where_clause : nullptr;
    return chain;
  }
  // The clauses ran out before any projection consumed the records.
  return std::nullopt;
}

// The MATCH at `at` is not listed in matches, only those directly after it. For MATCH, MATCH,
// OPTIONAL MATCH, RETURN with at = 0, matches holds clauses 1 and 2, and the search for a target
// starts at clause 3.
std::optional<ops::ThinChain> thin_starts_target(std::span<const ast::Clause> clauses, std::size_t at) {
  using K = ast::Clause::Kind;
  ops::ThinChain chain;
  std::size_t last = at;
  while (last + 1 < clauses.size() &&
         (clauses[last + 1].kind() == K::Match || clauses[last + 1].kind() == K::OptionalMatch)) {
    chain.matches.push_back(&clauses[++last].match());
  }
  auto rest = thin_target(clauses, last);
  if (rest) rest = rest->through_no_computing();
  // No WITH may remain between the last MATCH and the target, so only the target and its WHERE are
  // carried over.
  if (!rest || !rest->passes.empty()) return std::nullopt;
  chain.target = rest->target;
  chain.target_where = rest->target_where;
  return chain;
}

// The chain does not store why a WITH was let in, so each is classified again here. Rules are
// appended without a check for repeats: two plain WITHs add ThinThroughWith twice.
void add_thin_rules(const ops::ThinChain& chain, std::vector<PlanRule>& rules) {
  rules.insert(rules.end(), {PlanRule::EntityReads, PlanRule::ChainWalk});
  for (const ast::WithClause* with : chain.passes) {
    rules.push_back(ops::ThinChain::passes_window(*with)  ? PlanRule::ThinWindows
                    : ops::ThinChain::computes_on(*with) ? PlanRule::ThinComputingWith
                                                         : PlanRule::ThinThroughWith);
  }
  if (chain.target_where != nullptr) rules.push_back(PlanRule::ThinThroughWith);
}

// The length is compared first, so only five-letter names are lower-cased. The count must be the
// whole item: `(COUNT(a))` passes, `count(a) + 1` does not.
bool is_count(const ast::ProjectionItem& item) {
  const ast::Expression& e = ast::unparenthesized(item.expression);
  if (e.kind() == ast::Expression::Kind::CountAll) return true;
  const auto* call = e.get_if<ast::FunctionCall>();
  return call != nullptr && call->name.size() == 5 && lower_case_function_name(call->name) == "count";
}

// The empty check matters because all_of is true of an empty list.
bool items_are_counts(const ast::Projection& p) {
  return !p.items.star && !p.items.items.empty() && std::ranges::all_of(p.items.items, is_count);
}

PlanStep* counted_match(ClausePlan& plan) {
  if (plan.steps.size() < 2 || plan.steps.back().kind != PlanStep::Kind::Return) return nullptr;
  if (!items_are_counts(plan.steps.back().clause->return_().projection)) return nullptr;
  PlanStep& before = plan.steps[plan.steps.size() - 2];
  // OPTIONAL MATCH shares the step kind but is refused: it keeps a row where nothing matches, so
  // count(*) would differ from the number of matches.
  if (before.kind != PlanStep::Kind::Match || before.clause->kind() != ast::Clause::Kind::Match) return nullptr;
  const ast::MatchClause& match = before.clause->match();
  if (match.where_clause && !counts_from_filtered_starts(match, before.bound_before.get())) return nullptr;
  return &before;
}

// True where the WHERE depends on the start node alone, so one verdict covers all matches from
// that start. In `MATCH (a)-[:R]->(b) WHERE a.age > 30 RETURN count(*)`, a start with three hops
// adds 3 or nothing.
bool counts_from_filtered_starts(const ast::MatchClause& match, const std::vector<std::string>* bound) {
  const ast::Pattern& pattern = match.pattern;
  if (bound == nullptr || !match.where_clause || pattern.parts.size() != 1 || pattern.parts[0].variable ||
      pattern.parts[0].element.kind() != ast::PatternElement::Kind::Chain) {
    return false;
  }
  const auto& chain = std::get<ast::PatternChain>(pattern.parts[0].element.node);
  if (!chain.start.variable || chain.chain.empty() ||
      std::ranges::any_of(chain.chain, [](const ast::PatternStep& step) { return step.relationship.length.has_value(); })) {
    return false;
  }
  // Every name must be new to the rows. The callback keeps collecting after a failure, and `own`
  // is needed again for the dotted names below.
  bool fresh = true;
  Names own;
  ast::for_each_part_variable(pattern.parts[0], [&](const std::string& name) {
    fresh = fresh && !name.starts_with("__") && !has_name(*bound, name);
    own.push_back(name);
  });
  if (!fresh || !repeatable(*match.where_clause) ||
      !reads_only_variable(*match.where_clause, *chain.start.variable)) {
    return false;
  }
  // A read `a.key` is of the start's record unless a binding named "a.key"
  // (of the rows or of the pattern) answers it first.
  return !ast::any_subexpression(*match.where_clause, [&](const ast::Expression& e) {
    const auto* p = e.get_if<ast::PropertyAccess>();
    const auto* v = p != nullptr ? p->object->get_if<ast::Variable>() : nullptr;
    if (v == nullptr || p->column_free) return false;
    // If an earlier `WITH 1 AS `a.age`` bound that column, `a.age` in the WHERE could be answered
    // by the row instead of the node, so the match is refused.
    const std::string dotted = v->name + "." + p->key;
    return has_name(*bound, dotted) || has_name(own, dotted);
  });
}

}  // namespace vyn::passes
