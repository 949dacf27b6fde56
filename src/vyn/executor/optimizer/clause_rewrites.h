// The clause rewrites: passes that fold WITH clauses into their
// neighbours, so the rows stay store records and a filter runs where the
// rows are made, split a sorted DISTINCT so that its repeats go before
// the sort, make a MATCH of one node part of the MATCH after it, or turn
// a chain whose matches are only counted, or only asked whether there is
// one, to start at its bound end (where_into_match.cc,
// inline_projections.cc, merge_projections.cc, distinct_before_order.cc,
// node_into_match.cc, count_from_bound_end.cc, exists_from_bound_end.cc).
// They run before the
// other passes, over the plain plan's clauses, where the read clauses may
// stream (StreamRows); the plan's steps are planned again from the
// rewritten clauses.
//
// A rewrite looks at one position of the clauses. The optimizer tries
// every enabled rewrite at each position in turn, in the list's order, and
// starts again from the first position after any of them changed the
// clauses, until none does. Every rewrite takes a WHERE off a WITH, a
// renaming item out of one, a WITH away, an ORDER BY off a DISTINCT
// projection, or a clause away, or turns a chain from a new start to a
// bound end (after which its start is bound and its end new), so that
// ends.
//
// Each rewrite gives the same rows in the same order, and the same errors:
// a name that no clause binds is still reported where a row reaches it,
// and nothing that was evaluated before is skipped. The exceptions are
// CountFromBoundEnd and ExistsFromBoundEnd, whose matches come in another
// order to a count or a test that cannot show it (where several fail,
// another failure may be reported).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/clause_facts.h"

namespace vyn::passes {

// One position of the clauses a rewrite looks at.
class ClauseEdit {
 public:
  ClauseEdit(std::span<const ast::Clause> clauses, std::optional<std::vector<ast::Clause>>& rewritten,
             std::size_t at, const Names& entities, bool read_only)
      : clauses_(clauses), rewritten_(rewritten), at_(at), entities_(entities), read_only_(read_only) {}

  std::span<const ast::Clause> clauses() const { return clauses_; }
  std::size_t at() const { return at_; }
  // The entity variables the rows reaching the position surely carry.
  const Names& entities() const { return entities_; }
  // Whether no clause before the position may change the graph.
  bool read_only() const { return read_only_; }

  // The clauses to change: the plan's rewritten ones, a copy of the
  // query's made at the first change. Changing them ends this edit.
  std::vector<ast::Clause>& change() {
    if (!rewritten_) rewritten_.emplace(clauses_.begin(), clauses_.end());
    return *rewritten_;
  }
  // The clauses at the position and after it replaced by `two`.
  void replace_two(std::pair<ast::Clause, ast::Clause> two) {
    std::vector<ast::Clause>& mine = change();
    mine[at_] = std::move(two.first);
    mine[at_ + 1] = std::move(two.second);
  }
  // The clauses at the position and after it replaced by `one`.
  void replace_two_by_one(ast::Clause one) {
    std::vector<ast::Clause>& mine = change();
    mine[at_] = std::move(one);
    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at_) + 1);
  }

 private:
  std::span<const ast::Clause> clauses_;
  std::optional<std::vector<ast::Clause>>& rewritten_;
  std::size_t at_;
  const Names& entities_;
  bool read_only_;
};

using Rewritten = std::optional<std::pair<ast::Clause, ast::Clause>>;

// `(e)`.
ast::Expression parenthesized(ast::Expression e);

// Replaces every variable named in `with` by a copy of its expression (all
// at once: a copy is not rewritten again). Over parts that bind no names of
// their own (plain_parts).
void substitute(ast::Expression& e, const std::unordered_map<std::string, const ast::Expression*>& with);

// An item passing the variable `name` on under its own name.
ast::ProjectionItem passed_variable(const std::string& name);

// Whether `chain` read the other way round has the same matches whatever
// the rows bind: one-hop steps (a variable-length one would bind its list
// backwards), property maps of literals (one reading a variable could
// read it before the reverse binds it), at least one step.
bool reversible(const ast::PatternChain& chain);
// `chain` read from its last node to its start: each variable bound
// alike, no relationship twice either way; the matches come in another
// order. REQUIRES: reversible(chain).
ast::PatternChain reversed_chain(const ast::PatternChain& chain);

// Whether the one chain of `part` runs from a new start to one of `nodes`
// (names surely bound to nodes) and may be read the other way round: no
// path variable, reversible, every variable but the end not in `bound`.
bool turns_to_bound_end(const ast::PatternPart& part, const Names& bound, const Names& nodes);
// The chain of such a part read from its end (reversed_chain).
void turn_to_bound_end(ast::PatternPart& part);

// Whether a MATCH of `before` binds `name` as a node, and no pattern of
// theirs names it a relationship or a path. An OPTIONAL MATCH counts only
// with `optional_binds` (where its WHERE is asked: its rows may leave the
// name Null).
bool bound_as_node(std::span<const ast::Clause> before, const std::string& name, bool optional_binds = false);

}  // namespace vyn::passes
