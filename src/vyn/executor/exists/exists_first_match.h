// The EXISTS subqueries and pattern predicates answered by a walk that
// stops at the first match.
//
// The clause operators (subquery_run.h) stop at the first row too, but
// build the matches as rows and evaluate the WHERE over each. The walk
// gives the same answer, and the same error, without building anything
// where nothing it skips could fail; so it is planned only for a subquery
// that is
//   - one MATCH (not OPTIONAL) of one chain of single hops without a path
//     variable, every variable but the start new (the chain walker's
//     shape), optionally followed by RETURN * (what EXISTS { P WHERE C }
//     becomes) or a RETURN of literals;
//   - with property maps of literals only, so matching cannot fail;
//   - without WHERE, or with a WHERE that is the AND of comparisons (or
//     STARTS WITH, ENDS WITH, CONTAINS) of the chain's new variables'
//     properties with literals, given parameters or the row's variables and
//     their properties (StartFilter covers it, without a comparison over
//     arithmetic, which may fail): these cannot fail, and the filters
//     decide each match on the store records, without building it. The
//     row's operands are evaluated for each row before the walk; a row on
//     which one fails takes the clause operators, which fail where it did.
// Anything else is left to the clause operators.
//
// One hop between two nodes the row binds (`WHERE NOT (b)-[:R]->(a)`), with
// no WHERE, needs no walk at all (rule BoundHopProbe): the answer is whether
// one of the two adjacency lists that could hold the relationship (the
// shorter is read) has an entry of an allowed type whose other end is the
// other node. A row that binds the far end to anything but a node leaves the
// far end free in the plain matcher, so such a row takes the general path.
//
// A walk of one hop without property maps whose filters read nothing but
// its relationship and far node is answered on the adjacency lists
// (first_hop), the walker left idle: the far nodes' records are fetched a
// run at a time, so that their cache misses overlap.
//
// The plan is made at the first evaluation of the subquery and kept for the
// statement (SubqueryPlans) while the row's scope binds the same names,
// with the walker of its first walk (ChainCacheSlot). It holds no pointer into
// the subquery.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/executor/subquery_plans.h"

namespace vyn {

struct ExistsWalkPlan {
  bool walk = false;                  // false: the clause operators answer
  std::optional<StartFilter> filter;  // the WHERE, when there is one
  ScopeAssumptions assumed;
  match_detail::ChainCacheSlot kept;  // the walker, made at the first walk
  bool probe = false;                 // one hop between bound nodes (rule BoundHopProbe)
  std::vector<SymbolId> types = {};   // the first hop's types the store knows (none named: any)
  // A walk of one hop without property maps whose filters read its
  // relationship and far node alone: answered on the adjacency lists
  // (first_hop), with the far node's labels and the filters' slots.
  bool hop = false;
  std::vector<SymbolId> hop_labels = {};
  int hop_node_slot = -1, hop_relationship_slot = -1;
  // The variables read on each row, by slot (ScopeName): those whose Null
  // binding leaves no match, and the chain's start and first far node.
  NullBoundNames nulls = {};
  std::optional<ScopeName> start = {}, far = {};
  // By operand of the filter's that a row gives (StartFilter::refresh): the
  // variable v and key of a read `v.key` that no column "v.key" answers
  // first (none was bound where the plan was made, so none is while it is
  // kept), and v's slot in the thin plan of the rows last seen, whose
  // record answers where the row holds one. No variable: evaluated.
  struct RowRead {
    std::string variable;
    std::optional<SymbolId> key;
    int slot = -1;
  };
  std::vector<RowRead> row_reads = {};
  const EntityReadPlan* read_plan = nullptr;

  // Whether the row `scope` holds binds a variable of the pattern to Null.
  bool binds_null(const Scope& scope) { return nulls.any(scope); }
  // Names the variables of `pattern` the rows are asked for.
  void read_names(const ast::Pattern& pattern) {
    nulls = NullBoundNames(pattern);
    if (pattern.parts.empty()) return;
    const ast::PatternPart& part = pattern.parts.front();
    if (part.element.kind() != ast::PatternElement::Kind::Chain) return;
    const auto& chain = std::get<ast::PatternChain>(part.element.node);
    if (chain.start.variable) start.emplace(*chain.start.variable);
    if (!chain.chain.empty() && chain.chain.front().node.variable) far.emplace(*chain.chain.front().node.variable);
  }
};

namespace exists_detail {

inline bool returns_without_failing(const ast::Clause& clause) {
  return clause.kind() == ast::Clause::Kind::Return &&
         std::ranges::all_of(clause.return_().projection.items.items,
                             [](const ast::ProjectionItem& item) { return item.expression.is<ast::Literal>(); });
}

// Whether `chain` is one hop between two variables `bound` names, whose
// matching cannot fail and whose relationship variable, if any, is new.
inline bool probes_bound_hop(const ast::PatternChain& chain, const BoundNames& bound, const EngineChoices& choices) {
  if (!choices.bound_hop_probe || chain.chain.size() != 1) return false;
  const ast::PatternStep& step = chain.chain.front();
  const auto& from = chain.start.variable;
  const auto& to = step.node.variable;
  const auto& rel = step.relationship.variable;
  if (step.relationship.length || !from || !to || !bound.has(*from) || !bound.has(*to)) return false;
  if (rel && (rel->starts_with("__") || *rel == *from || *rel == *to || bound.has(*rel))) return false;
  return match_detail::chain_maps_cannot_fail(chain);
}

}  // namespace exists_detail

// Whether a relationship of `step` (types: those of its types the store
// knows) leads from the node `from_id` to the node `to_id`, read from the
// shorter of the two adjacency lists that could hold it.
template <MatchEnv E>
QueryResultOr<bool> probe_hop(const E& env, const ast::PatternStep& step, NodeId from_id, NodeId to_id,
                              const std::vector<SymbolId>& types, const Scope& scope) {
  const auto& g = env.graph();
  const SlotIndex x = g.node_slot(from_id);
  const SlotIndex y = g.node_slot(to_id);
  if (x == NO_SLOT || y == NO_SLOT) return false;
  if (!step.node.labels.empty() || step.node.properties) {
    auto ok = NodeTest<E>(env, step.node).matches(g.node_at(y), scope);
    if (!ok || !*ok) return ok;
  }
  const bool any_type = step.relationship.types.empty();
  if (!any_type && types.empty()) return false;  // no relationship has these types
  auto type_ok = [&](std::uint32_t tag) {
    return any_type || std::ranges::find(types, SymbolId{tag}) != types.end();
  };
  // Outgoing: x's out-list holds y where y's in-list holds x; Incoming the
  // other way round; undirected either list of either end.
  using D = ast::RelationshipDirection;
  const D direction = step.relationship.direction;
  const bool out = direction != D::Incoming;  // x's out-list, y's in-list
  const bool in = direction != D::Outgoing;   // x's in-list, y's out-list
  auto degree = [&](SlotIndex n, bool own_out, bool own_in) {
    return (own_out ? g.out_adjacency(n).size() : 0) + (own_in ? g.in_adjacency(n).size() : 0);
  };
  const bool from_x = degree(x, out, in) <= degree(y, in, out);
  const SlotIndex near = from_x ? x : y;
  const SlotIndex far = from_x ? y : x;
  auto holds = [&](const auto& list) -> QueryResultOr<bool> {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const AdjacentSlot entry = list[i];
      if (entry.other != far || !type_ok(entry.tag)) continue;
      if (!step.relationship.properties) return true;
      auto ok = RelationshipTest<E>(env, step.relationship).properties_ok(g.relationship_at(entry.edge), scope);
      if (!ok || *ok) return ok;
    }
    return false;
  };
  if (from_x ? out : in) {
    auto found = holds(g.out_adjacency(near));
    if (!found || *found) return found;
  }
  if (from_x ? in : out) return holds(g.in_adjacency(near));
  return false;
}

// The answer of a plan that probes (ExistsWalkPlan::probe) on the row
// `scope` holds, or none where the row must take the general path (the far
// end bound to something other than a node).
template <MatchEnv E>
std::optional<QueryResultOr<bool>> probe_bound_hop(const E& env, const ast::PatternChain& chain,
                                                   ExistsWalkPlan& plan, const Scope& scope) {
  const ast::PatternStep& step = chain.chain.front();
  const Value* from = scope.lookup(*plan.start);
  const Value* to = scope.lookup(*plan.far);
  if (from == nullptr || to == nullptr || !to->is_node()) return std::nullopt;
  // A bound start that is no node has no match; its pattern is tested on
  // the bound value, the far end's on the stored node.
  if (!from->is_node()) return false;
  if (!chain.start.labels.empty() || chain.start.properties) {
    auto ok = NodeTest<E>(env, chain.start).matches(from->as_node(), scope);
    if (!ok || !*ok) return ok;
  }
  return probe_hop(env, step, from->as_node().id, to->as_node().id, plan.types, scope);
}

// The types of `step` that `names` knows.
inline std::vector<SymbolId> known_types(const Symbols& names, const ast::PatternStep& step) {
  std::vector<SymbolId> out;
  for (const std::string& type : step.relationship.types) {
    if (auto id = names.find(type)) out.push_back(*id);
  }
  return out;
}

// Sets `plan` (one that walks `chain`) to answer on the adjacency lists
// (ExistsWalkPlan::hop) where the chain is one hop without property maps,
// whose far node's labels and some of whose types the store knows, and
// whose filters read nothing but the hop's relationship and far node.
inline void plan_first_hop(const Symbols& names, const ast::PatternChain& chain, ExistsWalkPlan& plan) {
  if (chain.chain.size() != 1) return;
  const ast::PatternStep& step = chain.chain.front();
  if (step.relationship.properties || step.node.properties) return;
  if (plan.types.empty() && !step.relationship.types.empty()) return;
  plan.hop_labels.clear();
  for (const std::string& label : step.node.labels) {
    auto id = names.find(label);
    if (!id) return;
    plan.hop_labels.push_back(*id);
  }
  if (plan.filter) {
    plan.hop_node_slot = plan.filter->slot_of(step.node.variable);
    plan.hop_relationship_slot = plan.filter->slot_of(step.relationship.variable);
    auto read = [&](std::uint32_t slot) {
      return std::cmp_equal(slot, plan.hop_node_slot) || std::cmp_equal(slot, plan.hop_relationship_slot);
    };
    for (const EntityFilter& f : plan.filter->row().plan->filters) {
      if (!std::ranges::all_of(f.slots, read)) return;
    }
  }
  plan.hop = true;
}

// The plan of one pattern part whose first match answers (an EXISTS
// subquery's MATCH, with `match` for its WHERE, or a pattern predicate,
// without): walked where the part is a chain of the walker's shape without
// a path variable whose matching cannot fail, over rows that bind the names
// `bound` has.
template <MatchEnv E>
ExistsWalkPlan plan_chain_walk(const Symbols& names, const EngineChoices& choices, const ast::PatternPart& part,
                               const ast::MatchClause* match, const BoundNames& bound) {
  ExistsWalkPlan plan{false, std::nullopt, ScopeAssumptions(names.size()), {}};
  if (part.variable || part.element.kind() != ast::PatternElement::Kind::Chain) return plan;
  const auto& chain = std::get<ast::PatternChain>(part.element.node);
  const ast::Expression* where = match != nullptr && match->where_clause ? &*match->where_clause : nullptr;
  note_part_names(plan.assumed, bound, part, {where});
  if (!chain.chain.empty()) plan.types = known_types(names, chain.chain.front());
  if (where == nullptr && exists_detail::probes_bound_hop(chain, bound, choices)) {
    plan.probe = true;
    return plan;
  }
  if (!match_detail::ChainWalker<E>::applies(choices, chain, bound) || !match_detail::chain_maps_cannot_fail(chain)) {
    return plan;
  }
  if (where != nullptr) {
    if (!choices.start_filters) return plan;
    plan.filter = StartFilter::plan(names, choices, *match, bound, RowOperands::EachRow);
    // A filter over arithmetic may fail, on this match or a later one the
    // clause loop would still evaluate.
    auto may_fail = [](const EntityFilter& f) { return f.may_fail; };
    if (!plan.filter || !plan.filter->covers_where() || std::ranges::any_of(plan.filter->row().plan->filters, may_fail)) {
      plan.filter.reset();
      return plan;
    }
    for (const auto& operand : plan.filter->row().plan->row_operands) {
      ExistsWalkPlan::RowRead& read = plan.row_reads.emplace_back();
      const auto* p = operand->get_if<ast::PropertyAccess>();
      const auto* v = p != nullptr ? p->object->get_if<ast::Variable>() : nullptr;
      if (v == nullptr || (!p->column_free && bound.has(v->name + "." + p->key))) continue;
      read.variable = v->name;
      read.key = names.find(p->key);
    }
  }
  plan.walk = true;
  plan_first_hop(names, chain, plan);
  return plan;
}

// The plan of an EXISTS subquery over rows that bind the names `bound` has.
template <MatchEnv E>
ExistsWalkPlan plan_exists_walk(const Symbols& names, const EngineChoices& choices, const ast::Query& query,
                                const BoundNames& bound) {
  ExistsWalkPlan none{false, std::nullopt, ScopeAssumptions(names.size()), {}};
  if (query.parts.size() != 1) return none;
  const std::vector<ast::Clause>& clauses = query.parts.front().clauses;
  if (clauses.empty() || clauses.front().kind() != ast::Clause::Kind::Match) return none;
  const ast::MatchClause& match = clauses.front().match();
  const bool walks = clauses.size() <= 2 && match.pattern.parts.size() == 1 &&
                     (clauses.size() == 1 || exists_detail::returns_without_failing(clauses.back()));
  ExistsWalkPlan plan = walks ? plan_chain_walk<E>(names, choices, match.pattern.parts.front(), &match, bound)
                              : std::move(none);
  plan.read_names(match.pattern);
  return plan;
}

// The chain of the subquery of a plan that walks.
inline const ast::PatternChain& exists_walk_chain(const ast::Query& query) {
  const ast::PatternPart& part = query.parts.front().clauses.front().match().pattern.parts.front();
  return std::get<ast::PatternChain>(part.element.node);
}

// The walker for a walk of `plan` over `env`, in the cache `plan` keeps or
// in `own` while that one walks. No match is built.
template <MatchEnv E>
match_detail::ChainWalker<E>& exists_walker(const E& env, const ast::PatternChain& chain, ExistsWalkPlan& plan,
                                            match_detail::ChainCache<E>& cache) {
  return cache.walker(env, chain, nullptr, nullptr, plan.filter ? &*plan.filter : nullptr, false,
                      [](match_detail::ChainWalker<E>& made) { made.only_counts(); });
}

// The matches of a plan's one hop (ExistsWalkPlan::hop) from the node
// `from`, each handed to `rows` until it wants no more, found on the
// adjacency lists as the walker would find them: the far nodes' records,
// and then their property blocks, are fetched a run at a time before any
// of them is tested, and the filters decide on the records. None where the
// walker must walk (a label the store tests without a bit).
template <MatchEnv E, class Rows>
std::optional<QueryResultOr<void>> first_hop(const E& env, const ast::PatternStep& step, ExistsWalkPlan& plan,
                                             NodeId from, Rows& rows) {
  const auto& g = env.graph();
  std::uint64_t mask = 0;
  for (const SymbolId label : plan.hop_labels) {
    if (reached_nodes_have(g, label, plan.types, step.relationship.types.empty(),
                           step.relationship.direction)) {
      continue;
    }
    const std::uint64_t bit = g.label_bit(label);
    if (bit == 0) return std::nullopt;
    mask |= bit;
  }
  const SlotIndex at = g.node_slot(from);
  if (at == NO_SLOT) return QueryResultOr<void>{};
  const bool any_type = step.relationship.types.empty();
  EntityRow* row = plan.filter ? &plan.filter->row() : nullptr;
  const bool reads_node = row != nullptr && plan.hop_node_slot >= 0;
  auto type_ok = [&](const AdjacentSlot& entry) {
    return any_type || std::ranges::find(plan.types, SymbolId{entry.tag}) != plan.types.end();
  };
  auto passes = [&](const AdjacentSlot& entry) {
    if (!type_ok(entry) || (mask != 0 && (g.label_bits(entry.other) & mask) != mask)) return false;
    if (row == nullptr) return true;
    if (reads_node) row->slots[static_cast<std::size_t>(plan.hop_node_slot)] = &g.node_at(entry.other).properties;
    if (plan.hop_relationship_slot >= 0) {
      row->slots[static_cast<std::size_t>(plan.hop_relationship_slot)] = &g.relationship_at(entry.edge).properties;
    }
    return row->verdict().value_or(false);
  };
  constexpr std::size_t kRun = 16;
  // `loops`: leave out the self-loops (an undirected hop has them on its
  // out-list already). False once `rows` wants no more.
  auto scan = [&](const auto& list, bool loops) -> QueryResultOr<bool> {
    for (std::size_t begin = 0; begin < list.size(); begin += kRun) {
      if (!runtime::keep_going()) return std::unexpected(runtime::interrupted());
      const std::size_t end = std::min(list.size(), begin + kRun);
      if (reads_node) {
        for (std::size_t i = begin; i < end; ++i) {
          if (type_ok(list[i])) __builtin_prefetch(&g.node_at(list[i].other));
        }
        for (std::size_t i = begin; i < end; ++i) {
          if (type_ok(list[i])) g.node_at(list[i].other).properties.prefetch();
        }
      }
      for (std::size_t i = begin; i < end; ++i) {
        if ((!loops && list[i].other == at) || !passes(list[i])) continue;
        auto more = rows.rows(1);
        if (!more || !*more) return more;
      }
    }
    return true;
  };
  using D = ast::RelationshipDirection;
  const D direction = step.relationship.direction;
  if (direction != D::Incoming) {
    auto more = scan(g.out_adjacency(at), true);
    if (!more || !*more) return more.transform([](bool) {});
  }
  if (direction != D::Outgoing) return scan(g.in_adjacency(at), direction == D::Incoming).transform([](bool) {});
  return QueryResultOr<void>{};
}

// The inner plan of an Apply (operators/apply.h) that walks `chain` on the
// row `scope` holds, by `walker` (made for `plan`), handing each kept match
// to `rows` until it wants no more. REQUIRES: plan.walk, for a plan made for
// the chain. `thin_start`: the id of a start the row holds thin
// (ThinExistsStarts).
template <MatchEnv E, class Rows>
QueryResultOr<void> exists_first_match(const E& env, const ast::PatternChain& chain, ExistsWalkPlan& plan,
                                       match_detail::ChainWalker<E>& walker, const Scope& scope, Rows& rows,
                                       std::optional<NodeId> thin_start = std::nullopt) {
  StartFilter* filter = plan.filter ? &*plan.filter : nullptr;
  auto leaf = [&]() -> QueryResultOr<void> {
    if (filter == nullptr || walker.verdict().value_or(false)) {
      auto more = rows.rows(1);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) walker.stop();
    }
    return {};
  };
  auto walk_from = [&](NodeId id) -> QueryResultOr<void> {
    if (plan.hop) {
      if (auto found = first_hop(env, chain.chain.front(), plan, id, rows)) return std::move(*found);
    }
    return walker.walk(id, leaf);
  };
  if (thin_start) return walk_from(*thin_start);
  // The common correlated form: a bound start without labels or properties.
  const ast::NodePattern& start = chain.start;
  if (start.variable && start.labels.empty() && !start.properties) {
    if (const Value* bound = scope.lookup(*plan.start)) {
      if (!bound->is_node()) return {};
      return walk_from(bound->as_node().id);
    }
  }
  auto on_node = [&](const NodeRecord& node) -> QueryResultOr<void> {
    if (!rows.wants_rows() || (filter != nullptr && filter->rejects(node))) return {};
    return walker.walk(node.id, leaf);
  };
  auto on_record = [&](Record first) -> QueryResultOr<void> {
    if (!rows.wants_rows()) return {};
    return walker.walk(first, leaf);
  };
  return match_detail::for_each_start(env, chain, scope, {}, on_node, on_record);
}

}  // namespace vyn
