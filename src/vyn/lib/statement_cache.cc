#include "vyn/lib/statement_cache.h"

#include <iterator>
#include <new>
#include <utility>

#include "vyn/ast/builder/builder.h"
#include "vyn/executor/plan/clause_planner.h"
#include "vyn/executor/optimizer/plan_rules.h"
#include "vyn/lib/logging.h"
#include "vyn/parser/parser.h"
#include "vyn/planner/binder.h"

namespace vyn {

std::shared_ptr<const PreparedScript> StatementCache::find(std::string_view text) {
  if (text.size() > limits_.max_text_bytes) return nullptr;
  std::lock_guard lock(mutex_);
  auto found = index_.find(text);
  if (found == index_.end()) return nullptr;
  recency_.splice(recency_.begin(), recency_, found->second);
  return found->second->script;
}

void StatementCache::insert(std::string_view text, std::shared_ptr<const PreparedScript> script) {
  if (text.size() > limits_.max_text_bytes || limits_.max_entries == 0) return;
  // The entry is made before the lock is taken: the copy of the text is the
  // allocation that may fail.
  std::list<Entry> node;
  node.push_back(Entry{std::string(text), std::move(script)});
  std::list<Entry> evicted;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  if (index_.contains(text)) return;
  auto it = node.begin();
  // Indexed first: if that throws, the table is as it was. The iterator
  // stays valid when the splice moves its node into `recency_`.
  index_.emplace(std::string_view(it->text), it);
  recency_.splice(recency_.begin(), node, it);
  total_bytes_ += text.size();
  evict_beyond_limits(evicted);
}

void StatementCache::evict_beyond_limits(std::list<Entry>& evicted) {
  while (!recency_.empty() && (recency_.size() > limits_.max_entries || total_bytes_ > limits_.max_total_bytes)) {
    Entry& last = recency_.back();
    total_bytes_ -= last.text.size();
    index_.erase(std::string_view(last.text));
    evicted.splice(evicted.begin(), recency_, std::prev(recency_.end()));
  }
}

std::size_t StatementCache::size() const {
  std::lock_guard lock(mutex_);
  return recency_.size();
}

void StatementCache::clear() {
  std::list<Entry> evicted;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  index_.clear();
  evicted.swap(recency_);
  total_bytes_ = 0;
}

StatementCache& statement_cache() {
  // Never destroyed: a thread may still be running a query when the
  // process exits.
  static StatementCache* cache = new StatementCache();
  return *cache;
}

std::expected<std::shared_ptr<const PreparedScript>, EngineError> prepare_script(StatementCache& cache,
                                                                                 std::string_view query, bool* hit) {
  using logging::Level;
  using logging::kTarget;
  if (auto kept = cache.find(query)) {
    *hit = true;
    return kept;
  }
  *hit = false;
  VYN_EVENT(Level::Debug, kTarget, "Parsing query");
  auto tree = QueryParser::parse(query);
  if (!tree) return std::unexpected(EngineError(std::move(tree.error())));
  VYN_EVENT(Level::Debug, kTarget, "Building AST");
  auto built = ast::build_ast(*tree);
  if (!built) return std::unexpected(EngineError(std::move(built.error())));
  FunctionBindings functions = bind_statements(*built);
  // A name beginning with "__" may name a matcher's working binding, in an
  // expression or as a pattern, SET or alias variable; any "__" in the text
  // counts (strings and comments too: the check only has to be safe).
  if (query.find("__") != std::string_view::npos) functions.note_hidden_name();
  auto script = std::make_shared<PreparedScript>();
  script->statements = std::move(*built);
  script->functions = std::move(functions);
  try {
    cache.insert(query, script);
  } catch (const std::bad_alloc&) {
    // Not kept, but built: the query runs all the same.
  }
  return script;
}

std::shared_ptr<const ScriptPlans> script_plans(const PreparedScript& script) {
  const std::uint64_t generation = rule_switches_generation();
  std::shared_ptr<const ScriptPlans> kept = script.plans.load(std::memory_order_acquire);
  if (kept != nullptr && kept->generation == generation) return kept;
  auto made = std::make_shared<const ScriptPlans>(plan_script(script.statements, generation));
  script.plans.store(made, std::memory_order_release);
  return made;
}

}  // namespace vyn
