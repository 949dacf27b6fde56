// SubqueryPlans: the plans of the EXISTS subqueries and pattern
// comprehensions of the running script, kept by the syntax node they were
// made for, so an expression evaluated once per row is planned once per
// statement rather than once per row.
//
// Who: the EXISTS runner and the pattern comprehension walk, through
// FunctionRegistry::subquery_plans() (per query, one thread).
//
// Plans are kept only while the syntax tree outlives the query (a prepared
// script; FunctionRegistry::subquery_plans). A plan keeps no pointer into
// its node that it follows: what it reads of the node it finds again from
// the node it is used for, and where it compares addresses of the node's
// parts (entity reads) it checks first that the node is the one it was made
// for (ast::NodeStamp: a copy of a node made during the query may sit where
// an earlier copy was).
//
// A plan depends on more than its node: which names the row's scope binds
// (a variable bound outside, a column named "v.key") and which keys and
// labels the store's name table knows. ScopeAssumptions records what a plan
// took for granted; a plan whose assumptions no longer hold is made again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyn/ast/children.h"
#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/scope.h"

namespace vyn {

// The names a plan took as bound or unbound, and the size of the name table
// it resolved keys and labels in (names are only ever added to it).
class ScopeAssumptions {
 public:
  explicit ScopeAssumptions(std::size_t symbols = 0) : symbols_(symbols) {}

  // Records whether `name` is bound where the plan is made.
  void note(const BoundNames& bound, std::string name) {
    const bool is_bound = bound.has(name);
    names_.emplace_back(ScopeName(std::move(name)), is_bound);
  }

  // Whether `scope` binds the noted names as they were (read by slot, their
  // places settled per shape of the scope) and the name table kept its size.
  bool hold(const Scope& scope, std::size_t symbols) const {
    return symbols == symbols_ && std::ranges::all_of(names_, [&](std::pair<ScopeName, bool>& noted) {
             return (scope.lookup(noted.first) != nullptr) == noted.second;
           });
  }

 private:
  std::size_t symbols_;
  mutable std::vector<std::pair<ScopeName, bool>> names_;
};

// Notes in `assumed` every name whose binding (`scope`: the names bound
// where the plan is made) the plans of the one-part chain pattern `part`
// and of `reading` depend on: the part's variables and each "v.key" a
// property read of a variable could be answered by (none for a read the
// binder found column_free).
inline void note_part_names(ScopeAssumptions& assumed, const BoundNames& scope, const ast::PatternPart& part,
                            std::initializer_list<const ast::Expression*> reading) {
  ast::for_each_part_variable(part, [&](const std::string& name) { assumed.note(scope, name); });
  for (const ast::Expression* root : reading) {
    if (root == nullptr) continue;
    ast::walk_subexpressions(*root, [&](const ast::Expression& e) {
      if (const auto* p = e.get_if<ast::PropertyAccess>()) {
        const auto* v = p->object->get_if<ast::Variable>();
        if (v != nullptr && !p->column_free) assumed.note(scope, v->name + "." + p->key);
      }
      return ast::Walk::Into;
    });
  }
}

class SubqueryPlans {
 public:
  // The plan kept for `node` when `fits(plan)`, else a new one from
  // `make()` (returning Plan), kept in its place. One Plan type per node.
  // With `plans` null (nothing is kept) the plan is made into `local`.
  template <class Plan, class Fits, class Make>
  static Plan& get(SubqueryPlans* plans, std::optional<Plan>& local, const void* node, Fits&& fits, Make&& make) {
    if (plans == nullptr) return local.emplace(make());
    return plans->get<Plan>(node, fits, make);
  }

  template <class Plan, class Fits, class Make>
  Plan& get(const void* node, Fits&& fits, Make&& make) {
    // Row after row the same node asks: its plan is found without the table.
    void* found = node == last_node_ ? last_plan_ : nullptr;
    if (found == nullptr) {
      auto it = plans_.find(node);
      if (it == plans_.end()) {
        auto made = std::make_shared<Plan>(make());
        found = made.get();
        plans_.emplace(node, std::move(made));
        last_node_ = node;
        last_plan_ = found;
        return *static_cast<Plan*>(found);
      }
      found = it->second.get();
      last_node_ = node;
      last_plan_ = found;
    }
    Plan& kept = *static_cast<Plan*>(found);
    if (!fits(kept)) kept = make();
    return kept;
  }

 private:
  std::unordered_map<const void*, std::shared_ptr<void>> plans_;
  // The node asked last and its plan (kept in plans_, which never drops one).
  const void* last_node_ = nullptr;
  void* last_plan_ = nullptr;
};

}  // namespace vyn
