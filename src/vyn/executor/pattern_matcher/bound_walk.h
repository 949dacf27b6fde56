// BoundChainWalk: the matches of a MATCH or OPTIONAL MATCH of one chain
// from a start node every row binds, found by one chain walker planned for
// the clause rather than set up again for each row.
//
// Who: match_row (clauses/match.h), for every row its plan fits.
//
// Matching a row from scratch looks for WHERE pins, plans the WHERE's
// leading comparisons (StartFilter), builds a walker with its node and
// relationship tests and a fresh scope, then walks; for a correlated
// pattern such as `OPTIONAL MATCH (a)-[:R]->(b:L) WHERE b.k = 'x'` the
// setup costs more than the walk. None of it depends on the row when
//   - the pattern is one chain of single hops without a path variable,
//     every variable but the start new (the walker's shape), its property
//     maps literals, so matching cannot fail;
//   - the start is a bare variable `(a)` (no labels, no map) the row binds:
//     a node gives the walk from it, anything else no match (the start of
//     the plain matcher, which the pins never narrow); or one the entity
//     row carries as a node record (rule ThinStarts), walked from its id;
// and the names the row binds are those the plan was made for
// (ScopeAssumptions). The walk visits the plain matcher's matches in its
// order and builds the same records; a WHERE the filters decide alone
// (true or false) is not evaluated, any other is, match by match, as
// before.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"
#include "vyn/executor/subquery_plans.h"

namespace vyn {

template <MatchEnv E>
class BoundChainWalk {
 public:
  // The walk of `clause` for rows whose scope is like `row_scope`, or none
  // when the clause does not qualify. `loop` is the clause's loop scope;
  // the walk keeps a copy.
  // `thin`: the clause's entity row (an OPTIONAL MATCH's new variables,
  // OptionalThin), whose slots the walk fills and whose filters decide the
  // WHERE where they can; kept for every row.
  static std::unique_ptr<BoundChainWalk> plan(const E& env, const ast::MatchClause& clause, const Scope& loop,
                                              const Scope& row_scope, EntityRow* thin = nullptr) {
    if (!env.choices().bound_chain_walk) return nullptr;
    const ast::Pattern& pattern = clause.pattern;
    if (pattern.parts.size() != 1 || pattern.parts.front().variable ||
        pattern.parts.front().element.kind() != ast::PatternElement::Kind::Chain) {
      return nullptr;
    }
    const auto& chain = std::get<ast::PatternChain>(pattern.parts.front().element.node);
    const ast::NodePattern& start = chain.start;
    const int carried = thin != nullptr && start.variable ? thin->carried_node(*start.variable) : -1;
    if (!start.variable || !start.labels.empty() || start.properties ||
        (carried < 0 && row_scope.lookup(*start.variable) == nullptr) ||
        !match_detail::ChainWalker<E>::applies(env.choices(), chain, row_scope) ||
        !match_detail::chain_maps_cannot_fail(chain)) {
      return nullptr;
    }
    const Symbols& names = env.graph().symbols();
    std::optional<StartFilter> filter;
    if (thin == nullptr && clause.where_clause && env.choices().start_filters) {
      filter = StartFilter::plan(names, env.choices(), clause, row_scope);
    }
    return std::unique_ptr<BoundChainWalk>(
        new BoundChainWalk(env, clause, chain, loop, row_scope, std::move(filter), thin, carried));
  }

  BoundChainWalk(const BoundChainWalk&) = delete;
  BoundChainWalk& operator=(const BoundChainWalk&) = delete;

  // Whether the plan holds for `row` over the clause's loop scope. Rows of
  // one layout bind the same names (rows without a layout none), so a
  // layout that fitted fits again while the name table has not grown.
  bool fits(const Record& row, RowScope& probe, const E& env) {
    const std::size_t symbols = env.graph().symbols().size();
    if (fitted_ && row.layout() == fitted_layout_ && symbols == fitted_symbols_) return true;
    if (!assumed_.hold(probe.bind(row), symbols)) return false;
    fitted_ = true;
    fitted_layout_ = row.layout();
    fitted_symbols_ = symbols;
    return true;
  }

  // Hands each match from the start `row` (over the loop scope) binds to
  // `take(Record&&, bool accepted)`, in the plain matcher's order;
  // `accepted`: the filters showed the WHERE true, so it need not be
  // evaluated. REQUIRES: fits(row).
  template <class Take>
  QueryResultOr<void> run(const Record& row, Take& take) {
    const std::optional<NodeId> from = start_of(row);
    if (!from) return {};
    const Record& start = start_;
    const bool covers = filter_ && filter_->covers_where();
    auto leaf = [&]() -> QueryResultOr<void> {
      if (thin_ != nullptr) {
        // The filters read the records before any row is made for them.
        const std::optional<bool> verdict = walker_.verdict();
        if (verdict && !*verdict) return {};
        return take(walker_.record(start), verdict.value_or(false));
      }
      bool accepted = false;
      if (filter_) {
        const std::optional<bool> verdict = walker_.verdict();
        if (verdict && !*verdict) return {};
        accepted = covers && verdict.value_or(false);
      }
      return take(walker_.record(start), accepted);
    };
    return walker_.walk(*from, leaf);
  }

  // From now on the walk only counts: count() builds no match.
  void only_counts() { walker_.only_counts(); }

  // The number of matches from the start `row` (over the loop scope) binds.
  // REQUIRES: fits(row), a clause without a WHERE (every complete walk is a
  // match), and only_counts().
  QueryResultOr<std::uint64_t> count(const Record& row) {
    const std::optional<NodeId> from = start_of(row);
    if (!from) return 0;
    if (const auto hops = walker_.count_hops(*from)) return *hops;
    std::uint64_t n = 0;
    auto leaf = [&n]() -> QueryResultOr<void> {
      ++n;
      return {};
    };
    if (auto r = walker_.walk(*from, leaf); !r) return std::unexpected(std::move(r.error()));
    return n;
  }

 private:
  // The start node of `row`'s walk (kept in start_ when it is bound in the
  // row), or none where the row binds no node to it.
  std::optional<NodeId> start_of(const Record& row) {
    if (carried_ >= 0) {
      // The start stays a record: the matches do not bind it.
      const auto slot = static_cast<std::size_t>(carried_);
      if (thin_->slots[slot] == nullptr) return std::nullopt;
      return thin_->id(slot);
    }
    const std::string& variable = *chain_.start.variable;
    const Value* bound = row.get(variable);
    if (bound == nullptr) bound = loop_.lookup(variable);
    if (bound == nullptr || !bound->is_node()) return std::nullopt;
    if (start_.empty()) {
      start_.insert(variable, *bound);
    } else {
      start_.value_at(0) = *bound;
    }
    return bound->as_node().id;
  }

  BoundChainWalk(const E& env, const ast::MatchClause& clause, const ast::PatternChain& chain, const Scope& loop,
                 const Scope& row_scope, std::optional<StartFilter> filter, EntityRow* thin, int carried)
      : chain_(chain),
        loop_(loop),
        filter_(std::move(filter)),
        thin_(thin),
        carried_(carried),
        assumed_(env.graph().symbols().size()),
        walker_(env, chain, loop_, thin, filter_ ? &*filter_ : nullptr) {
    note_chain_names(assumed_, row_scope, chain,
                     {clause.where_clause ? &*clause.where_clause : nullptr});
    if (!keeps_working_bindings(env, clause.pattern.parts.front())) walker_.drop_working_bindings();
    // Planned for one clause of one statement, over rows that stream while
    // the store stays as it is.
    walker_.keep_leaf_verdicts();
    walker_.keep_node_sets();
  }

  const ast::PatternChain& chain_;
  Scope loop_;     // the walker's tests read it (literal maps only)
  Record start_;   // the start variable alone, bound to the current start
  bool fitted_ = false;          // fits() took a row
  RowLayoutPtr fitted_layout_;  // the last layout fits() took (kept: its address stays its own)
  std::size_t fitted_symbols_ = 0;
  std::optional<StartFilter> filter_;
  EntityRow* thin_;  // the clause's entity row, or nullptr
  int carried_;      // the start's slot in thin_ when it is carried there, else -1
  ScopeAssumptions assumed_;
  match_detail::ChainWalker<E> walker_;  // points into filter_ and loop_
};

}  // namespace vyn
