// KeptWalker: the chain walker of a subquery plan (an EXISTS answered by its
// first match, a pattern comprehension walked on store slots), made at the
// plan's first walk and used again for every row of the statement.
//
// Why: a correlated subquery is evaluated once per row, and for the common
// one-hop form building the walker (its tests, levels and buffers) costs
// about as much as the walk. The walker reads nothing of the row it was
// made on: the plans take only chains whose property maps are literals, so
// its tests read neither the scope nor the parameters, and the names and
// labels it resolved stay valid while the plan does (the plan is made again
// when the store's name table grows). The walker keeps its own copy of the
// environment and an empty scope for those tests.
//
// A walk that starts while the kept walker is still walking (a subquery
// evaluated inside its own walk) gets a walker of its own.
//
// Read after EvalEnv (the evaluator includes the headers that use it).
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

#include "vyn/executor/entity_row.h"
#include "vyn/executor/pattern_matcher/match_pattern.h"

namespace vyn {

template <MatchableGraph G>
class KeptWalker {
 public:
  // Named through match_env_of: this header may be read before the adapter's.
  using Env = decltype(match_env_of(std::declval<const EvalEnv<G>&>()));
  using Walker = match_detail::ChainWalker<Env>;

  KeptWalker(const EvalEnv<G>& env, const ast::PatternChain& chain, EntityRow* thin, StartFilter* filter)
      : eval_(env), env_(match_env_of(eval_)), walker_(env_, chain, scope_, thin, filter) {}
  KeptWalker(const KeptWalker&) = delete;
  KeptWalker& operator=(const KeptWalker&) = delete;

  bool made_for(const EvalEnv<G>& env) const { return &env.graph == &eval_.graph && &env.functions == &eval_.functions; }
  const Env& env() const { return env_; }
  Walker& walker() { return walker_; }
  bool busy = false;  // a walk is running (see WalkingGuard)

 private:
  EvalEnv<G> eval_;
  Env env_;  // refers to eval_
  Scope scope_;
  Walker walker_;  // refers to env_ and scope_
};

// Marks a kept walker busy while it walks.
template <MatchableGraph G>
class WalkingGuard {
 public:
  explicit WalkingGuard(KeptWalker<G>& kept) : kept_(kept) { kept_.busy = true; }
  ~WalkingGuard() { kept_.busy = false; }
  WalkingGuard(const WalkingGuard&) = delete;
  WalkingGuard& operator=(const WalkingGuard&) = delete;

 private:
  KeptWalker<G>& kept_;
};

// The slot of a plan that holds its KeptWalker (the plans are not typed by
// store). The walker points into the plan (its filters, its entity row): a
// plan is moved only while its slot is empty, before its first walk.
class KeptWalkerSlot {
 public:
  // The kept walker made by `make()` (returning a std::unique_ptr to a new
  // KeptWalker<G>) for
  // `env`, made again when the one held was made for another store or
  // environment. nullptr while the one held is walking (it is then kept).
  template <MatchableGraph G, class Make>
  KeptWalker<G>* get(const EvalEnv<G>& env, Make&& make) {
    if (type_ == &typeid(KeptWalker<G>)) {
      auto* kept = static_cast<KeptWalker<G>*>(walker_.get());
      if (kept->busy) return nullptr;
      if (kept->made_for(env)) return kept;
    }
    std::shared_ptr<KeptWalker<G>> made = make();
    type_ = &typeid(KeptWalker<G>);
    walker_ = std::move(made);
    return static_cast<KeptWalker<G>*>(walker_.get());
  }

 private:
  std::shared_ptr<void> walker_;
  const std::type_info* type_ = nullptr;
};

}  // namespace vyn
