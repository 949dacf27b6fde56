// StatementCache: the built statements of the query texts run lately, so
// that running a text again skips the parser and the builder. Parameters
// stay parameters in the tree, so `MATCH (n {uid: $uid}) ...` is built once
// whatever values it is run with. The process keeps one cache
// (statement_cache()), shared by every graph of every store class: a built
// tree does not depend on the store.
//
// Bounds: at most `max_entries` texts and `max_total_bytes` of text, the
// least recently used leaving first; a text longer than `max_text_bytes` is
// not kept (built again on every run). Failed parses and builds are not kept
// either: they are cheap to repeat and their errors stay those of a fresh
// parse.
//
// Threads: every method may be called from any thread at once. One mutex
// guards the table and is held only while finding, inserting or evicting,
// never while parsing, building or running. Entries are handed out as
// shared_ptr<const PreparedScript>, so a query keeps its statements alive
// while another thread evicts them. A script is bound before it is kept
// (every function call to its entry, every property read to how it is
// read, vyn/planner/binder.h); running it only reads its trees and its
// bindings, and the plans kept with it.
//
// Plans: a script keeps the plans of its queries (executor/plan/
// clause_planner.h ScriptPlans), made on its first run under the rule
// switches in force (optimizer/plan_rules.h) and made again on a run after the
// switches changed (script_plans()). A plan reads only the clauses, so the
// text and the switches are its whole key.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vyn/ast/syntax_tree.h"
#include "vyn/executor/functions/registry.h"
#include "vyn/result/error.h"

namespace vyn {

struct ScriptPlans;

// A script as the pipeline runs it: its statements in text order and the
// functions their calls were bound to (empty for a script no binder has
// seen: its calls are then looked up by name), and the plans last made for
// it (script_plans()).
struct PreparedScript {
  std::vector<ast::Statement> statements;
  FunctionBindings functions;
  mutable std::atomic<std::shared_ptr<const ScriptPlans>> plans;
};

class StatementCache {
 public:
  struct Limits {
    std::size_t max_entries = 512;
    std::size_t max_text_bytes = 64 * 1024;
    std::size_t max_total_bytes = 8 * 1024 * 1024;
  };

  StatementCache() : StatementCache(Limits{}) {}
  explicit StatementCache(Limits limits) : limits_(limits) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The statements kept for `text` (now the most recently used), or null.
  // Allocates nothing.
  std::shared_ptr<const PreparedScript> find(std::string_view text);

  // Keeps `script` for `text` unless the text is over the limit, evicting
  // the least recently used entries beyond the bounds. When another thread
  // kept the same text meanwhile, its entry stays. May throw std::bad_alloc.
  void insert(std::string_view text, std::shared_ptr<const PreparedScript> script);

  std::size_t size() const;
  void clear();

 private:
  struct Entry {
    std::string text;
    std::shared_ptr<const PreparedScript> script;
  };

  // Moves the least recently used entries beyond the bounds to `evicted`,
  // so that their trees are destroyed outside the lock. REQUIRES: mutex_ held.
  void evict_beyond_limits(std::list<Entry>& evicted);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::list<Entry> recency_;  // most recently used first
  // Keys view the text of their entry in `recency_` (list nodes never move).
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  std::size_t total_bytes_ = 0;
};

// The process-wide cache the query pipeline uses.
StatementCache& statement_cache();

// The statements of `query`: from `cache` when it holds the text (`*hit`
// set), else parsed, built (debug events "Parsing query" and "Building
// AST") and bound, and kept in the cache when there is memory for it. A parse or build
// failure is returned, not kept. Running out of memory while parsing or
// building throws std::bad_alloc (the caller turns it into the OutOfMemory
// error).
std::expected<std::shared_ptr<const PreparedScript>, EngineError> prepare_script(StatementCache& cache,
                                                                                 std::string_view query, bool* hit);

// The plans of `script`'s statements under the rule switches in force: the
// ones kept with it, or made now and kept in their place. Threads may ask
// at once (each then may make them). May throw std::bad_alloc.
std::shared_ptr<const ScriptPlans> script_plans(const PreparedScript& script);

}  // namespace vyn
